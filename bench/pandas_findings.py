#!/usr/bin/env python3
"""The check's Findings computed again with pandas, as a yardstick for bench_engine.

    pandas_findings.py DEMO.db [--compare CHECKED.db] [--quiet]

Reads a demo statistics database (reportcheck-demo, --many-findings or not) and the rule files
checkRuler_11.xml to checkRuler_14.xml beside it, and computes, vectorized over the
organizations, the Findings a check of it gives: the formula rules of the rule tables
(RPTCHECKRULE / RPTFORMULA / RPTFORMULAELEMENT, check types 3 and 4, templates 1500....), the
formulas of the rule files, each per organization in its scope, and the 27 built-in checks of
the 2013 annual reports. Prints the wall time (after the imports), the peak memory of the
process (getrusage maxrss) and the number of Findings, then one machine-readable line:
    PANDAS seconds=S peak_kb=K findings=N import_seconds=I

--compare CHECKED.db: afterwards (outside the figures) compares these Findings with the check's
TMP_CONTENTDETAIL in CHECKED.db (the demo database after a check), as a multiset of
(organization, rule key), and then also with the compared values; prints the differences and
exits with 1 when there are any.

What it handles is what the demo writes, no more:
- a rule table's term is a cell, "R<row>C<col>" or "T<template>R<row>C<col>", with an optional
  leading sign and parentheses; the parentheses do not group (each term counts with its
  OPERATOR's sign, as the check takes them);
- a rule file's formula has its content, control and item, its elements name row, col,
  balance, itype, rptId and the dates; an element without rptId spreads the formula over
  RPTTEMPLATE's 1500 tables ending in 00; nothing is validated, nothing left out;
- cell values are integers (text that is no number and NULL count 0); a sum is exact below
  2**53;
- each organization has at most one report of a template and period, with at most one row per
  cell (the built-in shares pair the rows of one report);
- the description texts are not made: a Finding is its organization, its rule and its values.
"""

import argparse
import os
import re
import resource
import sqlite3
import sys
import time
import xml.etree.ElementTree as ET

_T_IMPORT = time.perf_counter()
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

IMPORT_SECONDS = time.perf_counter() - _T_IMPORT

PERIOD_BEGIN, PERIOD_END = "20130101", "20131231"
RULE_FILES = ["checkRuler_11.xml", "checkRuler_12.xml", "checkRuler_13.xml", "checkRuler_14.xml"]
SOURCE_TABLE, SOURCE_FILE, SOURCE_BUILTIN = "规则表", "规则文件", "内置校核"
RELATIONS = {"<": 0, "<=": 1, "=": 2, ">=": 3, ">": 4}
CHUNK_ROWS = 250_000
ORG_BLOCK = 20_000

# ---- the rules -------------------------------------------------------------------------------


def vtail_empty(describe):
    """A describe text with $V and nothing after it: no Finding where the right side is 0."""
    v = describe.find("$V")
    return v >= 0 and describe[v + 2 :].strip(" \t\r\n\f\v") == ""


