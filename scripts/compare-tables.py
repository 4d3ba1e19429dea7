#!/usr/bin/env python3
"""compare-tables.py A.db B.db [TABLE...]: whether two SQLite files hold the same tables with the
same rows (in rowid order, values and their types). Without TABLE: every table of either file.
Record ids that a run makes afresh (GUIDs, as in TMP_CONTENT.id and the F…_<GUID> formula ids)
differ between any two runs, so each file's GUIDs are numbered in the order they first appear
(tables in the order compared, rows in rowid order): two files match when every other value is
the same and each GUID stands in the same places, references to it included.
Prints each difference and exits 1 when there is one."""
import re
import sqlite3
import sys

GUID = re.compile(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")


def tables(db):
    return sorted(r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'"))


class Guids:
    """One file's GUIDs, numbered by first appearance."""

    def __init__(self):
        self.seen = {}

    def value(self, v):
        if not isinstance(v, str):
            return v
        return GUID.sub(lambda m: f"<guid {self.seen.setdefault(m.group(0).upper(), len(self.seen) + 1)}>", v)


def rows(db, table, guids):
    cur = db.execute(f'SELECT * FROM "{table}" ORDER BY rowid')
    columns = [d[0] for d in cur.description]
    return columns, [tuple((type(v).__name__, guids.value(v)) for v in row) for row in cur]


def show(columns, row, other):
    if other is None:
        return repr(row)[:400]
    return ", ".join(f"{c}={v!r}" for c, (_, v), (_, w) in zip(columns, row, other) if v != w)[:400]


def main(a_path, b_path, wanted):
    a, b = sqlite3.connect(a_path), sqlite3.connect(b_path)
    names = wanted or sorted(set(tables(a)) | set(tables(b)))
    ga, gb = Guids(), Guids()
    differences = 0
    for name in names:
        if name not in tables(a) or name not in tables(b):
            print(f"{name}: only in {a_path if name in tables(a) else b_path}")
            differences += 1
            continue
        (ca, ra), (cb, rb) = rows(a, name, ga), rows(b, name, gb)
        if ca != cb:
            print(f"{name}: columns differ: {ca} / {cb}")
            differences += 1
        elif ra != rb:
            first = next((i for i, (x, y) in enumerate(zip(ra, rb)) if x != y), min(len(ra), len(rb)))
            print(f"{name}: {len(ra)} / {len(rb)} rows, first difference at row {first + 1}")
            both = first < min(len(ra), len(rb))
            if first < len(ra):
                print(f"  {a_path}: {show(ca, ra[first], rb[first] if both else None)}")
            if first < len(rb):
                print(f"  {b_path}: {show(cb, rb[first], ra[first] if both else None)}")
            differences += 1
    print(f"{len(names) - differences} of {len(names)} tables equal")
    return 1 if differences else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
