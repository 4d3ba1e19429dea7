#!/usr/bin/env python3
"""compare-tables.py A.db B.db [TABLE...]: whether two SQLite files hold the same tables with the
same rows (in rowid order, values and their types). Without TABLE: every table of either file.
Prints each difference and exits 1 when there is one."""
import sqlite3
import sys


def tables(db):
    return sorted(r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'"))


def rows(db, table):
    cur = db.execute(f'SELECT * FROM "{table}" ORDER BY rowid')
    columns = [d[0] for d in cur.description]
    return columns, [tuple((type(v).__name__, v) for v in row) for row in cur]


def main(a_path, b_path, wanted):
    a, b = sqlite3.connect(a_path), sqlite3.connect(b_path)
    names = wanted or sorted(set(tables(a)) | set(tables(b)))
    differences = 0
    for name in names:
        if name not in tables(a) or name not in tables(b):
            print(f"{name}: only in {a_path if name in tables(a) else b_path}")
            differences += 1
            continue
        (ca, ra), (cb, rb) = rows(a, name), rows(b, name)
        if ca != cb:
            print(f"{name}: columns differ: {ca} / {cb}")
            differences += 1
        elif ra != rb:
            first = next((i for i, (x, y) in enumerate(zip(ra, rb)) if x != y), min(len(ra), len(rb)))
            print(f"{name}: {len(ra)} / {len(rb)} rows, first difference at row {first + 1}")
            differences += 1
    print(f"{len(names) - differences} of {len(names)} tables equal")
    return 1 if differences else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
