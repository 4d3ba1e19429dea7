// The register over a real database: set-up, fill, emptying, a second fill and errors, read
// back from the sheet's model. Runs on a SQLite file and on the PostgreSQL test server.
#include "AppError.h"
#include "Database.h"
#include "ResultsSheet.h"
#include "SheetModel.h"
#include "TestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// The id is the primary key, so rows written in separate calls need ids that do not meet. The
// other columns are text that may be NULL, so the database sorts the digits leading a category or
// description as characters, not as numbers.
const QString kCreate = u"CREATE TABLE TMP_CONTENT(id varchar(100),RPTID VARCHAR(10),RPTSCR VARCHAR(1000),"
                        "CONTENTSCR VARCHAR(1000),CONTENTTYPE VARCHAR(1000), CONTENTREVERT VARCHAR(500),"
                        "PRIMARY KEY(id))"_s;
const QString kSignature = u"审核人签名：                      "_s;
// Compared for equality, so a cell carrying one more alignment flag fails as well.
constexpr int kCentred = SheetModel::AlignCentre | SheetModel::AlignMiddle;

// One row for the work table, without its id and CONTENTREVERT, which insert() supplies. The order
// of the fields is the order of the braces in kShuffled; kOrdered leaves rptid out, since the
// sheet does not show it.
struct Finding
{
    QString rptid, rptscr, scr, type;
};

// Written deliberately out of the register's order. Digits lead the texts that decide the
// order, so every collation agrees on it.
const QList<Finding> kShuffled = {
    {u"15000700"_s, u"第7表"_s, u"2 甲支部：第3行(5) 不等于 第4行(4)"_s, u"1 逻辑错误"_s},
    {u"15000100"_s, u"第1表"_s, u"9 乙支部：党员总数为空"_s, u"2 提示"_s},
    {u"15000700"_s, u"第7表"_s, u"1 丙支部：第1行(3) 大于 第2行(2)"_s, u"1 逻辑错误"_s},
    {u"15000100"_s, u"第1表"_s, u"3 丁支部：第2列(0) 应大于 0"_s, u"1 逻辑错误"_s},
    {u"15000300"_s, u"第3表"_s, u"5 戊支部：第9行(1) 不等于 第8行(2)"_s, u"1 逻辑错误"_s},
};
// (RPTSCR, CONTENTSCR, CONTENTTYPE) by rptid, then CONTENTTYPE, then CONTENTSCR.
const QList<QStringList> kOrdered = {
    {u"第1表"_s, u"3 丁支部：第2列(0) 应大于 0"_s, u"1 逻辑错误"_s},
    {u"第1表"_s, u"9 乙支部：党员总数为空"_s, u"2 提示"_s},
    {u"第3表"_s, u"5 戊支部：第9行(1) 不等于 第8行(2)"_s, u"1 逻辑错误"_s},
    {u"第7表"_s, u"1 丙支部：第1行(3) 大于 第2行(2)"_s, u"1 逻辑错误"_s},
    {u"第7表"_s, u"2 甲支部：第3行(5) 不等于 第4行(4)"_s, u"1 逻辑错误"_s},
};

// Makes an SQL literal by doubling each quote: a'b becomes 'a''b'. A null string comes out as ''
// and not as NULL, which is why fill() writes its NULL row by hand.
QString lit(const QString &v)
{
    return u"'"_s + QString(v).replace(u"'"_s, u"''"_s) + u"'"_s;
}

// Numbers the rows id0, id1 and so on from firstId, in the order given, and leaves CONTENTREVERT
// an empty string.
void insert(TConnection &c, const QList<Finding> &rows, int firstId = 0)
{
    QStringList sql;
    int id = firstId;
    // The id fills %1 alone; the four texts then go in with a single arg call, which replaces them
    // in one pass, so a text holding something like %3 is not taken for a placeholder.
    for (const Finding &f : rows)
        sql << u"INSERT INTO TMP_CONTENT VALUES ('id%1', %2, %3, %4, %5, '')"_s.arg(id++).arg(
            lit(f.rptid), lit(f.rptscr), lit(f.scr), lit(f.type));
    execAll(c, sql);
}

// Reads back columns 1 to 3 of the rows between the headings and the signature. Rows 0 to 2 are
// the head and the last row is the signature, so with one finding rows() is 5 and row 3 alone is
// read. Call it after a fill: on a sheet only set up the list is empty.
QList<QStringList> findingRows(const SheetModel &s)
{
    QList<QStringList> out;
    for (int r = 3; r < s.rows() - 1; ++r)
        out.append({s.text(1, r), s.text(2, r), s.text(3, r)});
    return out;
}

