// Exported registers read back by independent readers: xlrd and libfreexl for .xls, openpyxl
// for .xlsx, plain text for .csv.

#include "ExportFixture.h"

#include "AppError.h"
#include "FindingRecords.h"
#include "RegisterForm.h"
#include "ResultsSheet.h"
#include "SheetExport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#if RC_HAVE_POSIX
#include <sys/file.h>
#endif

#include <freexl.h>

using namespace Qt::StringLiterals;

using namespace ExportFixture;

namespace {

// Missing rows or columns come back as undefined JSON values, which toArray() and toString() turn
// into an empty array and a null string. A short sheet therefore fails a comparison instead of
// crashing, but a cell that is absent, or not a string, reads the same as an empty one.
QString cellText(const QJsonObject &sheet, int r, int c)
{
    return sheet[u"cells"_s].toArray().at(r).toArray().at(c).toString();
}

// Looks up a per-cell attribute, such as "fonts" or "borders", in a grid laid out like the cells.
// A missing entry gives an empty array, which no expected value here equals.
QJsonArray at(const QJsonObject &sheet, const QString &key, int r, int c)
{
    return sheet[key].toArray().at(r).toArray().at(c).toArray();
}

// Ranges are zero-based with exclusive ends: (0, 1, 0, 4) is row 0 across columns 0 to 3. The
// match is exact, so a merge one column wider or narrower does not count.
bool hasMerge(const QJsonObject &sheet, int r1, int r2, int c1, int c2)
{
    for (const QJsonValue &m : sheet[u"merges"_s].toArray())
        if (m.toArray() == QJsonArray{r1, r2, c1, c2})
            return true;
    return false;
}

// Works on its own copy of the text. The closing bracket is part of each pattern, so &[Page]
// cannot match inside &[Pages]; a footer already written with &P and &N passes through unchanged.
QString normalFooter(QString f)
{
    // openpyxl spells the fields &[Page] and &[Pages].
    return f.replace(u"&[Pages]"_s, u"&N"_s).replace(u"&[Page]"_s, u"&P"_s);
}

} // namespace

// Most tests here follow one path: build a Register or SheetModel, write it with ExportSheet, then
// read the file with a program or library that shares no code with the writer and compare it with
// registerOrder() of the same findings. Each _data() slot supplies the rows for the test of the
// same name. CsvField and footerCodeFromPageText are also called directly.
class TestExport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void registerReadBack_data();
    void registerReadBack();
    void largeRegisterContinuesOnFurtherSheets_data();
    void largeRegisterContinuesOnFurtherSheets();
    void freexlReadsEveryCell();
    void libreOfficeReadsTheWorkbook_data();
    void libreOfficeReadsTheWorkbook();
    void csvListsTheFindings_data();
    void csvListsTheFindings();
    void csvField_data();
    void csvField();
    void failuresNameTheFileAndLeaveNothing_data();
    void failuresNameTheFileAndLeaveNothing();
    void footerCodes_data();
    void footerCodes();
    void workbookPrintsAsThePrinterDoes_data();
    void workbookPrintsAsThePrinterDoes();
    void staleTemporariesOfTheTargetRemoved();
    void libreOfficePrintsBothFormatsAlike_data();
    void libreOfficePrintsBothFormatsAlike();
    void detailColumnsFitTheirTexts_data();
    void detailColumnsFitTheirTexts();

private:
    // Shared by several tests and removed with the object, so file names in it have to differ
    // wherever two results must not mix. Tests that list a folder or hand one to LibreOffice
    // create their own.
    QTemporaryDir m_out;
};

void TestExport::initTestCase()
{
    QVERIFY(m_out.isValid());
    // A skip in initTestCase() skips every test of the class, so the tests below may call
    // readWorkbook() without looking for the Python modules again.
    if (!pythonModule(u"xlrd"_s) || !pythonModule(u"openpyxl"_s))
        QSKIP("python3-xlrd and python3-openpyxl are needed to read the workbooks back");
}

void TestExport::registerReadBack_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("checked");
    QTest::newRow("xls after a check") << u"xls"_s << true;
    QTest::newRow("xls before any check") << u"xls"_s << false;
    QTest::newRow("xlsx after a check") << u"xlsx"_s << true;
    QTest::newRow("xlsx before any check") << u"xlsx"_s << false;
}

