#!/usr/bin/python3
"""Edits an exported register as a county would in a spreadsheet program.

edit_register.py EXPORTED.xlsx EDITED.xlsx: replies typed into the first five Findings
("已核实 0" … "已核实 4"), the third one's description altered (“（改）” appended), the sheet
renamed, saved by openpyxl.
"""
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
ws.title = "县里回复"
n = 0
for r in range(3, ws.max_row + 1):
    if n < 5 and ws.cell(r, 2).value:
        ws.cell(r, 4).value = "已核实 %d" % n
        if n == 2:
            ws.cell(r, 2).value += "（改）"
        n += 1
wb.save(sys.argv[2])