// What set-up leaves, checked after every later step too: emptying and refilling must not
// touch it.
void verifySetup(const SheetModel &s)
{
    // Column 0 counts too, so the four register columns are 1 to 4. A failing check leaves this
    // helper only: the test is marked failed, but its caller goes on.
    QCOMPARE(s.columns(), 5);
    QCOMPARE(s.language(), 2052);
    QVERIFY(s.workbookReadonly());
    QCOMPARE(s.text(1, 1), u"2013年党内统计年报表审核情况登记表"_s);
    // The range reads left, top, right, bottom: the title's join starts at column 0, though its
    // text is read from column 1.
    QVERIFY(s.joins().contains(SheetModel::Range{0, 1, 4, 1}));
    QCOMPARE(s.align(1, 1), kCentred);
    QCOMPARE(s.fontSize(1, 1), 20.0f);
    // The title's height is fixed, but row 2's is not checked here, because a fill fits that row
    // to its headings.
    QCOMPARE(s.rowHeight(1), 150);
    const QStringList headings = {u"表号"_s, u"问题描述"_s, u"类别"_s, u"回复情况"_s};
    const int widths[] = {350, 1150, 650, 350};
    for (int c = 1; c <= 4; ++c) {
        QCOMPARE(s.text(c, 2), headings[c - 1]);
        QCOMPARE(s.fontSize(c, 2), 12.0f);
        QCOMPARE(s.align(c, 2), kCentred);
        QCOMPARE(s.columnWidth(c), widths[c - 1]);
        for (auto side : {SheetModel::Left, SheetModel::Top, SheetModel::Right, SheetModel::Bottom})
            QVERIFY2(s.ruled(c, 2, side), qPrintable(u"heading cell %1 side %2"_s.arg(c).arg(int(side))));
    }
}

// The signature line at row g, the last row, and nothing after it.
void verifySignature(const SheetModel &s, int g)
{
    // Rows count from 0, so signature row g makes g + 1 rows. With n findings g is 3 + n.
    QCOMPARE(s.rows(), g + 1);
    QCOMPARE(s.text(1, g), kSignature);
    // Six characters of label and 22 blanks make 28. The text is aligned right, so trimming the
    // blanks would move the label to the edge.
    QCOMPARE(s.text(1, g).size(), 28);
    QVERIFY(s.text(1, g).endsWith(QString(22, u' ')));
    QVERIFY(s.joins().contains(SheetModel::Range{0, g, 4, g}));
    QCOMPARE(s.align(1, g), SheetModel::AlignRight | SheetModel::AlignMiddle);
    QCOMPARE(s.fontSize(1, g), 12.0f);
    QCOMPARE(s.rowHeight(g), 100);
    // The top line is the bottom line of the row above: the last finding, or the headings when
    // there is none.
    for (int c = 1; c <= 4; ++c) {
        QVERIFY(!s.ruled(c, g, SheetModel::Left));
        QVERIFY(!s.ruled(c, g, SheetModel::Right));
        QVERIFY(!s.ruled(c, g, SheetModel::Bottom));
        QVERIFY2(s.ruled(c, g, SheetModel::Top), "the register's bottom line stays above the signature");
        if (c > 1)
            QVERIFY(s.text(c, g).isEmpty());
    }
    // The page text has three parts, with the page numbers in the middle one. The two error tests
    // read that part to see that a fill did not reach its end.
    QCOMPARE(s.pageText(), (QStringList{QString(), u"第&P页/共&S页"_s, QString()}));
}

} // namespace