void TestExport::registerReadBack()
{
    QFETCH(QString, suffix);
    QFETCH(bool, checked);
    // An unchecked register is still given the findings but must not show them, so nothing is
    // expected. registerOrder() gives the order of the rows in the sheet, which need not be that
    // of sampleFindings().
    const QList<Finding> expected = checked ? registerOrder(sampleFindings()) : QList<Finding>{};
    Register reg(sampleFindings(), checked);
    // The two-argument arg() fills %2 and %3 together, so the checked .xls case writes
    // 登记表-1-xls.xls. The Chinese name also takes the export and the readers through a non-ASCII
    // path.
    const QString path = m_out.filePath(u"登记表-%1-%2.%3"_s.arg(int(checked)).arg(suffix, suffix));
    ExportSheet(reg.sheet, path);

    const QJsonObject book = readWorkbook(path);
    QCOMPARE(book[u"sheets"_s].toArray().size(), 1);
    const QJsonObject s = book[u"sheets"_s].toArray().at(0).toObject();

    // Before a check the sheet has the title and headings only (no signature line yet).
    const int n = int(expected.size());
    // Title, headings, n findings and one signature row: 3 findings would make 6 rows.
    const int expectedRows = checked ? 2 + n + 1 : 2;
    QCOMPARE(s[u"nrows"_s].toInt(), expectedRows);
    QCOMPARE(s[u"ncols"_s].toInt(), 4);
    QCOMPARE(cellText(s, 0, 0), kTitle);
    // The title is one cell spanning all four columns.
    QVERIFY(hasMerge(s, 0, 1, 0, 4));
    for (int c = 0; c < 4; ++c)
        QCOMPARE(cellText(s, 1, c), kHeadings.at(c));
    // Findings start at sheet row 2, below title and headings. The fourth column is for replies
    // and stays empty, as none was entered.
    for (int i = 0; i < n; ++i) {
        QCOMPARE(cellText(s, 2 + i, 0), expected.at(i).rptscr);
        QCOMPARE(cellText(s, 2 + i, 1), expected.at(i).description);
        QCOMPARE(cellText(s, 2 + i, 2), expected.at(i).type);
        QCOMPARE(cellText(s, 2 + i, 3), QString());
    }
    // Zero-based row of the signature, directly below the last finding; meaningful only after a
    // check.
    const int g = 2 + n;
    if (checked) {
        QCOMPARE(cellText(s, g, 0), kSignature);
        // Pins the length of the constant itself, which the comparison above cannot do because
        // both of its sides would change together.
        QCOMPARE(cellText(s, g, 0).size(), 28);
        QVERIFY(hasMerge(s, g, g + 1, 0, 4));
    }

    // Excel shows the columns as wide and the rows as tall as the window does: widths in digit
    // widths of 7 px (padding included), heights in points; the sheet's 0.1 mm at 96 dpi, to the
    // nearest whole pixel (0.75 pt), as a spreadsheet lays them out.
    for (int c = 0; c < 4; ++c) {
        // The model counts its columns from 1 here, the file from 0. A width of 350 (35 mm) is 350
        // * 96 / 254 = 132.3 px; up to 2 px of difference is allowed for rounding to whole pixels
        // and character widths.
        const double px = s[u"colwidths"_s].toArray().at(c).toDouble() * 7;
        QVERIFY2(qAbs(px - reg.sheet.columnWidth(c + 1) * 96.0 / 254.0) < 2.0,
                 qPrintable(u"column %1: %2 px"_s.arg(c).arg(px)));
    }
    const QJsonArray heights = s[u"rowheights"_s].toArray();
    // The model's row 0 is not exported, so the file has one height fewer than the model has rows.
    QCOMPARE(heights.size(), reg.sheet.rows() - 1);
    for (int r = 0; r < heights.size(); ++r) {
        const double pt = heights.at(r).toDouble();
        // Half a pixel is 0.375 pt, the most that rounding to the nearest pixel can move a height.
        // A height of 60 is 17.01 pt, or 22.7 px, and becomes 23 px = 17.25 pt, off by 0.24.
        QVERIFY2(qAbs(pt - reg.sheet.rowHeight(r + 1) * 72.0 / 254.0) <= 0.375 + 1e-9,
                 qPrintable(u"row %1: %2 pt"_s.arg(r).arg(pt)));
        // The height must also be a whole number of 0.75 pt pixels; being merely close to the
        // model's height is not enough.
        QVERIFY2(qAbs(pt / 0.75 - std::round(pt / 0.75)) < 1e-9,
                 qPrintable(u"row %1: %2 pt"_s.arg(r).arg(pt)));
    }
    if (checked) {
        // The long description wraps, so its row is taller than a one-line row.
        const int longRow =
            2 + int(std::find_if(expected.begin(), expected.end(),
                                 [](const Finding &f) { return f.description.startsWith(u"F003"_s); }) -
                    expected.begin());
        // The comparison row is the first finding, or the second if the long one comes first. This
        // relies on the samples holding a description that starts with F003 and on the chosen
        // neighbour fitting on one line.
        QVERIFY(heights.at(longRow).toDouble() > 2 * heights.at(2 + (longRow == 2 ? 1 : 0)).toDouble());
    }

    // Fonts: title 20 pt, headings and signature 12 pt, both bold; findings regular.
    QCOMPARE(at(s, u"fonts"_s, 0, 0), (QJsonArray{20.0, true}));
    // Each entry is the size in points, then whether the font is bold.
    QCOMPARE(at(s, u"fonts"_s, 1, 1), (QJsonArray{12.0, true}));
    // Placement: [horizontal 1 left 2 centre 3 right, vertical 0 top 1 middle 2 bottom, wrap].
    QCOMPARE(at(s, u"align"_s, 0, 0), (QJsonArray{2, 1, 0}));
    // Headings are centred both ways and do not wrap.
    QCOMPARE(at(s, u"align"_s, 1, 2), (QJsonArray{2, 1, 0}));
    // Ruled lines: headings boxed on every side.
    for (int c = 0; c < 4; ++c)
        QCOMPARE(at(s, u"borders"_s, 1, c), (QJsonArray{1, 1, 1, 1}));
    // These rows exist only after a check: g is the signature, 2 the first finding and 2 + n - 1
    // the last. Of the finding columns looked at, only the description wraps; the signature is set
    // to the right.
    if (checked) {
        QCOMPARE(at(s, u"fonts"_s, g, 0), (QJsonArray{12.0, true}));
        QCOMPARE(at(s, u"fonts"_s, 2, 1).at(1).toBool(), false);
        QCOMPARE(at(s, u"align"_s, 2, 0), (QJsonArray{1, 1, 0}));
        QCOMPARE(at(s, u"align"_s, 2, 1), (QJsonArray{1, 1, 1}));
        QCOMPARE(at(s, u"align"_s, g, 0), (QJsonArray{3, 1, 0}));
        for (int c = 0; c < 4; ++c)
            QCOMPARE(at(s, u"borders"_s, 2 + n - 1, c), (QJsonArray{1, 1, 1, 1}));
        // The signature row keeps only the line above it: left, right and bottom are cleared.
        QCOMPARE(at(s, u"borders"_s, g, 0), (QJsonArray{0, 1, 0, 0}));
        // Borders are stored per cell even inside a merge, so the last cell of the signature row
        // is checked as well as the first. The second number is the top line.
        QCOMPARE(at(s, u"borders"_s, g, 3), (QJsonArray{0, 1, 0, 0}));
        const QJsonArray footers = book[u"footers"_s].toArray();
        QCOMPARE(footers.size(), 1);
        // The .xls footer is one string in which &C opens the centre section, so the code is part
        // of the expected text; the .xlsx footer is expected without it.
        QCOMPARE(normalFooter(footers.at(0).toString()),
                 suffix == u"xls"_s ? u"&C第&P页/共&N页"_s : u"第&P页/共&N页"_s);
    }
    // The heading row prints atop every page.
    QVERIFY(!book[u"print_titles"_s].toArray().isEmpty());
}

