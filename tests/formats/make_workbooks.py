#!/usr/bin/python3
"""Writes .xlsx files as other spreadsheet programs write them, and broken ones, into a folder.

Each holds the register's heading row (表号, 问题描述, 类别, 回复情况) somewhere below other rows,
and three Findings: a reply in the first and the third; the reader test expects exactly those.
"""
import sys
import zipfile

out = sys.argv[1]
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
TYPES = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
         'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
         'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/></Types>')


def package(name, workbook_path, sheets, shared=None, absolute=False, prefix=""):
    """sheets: (name, the rows of sheetData) or (name, _, the whole worksheet part)."""
    folder = workbook_path.rsplit("/", 1)[0] + "/"
    p = prefix + ":" if prefix else ""
    ns = ' xmlns:%s="%s"' % (prefix, MAIN) if prefix else ' xmlns="%s"' % MAIN
    with zipfile.ZipFile(out + "/" + name, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", TYPES)
        z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="%s"><Relationship Id="rId1" '
                   'Type="%s/officeDocument" Target="%s"/></Relationships>' % (PKG, REL, workbook_path))
        rels = []
        book = ['<?xml version="1.0"?><%sworkbook%s xmlns:r="%s"><%ssheets>' % (p, ns, REL, p)]
        for i, (sheet_name, data, *raw) in enumerate(sheets, 1):
            target = "worksheets/s%d.xml" % i
            rels.append('<Relationship Id="rId%d" Type="%s/worksheet" Target="%s"/>'
                        % (i, REL, ("/" + folder + target) if absolute else target))
            book.append('<%ssheet name="%s" sheetId="%d" r:id="rId%d"/>' % (p, sheet_name, i, i))
            z.writestr(folder + target, raw[0] if raw else '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                       '<%sworksheet%s><%ssheetData>%s</%ssheetData></%sworksheet>' % (p, ns, p, data, p, p))
        book.append("</%ssheets></%sworkbook>" % (p, p))
        z.writestr(workbook_path, "".join(book))
        if shared is not None:
            rels.append('<Relationship Id="rIdS" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % REL)
            z.writestr(folder + "sharedStrings.xml", '<?xml version="1.0"?><sst xmlns="%s">%s</sst>'
                       % (MAIN, "".join(shared)))
        z.writestr(folder + "_rels/" + workbook_path.rsplit("/", 1)[1] + ".rels",
                   '<?xml version="1.0"?><Relationships xmlns="%s">%s</Relationships>' % (PKG, "".join(rels)))

def inflating():
    """A few MB that unpack to shared strings of some 250 million characters."""
    with zipfile.ZipFile(out + "/inflating.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", TYPES)
        z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="%s"><Relationship Id="rId1" '
                   'Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (PKG, REL))
        z.writestr("xl/workbook.xml", '<?xml version="1.0"?><workbook xmlns="%s" xmlns:r="%s"><sheets><sheet '
                   'name="a" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL))
        z.writestr("xl/_rels/workbook.xml.rels", '<?xml version="1.0"?><Relationships xmlns="%s"><Relationship '
                   'Id="rId1" Type="%s/worksheet" Target="worksheets/s1.xml"/><Relationship Id="rIdS" '
                   'Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>' % (PKG, REL, REL))
        z.writestr("xl/worksheets/s1.xml", '<?xml version="1.0"?><worksheet xmlns="%s"><sheetData><row r="1">'
                   '<c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>' % MAIN)
        with z.open("xl/sharedStrings.xml", "w", force_zip64=True) as part:
            part.write(('<?xml version="1.0"?><sst xmlns="%s">' % MAIN).encode())
            chunk = ("<si><t>" + "a" * 1_000_000 + "</t></si>").encode()
            for _ in range(250):
                part.write(chunk)
            part.write(b"</sst>")


if "--inflating" in sys.argv:
    inflating()
    sys.exit(0)



# Shared strings, rich text runs and a phonetic reading as Excel and WPS write them; a sheet
# named otherwise, blank rows, a cell without its reference, a number as a reply.
S = ['<si><t>2013年党内统计年报表审核情况登记表</t></si>', '<si><t>表号</t></si>', '<si><t>问题描述</t></si>',
     '<si><t>类别</t></si>', '<si><r><t>回复</t></r><r><rPr><b/></rPr><t>情况</t></r></si>',
     '<si><t>第4表</t></si>', '<si><t>甲 A1等于A2</t></si>', '<si><t>逻辑错误</t></si>',
     '<si><r><t xml:space="preserve">已核实 </t></r><r><t>&amp;改正</t></r><rPh><t>かな</t></rPh></si>',
     '<si><t>乙 A3不应为零</t></si>', '<si><t>丙 A4等于A5</t></si>', '<si><t>审核人签名：</t></si>']


def s(ref, i):
    return '<c r="%s" t="s"><v>%d</v></c>' % (ref, i)


shared_rows = ('<row r="1">%s</row>' % s("A1", 0) +
               '<row r="3">%s%s%s%s</row>' % (s("A3", 1), s("B3", 2), s("C3", 3), s("D3", 4)) +
               '<row r="4">%s%s%s%s</row>' % (s("A4", 5), s("B4", 6), s("C4", 7), s("D4", 8)) +
               '<row r="5"/><row r="6"><c r="B6"/></row>' +
               '<row r="7"><c t="s"><v>5</v></c><c t="s"><v>9</v></c><c t="s"><v>7</v></c></row>' +
               '<row r="9">%s%s%s<c r="D9"><v>42</v></c></row>' % (s("A9", 5), s("B9", 10), s("C9", 7)) +
               '<row r="11">%s</row>' % s("A11", 11))
package("shared.xlsx", "xl/workbook.xml", [("说明", '<row r="1"><c r="A1" t="s"><v>0</v></c></row>'),
                                            ("已改名", shared_rows)], shared=S)


def t(ref, text):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)


inline_rows = ('<row r="2">%s%s%s%s</row>' % (t("B2", "表号"), t("C2", " 问题描述 "), t("D2", "类别"), t("E2", "回复情况")) +
               '<row r="3">%s%s%s%s</row>' % (t("B3", "第4表"), t("C3", "甲 A1等于A2"), t("D3", "逻辑错误"),
                                             t("E3", "已核实 &amp;改正")) +
               '<row r="4">%s%s</row>' % (t("B4", "第4表"), t("C4", "乙 A3不应为零")) +
               '<row r="5">%s<c r="C5" t="str"><v>丙 A4等于A5</v></c>%s</row>' % (t("B5", "第4表"), t("E5", "42")))
package("inline.xlsx", "wb/book.xml", [("Sheet1", inline_rows)], absolute=True, prefix="x")

dtd = ('<?xml version="1.0"?><!DOCTYPE lol [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>'
       '<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&b;</t></is></c></row>'
       '</sheetData></worksheet>' % MAIN)
package("dtd.xlsx", "xl/workbook.xml", [("Sheet1", "", dtd)])

package("noheading.xlsx", "xl/workbook.xml", [("Sheet1", '<row r="1">%s</row>' % t("A1", "表号"))])
with open(out + "/shared.xlsx", "rb") as f:
    whole = f.read()
with open(out + "/truncated.xlsx", "wb") as f:
    f.write(whole[: len(whole) // 2])
with open(out + "/text.xlsx", "w") as f:
    f.write("表号,问题描述\n")
