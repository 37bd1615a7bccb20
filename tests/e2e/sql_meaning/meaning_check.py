"""The meaning check of the optimiser: for every model of the example project (compiled by dbt)
and of a generated project, the original SQL and the SQL the optimiser gives are run on DuckDB
against the same data, and their rows must be the same (as multisets; in order where the query
orders its rows completely). The optimised text is printed by our own generator and run as it
stands, so a fault of the printer shows too.

usage: python meaning_check.py OPTIMIZE_TOOL SOURCE_DIR DBT_BIN_DIR
"""

import collections
import decimal
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

import duckdb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_project  # noqa: E402

QUERY_SECONDS = 20  # a query running longer is stopped and reported


def optimise(tool, schema_file, statements, rules=None):
    """The optimised text of each statement, or an error text starting with "Error"; with
    `rules` "" the statements are only qualified. One run of the tool for them all."""
    args = [tool, "--dialect", "duckdb", "--schema", schema_file]
    if rules is not None:
        args += ["--rules", rules]
    done = subprocess.run(args, input=";\n".join(statements), capture_output=True, text=True,
                          timeout=120)
    lines = done.stdout.splitlines()
    if done.returncode != 0 or len(lines) != len(statements):
        if len(statements) > 1:
            # A statement the tool split in two: one run per statement tells which.
            return [optimise(tool, schema_file, [s], rules)[0] for s in statements]
        return ["Error: exit %d, %d lines: %s %s" % (done.returncode, len(lines), done.stdout,
                                                      done.stderr)]
    return ["Error: " + line if line.startswith(("ParseError:", "OptimizeError:")) else line
            for line in lines]


def normal(value):
    # Sums may be added up in another order: compare floats to a few digits.
    if isinstance(value, float):
        return round(value, 6)
    if isinstance(value, decimal.Decimal):
        return value.normalize()
    return value


def rows_of(con, sql):
    timer = threading.Timer(QUERY_SECONDS, con.interrupt)
    timer.start()
    try:
        return [tuple(normal(v) for v in row) for row in con.execute(sql).fetchall()]
    finally:
        timer.cancel()


def sort_key(row):
    return tuple((v is None, type(v).__name__, str(v)) for v in row)


class Check:
    def __init__(self, tool):
        self.tool = tool
        self.failures = []
        self.checked = 0
        self.changed = 0

    def run_all(self, con, schema_file, models):
        """models: [(name, sql, ordered)]"""
        statements = [sql for _, sql, _ in models]
        optimised = optimise(self.tool, schema_file, statements)
        qualified = optimise(self.tool, schema_file, statements, rules="")
        for (name, sql, ordered), opt, qual in zip(models, optimised, qualified):
            self.run(con, name, sql, ordered, opt, qual)

    def run(self, con, name, sql, ordered, optimised, qualified):
        self.checked += 1
        if optimised.startswith("Error"):
            self.failures.append((name, sql, optimised, "the optimiser failed"))
            return
        try:
            expected = rows_of(con, sql)
        except duckdb.Error as e:
            self.failures.append((name, sql, optimised, "the original failed: %s" % e))
            return
        try:
            got = rows_of(con, optimised)
        except duckdb.Error as e:
            self.failures.append((name, sql, optimised, "the optimised SQL failed: %s" % e))
            return
        if qualified != optimised:
            self.changed += 1
        if ordered:
            same = expected == got
        else:
            same = collections.Counter(expected) == collections.Counter(got)
        if not same:
            missing = sorted((collections.Counter(expected) - collections.Counter(got)).elements(),
                             key=sort_key)[:5]
            extra = sorted((collections.Counter(got) - collections.Counter(expected)).elements(),
                           key=sort_key)[:5]
            problem = "rows differ (%d vs %d); missing %s; extra %s" % (
                len(expected), len(got), missing, extra)
            self.failures.append((name, sql, optimised, problem))


def catalog_schema(con):
    """catalog -> schema -> table -> column -> type, from the database itself."""
    schema = {}
    for catalog, db, table, column, type_ in con.execute(
            "SELECT table_catalog, table_schema, table_name, column_name, data_type "
            "FROM information_schema.columns ORDER BY 1, 2, 3, ordinal_position").fetchall():
        schema.setdefault(catalog, {}).setdefault(db, {}).setdefault(table, {})[column] = type_
    return schema


def dbt(dbt_bin, project, *args):
    env = dict(os.environ, DO_NOT_TRACK="1")
    env.pop("DBT_PROFILES_DIR", None)
    env.pop("DBT_TARGET_PATH", None)
    done = subprocess.run([os.path.join(dbt_bin, "dbt"), *args, "--profiles-dir", project],
                          cwd=project, env=env, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise SystemExit("dbt %s failed:\n%s\n%s" % (" ".join(args), done.stdout, done.stderr))


def check_example(check, source_dir, dbt_bin, work):
    project = os.path.join(work, "shop")
    shutil.copytree(os.path.join(source_dir, "examples", "shop"), project,
                    ignore=shutil.ignore_patterns("target", "logs", "dbt_packages"))
    dbt(dbt_bin, project, "build", "--resource-type", "seed", "--resource-type", "model")
    dbt(dbt_bin, project, "compile")
    with open(os.path.join(project, "target", "manifest.json")) as f:
        manifest = json.load(f)
    con = duckdb.connect(os.path.join(project, "target", "shop.duckdb"), read_only=True)
    schema_file = os.path.join(work, "shop_schema.json")
    with open(schema_file, "w") as f:
        json.dump(catalog_schema(con), f)
    models = [(k, n) for k, n in manifest["nodes"].items() if n["resource_type"] == "model"]
    if not models:
        raise SystemExit("the example project has no compiled models")
    # No model of the example orders its rows at the top.
    check.run_all(con, schema_file, [(unique_id, node["compiled_code"].strip().rstrip(";"), False)
                                     for unique_id, node in sorted(models)])
    return len(models)


def check_generated(check, work):
    setup, schema, models = generate_project.generate()
    con = duckdb.connect()
    for statement in setup:
        con.execute(statement)
    schema_file = os.path.join(work, "generated_schema.json")
    with open(schema_file, "w") as f:
        json.dump(schema, f)
    check.run_all(con, schema_file, models)
    return len(models)


def main():
    tool, source_dir, dbt_bin = sys.argv[1:4]
    check = Check(tool)
    with tempfile.TemporaryDirectory(prefix="vmk-meaning-") as work:
        example = check_example(check, source_dir, dbt_bin, work)
        generated = check_generated(check, work)
    print("checked %d example models and %d generated models; the rules rewrote %d"
          % (example, generated, check.changed))
    for name, sql, optimised, problem in check.failures:
        print("\n%s: %s\n  original:  %s\n  optimised: %s" % (name, problem, " ".join(sql.split()),
                                                            optimised))
    if check.failures:
        print("\n%d of %d models changed meaning or failed" % (len(check.failures), check.checked))
        return 1
    # A check that compares nothing rewritten proves nothing.
    if check.changed < check.checked // 4:
        print("the optimiser changed too few models for the check to mean anything")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