void TestExport::largeRegisterContinuesOnFurtherSheets_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("sheets");
    // An .xls sheet ends at 65,536 rows, so 70,000 findings need a second one. An .xlsx sheet
    // holds over a million rows and takes them all.
    QTest::newRow("xls: 65,536 rows a sheet") << u"xls"_s << 2;
    QTest::newRow("xlsx: one sheet") << u"xlsx"_s << 1;
}

// Checks that no finding is lost, repeated or reordered where one sheet ends and the next begins,
// in the register and in the 明细 sheets alike.
void TestExport::largeRegisterContinuesOnFurtherSheets()
{
    QFETCH(QString, suffix);
    QFETCH(int, sheets);
    const int n = 70000;
    // Being static, the register is filled for the first data row and exported again for the
    // second, so nothing in this test may change it.
    static Register reg(manyFindings(n)); // shared by both rows: filling takes a while
    static const QList<Finding> expected = registerOrder(manyFindings(n));
    const QString path = m_out.filePath(u"large."_s + suffix);
    // The 明细 sheet continues as the register does, each part under its headings.
    ExportOptions options;
    // The 明细 sheets are asked for by filling options.details, an optional list that has to be
    // created with emplace() before rows are added. Each row has ten fields; the description is
    // the last, at index 9, hence column J below.
    options.detailHeadings = FindingDetailHeadings();
    options.details.emplace();
    for (const Finding &f : expected)
        options.details->push_back({{}, {}, {}, f.rptscr, {}, {}, {}, {}, f.type, f.description});
    ExportSheet(reg.sheet, path, options);

    const QJsonObject book = readWorkbook(path, false);
    QJsonArray all = book[u"sheets"_s].toArray();
    // Register sheets come first, followed by as many 明细 sheets: four in .xls, two in .xlsx. Index
    // `sheets` is therefore the first 明细 sheet.
    QCOMPARE(all.size(), 2 * sheets);
    // Runs on across the sheets instead of restarting, so the first row of a second part must be
    // the finding right after the last one of the first part.
    int detailNext = 0;
    for (int k = sheets; k < all.size(); ++k) {
        const QJsonObject s = all.at(k).toObject();
        // A single part is called 明细; several are numbered from 1, so with two register sheets the
        // sheet at index 2 is 明细1 and the one at index 3 is 明细2.
        QCOMPARE(s[u"name"_s].toString(), sheets == 1 ? u"明细"_s : u"明细%1"_s.arg(k - sheets + 1));
        QCOMPARE(s[u"frozen_rows"_s].toInt(), 1);
        const QJsonArray cells = s[u"cells"_s].toArray();
        // The filter spans the heading and every row of its own part, so its last row differs from
        // part to part.
        QCOMPARE(s[u"autofilter"_s].toString(), u"A1:J%1"_s.arg(cells.size()));
        QVERIFY(cells.size() <= 65536 || suffix == u"xlsx"_s);
        // Every part repeats the heading row. In .xls that leaves room for at most 65,535 findings
        // on a sheet.
        QCOMPARE(cells.at(0).toArray().at(9).toString(), u"问题描述"_s);
        for (int r = 1; r < cells.size(); ++r, ++detailNext)
            QCOMPARE(cells.at(r).toArray().at(9).toString(), expected.at(detailNext).description);
    }
    // The loop checks only the rows it meets; this count is what shows that none are missing at
    // the end.
    QCOMPARE(detailNext, n);
    // Drops the 明细 sheets, so that the last entry of the list is the last register sheet, as the
    // signature check needs.
    while (all.size() > sheets)
        all.removeLast();

    // Counts findings across the register sheets, as detailNext did for the details.
    int next = 0;
    bool signed_ = false;
    for (int k = 0; k < all.size(); ++k) {
        const QJsonObject s = all.at(k).toObject();
        QVERIFY(s[u"nrows"_s].toInt() <= 65536 || suffix == u"xlsx"_s);
        QCOMPARE(cellText(s, 0, 0), kTitle);
        QVERIFY(hasMerge(s, 0, 1, 0, 4));
        QCOMPARE(cellText(s, 1, 1), kHeadings.at(1));
        const QJsonArray cells = s[u"cells"_s].toArray();
        // Each register sheet repeats title and headings, so its findings begin at row 2.
        for (int r = 2; r < cells.size(); ++r) {
            const QString d = cells.at(r).toArray().at(1).toString();
            // The signature may appear only once everything is listed: in the last row of the last
            // sheet. A signature at the foot of an earlier part would fail the second comparison.
            if (cells.at(r).toArray().at(0).toString() == kSignature) {
                QCOMPARE(r, cells.size() - 1);
                QCOMPARE(k, all.size() - 1);
                signed_ = true;
                continue;
            }
            QCOMPARE(d, expected.at(next).description);
            QCOMPARE(cells.at(r).toArray().at(0).toString(), expected.at(next).rptscr);
            ++next;
        }
    }
    // As with the details, guards against findings missing at the end; the flag does the same for
    // the signature, whose checks would otherwise never run.
    QCOMPARE(next, n);
    QVERIFY(signed_);
}

