// The widget under the offscreen platform: it draws the register it is given (lines where the
// model has them, none inside joins, texts in their cells, the form centred) and scrolls
// through a long register.
#include "Database.h"
#include "ResultsSheet.h"
#include "SheetModel.h"
#include "TCell.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

int px(int units)
{
    return qRound(SheetModel::unitsToPixels(units));
}

bool dark(const QImage &img, int x, int y)
{
    return qGray(img.pixel(x, y)) < 128;
}

// Any dark pixel in the rectangle.
bool inked(const QImage &img, const QRect &r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (dark(img, x, y))
                return true;
    return false;
}

void fill(TCell &cell, QTemporaryDir &dir, int findings)
{
    auto conn = openEmptySqlite(dir);
    QStringList sql{u"CREATE TABLE TMP_CONTENT(id varchar(100),RPTID VARCHAR(10),RPTSCR VARCHAR(1000),"
                    "CONTENTSCR VARCHAR(1000),CONTENTTYPE VARCHAR(1000), CONTENTREVERT VARCHAR(500),"
                    "PRIMARY KEY(id))"_s};
    conn->beginTransaction();
    execAll(*conn, sql);
    for (int i = 0; i < findings; ++i)
        conn->execute(
            u"INSERT INTO TMP_CONTENT VALUES ('%1', '%2', '第%3表', '第%1个单位：第3行(5) 不等于 第4行(4)', '逻辑错误', '')"_s
                .arg(i, 6, 10, QChar(u'0'))
                .arg(15000100 + i % 20)
                .arg(i % 20 + 1));
    conn->commit();
    TQuery qry2(*conn);
    SetupResultsSheet(cell.model());
    Datetocell(qry2, cell.model());
}

} // namespace