def rule_table_formulas(con):
    """The rule tables' formulas and terms, as the check imports them."""
    formulas = pd.read_sql_query(
        "SELECT A.RPTID, A.CHECKID, A.CHECKTYPE, B.FORMULAID, B.EXPRESSION, B.RELATION "
        "FROM RPTCHECKRULE A, RPTFORMULA B WHERE A.RPTID = B.RPTID AND A.CHECKID = B.CHECKID "
        "AND A.CHECKTYPE IN ('3', '4') AND A.RPTID LIKE '1500%'",
        con,
    )
    terms = pd.read_sql_query(
        "SELECT A.RPTID, A.CHECKID, A.FORMULAID, A.TYPE, A.TABLENAME, A.EXPRESSION, A.OPERATOR "
        "FROM RPTFORMULAELEMENT A, RPTCHECKRULE B WHERE A.RPTID = B.RPTID AND A.CHECKID = B.CHECKID "
        "AND A.RPTID LIKE '1500%' AND B.CHECKTYPE IN ('3', '4')",
        con,
    )
    key = lambda df: df.RPTID + "_" + df.CHECKID.astype(str) + "_" + df.FORMULAID.astype(str)
    formulas["fid"] = key(formulas)
    formulas = formulas[formulas.RELATION.isin(RELATIONS.keys())]
    out = pd.DataFrame(
        {
            "fid": formulas.fid,
            "relation": formulas.RELATION.map(RELATIONS).astype(int),
            "vtail": formulas.EXPRESSION.map(vtail_empty),
            "ostint": "",
            "orelate": 99999,
            "except1": "",
            "except2": "",
            "source": SOURCE_TABLE,
            "file": "",
            "template": formulas.RPTID,
            "checkid": formulas.CHECKID.astype(str),
            "formulaid": formulas.FORMULAID.astype(str),
        }
    )
    # The term's cell: signs and parentheses dropped, the template's nine characters too.
    ex = terms.EXPRESSION.str.replace(r"[()+\-]", "", regex=True)
    long_ = terms.EXPRESSION.str.len() >= 10
    ex = ex.where(~long_, ex.str[9:])
    cell = ex.str.extract(r"^.(\d+)C(\d+)$")
    t = pd.DataFrame(
        {
            "fid": key(terms),
            "left": terms.TYPE.astype(int) == 0,
            "balance": np.where(terms.OPERATOR == "-", -1, 1),
            "temid": terms.TABLENAME,
            "begin": PERIOD_BEGIN,
            "end": PERIOD_END,
            "row": pd.to_numeric(cell[0]),
            "col": pd.to_numeric(cell[1]),
        }
    ).dropna(subset=["row", "col"])
    return out, t


def read_plan(path):
    """One rule file as an element tree with lower-case names (the check ignores their case)."""
    data = open(path, "rb").read()
    declared = re.match(rb'<\?xml[^>]*encoding="([^"]+)"', data)
    encoding = declared.group(1).decode().lower() if declared else "utf-8"
    if encoding in ("gbk", "gb2312", "gb18030"):
        encoding = "gb18030"
    text = data.decode(encoding)
    text = re.sub(r"^\ufeff?<\?xml[^>]*\?>", "", text)
    root = ET.fromstring(text)
    for node in root.iter():
        node.tag = node.tag.lower()
        node.attrib = {k.lower(): v for k, v in node.attrib.items()}
    return root


def rule_file_formulas(directory, spread_tables):
    rows, terms = [], []
    for name in RULE_FILES:
        path = os.path.join(directory, name)
        if not os.path.isfile(path):
            continue
        for n, node in enumerate(read_plan(path)):
            content, control, item = node.find(".//content"), node.find(".//control"), node.find(".//item")
            elements = item.findall("element")
            base = "%s#%d" % (name, n)
            inrelate = control.get("inrelate", "").strip() or "99999"
            spread = not elements[0].get("rptid", "")
            tables = spread_tables if spread else [elements[0].get("rptid")]
            for k, table in enumerate(tables):
                fid = base + ("/%d" % k if spread else "")
                rows.append(
                    {
                        "fid": fid,
                        "relation": int(item.get("operator").strip()),
                        "vtail": vtail_empty("".join(content.itertext())),
                        "ostint": control.get("in", ""),
                        "orelate": int(inrelate),
                        "except1": control.get("out1", ""),
                        "except2": control.get("out2", ""),
                        "source": SOURCE_FILE,
                        "file": name,
                        "template": "",
                        "checkid": "",
                        "formulaid": node.get("id", ""),
                    }
                )
                for e in elements:
                    terms.append(
                        {
                            "fid": fid,
                            "left": int(e.get("itype").strip()) == 0,
                            "balance": int(e.get("balance").strip()),
                            "temid": table if spread else e.get("rptid"),
                            "begin": e.get("rptdateb"),
                            "end": e.get("rptdatee"),
                            "row": int(e.get("row").strip()),
                            "col": int(e.get("col").strip()),
                        }
                    )
    return pd.DataFrame(rows), pd.DataFrame(terms)


def column_number(letter):
    return ord(letter) - ord("A") + 1


def cells(text):
    """"A2 A3" -> [(2, 1), (3, 1)] (row, col)."""
    return [(int(c[1:]), column_number(c[0])) for c in text.split()]


