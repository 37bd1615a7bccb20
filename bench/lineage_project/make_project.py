"""A synthetic dbt project whose models carry real compiled SQL, for the column lineage benchmark.

Usage: make_project.py OUT_DIR [MODELS=5000]
Writes OUT_DIR/dbt_project.yml, profiles.yml, target/manifest.json, target/catalog.json and
target/compiled/synthetic/models/mNNNN.sql, plus reference.json: per model its SQL with every
relation written as the placeholder the analysis uses, and the schema keyed by placeholder.
Deterministic for a given model count.
"""
import json
import os
import random
import sys

out, models = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 5000
rng = random.Random(7)
COLUMNS = ["id", "k", "a", "b", "c", "d"]
SOURCES = 20


def relation(name):
    return '"bench"."main"."%s"' % name


def placeholder(name):
    return "bench_____main_____%s" % name


# Each shape reads its parents' columns in a different way: CTE chains and joins, three-branch
# unions, window functions, aggregates, derived tables with outer joins.
def cte_join(p):
    return (
        "with base as (\n  select id, k, a + b as ab, c, d from {0} where d > 0\n),\n"
        "enriched as (\n  select base.id, base.k, base.ab, o.c, o.d from base\n"
        "  join {1} as o on base.k = o.k\n)\n"
        "select id, k, ab as a, ab * 2 as b, c, coalesce(d, 0) as d from enriched"
    ).format(p[0], p[-1])


def union3(p):
    branch = "select id, k, a, b, c, d from {0}"
    return "\nunion all\n".join(branch.format(x) for x in (p[0], p[-1], p[0]))


def windowed(p):
    return (
        "select id, k, a, sum(b) over (partition by k order by id) as b,\n"
        "  row_number() over (partition by k order by c desc) as c, d\n"
        "from {0}\nwhere a is not null"
    ).format(p[0])


def grouped(p):
    return (
        "select min(id) as id, k, sum(a) as a, max(b) as b, count(c) as c, avg(d) as d\n"
        "from {0}\ngroup by k\nhaving sum(a) > 10"
    ).format(p[0])


def derived_outer(p):
    return (
        "select t.id, t.k, t.a, s.b, s.c, t.d\n"
        "from (select id, k, a, d from {0} where b < 100) as t\n"
        "left join (select k, max(b) as b, min(c) as c from {1} group by k) as s on t.k = s.k"
    ).format(p[0], p[-1])


SHAPES = [cte_join, union3, windowed, grouped, derived_outer]

os.makedirs(os.path.join(out, "target", "compiled", "synthetic", "models"), exist_ok=True)
with open(os.path.join(out, "dbt_project.yml"), "w") as f:
    f.write("name: synthetic\nprofile: synthetic\nversion: '1.0'\n")
with open(os.path.join(out, "profiles.yml"), "w") as f:
    f.write("synthetic:\n  target: dev\n  outputs:\n    dev:\n      type: duckdb\n"
            "      path: bench.duckdb\n      schema: main\n")

nodes, sources, parent_map, catalog_nodes, catalog_sources = {}, {}, {}, {}, {}
reference = {"models": [], "schema": {}}


def catalog_entry(uid, name):
    return {"metadata": {"type": "BASE TABLE", "schema": "main", "name": name,
                         "database": "bench"},
            "columns": {c: {"type": "INTEGER", "index": i, "name": c, "comment": None}
                        for i, c in enumerate(COLUMNS)},
            "stats": {}, "unique_id": uid}


names = {}
for s in range(SOURCES):
    uid = "source.synthetic.raw.t%02d" % s
    name = "t%02d" % s
    names[uid] = name
    sources[uid] = {"unique_id": uid, "resource_type": "source", "package_name": "synthetic",
                    "name": name, "source_name": "raw", "database": "bench", "schema": "main",
                    "identifier": name, "relation_name": relation(name),
                    "original_file_path": "models/sources.yml", "columns": {}}
    parent_map[uid] = []
    catalog_sources[uid] = catalog_entry(uid, name)
    reference["schema"][placeholder(name)] = {c: "INT" for c in COLUMNS}

ids = []
for m in range(models):
    uid = "model.synthetic.m%04d" % m
    name = "m%04d" % m
    pool = ids[-200:] if ids else list(sources)
    parents = rng.sample(pool + list(sources)[:2], k=2)
    sql = SHAPES[m % len(SHAPES)]([relation(names[p]) for p in parents])
    path = "models/%s.sql" % name
    with open(os.path.join(out, "target", "compiled", "synthetic", path), "w") as f:
        f.write(sql + "\n")
    nodes[uid] = {"unique_id": uid, "resource_type": "model", "package_name": "synthetic",
                  "name": name, "alias": name, "database": "bench", "schema": "main",
                  "relation_name": relation(name), "original_file_path": path,
                  "path": "%s.sql" % name, "config": {"materialized": "table", "enabled": True},
                  "depends_on": {"nodes": sorted(set(parents)), "macros": []}, "columns": {},
                  "raw_code": sql, "language": "sql"}
    parent_map[uid] = sorted(set(parents))
    catalog_nodes[uid] = catalog_entry(uid, name)
    names[uid] = name
    ids.append(uid)
    ref_sql = sql
    for p in parents:
        ref_sql = ref_sql.replace(relation(names[p]), placeholder(names[p]))
    reference["models"].append({"id": uid, "sql": ref_sql})
    reference["schema"][placeholder(name)] = {c: "INT" for c in COLUMNS}

child_map = {uid: [] for uid in parent_map}
for child, parents in parent_map.items():
    for p in parents:
        child_map[p].append(child)
manifest = {"metadata": {"dbt_schema_version": "https://schemas.getdbt.com/dbt/manifest/v11.json",
                         "dbt_version": "1.7.0", "adapter_type": "duckdb"},
            "nodes": nodes, "sources": sources, "macros": {}, "docs": {}, "exposures": {},
            "metrics": {}, "groups": {}, "selectors": {}, "disabled": {},
            "parent_map": parent_map, "child_map": child_map, "group_map": {},
            "semantic_models": {}}
catalog = {"metadata": {"dbt_schema_version": "https://schemas.getdbt.com/dbt/catalog/v1.json"},
           "nodes": catalog_nodes, "sources": catalog_sources, "errors": None}
for file, doc in (("manifest.json", manifest), ("catalog.json", catalog)):
    with open(os.path.join(out, "target", file), "w") as f:
        json.dump(doc, f)
with open(os.path.join(out, "reference.json"), "w") as f:
    json.dump(reference, f)
with open(os.path.join(out, "model_ids.txt"), "w") as f:
    f.write("\n".join(ids) + "\n")