// Reads the binary workbook through libfreexl, which has its own view of sheet count, dimensions
// and text cells.
void TestExport::freexlReadsEveryCell()
{
    Register reg(sampleFindings());
    const QString path = m_out.filePath(u"freexl.xls"_s);
    ExportSheet(reg.sheet, path);

    const void *h = nullptr;
    // The library takes a C path, so the name is first converted to the encoding of the file
    // system.
    QCOMPARE(freexl_open(QFile::encodeName(path).constData(), &h), FREEXL_OK);
    unsigned int count = 0;
    QCOMPARE(freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count), FREEXL_OK);
    QCOMPARE(count, 1u);
    // Dimensions and cell values refer to the active worksheet, so it has to be chosen before
    // either is asked for.
    QCOMPARE(freexl_select_active_worksheet(h, 0), FREEXL_OK);
    unsigned int rows = 0;
    unsigned short cols = 0;
    QCOMPARE(freexl_worksheet_dimensions(h, &rows, &cols), FREEXL_OK);
    const QList<Finding> f = registerOrder(sampleFindings());
    QCOMPARE(int(rows), 2 + int(f.size()) + 1);
    QCOMPARE(int(cols), 4);
    // A failed read gives "<error>", so it cannot pass for an empty cell. Text may be stored in
    // the shared string table or in the cell itself, and both kinds are accepted; any other cell
    // type gives an empty string.
    auto text = [&](unsigned r, unsigned short c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
            return u"<error>"_s;
        if (v.type == FREEXL_CELL_SST_TEXT || v.type == FREEXL_CELL_TEXT)
            return QString::fromUtf8(v.value.text_value);
        return QString();
    };
    QCOMPARE(text(0, 0), kTitle);
    for (unsigned short c = 0; c < 4; ++c)
        QCOMPARE(text(1, c), kHeadings.at(c));
    for (int i = 0; i < f.size(); ++i) {
        QCOMPARE(text(2 + i, 0), f.at(i).rptscr);
        QCOMPARE(text(2 + i, 1), f.at(i).description);
        QCOMPARE(text(2 + i, 2), f.at(i).type);
    }
    // The dimensions count the signature row, so it is the last one.
    QCOMPARE(text(rows - 1, 0), kSignature);
    freexl_close(h);
}

void TestExport::libreOfficeReadsTheWorkbook_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("xls") << u"xls"_s;
    QTest::newRow("xlsx") << u"xlsx"_s;
}

// Opens the export in LibreOffice twice: once saved as CSV to check the register's text and order,
// once saved as .xlsx to check what survives of the 明细 sheet and the document properties.
void TestExport::libreOfficeReadsTheWorkbook()
{
    QFETCH(QString, suffix);
    const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
    if (soffice.isEmpty())
        QSKIP("LibreOffice is not installed");
    Register reg(sampleFindings());
    // Holds the workbook, the converted files and a LibreOffice profile of its own, so that a
    // running LibreOffice or the user's settings do not affect the conversion.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lo."_s + suffix);
    ExportOptions options;
    options.detailHeadings = FindingDetailHeadings();
    options.details.emplace();
    // One detail row for each sample, in register order, with the same filler for the fields that
    // the findings do not supply.
    for (const Finding &f : registerOrder(sampleFindings()))
        options.details->push_back({u"0010001"_s,
                                    u"中共某某县委"_s,
                                    {},
                                    f.rptscr,
                                    u"规则表"_s,
                                    u"15000700 规则1 公式2"_s,
                                    u"120"_s,
                                    u"119"_s,
                                    f.type,
                                    f.description});
    options.comments = u"校核 2026-12-21 08:00；全部单位"_s;
    ExportSheet(reg.sheet, path, options);
    QProcess p;
    // The three numbers of the CSV filter are the codes of comma and double quote, then the one
    // for UTF-8, which is how the result is decoded below.
    p.start(soffice, {u"--headless"_s, u"-env:UserInstallation=file://"_s + dir.filePath(u"profile"_s),
                      u"--convert-to"_s, u"csv:Text - txt - csv (StarCalc):44,34,76"_s, u"--outdir"_s,
                      dir.filePath(u"csv"_s), path});
    // This waits only for the process to end. A conversion that failed shows at the next step, as
    // there is then no CSV to open.
    QVERIFY(p.waitForFinished(180000));
    QFile csv(dir.filePath(u"csv/lo.csv"_s));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    QVERIFY(text.startsWith(kTitle));
    // Each search begins where the last match began and must land further on, which proves the
    // order as well as the presence. A text that is not found gives -1 and fails too. The samples
    // must have distinct descriptions, since a repeated one would match at the same place.
    qsizetype at = 0;
    for (const Finding &f : registerOrder(sampleFindings())) {
        // CSV doubles the quotes inside a field, so the description is searched for in that form.
        const QString d =
            f.description.contains(u'"') ? QString(f.description).replace(u"\""_s, u"\"\""_s) : f.description;
        const qsizetype next = text.indexOf(d, at);
        QVERIFY2(next > at, qPrintable(f.description));
        at = next;
    }
    // The signature must follow the last finding.
    QVERIFY(text.indexOf(kSignature, at) > at);

    // LibreOffice also takes the 明细 sheet with its frozen headings and filter, and the
    // document's title: saved again as .xlsx and read by openpyxl.
    QProcess again;
    // Uses the same profile again, which is possible because the first process has ended.
    again.start(soffice, {u"--headless"_s, u"-env:UserInstallation=file://"_s + dir.filePath(u"profile"_s),
                          u"--convert-to"_s, u"xlsx"_s, u"--outdir"_s, dir.filePath(u"xlsx"_s), path});
    QVERIFY(again.waitForFinished(180000));
    const QJsonObject book = readWorkbook(dir.filePath(u"xlsx/lo.xlsx"_s));
    const QJsonArray sheets = book[u"sheets"_s].toArray();
    // The register and one 明细 sheet, in that order.
    QCOMPARE(sheets.size(), 2);
    const QJsonObject detail = sheets.at(1).toObject();
    QCOMPARE(detail[u"name"_s].toString(), u"明细"_s);
    // Without a view LibreOffice drops the panes of every .xlsx it opens, its own included.
    if (suffix == u"xls"_s)
        QCOMPARE(detail[u"frozen_rows"_s].toInt(), 1);
    // The heading row and one row for each sample.
    const int rows = 1 + int(sampleFindings().size());
    QCOMPARE(detail[u"autofilter"_s].toString(), u"A1:J%1"_s.arg(rows));
    QCOMPARE(cellText(detail, 0, 9), u"问题描述"_s);
    QCOMPARE(cellText(detail, rows - 1, 9), registerOrder(sampleFindings()).last().description);
    // Title and comments are document properties, not cells. The title comes from the register,
    // the comments from the export options.
    QCOMPARE(book[u"properties"_s][u"title"_s].toString(), kTitle);
    QCOMPARE(book[u"properties"_s][u"comments"_s].toString(), options.comments);
}