def builtin_checks():
    """The 27 built-in checks: number, template, pattern, first cells, second cells."""
    checks = []
    required = [("A2 A3 A4", "A13"), ("A5 A6 A7", "B13"), ("A8 A9 A10", "C13"), ("A11", "D13"), ("A12", "E13")]
    for i, (trigger, target) in enumerate(required, start=1):
        checks.append((i, "15000700", "required", cells(trigger), cells(target)))
    for i, col in enumerate("ABCEFGH", start=6):
        checks.append((i, "15000800", "pairs", cells(f"{col}1 {col}2"), cells(f"{col}3 {col}4")))
    shares = [
        (13, "15000400", "row", "B19 C19 D19", "A19"),
        (14, "15001500", "cell", "G1", "A1"),
        (15, "15001400", "summed", "B19", "A19"),
        (16, "15001400", "summed", "C19", "A19"),
        (17, "15001400", "summed", "G19", "A19"),
        (18, "15001400", "summed", "H19", "A19"),
        (19, "15001400", "summed", "I19", "A19"),
        (20, "15001500", "cell", "A16", "A15"),
        (21, "15001500", "cell", "B16", "B15"),
        (22, "15001600", "cell", "G4", "A4"),
        (23, "15001600", "cell", "G16", "A16"),
        (24, "15001600", "cell", "E19", "A19"),
        (25, "15001700", "cell", "G4", "A4"),
        (26, "15001700", "cell", "G14", "A14"),
        (27, "15001700", "cell", "E16", "A16"),
    ]
    for number, template, kind, first, second in shares:
        checks.append((number, template, kind, cells(first), cells(second)))
    return checks


# ---- the cells -------------------------------------------------------------------------------


class Slots:
    """Each cell some rule reads, (template, begin, end, row, col), numbered."""

    def __init__(self):
        self.index = {}

    def of(self, temid, begin, end, row, col):
        return self.index.setdefault((temid, begin, end, int(row), int(col)), len(self.index))

    def frame(self):
        keys = list(self.index.keys())
        return pd.DataFrame(keys, columns=["temid", "begin", "end", "row", "col"]).assign(slot=range(len(keys)))


def read_cells(con, orgs, slots):
    """Per organization and slot: the sum of the cell's rows, their number (NULLs left out) and
    the number of positive rows; three arrays organizations x slots."""
    slot_table = slots.frame()
    kinds = slot_table[["temid", "begin", "end"]].drop_duplicates().reset_index(drop=True)
    kinds["kind"] = range(len(kinds))
    reports = pd.read_sql_query("SELECT REPORTID, TEMID, ORGID, TIMEBEGIN, TIMEEND FROM RPTREPORT", con)
    reports = reports.merge(kinds, left_on=["TEMID", "TIMEBEGIN", "TIMEEND"], right_on=["temid", "begin", "end"])
    reports["org"] = orgs.get_indexer(reports.ORGID)
    reports = reports[reports.org >= 0]
    report_index = pd.Index(reports.REPORTID.to_numpy())
    report_org = reports.org.to_numpy()
    report_kind = reports.kind.to_numpy()

    slot_table = slot_table.merge(kinds, on=["temid", "begin", "end"])
    max_row, max_col = int(slot_table.row.max()) + 1, int(slot_table.col.max()) + 1
    grid = np.full(len(kinds) * max_row * max_col, -1, dtype=np.int64)
    grid[(slot_table.kind * max_row + slot_table.row) * max_col + slot_table.col] = slot_table.slot

    n_slots = len(slots.index)
    size = len(orgs) * n_slots
    sums = np.zeros(size)
    counts = np.zeros(size, dtype=np.int32)
    positives = np.zeros(size, dtype=np.int32)
    for chunk in pd.read_sql_query(
        "SELECT REPORTID, ROW, COL, VAL FROM RPTREPORTDATA", con, chunksize=CHUNK_ROWS, coerce_float=False
    ):
        at = report_index.get_indexer(chunk.REPORTID.to_numpy())
        row, col = chunk.ROW.to_numpy(), chunk.COL.to_numpy()
        keep = (at >= 0) & (row >= 0) & (row < max_row) & (col >= 0) & (col < max_col)
        at, row, col = at[keep], row[keep].astype(np.int64), col[keep].astype(np.int64)
        slot = grid[(report_kind[at] * max_row + row) * max_col + col]
        used = slot >= 0
        if not used.any():
            continue
        raw = chunk.VAL[keep][used]
        value = np.trunc(pd.to_numeric(raw, errors="coerce").fillna(0).to_numpy(dtype=float))
        flat = report_org[at[used]] * n_slots + slot[used]
        # Only the span of organizations this chunk touches: the cells come mostly in report order.
        lo = flat.min()
        flat -= lo
        span = int(flat.max()) + 1
        part = slice(lo, lo + span)
        sums[part] += np.bincount(flat, weights=value, minlength=span)
        counts[part] += np.bincount(flat[raw.notna().to_numpy()], minlength=span).astype(np.int32)
        positives[part] += np.bincount(flat[value > 0], minlength=span).astype(np.int32)
    shape = (len(orgs), n_slots)
    return sums.reshape(shape), counts.reshape(shape), positives.reshape(shape)


