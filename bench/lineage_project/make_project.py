"""A synthetic dbt project whose models carry real compiled SQL, for the column lineage benchmark.

Usage: make_project.py OUT_DIR [MODELS=5000] [SCALE=1]
MODELS is the number of models of the "mix" shape (small models of five kinds); SCALE multiplies
the number of models of each heavier shape:
  cte_chain    20-40 CTEs of 32 columns each, every seventh joining a second parent
  wide_select  500-column selects, plain or as a join of two wide parents
  group_by     GROUP BY 1, 2, ..., N with N in the hundreds
  long_model   models of a few thousand lines (multi-line CASE columns over a long CTE chain)
Writes OUT_DIR/dbt_project.yml, profiles.yml, target/manifest.json, target/catalog.json and
target/compiled/synthetic/models/*.sql; model_ids.txt (every model) and ids/SHAPE.txt; and
reference.json: per model its shape and its SQL with every relation written as the placeholder
the analysis uses, and the schema keyed by placeholder. Deterministic for given arguments; the
mix models are the same whatever SCALE is.
"""
import json
import os
import random
import sys

out = sys.argv[1]
models = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
scale = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
COUNTS = {"mix": models, "cte_chain": 300, "wide_select": 40, "group_by": 4, "long_model": 20}
for shape in COUNTS:
    if shape != "mix":
        COUNTS[shape] = max(1, round(COUNTS[shape] * scale))
COLUMNS = ["id", "k", "a", "b", "c", "d"]
CHAIN_COLUMNS = ["id", "k"] + ["v%02d" % i for i in range(1, 31)]
WIDE_COLUMNS = ["id", "k"] + ["c%03d" % i for i in range(1, 501)]
SOURCES = 20


def relation(name):
    return '"bench"."main"."%s"' % name


def placeholder(name):
    return "bench_____main_____%s" % name


# The mix: each kind reads its parents' columns in a different way: CTE chains and joins,
# three-branch unions, window functions, aggregates, derived tables with outer joins.
def cte_join(p, rng):
    return (
        "with base as (\n  select id, k, a + b as ab, c, d from {0} where d > 0\n),\n"
        "enriched as (\n  select base.id, base.k, base.ab, o.c, o.d from base\n"
        "  join {1} as o on base.k = o.k\n)\n"
        "select id, k, ab as a, ab * 2 as b, c, coalesce(d, 0) as d from enriched"
    ).format(p[0], p[-1])


def union3(p, rng):
    branch = "select id, k, a, b, c, d from {0}"
    return "\nunion all\n".join(branch.format(x) for x in (p[0], p[-1], p[0]))


def windowed(p, rng):
    return (
        "select id, k, a, sum(b) over (partition by k order by id) as b,\n"
        "  row_number() over (partition by k order by c desc) as c, d\n"
        "from {0}\nwhere a is not null"
    ).format(p[0])


def grouped(p, rng):
    return (
        "select min(id) as id, k, sum(a) as a, max(b) as b, count(c) as c, avg(d) as d\n"
        "from {0}\ngroup by k\nhaving sum(a) > 10"
    ).format(p[0])


def derived_outer(p, rng):
    return (
        "select t.id, t.k, t.a, s.b, s.c, t.d\n"
        "from (select id, k, a, d from {0} where b < 100) as t\n"
        "left join (select k, max(b) as b, min(c) as c from {1} group by k) as s on t.k = s.k"
    ).format(p[0], p[-1])


MIX = [cte_join, union3, windowed, grouped, derived_outer]


def chain_column(i, col, prev, rng):
    """One output column of a chain CTE. Most pass through or transform one column; one column
    per CTE adds a neighbour, so a column's lineage widens slowly with depth as in real chains."""
    j = CHAIN_COLUMNS.index(col)
    if j < 2:
        return "%s.%s" % (prev, col)
    if j - 2 == i % 30:
        return "%s.%s + %s.%s as %s" % (prev, col, prev, CHAIN_COLUMNS[2 + (j - 1) % 30], col)
    kind = (i + j) % 4
    if kind == 1:
        return "coalesce(%s.%s, 0) as %s" % (prev, col, col)
    if kind == 2:
        return "case when %s.k > %d then %s.%s else 0 end as %s" % (
            prev, rng.randint(1, 99), prev, col, col)
    return "%s.%s" % (prev, col)


def chain(p, ctes, column, sep):
    parts, prev = [], None
    for i in range(ctes):
        name = "s%02d" % i
        if prev is None:
            body = "select %s\n  from %s\n  where k is not null" % (
                ",\n    ".join(CHAIN_COLUMNS), p[0])
        elif i % 7 == 0:
            cols = [column(i, c, prev) if c < "v16" else "o.%s" % c for c in CHAIN_COLUMNS]
            body = "select %s\n  from %s\n  join %s as o on %s.k = o.k" % (
                sep.join(cols), prev, p[-1], prev)
        else:
            body = "select %s\n  from %s" % (sep.join(column(i, c, prev) for c in CHAIN_COLUMNS),
                                             prev)
        parts.append("%s as (\n  %s\n)" % (name, body))
        prev = name
    return "with " + ",\n".join(parts) + "\nselect %s\nfrom %s" % (", ".join(CHAIN_COLUMNS), prev)


def cte_chain(p, rng):
    return chain(p, rng.randint(20, 40), lambda i, c, prev: chain_column(i, c, prev, rng),
                 ",\n    ")


def long_model(p, rng):
    # Every column a five-line CASE over 25 CTEs: about 3,700 lines.
    def column(i, col, prev):
        if col in ("id", "k"):
            return "%s.%s" % (prev, col)
        return ("%s.%s + case\n      when %s.k is null then 0\n      when %s.id > %d then 1\n"
                "      else 2\n    end as %s") % (prev, col, prev, prev, rng.randint(1, 99), col)
    return chain(p, 25, column, ",\n    ")


