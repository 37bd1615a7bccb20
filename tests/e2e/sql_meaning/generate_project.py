"""A generated project for the meaning check: four tables with data (NULLs and duplicate rows
included) and many models built at random from the shapes the optimiser rewrites or must leave
alone: CTE chains (read once, twice or never), derived tables nested a few levels, unions,
window functions, correlated subqueries, outer joins, DISTINCT, aggregates and LIMIT.

Every model's rows are determined by the data: LIMIT and ROW_NUMBER come with an ORDER BY over
every column, so ties are whole equal rows. `generate(seed, count)` gives (setup statements,
schema mapping, models); a model is (name, sql, ordered), where `ordered` says that the query
orders its rows completely and they are compared in order.
"""

import random

# name -> [(column, type, kind)]; kind "n" numeric, "t" text.
TABLES = {
    "customers": [("customer_id", "INTEGER", "n"), ("name", "VARCHAR", "t"),
                  ("region", "VARCHAR", "t"), ("score", "INTEGER", "n")],
    "orders": [("order_id", "INTEGER", "n"), ("customer_id", "INTEGER", "n"),
               ("amount", "DECIMAL(10, 2)", "n"), ("status", "VARCHAR", "t")],
    "items": [("order_id", "INTEGER", "n"), ("sku", "VARCHAR", "t"), ("qty", "INTEGER", "n"),
              ("price", "DECIMAL(10, 2)", "n")],
    "payments": [("payment_id", "INTEGER", "n"), ("order_id", "INTEGER", "n"),
                 ("amount", "DECIMAL(10, 2)", "n"), ("method", "VARCHAR", "t")],
}
ROWS = {"customers": 14, "orders": 30, "items": 40, "payments": 26}
WORDS = ["north", "south", "east", "west", "open", "paid", "shipped", "card", "cash", "x"]


def _value(rng, column, kind, table, i):
    if rng.random() < 0.15:
        return "NULL"
    if kind == "t":
        return "'%s'" % rng.choice(WORDS)
    if column == TABLES[table][0][0]:
        return str(i % (ROWS[table] - 3) + 1)  # ids repeat: duplicate keys
    if column in ("customer_id", "order_id"):
        return str(rng.randint(1, 30))
    if column in ("amount", "price"):
        return "%d.%02d" % (rng.randint(0, 300), rng.randint(0, 99))
    return str(rng.randint(-2, 12))


def setup_statements(rng):
    out = []
    for table, columns in TABLES.items():
        definition = ", ".join("%s %s" % (c, t) for c, t, _ in columns)
        out.append("CREATE TABLE %s (%s)" % (table, definition))
        rows = []
        for i in range(ROWS[table]):
            row = "(%s)" % ", ".join(_value(rng, c, k, table, i) for c, _, k in columns)
            rows.append(row)
            if rng.random() < 0.1:
                rows.append(row)  # a whole duplicate row
        out.append("INSERT INTO %s VALUES %s" % (table, ", ".join(rows)))
    return out


class Source:
    """A FROM item: its SQL, its alias and its columns [(name, kind)]."""

    def __init__(self, sql, alias, columns):
        self.sql, self.alias, self.columns = sql, alias, columns