class TstTCell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void drawsTheRegister()
    {
        QTemporaryDir dir;
        TCell cell;
        cell.resize(1200, 700);
        fill(cell, dir, 3);
        cell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cell));
        const QImage img = cell.viewport()->grab().toImage();
        const SheetModel &s = cell.model();

        const int content = px(350 + 1150 + 650 + 350);
        const int x1 = (cell.viewport()->width() - content) / 2; // centred in a wide window
        const int x2 = x1 + px(350), x3 = x2 + px(1150), x4 = x3 + px(650), x5 = x4 + px(350);
        auto rowTop = [&](int r) {
            int u = 0;
            for (int k = 1; k < r; ++k)
                u += s.rowHeight(k);
            return px(u);
        };
        auto mid = [&](int r) { return rowTop(r) + px(s.rowHeight(r)) / 2; };

        // Heading and finding rows: every column border is drawn.
        for (int r : {2, 3, 5})
            for (int x : {x1, x2, x3, x4, x5})
                QVERIFY2(dark(img, x, mid(r)), qPrintable(u"row %1 x %2"_s.arg(r).arg(x)));
        // The title is one cell: no border inside or around it, but its text is there.
        QVERIFY(!dark(img, x2, mid(1)));
        QVERIFY(!dark(img, x1, mid(1)));
        QVERIFY(inked(img, QRect(x1 + content / 3, rowTop(1) + 4, content / 3, px(150) - 8)));
        // The signature row: no side lines, its text at the right end, the line above kept.
        const int g = s.rows() - 1;
        QCOMPARE(g, 6);
        // (Probed near the row's foot: the signature text itself crosses column borders.)
        for (int x : {x1, x2, x3, x4, x5})
            QVERIFY2(!dark(img, x, rowTop(g) + px(100) - 3), qPrintable(QString::number(x)));
        QVERIFY(dark(img, (x2 + x3) / 2, rowTop(g)));
        QVERIFY(!dark(img, (x2 + x3) / 2, rowTop(g) + px(100) - 1));
        QVERIFY(inked(img, QRect(x3, rowTop(g) + 2, x5 - x3, px(100) - 4)));
        QVERIFY(!inked(img, QRect(x1 + 2, rowTop(g) + 2, x2 - x1 - 4, px(100) - 4)));
        // Column 4 (replies) stays empty in finding rows; column 2 carries the description.
        QVERIFY(!inked(img, QRect(x4 + 3, rowTop(3) + 3, x5 - x4 - 6, px(s.rowHeight(3)) - 6)));
        QVERIFY(inked(img, QRect(x2 + 3, rowTop(3) + 3, x3 - x2 - 6, px(s.rowHeight(3)) - 6)));
        // Nothing left of the form: the header strip (row 0, column 0) is not shown.
        QVERIFY(!inked(img, QRect(0, 0, x1 - 1, img.height())));

        // Hit testing follows the same geometry: a join answers with its shown cell.
        QCOMPARE(cell.cellAt(QPoint(x2 + 5, mid(3))), QPoint(2, 3));
        QCOMPARE(cell.cellAt(QPoint(x5 - 3, mid(4))), QPoint(4, 4));
        QCOMPARE(cell.cellAt(QPoint(x4 + 5, mid(1))), QPoint(1, 1));
        QCOMPARE(cell.cellAt(QPoint(x4 + 5, mid(g))), QPoint(1, g));
        QCOMPARE(cell.cellAt(QPoint(x1 - 5, mid(3))), QPoint(-1, -1));
        QCOMPARE(cell.cellAt(QPoint(x2 + 5, rowTop(g) + px(100) + 5)), QPoint(-1, -1));
    }

    void wrappedDescriptionFitsItsRow()
    {
        // The fitted height is what the drawing needs: every line of a long description is
        // inside its row, none runs into the ruled lines above or below.
        TCell cell;
        cell.resize(1200, 900);
        SheetModel &s = cell.model();
        SetupResultsSheet(s);
        s.SheetRows(5, 0);
        const QString text =
            QString(u"某某党支部：第3行第2列(15)与第4行第2列(7)之和不等于第1行合计(20)，请核实；"_s)
                .repeated(5);
        for (int r : {3, 4}) {
            s.SheetCellStyle(2, r, 0, 7);
            s.SheetTextMode(2, r, 0, 2);
            s.SheetPutText(2, r, 0, r == 3 ? text : u"短"_s);
        }
        s.SheetRuleRange(1, 2, 4, 4, 0, 2, -1);
        for (int r = 2; r <= 4; ++r)
            s.SheetRowHeight(1, s.SheetFitHeight(r), r, 0);
        cell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cell));
        const QImage img = cell.viewport()->grab().toImage();
        const int x2 = (cell.viewport()->width() - px(2500)) / 2 + px(350);
        const int top = px(s.rowHeight(1) + s.rowHeight(2));
        const int bottom = px(s.rowHeight(1) + s.rowHeight(2) + s.rowHeight(3));
        QVERIFY(s.layoutLines(2, 3, px(1150) - 2 * SheetModel::PaddingPx).size() >= 4);
        const QRect inside(x2 + 3, top + 2, px(1150) - 6, bottom - top - 3);
        QVERIFY(inked(img, inside.adjusted(0, 0, 0, -(inside.height() * 3 / 4)))); // first line
        QVERIFY(inked(img, inside.adjusted(0, inside.height() * 3 / 4, 0, 0)));    // last line
        QVERIFY(!inked(img, QRect(inside.left(), top + 1, inside.width(), 1)));
        QVERIFY(!inked(img, QRect(inside.left(), bottom - 1, inside.width(), 1)));
        QVERIFY(dark(img, x2 + 50, bottom));
    }

    void copiesTheClickedCell()
    {
        QTemporaryDir dir;
        TCell cell;
        cell.resize(1200, 700);
        fill(cell, dir, 3);
        cell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cell));
        const int x1 = (cell.viewport()->width() - px(2500)) / 2;
        const int y3 = px(cell.model().rowHeight(1) + cell.model().rowHeight(2)) + 5;
        QTest::mouseClick(cell.viewport(), Qt::LeftButton, {}, QPoint(x1 + px(350) + 20, y3));
        QCOMPARE(cell.currentCell(), QPoint(2, 3));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&cell, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), cell.model().text(2, 3));
        QVERIFY(!cell.model().text(2, 3).isEmpty());
        // The sheet is read-only: typing changes nothing.
        QTest::keyClicks(&cell, u"abc"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(), cell.model().text(2, 3));
        QVERIFY(!cell.model().text(2, 3).contains(u"abc"_s));
    }

    void scrollsThroughALongRegister()
    {
        QTemporaryDir dir;
        TCell cell;
        cell.resize(1000, 600);
        fill(cell, dir, 5000);
        cell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cell));
        QCOMPARE(cell.model().rows(), 5000 + 4);

        cell.scrollToRow(2500);
        QCOMPARE(cell.firstVisibleRow(), 2500);
        const QImage img = cell.viewport()->grab().toImage();
        QVERIFY(inked(img, QRect(0, 2, img.width(), 20)));

        const int before = cell.firstVisibleRow();
        cell.setFocus();
        QTest::keyClick(cell.viewport(), Qt::Key_PageDown);
        QTRY_VERIFY(cell.firstVisibleRow() > before + 5);

        // The end of the register is reachable and shows the signature row.
        QTest::keyClick(cell.viewport(), Qt::Key_End);
        const int last = cell.model().rows() - 1;
        QVERIFY(cell.firstVisibleRow() < last);
        QVERIFY(cell.firstVisibleRow() > last - 40);
        QCOMPARE(cell.model().text(1, last), u"审核人签名：                      "_s);
        QTest::keyClick(cell.viewport(), Qt::Key_Home);
        QCOMPARE(cell.firstVisibleRow(), 1);
    }

    void followsTheModelWithoutEvents()
    {
        // A fill that runs without the event loop (the check command) must not leave the
        // widget with stale offsets: scrolling right after it lands on the right row.
        TCell cell;
        cell.resize(800, 400);
        SetupResultsSheet(cell.model());
        cell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cell));
        cell.SheetRows(3000, 0);
        for (int r = 3; r < 3000; ++r)
            cell.SheetRowHeight(0, 80 + r % 7, r, 0);
        cell.scrollToRow(2000);
        QCOMPARE(cell.firstVisibleRow(), 2000);
    }
};

QTEST_MAIN(TstTCell)
#include "tst_tcell.moc"