void TestExport::csvListsTheFindings_data()
{
    QTest::addColumn<int>("more"); // Findings besides the samples
    QTest::newRow("a few") << 0;
    // The text goes to the file a part at a time: several parts.
    QTest::newRow("many") << 30000;
}

// Rebuilds the whole expected file as one string and compares it exactly, so a stray row,
// separator or line end fails.
void TestExport::csvListsTheFindings()
{
    QFETCH(int, more);
    QList<Finding> findings = sampleFindings();
    // One text that needs both treatments: it starts like a formula, and it holds quotes, a comma
    // and a line break.
    findings.append({u"15000900"_s, u"第9表"_s, u"=HYPERLINK(\"x\") 逗号,换行\n在内"_s, u"表内校核"_s});
    // The varying numbers make each row distinct. The last character takes two UTF-16 units and
    // four UTF-8 bytes, so a cut between two parts that split it would show as damaged text.
    for (int i = 0; i < more; ++i)
        findings.append({u"15000400"_s, u"第4表"_s,
                         u"中共某某县第%1党支部 第4表A%2 比重为 %3%，𠀋"_s.arg(i).arg(i % 40).arg(i % 97),
                         u"比重大的要审核"_s});
    Register reg(findings);
    // Both data rows write to this name, so the second export also has to replace an existing file
    // completely.
    const QString path = m_out.filePath(u"register.csv"_s);
    ExportSheet(reg.sheet, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The UTF-8 byte order mark, by which Excel recognises the encoding. It must stand at the very
    // start and is removed before decoding.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    // The CSV holds headings and findings only: no title, reply column or signature. Lines end in
    // CR LF, while a line break inside a field stays a plain LF.
    QString expected = u"表号,问题描述,类别\r\n"_s;
    for (const Finding &x : registerOrder(findings)) {
        QString d = x.description;
        // The apostrophe must go in before the quoting. Once quoted, the text starts with a double
        // quote and the test for "=" would miss it. The added sample ends up starting with
        // "'=HYPERLINK(""x"").
        if (d.startsWith(u'='))
            d.prepend(u'\''); // never a live formula
        if (d.contains(u'"') || d.contains(u',') || d.contains(u'\n'))
            d = u'"' + d.replace(u"\""_s, u"\"\""_s) + u'"';
        expected += x.rptscr + u',' + d + u',' + x.type + u"\r\n"_s;
    }
    QCOMPARE(text, expected);
}

// A text a spreadsheet would run as a formula is defused; a negative value stays a number.
void TestExport::csvField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    // The first three are plain numbers with a sign and must pass unchanged, although a sign can
    // also begin a formula.
    QTest::newRow("negative") << u"-5"_s << u"-5"_s;
    QTest::newRow("negative decimal") << u"-1.25"_s << u"-1.25"_s;
    QTest::newRow("signed") << u"+3"_s << u"+3"_s;
    // Starts like the negative numbers above but is not a number as a whole, so it gets the
    // apostrophe.
    QTest::newRow("sum") << u"-1+2"_s << u"'-1+2"_s;
    QTest::newRow("formula") << u"=A1"_s << u"'=A1"_s;
    // Only the apostrophe is added: without a comma, double quote or line break the field needs no
    // quoting.
    QTest::newRow("command") << u"-cmd|' /C calc'!A0"_s << u"'-cmd|' /C calc'!A0"_s;
    QTest::newRow("at") << u"@SUM(A1)"_s << u"'@SUM(A1)"_s;
    QTest::newRow("comma") << u"a,b"_s << u"\"a,b\""_s;
    // Two rules at once: each inner quote is doubled and the whole field is put in quotes.
    QTest::newRow("quote") << u"say \"x\""_s << u"\"say \"\"x\"\"\""_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestExport::csvField()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(CsvField(text), field);
}

