#!/usr/bin/python3
"""Reads a workbook with an independent reader and prints what it found as JSON.

.xls through xlrd (its own OLE2 and BIFF8 parser), .xlsx through openpyxl. The export
tests compare this against the register they exported.
"""
import json
import struct
import sys


def xls(path, formatting=True):
    import xlrd
    from xlrd import compdoc
    book = xlrd.open_workbook(path, formatting_info=True)
    out = {"sheets": []}
    for s in book.sheets():
        sh = {"name": s.name, "nrows": s.nrows, "ncols": s.ncols, "cells": [], "fonts": [],
              "align": [], "borders": [],
              "merges": [list(m) for m in s.merged_cells],
              "colwidths": [s.colinfo_map[c].width / 256.0 if c in s.colinfo_map else None
                            for c in range(s.ncols)],
              "rowheights": [s.rowinfo_map[r].height / 20.0 if r in s.rowinfo_map else None
                             for r in range(s.nrows)]}
        for r in range(s.nrows):
            sh["cells"].append([s.cell_value(r, c) for c in range(s.ncols)])
            if not formatting:
                continue
            fonts, align, borders = [], [], []
            for c in range(s.ncols):
                xf = book.xf_list[s.cell_xf_index(r, c)]
                f = book.font_list[xf.font_index]
                fonts.append([f.height / 20.0, bool(f.bold)])
                align.append([xf.alignment.hor_align, xf.alignment.vert_align, xf.alignment.text_wrapped])
                b = xf.border
                borders.append([b.left_line_style, b.top_line_style, b.right_line_style, b.bottom_line_style])
            sh["fonts"].append(fonts)
            sh["align"].append(align)
            sh["borders"].append(borders)
        out["sheets"].append(sh)
    out["print_titles"] = sorted(n.scope for n in book.name_map.get("print_titles", []))
    # Frozen rows and the filter range (the hidden _FilterDatabase name) per sheet.
    for i, s in enumerate(book.sheets()):
        sh = out["sheets"][i]
        sh["frozen_rows"] = s.horz_split_pos if s.panes_are_frozen else 0
        sh["autofilter"] = ""
    for n in book.name_map.get("_filterdatabase", []):
        _sheet, r0, r1, c0, c1 = n.area2d()
        out["sheets"][n.scope]["autofilter"] = "%s%d:%s%d" % (column_letter(c0), r0 + 1, column_letter(c1 - 1), r1)

    # xlrd does not keep footers: read the FOOTER records from the stream its OLE2 reader gives.
    with open(path, "rb") as f:
        doc = compdoc.CompDoc(f.read())
    stream = doc.get_named_stream("Workbook")
    # Nor the page setup: the margin records and SETUP of each sheet.
    footers, pages, margins, pos = [], [], {}, 0
    while pos + 4 <= len(stream):
        rid, ln = struct.unpack_from("<HH", stream, pos)
        body = stream[pos + 4:pos + 4 + ln]
        if 0x0026 <= rid <= 0x0029:
            margins[rid - 0x0026] = struct.unpack_from("<d", body, 0)[0]
        elif rid == 0x00A1:
            paper, _scale, _start, fit_w, fit_h, flags = struct.unpack_from("<6H", body, 0)
            pages.append({"paper": paper, "landscape": not flags & 0x2, "fit": [fit_w, fit_h],
                          "margins": [margins.get(i) for i in range(4)]})
            margins = {}
        elif rid == 0x0015:
            if ln == 0:
                footers.append("")
            else:
                cch, flags = struct.unpack_from("<HB", body, 0)
                raw = body[3:3 + cch * (2 if flags & 1 else 1)]
                footers.append(raw.decode("utf-16-le" if flags & 1 else "latin-1"))
        pos += 4 + ln
        if rid == 0 and ln == 0:
            break
    out["footers"] = footers
    out["pages"] = pages
    out["properties"] = summary_information(doc.get_named_stream("\x05SummaryInformation"))
    return out


def column_letter(c):
    name = ""
    c += 1
    while c:
        c, rem = divmod(c - 1, 26)
        name = chr(65 + rem) + name
    return name


