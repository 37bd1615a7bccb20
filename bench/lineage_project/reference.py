"""The reference Python toolkit doing the same steps on the same models: parse, qualify with the
schema, the same ten optimiser rules, then the column lineage of every output column.

Usage: reference.py PROJECT_DIR SHAPE SAMPLE BUDGET_S LINKS_OUT
Takes up to SAMPLE models of the shape, evenly spread, and stops early once BUDGET_S seconds of
CPU have gone (at least one model is done). Prints one JSON line: models analysed, failures
(models the toolkit failed on, left out), without_merging (models analysed without the subquery
merging rule, which made the toolkit fail), per_model_ms (wall) and per_model_cpu_ms of the models
analysed. Writes LINKS_OUT: per model analysed, its links as [source, target] column ids, from
the leaves of every output column's lineage.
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

FALLBACK = tuple(rule for rule in RULES if rule is not merge_subqueries)

project, shape, sample, budget, links_out = sys.argv[1], sys.argv[2], int(sys.argv[3]), \
    float(sys.argv[4]), sys.argv[5]
with open(project + "/reference.json") as f:
    reference = json.load(f)
schema = reference["schema"]
models = [m for m in reference["models"] if m["shape"] == shape]
step = max(1, len(models) // sample)
chosen = models[::step][:sample]
# The analysis sees relations as placeholders; map them back to node ids for the comparison.
placeholder_ids = {}
with open(project + "/target/manifest.json") as f:
    manifest = json.load(f)
for uid, node in list(manifest["nodes"].items()) + list(manifest["sources"].items()):
    placeholder_ids["bench_____main_____" + node.get("identifier", node["name"])] = uid


def links_of(model_id, column, node):
    found = set()
    for n in node.walk():
        if not n.downstream and isinstance(n.source, sqlglot.exp.Table):
            parent = placeholder_ids.get(n.source.name)
            if parent:
                found.add((parent + "." + n.name.split(".")[-1], model_id + "." + column))
    return found


def analyse(model, rules):
    tree = sqlglot.parse_one(model["sql"], read="duckdb")
    tables = {t.name for t in tree.find_all(sqlglot.exp.Table)}
    filtered = {k: v for k, v in schema.items() if k in tables}
    optimized = optimize(tree, schema=filtered, dialect="duckdb", rules=rules,
                         validate_qualify_columns=False, identify=False, infer_schema=True)
    found = set()
    for column in optimized.named_selects:
        node = lineage(column, optimized, schema=filtered, dialect="duckdb", trim_selects=False)
        found |= links_of(model["id"], column, node)
    return sorted(found)


links, failures, retried, elapsed, cpu, spent = {}, 0, 0, 0.0, 0.0, 0.0
for model in chosen:
    # The toolkit's subquery merging leaves a tree that its later steps fail on for some models
    # (CTE chains): those are timed again without that rule, which is less work, not more;
    # models that fail even so are left out of the timing and the comparison.
    for rules in (RULES, FALLBACK):
        start, start_cpu = time.perf_counter(), time.process_time()
        try:
            links[model["id"]] = analyse(model, rules)
            elapsed += time.perf_counter() - start
            cpu += time.process_time() - start_cpu
            break
        except Exception:  # noqa: BLE001 - any failure of the toolkit
            retried += rules is RULES
            failures += rules is not RULES
        finally:
            spent += time.process_time() - start_cpu
    if spent >= budget:
        break
with open(links_out, "w") as f:
    json.dump(links, f)
done = max(1, len(links))
print(json.dumps({"models": len(links), "failures": failures, "without_merging": retried - failures,
                  "per_model_ms": elapsed / done * 1000, "per_model_cpu_ms": cpu / done * 1000}))