class Generator:
    def __init__(self, rng):
        self.rng = rng
        self.counter = 0

    def name(self, base):
        self.counter += 1
        return "%s%d" % (base, self.counter)

    def chance(self, p):
        return self.rng.random() < p

    # -- sources -------------------------------------------------------------------------
    def source(self, depth, ctes):
        rng = self.rng
        if depth < 3 and self.chance(0.45):
            sql, columns, _ = self.query(depth + 1, ctes, allow_order=False)
            alias = self.name("d")
            return Source("(%s) AS %s" % (sql, alias), alias, columns)
        alias = self.name("t")
        if ctes and self.chance(0.5):
            name, columns = rng.choice(ctes)
        else:
            name = rng.choice(list(TABLES))
            columns = [(c, k) for c, _, k in TABLES[name]]
        return Source("%s AS %s" % (name, alias), alias, columns)

    # -- expressions ---------------------------------------------------------------------
    def column(self, available, kind=None):
        picks = [(a, c, k) for a, c, k in available if kind is None or k == kind]
        if not picks:
            return None
        a, c, k = self.rng.choice(picks)
        return "%s.%s" % (a, c), k

    def expression(self, available, kind):
        rng = self.rng
        col = self.column(available, kind)
        roll = rng.random()
        if col is None or roll < 0.12:
            return ("%d" % rng.randint(0, 5)) if kind == "n" else "'k%d'" % rng.randint(0, 3)
        text, _ = col
        if roll < 0.55:
            return text
        if kind == "n":
            return rng.choice(["%s + 1" % text, "COALESCE(%s, 0)" % text, "%s * 2 - 1" % text,
                               "CASE WHEN %s > 5 THEN 1 ELSE 0 END" % text])
        return rng.choice(["UPPER(%s)" % text, "COALESCE(%s, 'none')" % text,
                           "CASE WHEN %s IS NULL THEN 'none' ELSE %s END" % (text, text)])

    def condition(self, available, depth, ctes):
        rng = self.rng
        roll = rng.random()
        num = self.column(available, "n")
        txt = self.column(available, "t")
        if roll < 0.25 and num:
            return "%s > %d" % (num[0], rng.randint(0, 10))
        if roll < 0.35 and txt:
            return "%s IS NULL" % txt[0] if self.chance(0.5) else "%s <> 'x'" % txt[0]
        if roll < 0.5 and num and txt:
            return "(%s < 3 OR %s = 'north')" % (num[0], txt[0])
        inner_table = rng.choice(list(TABLES))
        inner_alias = self.name("s")
        inner_num = [c for c, _, k in TABLES[inner_table] if k == "n"]
        if num is None:
            return "TRUE"
        left = rng.choice(inner_num)
        if roll < 0.65:
            return "%sEXISTS (SELECT 1 FROM %s AS %s WHERE %s.%s = %s)" % (
                "NOT " if self.chance(0.3) else "", inner_table, inner_alias, inner_alias, left,
                num[0])
        if roll < 0.8:
            return "%s IN (SELECT %s.%s FROM %s AS %s WHERE %s.%s IS NOT NULL)" % (
                num[0], inner_alias, left, inner_table, inner_alias, inner_alias, left)
        if roll < 0.9 and depth < 3:
            sql, columns, _ = self.query(depth + 1, ctes, allow_order=False, want=["n"])
            return "%s IN (%s)" % (num[0], sql)
        other = rng.choice(inner_num)
        return "%s >= (SELECT MIN(%s.%s) FROM %s AS %s WHERE %s.%s = %s)" % (
            num[0], inner_alias, other, inner_table, inner_alias, inner_alias, left, num[0])

    # -- queries -------------------------------------------------------------------------
    def query(self, depth, ctes, allow_order=True, want=None):
        """(sql, columns, ordered)"""
        rng = self.rng
        if want is None:
            want = [rng.choice("nt") for _ in range(rng.randint(1, 4))]
        if depth < 3 and self.chance(0.12):
            left, columns, _ = self.select(depth, ctes, want, False, branch=True)
            right, _, _ = self.select(depth, ctes, want, False, branch=True)
            op = rng.choice(["UNION ALL", "UNION", "EXCEPT", "INTERSECT"])
            return "%s %s %s" % (left, op, right), columns, False
        return self.select(depth, ctes, want, allow_order)

    def select(self, depth, ctes, want, allow_order, branch=False):
        rng = self.rng
        sources = [self.source(depth, ctes)]
        joins = []
        for _ in range(rng.choice([0, 0, 1, 1, 2] if depth == 0 else [0, 0, 1])):
            left_cols = [(s.alias, c, k) for s in sources for c, k in s.columns]
            a = self.column(left_cols, "n")
            if a and self.chance(0.1):
                # DuckDB reads earlier sources from a derived table without LATERAL.
                alias = self.name("l")
                joins.append("CROSS JOIN (SELECT %s + 1 AS n) AS %s" % (a[0], alias))
                sources.append(Source(None, alias, [("n", "n")]))
                continue
            right = self.source(depth, ctes)
            kind = rng.choice(["JOIN", "LEFT JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN",
                               "CROSS JOIN"])
            left_cols = [(s.alias, c, k) for s in sources for c, k in s.columns]
            a = self.column(left_cols, "n")
            b = self.column([(right.alias, c, k) for c, k in right.columns], "n")
            if a is None or b is None or (kind == "CROSS JOIN" and len(sources) == 1):
                # Only the first join may multiply freely: results stay small.
                joins.append("CROSS JOIN %s" % right.sql if self.chance(0.5)
                             else "JOIN %s ON TRUE" % right.sql)
            else:
                kind = "JOIN" if kind == "CROSS JOIN" else kind
                joins.append("%s %s ON %s = %s" % (kind, right.sql, a[0], b[0]))
            sources.append(right)
        available = [(s.alias, c, k) for s in sources for c, k in s.columns]
        mode = rng.choice(["plain"] * 5 + ["aggregate", "aggregate", "distinct", "window"] +
                          ([] if branch else ["limit"]))
        items = []
        group = []
        for i, kind in enumerate(want):
            alias = "c%d" % (i + 1)
            if mode == "aggregate" and i > 0:
                col = self.column(available, "n")
                if kind == "n":
                    expr = rng.choice(["COUNT(*)", "SUM(%s)" % col[0], "MAX(%s)" % col[0],
                                       "COUNT(DISTINCT %s)" % col[0]]) if col else "COUNT(*)"
                else:
                    t = self.column(available, "t")
                    expr = "MIN(%s)" % t[0] if t else "'k'"
            else:
                expr = self.expression(available, kind)
                if mode == "aggregate":
                    group.append("1")
            if mode == "window" and i == len(want) - 1 and kind == "n":
                part = self.column(available)
                num = self.column(available, "n")
                expr = rng.choice([
                    "SUM(%s) OVER (PARTITION BY %s)" % (num[0], part[0]) if num else "1",
                    "RANK() OVER (ORDER BY %s)" % part[0],
                    "COUNT(*) OVER ()",
                    "ROW_NUMBER() OVER (ORDER BY %s)" % ", ".join(
                        "%s.%s" % (a, c) for a, c, _ in available),
                ])
            items.append("%s AS %s" % (expr, alias))
        sql = "SELECT %s%s FROM %s" % ("DISTINCT " if mode == "distinct" else "",
                                       ", ".join(items), sources[0].sql)
        if joins:
            sql += " " + " ".join(joins)
        if self.chance(0.5):
            conds = [self.condition(available, depth, ctes) for _ in range(rng.randint(1, 2))]
            sql += " WHERE " + " AND ".join(conds)
        if mode == "aggregate" and group:
            sql += " GROUP BY " + ", ".join(group)
        ordered = False
        if mode == "limit" or (allow_order and self.chance(0.2)):
            sql += " ORDER BY " + ", ".join(str(i + 1) for i in range(len(want)))
            ordered = True
            if mode == "limit":
                sql += " LIMIT %d" % rng.randint(1, 8)
        return sql, [("c%d" % (i + 1), k) for i, k in enumerate(want)], ordered

    def model(self):
        """A top-level query, often behind a chain of CTEs."""
        rng = self.rng
        ctes = []
        parts = []
        for _ in range(rng.choice([0, 0, 1, 2, 3, 4])):
            sql, columns, _ = self.query(1, ctes, allow_order=False)
            name = self.name("cte")
            parts.append("%s AS (%s)" % (name, sql))
            ctes.append((name, columns))
        sql, _, ordered = self.query(0, ctes)
        if parts:
            sql = "WITH %s %s" % (", ".join(parts), sql)
        return sql, ordered