def summary_information(stream):
    """The texts of an OLE property set (title, subject, author, keywords, comments, program)."""
    if not stream:
        return {}
    names = {2: "title", 3: "subject", 4: "author", 5: "keywords", 6: "comments", 0x12: "application"}
    (offset,) = struct.unpack_from("<I", stream, 44)
    _size, count = struct.unpack_from("<II", stream, offset)
    entries = [struct.unpack_from("<II", stream, offset + 8 + 8 * i) for i in range(count)]
    codepage = 1252
    for pid, at in entries:
        if pid == 1:
            codepage = struct.unpack_from("<H", stream, offset + at + 4)[0]
    props = {}
    for pid, at in entries:
        vt = struct.unpack_from("<H", stream, offset + at)[0]
        if pid in names and vt == 0x1E:
            (n,) = struct.unpack_from("<I", stream, offset + at + 4)
            raw = stream[offset + at + 8:offset + at + 8 + n]
            text = raw.decode("utf-16-le" if codepage == 1200 else "cp%d" % codepage)
            props[names[pid]] = text.rstrip("\x00")
    return props


def xlsx(path, formatting=True):
    import openpyxl
    from openpyxl.utils import get_column_letter
    wb = openpyxl.load_workbook(path)
    out = {"sheets": [], "footers": [], "print_titles": [], "pages": []}
    for ws in wb.worksheets:
        nrows, ncols = ws.max_row, ws.max_column
        sh = {"name": ws.title, "nrows": nrows, "ncols": ncols, "cells": [], "fonts": [],
              "align": [], "borders": [],
              "merges": [[m.min_row - 1, m.max_row, m.min_col - 1, m.max_col]
                         for m in ws.merged_cells.ranges],
              "colwidths": [ws.column_dimensions[get_column_letter(c)].width for c in range(1, ncols + 1)],
              "rowheights": [ws.row_dimensions[r].height for r in range(1, nrows + 1)]}
        hmap = {None: 0, "general": 0, "left": 1, "center": 2, "right": 3}
        vmap = {None: 2, "top": 0, "center": 1, "bottom": 2}
        for row in ws.iter_rows(min_row=1, max_row=nrows, max_col=ncols):
            sh["cells"].append([c.value if c.value is not None else "" for c in row])
            if not formatting:
                continue
            sh["fonts"].append([[float(c.font.sz or 11), bool(c.font.b)] for c in row])
            sh["align"].append([[hmap.get(c.alignment.horizontal, -1), vmap.get(c.alignment.vertical, -1),
                                 int(bool(c.alignment.wrap_text))] for c in row])
            sh["borders"].append([[int(s.style is not None) for s in (c.border.left, c.border.top,
                                                                      c.border.right, c.border.bottom)]
                                  for c in row])
        sh["frozen_rows"] = ws.freeze_panes and int(ws.freeze_panes.lstrip("ABCDEFGHIJKLMNOPQRSTUVWXYZ")) - 1 or 0
        sh["autofilter"] = ws.auto_filter.ref or ""
        out["sheets"].append(sh)
        out["footers"].append(ws.oddFooter.center.text or "")
        out["print_titles"].append(ws.print_title_rows or "")
        m, ps = ws.page_margins, ws.page_setup
        out["pages"].append({"paper": int(ps.paperSize), "landscape": ps.orientation == "landscape",
                             "fit": [int(ps.fitToWidth if ps.fitToWidth is not None else 1),
                                     int(ps.fitToHeight if ps.fitToHeight is not None else 1)],
                             "margins": [m.left, m.right, m.top, m.bottom]})
    p = wb.properties
    out["properties"] = {k: v for k, v in (("title", p.title), ("subject", p.subject), ("author", p.creator),
                                           ("keywords", p.keywords), ("comments", p.description)) if v}
    # The program's name: a custom property, which openpyxl does not read.
    import re
    import zipfile
    with zipfile.ZipFile(path) as z:
        if "docProps/custom.xml" in z.namelist():
            custom = z.read("docProps/custom.xml").decode("utf-8")
            m = re.search(r'name="程序"[^>]*>\s*<vt:lpwstr>([^<]*)</vt:lpwstr>', custom)
            if m:
                out["properties"]["application"] = m.group(1)
    return out


if __name__ == "__main__":
    # --texts: cell texts, merges and sizes only (faster on large registers)
    p = sys.argv[-1]
    formatting = "--texts" not in sys.argv[1:-1]
    data = xlsx(p, formatting) if p.lower().endswith(".xlsx") else xls(p, formatting)
    json.dump(data, sys.stdout, ensure_ascii=False)