# ---- the Findings ----------------------------------------------------------------------------


def scope_mask(formulas, heads, lengths):
    """organizations x formulas: in the formula's scope (its in / inrelate / out1 / out2)."""
    mask = np.zeros((len(heads), len(formulas)), dtype=bool)
    for (ostint, orelate, ex1, ex2), group in formulas.groupby(["ostint", "orelate", "except1", "except2"]):
        m = (heads != ex1) & (heads != ex2)
        if ostint != "":
            if orelate == 0:
                m &= heads < ostint
            elif orelate == 1:
                m &= heads <= ostint
            elif orelate == 2:
                m &= heads == ostint
            elif orelate == 3:
                m &= heads >= ostint
            elif orelate == 4:
                m &= heads > ostint
            elif 10 <= orelate <= 19:
                m &= lengths == (orelate - 8) * 4 - 1
            else:
                m &= False
        mask[:, group.index.to_numpy()] = m[:, None]
    return mask


def formula_findings(formulas, terms, sums, heads, lengths):
    """(organization, formula, left, right) of each failing formula row."""
    n = len(formulas)
    fpos = pd.Series(np.arange(n), index=formulas.fid)
    at = fpos.reindex(terms.fid).to_numpy()
    ok = ~np.isnan(at)
    at = at[ok].astype(int)
    t = terms[ok]
    left_coef = np.zeros((sums.shape[1], n))
    right_coef = np.zeros((sums.shape[1], n))
    np.add.at(left_coef, (t.slot.to_numpy()[t.left.to_numpy()], at[t.left.to_numpy()]),
              t.balance.to_numpy()[t.left.to_numpy()])
    np.add.at(right_coef, (t.slot.to_numpy()[~t.left.to_numpy()], at[~t.left.to_numpy()]),
              t.balance.to_numpy()[~t.left.to_numpy()])
    has_terms = np.bincount(at, minlength=n) > 0
    relation = formulas.relation.to_numpy()[None, :]
    vtail = formulas.vtail.to_numpy()[None, :]
    scope = scope_mask(formulas, heads, lengths) & has_terms[None, :]
    out = []
    for start in range(0, len(heads), ORG_BLOCK):
        s = sums[start : start + ORG_BLOCK]
        left, right = s @ left_coef, s @ right_coef
        c = np.sign(left - right)
        fails = (
            ((relation == 0) & (c >= 0))
            | ((relation == 1) & (c > 0))
            | ((relation == 2) & (c != 0))
            | ((relation == 3) & (c < 0))
            | ((relation == 4) & (c <= 0))
        )
        fails &= scope[start : start + ORG_BLOCK] & ~(vtail & (right == 0))
        org, formula = np.nonzero(fails)
        out.append((org + start, formula, left[org, formula], right[org, formula]))
    return [np.concatenate(parts) for parts in zip(*out)]