void TestExport::failuresNameTheFileAndLeaveNothing_data()
{
    // The path is taken relative to a fresh folder. The second column is the part of the name that
    // the message must contain.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("words"); // the cause as the clerk reads it
    QTest::newRow("folder missing") << u"no-such-folder/x.xls"_s << u"x.xls"_s << u"文件或文件夹不存在"_s;
    QTest::newRow("folder missing, xlsx")
        << u"no-such-folder/x.xlsx"_s << u"x.xlsx"_s << u"文件或文件夹不存在"_s;
    QTest::newRow("folder missing, csv")
        << u"no-such-folder/x.csv"_s << u"x.csv"_s << u"文件或文件夹不存在"_s;
    // The parent exists but is a plain file, which must be told apart from a missing folder.
    QTest::newRow("under a file") << u"plain.txt/x.xls"_s << u"x.xls"_s << u"不是文件夹"_s;
    // Here the message names the file type rather than the file.
    QTest::newRow("unknown type") << u"x.doc"_s << u".doc"_s << u"不支持的文件类型"_s;
    // The target itself is an existing folder, which must still be there afterwards.
    QTest::newRow("a folder") << u"dir.xls"_s << u"dir.xls"_s << u"这是一个文件夹"_s;
}

// Every case must throw an AppError that names the target and gives the cause in Chinese, and must
// leave the folder as it was.
void TestExport::failuresNameTheFileAndLeaveNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(QString, words);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"dir.xls"_s));
    {
        // The inner block closes the file before the export starts.
        QFile plain(dir.filePath(u"plain.txt"_s));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    Register reg(sampleFindings(), false);
    const QString path = dir.filePath(name);
    // An export that returns normally reaches QFAIL. Only AppError is caught; another exception
    // type would leave the test.
    try {
        ExportSheet(reg.sheet, path);
        QFAIL("the export did not fail");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(reason) && e.message().contains(words), qPrintable(e.message()));
        // No English system text after the file's name.
        QString after = e.message().mid(e.message().indexOf(u"”"_s));
        after.remove(QRegularExpression(u"\\.[a-z]+"_s)); // file types
        QVERIFY2(!after.contains(QRegularExpression(u"[A-Za-z]{4,}"_s)), qPrintable(e.message()));
    }
    // Hidden entries are listed too, since the temporaries of an export begin with a dot. Just the
    // two entries made above may remain, so the missing folder must not have been created either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{u"dir.xls"_s, u"plain.txt"_s}));
}

void TestExport::footerCodes_data()
{
    QTest::addColumn<QString>("pageText");
    QTest::addColumn<QString>("footer");
    // The page text writes the number of pages as &S, the workbook footer as &N; &P is the same in
    // both.
    QTest::newRow("register") << u"第&P页/共&S页"_s << u"第&P页/共&N页"_s;
    // A single & before any other letter is literal text. Left single, &B would switch on bold in
    // a workbook footer.
    QTest::newRow("literal ampersand") << u"A&B"_s << u"A&&B"_s;
    // An ampersand that is already doubled stays as it is, and the S after it is not taken for the
    // page count.
    QTest::newRow("escaped ampersand") << u"A&&S"_s << u"A&&S"_s;
    // With nothing behind it, the last ampersand is literal too and is doubled.
    QTest::newRow("trailing ampersand") << u"x&"_s << u"x&&"_s;
}

void TestExport::footerCodes()
{
    QFETCH(QString, pageText);
    QFETCH(QString, footer);
    QCOMPARE(footerCodeFromPageText(pageText), footer);
}

void TestExport::workbookPrintsAsThePrinterDoes_data()
{
    QTest::addColumn<QList<int>>("widths"); // of the shown columns, 0.1 mm
    QTest::addColumn<bool>("landscape");
    // 350 + 1150 + 650 + 350 = 2500, that is 250 mm, well over the 180 mm that portrait offers.
    QTest::newRow("the register") << QList<int>{350, 1150, 650, 350} << true;
    QTest::newRow("narrow") << QList<int>{800, 900} << false;
    // A4 portrait less 15 mm on each side is 180 mm across.
    QTest::newRow("exactly fits portrait") << QList<int>{1800} << false;
    // 1801 is one tenth of a millimetre over, so together with the case above it fixes the limit:
    // equal still fits, more turns the page.
    QTest::newRow("just too wide") << QList<int>{900, 901} << true;
}