// Each test makes its own sheet, and its own database where it needs one, so they can run in any
// order. Within a test SetupResultsSheet comes before Datetocell, which adds rows below the head
// that set-up made.
class TstResultsSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setupLayout()
    {
        SheetModel s;
        SetupResultsSheet(s);
        verifySetup(s);
        // Rows 0 to 2: set-up leaves no finding row and no signature, and the title's join is the
        // only one.
        QCOMPARE(s.rows(), 3);
        QCOMPARE(s.joins().size(), 1);
        // Only the heading row is ruled; the title stands free above it.
        QVERIFY(!s.ruled(1, 1, SheetModel::Top));
        QVERIFY(!s.ruled(1, 1, SheetModel::Left));
    }

    // One run for each engine that engines() names; the second-fill test takes its rows from here
    // too.
    void fill_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &e : engines())
            QTest::newRow(qPrintable(e)) << e;
    }
    void fill()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        auto conn = openEngine(engine, dir, u"results_fill"_s);
        execAll(*conn, {kCreate});
        insert(*conn, kShuffled);
        // Its rptid is the highest, so the row comes last whatever the engine does with NULL in
        // the other sort columns.
        execAll(*conn, {u"INSERT INTO TMP_CONTENT VALUES ('idnull', '15009900', NULL, NULL, NULL, NULL)"_s});
        TQuery qry2(*conn);
        SheetModel s;
        SetupResultsSheet(s);
        Datetocell(qry2, s);

        verifySetup(s);
        QList<QStringList> expected = kOrdered;
        expected.append({QString(), QString(), QString()}); // NULLs give empty cells, last by rptid
        QCOMPARE(findingRows(s), expected);
        // Five shuffled findings and the NULL row make six, so the signature is expected at row 9.
        const int g = 3 + int(expected.size());
        verifySignature(s, g);
        for (int r = 3; r < g; ++r) {
            for (int c = 1; c <= 3; ++c) {
                QCOMPARE(s.cellStyle(c, r), SheetModel::Regular);
                QVERIFY(!s.cellFont(c, r).bold());
                QCOMPARE(s.align(c, r), SheetModel::AlignLeft | SheetModel::AlignMiddle);
                QCOMPARE(s.fontSize(c, r), 0.0f); // the default size
                QCOMPARE(s.textMode(c, r), c == 2 ? SheetModel::WrapText : SheetModel::OneLine);
            }
            // The reply column stays blank but is ruled like the others.
            QVERIFY(s.text(4, r).isEmpty());
            for (int c = 1; c <= 4; ++c)
                for (auto side : {SheetModel::Left, SheetModel::Top, SheetModel::Right, SheetModel::Bottom})
                    QVERIFY(s.ruled(c, r, side));
            // Compares with the sheet's own fitting, so the check does not depend on the fonts of
            // the machine.
            QCOMPARE(s.rowHeight(r), s.SheetFitHeight(r));
        }
        // The rows would look the same if they were sorted in code; this pins the sorting to the
        // database. The clause is matched to the letter, case and spacing included.
        QVERIFY(qry2.sql().contains(u"order by rptid,CONTENTTYPE,CONTENTSCR"_s));
    }

    void noFindings()
    {
        QTemporaryDir dir;
        auto conn = openEmptySqlite(dir);
        execAll(*conn, {kCreate});
        TQuery qry2(*conn);
        SheetModel s;
        SetupResultsSheet(s);
        Datetocell(qry2, s);
        verifySetup(s);
        // With no findings the signature stands directly below the headings, at row 3.
        verifySignature(s, 3);
        // Row 2 is fitted to its headings, not left at the set-up's 100.
        QCOMPARE(s.rowHeight(2), s.SheetFitHeight(2));
        QVERIFY(s.rowHeight(2) < 100);
    }

    void longDescriptionWraps()
    {
        QTemporaryDir dir;
        auto conn = openEmptySqlite(dir);
        execAll(*conn, {kCreate});
        const QString longText =
            QString(u"某某党支部：第3行第2列的数值与第4行第2列的数值之和不等于第1行，"_s).repeated(6);
        // The rptids 1 to 3 put the short text in row 3, the long description in row 4 and the
        // long category in row 5. Row 3 is the yardstick for one line.
        insert(*conn, {{u"1"_s, u"第1表"_s, u"短"_s, u"提示"_s},
                       {u"2"_s, u"第2表"_s, longText, u"提示"_s},
                       {u"3"_s, u"第3表"_s, u"x"_s, longText}});
        TQuery qry2(*conn);
        SheetModel s;
        SetupResultsSheet(s);
        Datetocell(qry2, s);
        QCOMPARE(s.text(2, 4), longText);
        QVERIFY2(s.rowHeight(4) >= 4 * s.rowHeight(3),
                 qPrintable(u"%1 vs %2"_s.arg(s.rowHeight(4)).arg(s.rowHeight(3))));
        // Column 3 does not wrap: a long category keeps its row one line high and widens nothing.
        QCOMPARE(s.rowHeight(5), s.rowHeight(3));
        QCOMPARE(s.columnWidth(1), 350);
        QCOMPARE(s.columnWidth(2), 1150);
        QCOMPARE(s.columnWidth(3), 650);
        QCOMPARE(s.columnWidth(4), 350);
    }

    void emptyingKeepsHeadRows()
    {
        QTemporaryDir dir;
        auto conn = openEmptySqlite(dir);
        execAll(*conn, {kCreate});
        insert(*conn, kShuffled);
        TQuery qry2(*conn);
        SheetModel s;
        SetupResultsSheet(s);
        Datetocell(qry2, s);
        // Taken after the fill, which changes it; cutting the rows back must leave the fitted
        // height alone.
        const int row2Height = s.rowHeight(2);

        s.SheetRows(3, 0);
        verifySetup(s);
        QCOMPARE(s.rows(), 3);
        QCOMPARE(s.rowHeight(2), row2Height);
        // The signature's join goes with its row; the title's stays.
        QCOMPARE(s.joins(), (QVector<SheetModel::Range>{{0, 1, 4, 1}}));
        // Rows that come back are empty: no text, format, join or line of the old register.
        s.SheetRows(12, 0);
        // The old register filled rows 3 to 8, five findings and the signature, so growing to 12
        // rows brings back each of them and three more.
        for (int r = 3; r < 12; ++r) {
            QCOMPARE(s.rowHeight(r), SheetModel::DefaultRowHeight);
            QVERIFY(!s.joinAt(1, r));
            for (int c = 0; c < 5; ++c) {
                QVERIFY(s.text(c, r).isEmpty());
                QCOMPARE(s.cellStyle(c, r), 0);
                QCOMPARE(s.align(c, r), 0);
                QCOMPARE(s.textMode(c, r), 0);
                QCOMPARE(s.fontSize(c, r), 0.0f);
                QCOMPARE(s.edge(c, r, SheetModel::Bottom), 0);
                QCOMPARE(s.edge(c, r, SheetModel::Left), 0);
            }
        }
    }

    void secondFillShowsOnlySecondRegister_data() { fill_data(); }
    void secondFillShowsOnlySecondRegister()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        auto conn = openEngine(engine, dir, u"results_refill"_s);
        execAll(*conn, {kCreate});
        insert(*conn, kShuffled);
        // The same query object serves both fills, although the table is dropped and made again
        // between them.
        TQuery qry2(*conn);
        SheetModel s;
        SetupResultsSheet(s);
        Datetocell(qry2, s);

        // The check run's order of work: cut the sheet back, rebuild the work table, fill.
        s.SheetRows(3, 0);
        execAll(*conn, {u"DROP TABLE TMP_CONTENT"_s, kCreate});
        insert(*conn, {{u"15000200"_s, u"第2表"_s, u"新的问题"_s, u"提示"_s}}, 100);
        Datetocell(qry2, s);

        verifySetup(s);
        QCOMPARE(findingRows(s), (QList<QStringList>{{u"第2表"_s, u"新的问题"_s, u"提示"_s}}));
        // One finding puts the signature at row 4. Its join and the title's make two; one left
        // from the first fill, at row 8, would make three.
        verifySignature(s, 4);
        QCOMPARE(s.joins().size(), 2);
    }

    void databaseErrorStopsBeforeWriting()
    {
        QTemporaryDir dir;
        auto conn = openEmptySqlite(dir); // no TMP_CONTENT at all
        TQuery qry2(*conn);
        SheetModel s;
        SetupResultsSheet(s);
        // The query has to fail before the sheet is touched, so the sheet must still be as set-up
        // left it.
        QVERIFY_THROWS_EXCEPTION(AppError, Datetocell(qry2, s));
        QCOMPARE(s.rows(), 3);
        QVERIFY(s.pageText().at(1).isEmpty());
        verifySetup(s);
    }

    void sheetErrorLeavesRowsWritten()
    {
        QTemporaryDir dir;
        auto conn = openEmptySqlite(dir);
        execAll(*conn, {kCreate});
        insert(*conn, kShuffled);
        TQuery qry2(*conn);
        SheetModel s;
        SetupResultsSheet(s);
        s.SheetColumns(3, 0); // column 3 is gone: the first finding fails at its category
        QVERIFY_THROWS_EXCEPTION(AppError, Datetocell(qry2, s));
        // Nothing is rolled back: row 3 was added and its first two cells were written before the
        // third failed.
        QCOMPARE(s.rows(), 4);
        QCOMPARE(s.text(1, 3), kOrdered[0][0]);
        QCOMPARE(s.text(2, 3), kOrdered[0][1]);
        QVERIFY(s.pageText().at(1).isEmpty()); // never reached the end
        QCOMPARE(s.joins().size(), 1);         // no signature join
    }
};

QTEST_MAIN(TstResultsSheet)
#include "tst_resultssheet.moc"
