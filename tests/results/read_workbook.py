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
    return out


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
        out["sheets"].append(sh)
        out["footers"].append(ws.oddFooter.center.text or "")
        out["print_titles"].append(ws.print_title_rows or "")
        m, ps = ws.page_margins, ws.page_setup
        out["pages"].append({"paper": int(ps.paperSize), "landscape": ps.orientation == "landscape",
                             "fit": [int(ps.fitToWidth if ps.fitToWidth is not None else 1),
                                     int(ps.fitToHeight if ps.fitToHeight is not None else 1)],
                             "margins": [m.left, m.right, m.top, m.bottom]})
    return out


if __name__ == "__main__":
    # --texts: cell texts, merges and sizes only (faster on large registers)
    p = sys.argv[-1]
    formatting = "--texts" not in sys.argv[1:-1]
    data = xlsx(p, formatting) if p.lower().endswith(".xlsx") else xls(p, formatting)
    json.dump(data, sys.stdout, ensure_ascii=False)