// Printed from Excel or from the program, the register comes out on the same paper the same
// way round: A4, one page across, landscape exactly when the printer's preview is.
void TestExport::workbookPrintsAsThePrinterDoes()
{
    QFETCH(QList<int>, widths);
    QFETCH(bool, landscape);
    if (QStandardPaths::findExecutable(u"pdfinfo"_s).isEmpty())
        QSKIP("poppler-utils are needed to read the printed page size");
    // The counts include row 0 and column 0, hence the extra column. The widths go to columns 1
    // onwards, each with a text in row 1.
    SheetModel sheet;
    sheet.SheetColumns(int(widths.size()) + 1, 0);
    sheet.SheetRows(4, 0);
    for (int c = 1; c <= widths.size(); ++c) {
        sheet.SheetColumnWidth(0, widths.at(c - 1), c, 0);
        sheet.SheetPutText(c, 1, 0, u"第%1列"_s.arg(c));
    }
    sheet.SheetPageText(QString(), u"第&P页/共&S页"_s, QString());
    // The data row's tag names the files, which keeps the cases apart in the shared folder; the
    // underscores avoid blanks in the names.
    const QString base = m_out.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));

    QJsonArray pages;
    for (const QString &suffix : {u"xls"_s, u"xlsx"_s}) {
        ExportSheet(sheet, base + u'.' + suffix);
        const QJsonArray p = readWorkbook(base + u'.' + suffix)[u"pages"_s].toArray();
        QCOMPARE(p.size(), 1);
        const QJsonObject page = p.at(0).toObject();
        QCOMPARE(page[u"paper"_s].toInt(), 9); // A4
        // One page across and no limit on the number of pages down.
        QCOMPARE(page[u"fit"_s].toArray(), (QJsonArray{1, 0}));
        QVERIFY2(page[u"landscape"_s].toBool() == landscape, qPrintable(suffix));
        pages.append(page);
    }
    // Both formats were read in the loop order, .xls first; their margins must agree with each
    // other, whatever they are.
    QCOMPARE(pages.at(0).toObject()[u"margins"_s], pages.at(1).toObject()[u"margins"_s]);

    // The .pdf is the printed form of the same sheet, against which the orientation of the
    // workbooks is measured.
    ExportSheet(sheet, base + u".pdf"_s);
    QProcess info;
    info.start(u"pdfinfo"_s, {base + u".pdf"_s});
    QVERIFY(info.waitForFinished(TestSupport::kStateTimeoutMs));
    // pdfinfo gives width, then height, in points. A4 is about 595 x 842 upright, so a width
    // greater than the height means landscape.
    const QRegularExpressionMatch size = QRegularExpression(u"Page size:\\s+([\\d.]+) x ([\\d.]+)"_s)
                                             .match(QString::fromUtf8(info.readAllStandardOutput()));
    QVERIFY(size.hasMatch());
    QCOMPARE(size.captured(1).toDouble() > size.captured(2).toDouble(), landscape);
}

// A killed .xlsx export leaves its temporary; the next export of the same target removes it,
// but never one that a running export holds, nor those of other targets.
void TestExport::staleTemporariesOfTheTargetRemoved()
{
#if !RC_HAVE_POSIX
    QSKIP("needs POSIX: flock(2), with which a running export marks its temporary");
#else
    QTemporaryDir dir;
    // A temporary is named ".~", the target's base name, a hyphen, six letters or digits and the
    // suffix. These two fit the target 登记表.xlsx and nobody holds them.
    const QStringList stale{u".~登记表-a1B2c3.xlsx"_s, u".~登记表-ZZZZZZ.xlsx"_s};
    // Each of these misses by one point: locked, a longer base name, a shorter one, seven
    // characters instead of six, and no leading ".~".
    const QStringList kept{u".~登记表-held00.xlsx"_s, u".~登记表2-a1B2c3.xlsx"_s, u".~登记-a1B2c3.xlsx"_s,
                           u".~登记表-a1B2c3d.xlsx"_s, u"登记表-a1B2c3.xlsx"_s};
    for (const QString &name : stale + kept) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PK");
    }
    // Has to stay open until the export is done, since closing it would release the lock. flock()
    // locks belong to the opened file, not to the process, so the export meets this one as if
    // another program held it. LOCK_NB makes a failure show at once instead of waiting.
    QFile held(dir.filePath(kept.first()));
    QVERIFY(held.open(QIODevice::ReadOnly));
    QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);

    Register reg(sampleFindings());
    ExportSheet(reg.sheet, dir.filePath(u"登记表.xlsx"_s));
    // Without the Hidden filter the dot files would not be listed and the comparison would be
    // worthless. Both lists are sorted so that only their contents matter.
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QStringList expected = kept + QStringList{u"登记表.xlsx"_s};
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
#endif
}

void TestExport::libreOfficePrintsBothFormatsAlike_data()
{
    QTest::addColumn<int>("findings");
    QTest::addColumn<int>("descriptionChars"); // longest wrapped description; 0: one-line ones
    QTest::addColumn<int>("replyChars");       // longest reply; 0: none
    QTest::addColumn<int>("detailRows");       // rows of a 明细 sheet; 0: none
    // One-line rows whose heights are no whole pixels: .xls kept them to the twip, .xlsx was cut
    // to whole pixels (21 pages against 20, 126 against 122).
    QTest::newRow("short rows") << 600 << 0 << 0 << 0;
    QTest::newRow("a long register") << 3772 << 0 << 0 << 0;
    QTest::newRow("wrapped descriptions") << 400 << 150 << 0 << 0;
    // 回复情况 is the narrowest column: a long reply makes a row many lines tall.
    QTest::newRow("wrapped long replies") << 400 << 0 << 60 << 0;
    // Rows of the default height: 12.75 pt in .xls, 15 pt in .xlsx (17 pages against 19).
    QTest::newRow("明细 sheet") << 50 << 0 << 0 << 1500;
}