def builtin_findings(checks, slot_of, sums, counts, positives):
    """(organization, check number, numerator, denominator) of every built-in Finding."""
    orgs, numbers, nums, dens = [], [], [], []
    nan = np.full(sums.shape[0], np.nan)
    for number, template, kind, first, second in checks:
        f = [slot_of[(template,) + c] for c in first]
        s = [slot_of[(template,) + c] for c in second]
        if kind == "required":
            hit = (positives[:, f].sum(axis=1) > 0) & (positives[:, s[0]] == 0)
            repeat, num, den = hit.astype(int), nan, nan
        elif kind == "pairs":
            premise = (counts[:, f].sum(axis=1) > 0) & (sums[:, f[0]] - sums[:, f[1]] == 0)
            conclusion = (counts[:, s].sum(axis=1) > 0) & (sums[:, s[0]] - sums[:, s[1]] == 0)
            repeat, num, den = (premise & ~conclusion).astype(int), nan, nan
        elif kind == "cell":
            repeat = (positives[:, f[0]] * positives[:, s[0]]).astype(int)
            num, den = sums[:, f[0]], sums[:, s[0]]
        else:  # a sum of the numerator's cells over the report
            num = sums[:, f].sum(axis=1)
            positive = (num > 0) & (counts[:, f].sum(axis=1) > 0)
            repeat = np.where(positive, positives[:, s[0]], 0).astype(int)
            den = sums[:, s[0]]
        org = np.repeat(np.arange(len(repeat)), repeat)
        orgs.append(org)
        numbers.append(np.full(len(org), number))
        nums.append(num[org])
        dens.append(den[org])
    return np.concatenate(orgs), np.concatenate(numbers), np.concatenate(nums), np.concatenate(dens)


def compute(db):
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    d01 = pd.read_sql_query("SELECT D0107 FROM D01 WHERE D0107 IS NOT NULL", con)
    codes = d01.D0107.sort_values().reset_index(drop=True)
    orgs = pd.Index(codes)
    heads = codes.str[:11].to_numpy(dtype=object)
    lengths = codes.str.len().to_numpy()

    table_formulas, table_terms = rule_table_formulas(con)
    spread = pd.read_sql_query(
        "SELECT RPTID FROM RPTTEMPLATE WHERE TYPE ='1500' AND RPTID LIKE '%00' ORDER BY RPTID", con
    ).RPTID.tolist()
    file_formulas, file_terms = rule_file_formulas(os.path.dirname(os.path.abspath(db)), spread)
    formulas = pd.concat([table_formulas, file_formulas], ignore_index=True)
    terms = pd.concat([table_terms, file_terms], ignore_index=True)

    slots = Slots()
    terms["slot"] = [slots.of(*r) for r in terms[["temid", "begin", "end", "row", "col"]].itertuples(index=False)]
    checks = builtin_checks()
    slot_of = {}
    for _, template, _, first, second in checks:
        for row, col in first + second:
            slot_of[(template, row, col)] = slots.of(template, PERIOD_BEGIN, PERIOD_END, row, col)

    sums, counts, positives = read_cells(con, orgs, slots)
    con.close()
    f_org, f_formula, f_left, f_right = formula_findings(formulas, terms, sums, heads, lengths)
    b_org, b_number, b_num, b_den = builtin_findings(checks, slot_of, sums, counts, positives)
    return {
        "codes": codes,
        "formulas": formulas,
        "formula": (f_org, f_formula, f_left, f_right),
        "builtin": (b_org, b_number, b_num, b_den),
    }


# ---- the comparison --------------------------------------------------------------------------

KEY = ["D0107", "RULESOURCE", "RULEFILE", "RULETEMPLATE", "RULECHECKID", "RULEFORMULAID", "BUILTINNO"]
VALUES = ["LEFTVALUE", "RIGHTVALUE", "NUMERATOR", "DENOMINATOR"]


def number_text(values):
    return pd.Series(values).map(lambda v: "" if np.isnan(v) else "%d" % v)


