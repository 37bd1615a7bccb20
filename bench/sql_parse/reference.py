"""Times the reference SQL parser on the same corpus: parse plus generate per statement.

Usage: reference.py CORPUS FILTERED ROUNDS
Writes to FILTERED the statements that the reference accepts (both sides are timed on those)
and prints one JSON line with the timings.
"""
import json
import sys
import time

import sqlglot


def unescape(s):
    out, i = [], 0
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s):
            c = s[i + 1]
            out.append({"n": "\n", "t": "\t", "r": "\r"}.get(c, c))
            i += 2
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


def main():
    corpus, filtered, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    items = []
    with open(corpus, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if "\t" not in line:
                continue
            dialect, text = line.split("\t", 1)
            read = None if dialect == "neutral" else dialect
            sql = unescape(text)
            try:
                sqlglot.parse_one(sql, read=read).sql(dialect=read)
            except Exception:  # noqa: BLE001 - the reference refuses some of our corpus
                continue
            items.append((line, read, sql))
    with open(filtered, "w", encoding="utf-8") as f:
        for line, _, _ in items:
            f.write(line + "\n")
    size = sum(len(sql.encode()) for _, _, sql in items)
    start = time.perf_counter()
    for _ in range(rounds):
        for _, read, sql in items:
            sqlglot.parse_one(sql, read=read).sql(dialect=read)
    seconds = time.perf_counter() - start
    n = len(items) * rounds
    print(json.dumps({"statements": len(items), "rounds": rounds, "seconds": seconds,
                      "us_per_statement": seconds * 1e6 / n,
                      "mb_per_s": size * rounds / seconds / 1e6,
                      "version": sqlglot.__version__}))


if __name__ == "__main__":
    main()