// The same register prints on the same pages from .xls as from .xlsx in another maker's
// spreadsheet program: same paper, margins, fitting, footer, row heights and column widths,
// so every page breaks after the same row and both print alike page for page.
void TestExport::libreOfficePrintsBothFormatsAlike()
{
    QFETCH(int, findings);
    QFETCH(int, descriptionChars);
    QFETCH(int, replyChars);
    QFETCH(int, detailRows);
    const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
    if (soffice.isEmpty() || QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("LibreOffice and poppler-utils are needed");

    // Lengths vary from row to row, so that the rows take from one to many lines.
    const auto varied = [](int i, int longest) { return 5 + (i * 37) % std::max(1, longest - 4); };
    // varied() spreads the lengths over 5 to the longest: for 150 it is 5 + (i * 37) % 146, so
    // rows 0, 1 and 4 get 5, 42 and 7 characters. The std::max keeps the divisor at least 1.
    QList<Finding> list = manyFindings(findings);
    if (descriptionChars > 0)
        for (int i = 0; i < list.size(); ++i)
            list[i].description =
                u"F%1 "_s.arg(i, 6, 10, QChar(u'0')) + QString(varied(i, descriptionChars), QChar(0x515A));
    Register reg(list);
    // Replies go in after the register is filled, because they belong to its rows rather than to
    // the findings. The loop stops before the last row, which is the signature.
    if (replyChars > 0)
        for (int r = RegisterForm::kFirstFindingRow; r < reg.sheet.rows() - 1; ++r)
            PutRegisterReply(reg.sheet, r, u"已核实"_s + QString(varied(r, replyChars), QChar(0x590D)));
    ExportOptions options;
    if (detailRows > 0) {
        options.detailHeadings = FindingDetailHeadings();
        options.details.emplace();
        for (const Finding &f : registerOrder(manyFindings(detailRows)))
            options.details->push_back({u"0010001"_s,
                                        u"中共某某县委"_s,
                                        {},
                                        f.rptscr,
                                        u"规则表"_s,
                                        u"15000700 规则1 公式2"_s,
                                        u"120"_s,
                                        u"119"_s,
                                        f.type,
                                        f.description});
    }

    QTemporaryDir dir;
    const QStringList suffixes{u"xls"_s, u"xlsx"_s};
    QStringList files;
    for (const QString &suffix : suffixes) {
        // Named xls.xls and xlsx.xlsx because LibreOffice keeps only the base name: the results
        // are xls.pdf and xlsx.pdf, and neither overwrites the other.
        files << dir.filePath(suffix + u'.' + suffix);
        ExportSheet(reg.sheet, files.last(), options);
    }
    QProcess p;
    // Both files are converted in one run, so the same program, profile and fonts produce both
    // results.
    p.start(soffice,
            QStringList{u"--headless"_s, u"-env:UserInstallation=file://"_s + dir.filePath(u"profile"_s),
                        u"--convert-to"_s, u"pdf"_s, u"--outdir"_s, dir.filePath(u"pdf"_s)} +
                files);
    QVERIFY(p.waitForFinished(TestSupport::kStateTimeoutMs));
    QList<QStringList> printed; // each page's text
    for (const QString &suffix : suffixes) {
        QProcess text;
        text.start(u"pdftotext"_s, {dir.filePath(u"pdf/"_s + suffix + u".pdf"_s), u"-"_s});
        QVERIFY(text.waitForFinished(TestSupport::kStateTimeoutMs));
        QVERIFY2(text.exitStatus() == QProcess::NormalExit && text.exitCode() == 0, qPrintable(suffix));
        // pdftotext ends each page with a form feed, which leaves an empty piece after the last
        // one. It is dropped so that the size of the list is the number of pages.
        QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f');
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        printed << pages;
    }
    // A small difference in row height moves a page break only after it has added up over many
    // rows, so a short print would prove little.
    QVERIFY2(printed.at(0).size() > 10, "the workbook should take many pages");
    // Must come before the loop below, which uses one index for both lists.
    QVERIFY2(printed.at(0).size() == printed.at(1).size(),
             qPrintable(u".xls %1 pages, .xlsx %2"_s.arg(printed.at(0).size()).arg(printed.at(1).size())));
    // Equal text on every page means that each break falls after the same row in both formats.
    for (qsizetype i = 0; i < printed.at(0).size(); ++i)
        QVERIFY2(printed.at(0).at(i) == printed.at(1).at(i), qPrintable(u"page %1 differs"_s.arg(i + 1)));
}

void TestExport::detailColumnsFitTheirTexts_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("xls") << u"xls"_s;
    QTest::newRow("xlsx") << u"xlsx"_s;
}

// A long organization code and a long category show whole in the 明细 sheet.
void TestExport::detailColumnsFitTheirTexts()
{
    QFETCH(QString, suffix);
    Register reg(sampleFindings());
    // The code has 18 digits. The category has ten Chinese characters and two brackets.
    const QString code = u"001000100100100100"_s, category = u"原库中表间校核(未通过)"_s;
    ExportOptions options;
    options.detailHeadings = FindingDetailHeadings();
    options.details.emplace();
    options.details->push_back({code,
                                u"中共某某县委"_s,
                                {},
                                u"第4表"_s,
                                u"规则表"_s,
                                u"15000700 规则1 公式2"_s,
                                u"120"_s,
                                u"119"_s,
                                category,
                                u"问题"_s});
    const QString path = m_out.filePath(u"detailwidths."_s + suffix);
    ExportSheet(reg.sheet, path, options);
    // The 明细 sheet follows the only register sheet, so it is at index 1.
    const QJsonObject detail = readWorkbook(path)[u"sheets"_s].toArray().at(1).toObject();
    const QJsonArray widths = detail[u"colwidths"_s].toArray(); // in characters of the default font
    // Columns are found by their heading, so the test holds if their order changes. A heading that
    // is not found gives -1, which reads as width 0 and fails.
    const int codeColumn = int(FindingDetailHeadings().indexOf(u"单位代码"_s));
    // At two units for each Chinese character the category needs 10 * 2 + 2 = 22, the same as the
    // 2 * 9 + 4 required below.
    const int categoryColumn = int(FindingDetailHeadings().indexOf(u"类别"_s));
    QVERIFY2(widths.at(codeColumn).toDouble() >= code.size(),
             qPrintable(QString::number(widths.at(codeColumn).toDouble())));
    // A Chinese character takes two.
    QVERIFY2(widths.at(categoryColumn).toDouble() >= 2 * 9 + 4,
             qPrintable(QString::number(widths.at(categoryColumn).toDouble())));
}

// The class is defined in this .cpp, so its generated meta-object code has to be included here,
// after the class; without it the slots could not be found and run.
QTEST_MAIN(TestExport)
#include "tst_export.moc"