# Shapes the random models seldom reach: (sql, ordered).
FIXED_MODELS = [
    # DuckDB's PIVOT and UNPIVOT statements: implicit row keys, IN lists, COLUMNS(...).
    ("PIVOT orders ON status IN ('open', 'paid', 'shipped') USING sum(amount) AS total, "
     "count(*) AS n GROUP BY customer_id", False),
    ("WITH p AS (PIVOT payments ON method IN ('card', 'cash') USING sum(amount)) "
     "SELECT * FROM p WHERE p.order_id > 3", False),
    ("SELECT u.* FROM (UNPIVOT items ON COLUMNS('qty|price') INTO NAME k VALUE v) AS u", False),
    ("SELECT * FROM (PIVOT_LONGER payments ON COLUMNS(* EXCLUDE (payment_id, method))) AS l "
     "JOIN (PIVOT_WIDER customers ON region IN ('north', 'south') USING max(score)) AS c "
     "ON l.value = c.customer_id", False),
    # COLUMNS(...) inside expressions and *COLUMNS(...) as arguments.
    ("SELECT max(COLUMNS('amount|_id')) AS m, count(COLUMNS(* EXCLUDE (method))) FROM payments",
     False),
    ("SELECT o.status, coalesce(*COLUMNS(['amount', 'customer_id']), 0) AS c, "
     "COLUMNS('^(qty|price)$') * 2 FROM orders AS o JOIN items AS i ON o.order_id = i.order_id",
     False),
    ("WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r WHERE n < 5), "
     "unused AS (SELECT * FROM orders) "
     "SELECT r.n, o.order_id FROM r LEFT JOIN orders AS o ON o.customer_id = r.n", False),
    ("SELECT a.c, b.c FROM (SELECT customer_id AS c FROM orders WHERE amount > 10) AS a "
     "JOIN (SELECT customer_id AS c FROM orders WHERE amount > 10) AS b ON a.c = b.c", False),
    ("SELECT d.x FROM (WITH w AS (SELECT order_id AS x FROM items) "
     "SELECT w.x FROM w WHERE w.x > 3) AS d", False),
    ("SELECT c.customer_id, (SELECT MAX(t.amount) FROM (SELECT amount, customer_id FROM orders "
     "WHERE status IS NOT NULL) AS t WHERE t.customer_id = c.customer_id) AS m "
     "FROM customers AS c", False),
    ("SELECT order_id, t.sku FROM orders "
     "JOIN (SELECT order_id, sku FROM items WHERE qty > 1) AS t USING (order_id)", False),
    ("SELECT * FROM (SELECT order_id, amount FROM payments) AS p "
     "NATURAL JOIN (SELECT order_id, status FROM orders) AS o", False),
    ("SELECT c.customer_id, t.flag, t.amt FROM customers AS c LEFT JOIN (SELECT customer_id, "
     "'yes' AS flag, COALESCE(amount, 0) AS amt FROM orders) AS t "
     "ON c.customer_id = t.customer_id", False),
    ("SELECT c.name, t.order_id FROM customers AS c RIGHT JOIN (SELECT customer_id, order_id "
     "FROM orders WHERE amount > 50) AS t ON c.customer_id = t.customer_id", False),
    ("SELECT c.name, t.order_id FROM customers AS c FULL JOIN (SELECT customer_id, order_id "
     "FROM orders WHERE amount > 50) AS t ON c.customer_id = t.customer_id", False),
    ("SELECT c.name, t.order_id FROM customers AS c, (SELECT customer_id, order_id "
     "FROM orders WHERE amount > 50) AS t WHERE c.customer_id = t.customer_id", False),
    ("WITH big AS (SELECT customer_id FROM orders WHERE amount > 100) SELECT c.name "
     "FROM customers AS c WHERE c.customer_id IN (SELECT customer_id FROM big) "
     "OR c.customer_id = (SELECT MIN(customer_id) FROM big)", False),
    ("SELECT t.one, COUNT(*) FROM (SELECT 1 AS one, order_id FROM orders) AS t GROUP BY t.one",
     False),
    ("SELECT t.k, t.order_id FROM (SELECT 'k' AS k, order_id FROM orders) AS t "
     "ORDER BY t.k, t.order_id", True),
    ("SELECT t.customer_id, SUM(t.amount) OVER (PARTITION BY t.customer_id) AS s "
     "FROM (SELECT customer_id, amount FROM orders WHERE amount IS NOT NULL) AS t", False),
    ("SELECT o.order_id, l.total FROM orders AS o, "
     "(SELECT SUM(i.qty) AS total FROM items AS i WHERE i.order_id = o.order_id) AS l", False),
    ("SELECT t.a * 2 AS x, -t.a AS y, t.b IS NULL AS z, NOT t.b AS w "
     "FROM (SELECT amount + 1 AS a, amount > 5 AS b FROM orders) AS t", False),
    ("SELECT t.order_id FROM (SELECT order_id, amount FROM orders WHERE amount > 100 "
     "OR amount IS NULL) AS t WHERE t.order_id < 5 OR t.order_id > 20", False),
    ("(SELECT t.order_id FROM (SELECT order_id FROM orders) AS t) UNION "
     "(SELECT order_id FROM payments) ORDER BY 1 LIMIT 5", True),
    ("SELECT s.order_id, p.payment_id FROM (SELECT o.order_id FROM orders AS o "
     "JOIN items AS i ON o.order_id = i.order_id) AS s RIGHT JOIN payments AS p "
     "ON s.order_id = p.order_id", False),
    ("WITH a AS (SELECT order_id FROM orders) SELECT b.order_id FROM (WITH a AS "
     "(SELECT order_id FROM payments) SELECT a.order_id FROM a) AS b "
     "JOIN a ON a.order_id = b.order_id", False),
    ("SELECT t.customer_id, t.n, o.order_id FROM (SELECT o.customer_id, d.n FROM customers AS o "
     "CROSS JOIN (SELECT o.customer_id + 1 AS n) AS d) AS t "
     "JOIN orders AS o ON o.customer_id = t.customer_id", False),
    ("SELECT t.s, COUNT(*) AS n FROM (SELECT UPPER(status) AS s FROM orders) AS t "
     "GROUP BY t.s", False),
    ("SELECT DISTINCT t.c FROM (SELECT COALESCE(region, 'none') AS c FROM customers) AS t "
     "ORDER BY t.c", True),
    # Matched by name, not by position: a column list renames the result, not each branch.
    ("WITH c (x, y) AS (SELECT order_id, amount FROM orders UNION ALL BY NAME "
     "SELECT amount, order_id FROM payments) SELECT c.x, c.y FROM c", False),
    ("SELECT u.order_id, u.method FROM (SELECT order_id, amount FROM orders UNION BY NAME "
     "SELECT method, order_id, amount FROM payments) AS u WHERE u.amount > 10", False),
    # Joins in parentheses: USING inside ties only the sources within; an alias hides them.
    ("SELECT c.customer_id, order_id, sku FROM customers AS c LEFT JOIN (orders AS o "
     "JOIN items AS i USING (order_id)) ON c.customer_id = o.customer_id", False),
    ("SELECT * FROM payments NATURAL JOIN (orders NATURAL JOIN items)", False),
    ("SELECT order_id, j.sku, j.amount FROM (orders JOIN items USING (order_id)) AS j", False),
    ("SELECT p.payment_id, j.* FROM payments AS p FULL JOIN (orders JOIN items "
     "USING (order_id)) AS j USING (order_id)", False),
]


def generate(seed=13, count=160):
    rng = random.Random(seed)
    setup = setup_statements(rng)
    schema = {t: {c: ty for c, ty, _ in cols} for t, cols in TABLES.items()}
    gen = Generator(rng)
    models = []
    for i in range(count):
        sql, ordered = gen.model()
        models.append(("generated_%03d" % i, sql, ordered))
    for i, (sql, ordered) in enumerate(FIXED_MODELS):
        models.append(("fixed_%02d" % i, sql, ordered))
    return setup, schema, models
