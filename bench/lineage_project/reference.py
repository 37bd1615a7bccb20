"""The reference Python toolkit doing the same steps on the same models: parse, qualify with the
schema, the same ten optimiser rules, then the column lineage of every output column.

Usage: reference.py PROJECT_DIR SAMPLE -> prints "models=N per_model_ms=X"
"""
import json
import sys
import time

import sqlglot
from sqlglot.lineage import lineage
from sqlglot.optimizer import optimize
from sqlglot.optimizer.eliminate_ctes import eliminate_ctes
from sqlglot.optimizer.eliminate_joins import eliminate_joins
from sqlglot.optimizer.eliminate_subqueries import eliminate_subqueries
from sqlglot.optimizer.merge_subqueries import merge_subqueries
from sqlglot.optimizer.normalize import normalize
from sqlglot.optimizer.optimize_joins import optimize_joins
from sqlglot.optimizer.pushdown_predicates import pushdown_predicates
from sqlglot.optimizer.pushdown_projections import pushdown_projections
from sqlglot.optimizer.qualify import qualify
from sqlglot.optimizer.qualify_columns import quote_identifiers
from sqlglot.optimizer.unnest_subqueries import unnest_subqueries

RULES = (qualify, pushdown_projections, normalize, unnest_subqueries, pushdown_predicates,
         optimize_joins, eliminate_subqueries, merge_subqueries, eliminate_joins, eliminate_ctes,
         quote_identifiers)

project, sample = sys.argv[1], int(sys.argv[2])
with open(project + "/reference.json") as f:
    reference = json.load(f)
schema = reference["schema"]
models = reference["models"]
step = max(1, len(models) // sample)
chosen = models[::step][:sample]

start = time.perf_counter()
for model in chosen:
    tree = sqlglot.parse_one(model["sql"], read="duckdb")
    tables = {t.name for t in tree.find_all(sqlglot.exp.Table)}
    filtered = {k: v for k, v in schema.items() if k in tables}
    optimized = optimize(tree, schema=filtered, dialect="duckdb", rules=RULES,
                         validate_qualify_columns=False, identify=False, infer_schema=True)
    for column in optimized.named_selects:
        lineage(column, optimized, schema=filtered, dialect="duckdb", trim_selects=False)
elapsed = time.perf_counter() - start
print("models=%d per_model_ms=%.3f" % (len(chosen), elapsed / len(chosen) * 1000))