def as_frame(result):
    codes, formulas = result["codes"], result["formulas"]
    f_org, f_formula, f_left, f_right = result["formula"]
    rule = formulas.iloc[f_formula]
    mine = pd.DataFrame(
        {
            "D0107": codes.to_numpy()[f_org],
            "RULESOURCE": rule.source.to_numpy(),
            "RULEFILE": rule.file.to_numpy(),
            "RULETEMPLATE": rule.template.to_numpy(),
            "RULECHECKID": rule.checkid.to_numpy(),
            "RULEFORMULAID": rule.formulaid.to_numpy(),
            "BUILTINNO": "",
            "LEFTVALUE": number_text(f_left).to_numpy(),
            "RIGHTVALUE": number_text(f_right).to_numpy(),
            "NUMERATOR": "",
            "DENOMINATOR": "",
        }
    )
    b_org, b_number, b_num, b_den = result["builtin"]
    builtin = pd.DataFrame(
        {
            "D0107": codes.to_numpy()[b_org],
            "RULESOURCE": SOURCE_BUILTIN,
            "RULEFILE": "",
            "RULETEMPLATE": "",
            "RULECHECKID": "",
            "RULEFORMULAID": "",
            "BUILTINNO": pd.Series(b_number).astype(str).to_numpy(),
            "LEFTVALUE": "",
            "RIGHTVALUE": "",
            "NUMERATOR": number_text(b_num).to_numpy(),
            "DENOMINATOR": number_text(b_den).to_numpy(),
        }
    )
    return pd.concat([mine, builtin], ignore_index=True)


def compare(result, checked):
    con = sqlite3.connect("file:%s?mode=ro" % checked, uri=True)
    columns = ", ".join("COALESCE(CAST(%s AS TEXT), '') AS %s" % (c, c) for c in KEY + VALUES)
    theirs = pd.read_sql_query("SELECT %s FROM TMP_CONTENTDETAIL" % columns, con)
    con.close()
    mine = as_frame(result)
    print("compare: %d Findings in %s's TMP_CONTENTDETAIL, %d here" % (len(theirs), checked, len(mine)))
    same = True
    for name, columns in (("(organization, rule key)", KEY), ("(organization, rule key, values)", KEY + VALUES)):
        a = theirs.groupby(columns).size().rename("check")
        b = mine.groupby(columns).size().rename("pandas")
        both = pd.concat([a, b], axis=1).fillna(0).astype(int)
        differ = both[both.check != both.pandas]
        if differ.empty:
            print("  by %s: equal (%d distinct)" % (name, len(both)))
            continue
        same = False
        print("  by %s: %d of %d differ, for example:" % (name, len(differ), len(both)))
        with pd.option_context("display.width", 200, "display.max_columns", 20):
            print(differ.head(12).to_string())
    return same


def fail(text):
    """Bad input: 2, so that 1 keeps meaning "the Findings differ"."""
    print("pandas_findings: " + text, file=sys.stderr)
    sys.exit(2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("database", help="the demo database (rule files beside it)")
    parser.add_argument("--compare", metavar="CHECKED", help="the database after a check, to compare with")
    parser.add_argument("--quiet", action="store_true", help="only the machine-readable line")
    args = parser.parse_args()
    if not os.path.isfile(args.database):
        fail("no database %s" % args.database)

    start = time.perf_counter()
    try:
        result = compute(args.database)
    except (sqlite3.Error, pd.errors.DatabaseError) as e:
        fail("%s is no demo database this script can read: %s" % (args.database, e))
    seconds = time.perf_counter() - start
    findings = len(result["formula"][0]) + len(result["builtin"][0])
    peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    if not args.quiet:
        print(
            "pandas %s: %d Findings (%d of formula rules, %d built-in) in %.2f s, peak %d MB "
            "(imports %.2f s more)"
            % (pandas_version(), findings, len(result["formula"][0]), len(result["builtin"][0]), seconds,
               peak_kb // 1024, IMPORT_SECONDS)
        )
    print("PANDAS seconds=%.3f peak_kb=%d findings=%d import_seconds=%.3f" % (seconds, peak_kb, findings,
                                                                             IMPORT_SECONDS))
    sys.stdout.flush()
    if args.compare:
        try:
            same = compare(result, args.compare)
        except (sqlite3.Error, pd.errors.DatabaseError) as e:
            fail("%s holds no Findings of a check to compare with: %s" % (args.compare, e))
        if not same:
            sys.exit(1)


def pandas_version():
    return pd.__version__


if __name__ == "__main__":
    main()