def wide_select(p, rng):
    cols = []
    for i, col in enumerate(WIDE_COLUMNS):
        side = "a" if i % 2 == 0 or len(set(p)) == 1 else "b"
        kind = i % 5
        if col in ("id", "k"):
            cols.append("a.%s" % col)
        elif kind == 1:
            cols.append("%s.%s * 2 as %s" % (side, col, col))
        elif kind == 2:
            cols.append("coalesce(%s.%s, 0) as %s" % (side, col, col))
        else:
            cols.append("%s.%s" % (side, col))
    source = "%s as a" % p[0]
    if len(set(p)) > 1:
        source += "\njoin %s as b on a.id = b.id" % p[-1]
    return "select\n  %s\nfrom %s\nwhere a.k is not null" % (",\n  ".join(cols), source)


def group_by(p, rng):
    n = rng.randint(300, 500)
    keys = WIDE_COLUMNS[2:2 + n]
    return "select\n  %s,\n  count(*) as n_rows,\n  sum(id) as total\nfrom %s\ngroup by %s" % (
        ",\n  ".join(keys), p[0], ", ".join(str(i + 1) for i in range(n)))


os.makedirs(os.path.join(out, "target", "compiled", "synthetic", "models"), exist_ok=True)
os.makedirs(os.path.join(out, "ids"), exist_ok=True)
with open(os.path.join(out, "dbt_project.yml"), "w") as f:
    f.write("name: synthetic\nprofile: synthetic\nversion: '1.0'\n")
with open(os.path.join(out, "profiles.yml"), "w") as f:
    f.write("synthetic:\n  target: dev\n  outputs:\n    dev:\n      type: duckdb\n"
            "      path: bench.duckdb\n      schema: main\n")

nodes, sources, parent_map, catalog_nodes, catalog_sources = {}, {}, {}, {}, {}
reference = {"models": [], "schema": {}}
names = {}


def catalog_entry(uid, name, columns):
    return {"metadata": {"type": "BASE TABLE", "schema": "main", "name": name,
                         "database": "bench"},
            "columns": {c: {"type": "INTEGER", "index": i, "name": c, "comment": None}
                        for i, c in enumerate(columns)},
            "stats": {}, "unique_id": uid}


def add_source(name, columns):
    uid = "source.synthetic.raw.%s" % name
    names[uid] = name
    sources[uid] = {"unique_id": uid, "resource_type": "source", "package_name": "synthetic",
                    "name": name, "source_name": "raw", "database": "bench", "schema": "main",
                    "identifier": name, "relation_name": relation(name),
                    "original_file_path": "models/sources.yml", "columns": {}}
    parent_map[uid] = []
    catalog_sources[uid] = catalog_entry(uid, name, columns)
    reference["schema"][placeholder(name)] = {c: "INT" for c in columns}
    return uid


def add_model(shape, name, sql, parents, columns):
    uid = "model.synthetic.%s" % name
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
    catalog_nodes[uid] = catalog_entry(uid, name, columns)
    names[uid] = name
    ref_sql = sql
    for p in parents:
        ref_sql = ref_sql.replace(relation(names[p]), placeholder(names[p]))
    reference["models"].append({"id": uid, "shape": shape, "sql": ref_sql})
    reference["schema"][placeholder(name)] = {c: "INT" for c in columns}
    return uid


mix_sources = [add_source("t%02d" % s, COLUMNS) for s in range(SOURCES)]
chain_source = add_source("chain_raw", CHAIN_COLUMNS)
wide_source = add_source("wide_raw", WIDE_COLUMNS)
ids = {shape: [] for shape in COUNTS}

rng = random.Random(7)
for m in range(COUNTS["mix"]):
    pool = ids["mix"][-200:] if ids["mix"] else list(mix_sources)
    parents = rng.sample(pool + mix_sources[:2], k=2)
    sql = MIX[m % len(MIX)]([relation(names[p]) for p in parents], rng)
    ids["mix"].append(add_model("mix", "m%04d" % m, sql, parents, COLUMNS))

# The heavier shapes draw from a generator of their own, so the mix stays the same.
rng = random.Random(11)
# shape: (model name prefix, make, where parents come from, output columns or None: the SQL's)
HEAVY = [
    ("cte_chain", "c", cte_chain, lambda: ids["cte_chain"][-50:] + [chain_source], CHAIN_COLUMNS),
    ("wide_select", "w", wide_select, lambda: ids["wide_select"][-10:] + [wide_source],
     WIDE_COLUMNS),
    ("group_by", "g", group_by, lambda: ids["wide_select"][-10:] + [wide_source], None),
    ("long_model", "l", long_model, lambda: ids["cte_chain"][-50:] + [chain_source],
     CHAIN_COLUMNS),
]
for shape, prefix, make, pool, columns in HEAVY:
    for m in range(COUNTS[shape]):
        candidates = pool()
        parents = rng.sample(candidates, k=min(2, len(candidates)))
        sql = make([relation(names[p]) for p in parents], rng)
        cols = columns or WIDE_COLUMNS[2:3 + sql.count(",", sql.index("group by"))] + [
            "n_rows", "total"]
        ids[shape].append(add_model(shape, "%s%04d" % (prefix, m), sql, parents, cols))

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
    f.write("\n".join(uid for shape in ids for uid in ids[shape]) + "\n")
for shape, shape_ids in ids.items():
    with open(os.path.join(out, "ids", shape + ".txt"), "w") as f:
        f.write("\n".join(shape_ids) + "\n")
