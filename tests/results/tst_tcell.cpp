// The widget under the offscreen platform: it draws the register it is given (lines where the
// model has them, none inside joins, texts in their cells, the form centred) and scrolls
// through a long register. The checks read the form's geometry off the drawn picture, the
// ruled lines a user sees, rather than recomputing it from the set-up's widths.
#include "Database.h"
#include "ResultsSheet.h"
#include "SheetModel.h"
#include "SheetPicture.h"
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

// The leftmost and rightmost dark column in the rectangle; (-1, -1) when it is blank.
std::pair<int, int> inkSpan(const QImage &img, const QRect &r)
{
    int left = -1, right = -1;
    for (int x = r.left(); x <= r.right(); ++x)
        if (inked(img, QRect(x, r.top(), 1, r.height()))) {
            if (left < 0)
                left = x;
            right = x;
        }
    return {left, right};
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

// A shown widget holding a register of that many findings.
struct ShownRegister
{
    QTemporaryDir dir;
    TCell cell;
    ShownRegister(QSize size, int findings)
    {
        cell.resize(size);
        fill(cell, dir, findings);
        cell.show();
    }
};

} // namespace

class TstTCell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void drawsTheRegister()
    {
        ShownRegister shown({1200, 700}, 3);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.cell));
        TCell &cell = shown.cell;
        const auto [img, ys, xs] = picture(cell);

        // The heading row and the three findings are boxed, one band each, and nothing else is.
        QCOMPARE(ys.size(), 5);
        // Four columns whose borders line up from the headings to the last finding.
        QCOMPARE(xs.size(), 5);
        for (int band = 1; band < 4; ++band)
            QCOMPARE(verticalLines(img, ys[band], ys[band + 1]), xs);
        // The description has the widest column.
        for (int c = 0; c < 4; ++c)
            QVERIFY(c == 1 || xs[c + 1] - xs[c] < xs[2] - xs[1]);
        // The form stands in the middle of a wider window; nothing is drawn beside it.
        QVERIFY(qAbs(xs[0] - (img.width() - 1 - xs[4])) <= 1);
        QVERIFY(!inked(img, QRect(0, 0, xs[0] - 1, img.height())));
        QVERIFY(!inked(img, QRect(xs[4] + 1, 0, img.width() - xs[4] - 1, img.height())));

        // The title above the headings: no lines at all, its text in the middle.
        const QRect title(xs[0], 0, xs[4] - xs[0], ys[0] - 1);
        QVERIFY(verticalLines(img, title.top(), title.bottom()).isEmpty());
        const auto [left, right] = inkSpan(img, title.adjusted(1, 1, -1, -1));
        QVERIFY(left > xs[0] + 10 && right < xs[4] - 10);
        QVERIFY2(qAbs((left + right) / 2 - (xs[0] + xs[4]) / 2) <= 3, "the title is centred over the form");
        // Every heading and every finding's table and description are in their cells; the
        // reply column stays empty.
        const auto inside = [&](int band, int c) {
            return QRect(xs[c] + 3, ys[band] + 3, xs[c + 1] - xs[c] - 6, ys[band + 1] - ys[band] - 6);
        };
        for (int c = 0; c < 4; ++c)
            QVERIFY2(inked(img, inside(0, c)), qPrintable(u"heading %1"_s.arg(c + 1)));
        for (int band = 1; band < 4; ++band) {
            QVERIFY(inked(img, inside(band, 0)) && inked(img, inside(band, 1)) &&
                    inked(img, inside(band, 2)));
            QVERIFY(!inked(img, inside(band, 3)));
        }
        // Under the last line the signature: no side lines, its text at the right end.
        const QRect signature(xs[0], ys[4] + 1, xs[4] - xs[0], 20);
        QVERIFY(verticalLines(img, signature.top(), signature.bottom()).isEmpty());
        QVERIFY(inked(img, QRect(xs[2], signature.top() + 2, xs[4] - xs[2], signature.height() - 4)));
        QVERIFY(!inked(img, QRect(xs[0], signature.top() + 2, xs[1] - xs[0], signature.height() - 4)));

        // Clicks land where the picture shows the cells; a join answers with its shown cell.
        const auto centre = [&](int band, int c) { return inside(band, c).center(); };
        QCOMPARE(cell.cellAt(centre(1, 1)), QPoint(2, 3));
        QCOMPARE(cell.cellAt(centre(2, 3)), QPoint(4, 4));
        QCOMPARE(cell.cellAt(QPoint(xs[3] + 5, ys[0] / 2)), QPoint(1, 1));
        QCOMPARE(cell.cellAt(QPoint(xs[3] + 5, ys[4] + 5)), QPoint(1, cell.model().rows() - 1));
        QCOMPARE(cell.cellAt(QPoint(xs[0] - 5, centre(1, 1).y())), QPoint(-1, -1));
        QCOMPARE(cell.cellAt(QPoint(xs[1] + 5, img.height() - 2)), QPoint(-1, -1));
    }

    void narrowWindowScrollsAcrossTheForm()
    {
        // Narrower than the form: it starts at the window's left edge and the scroll bar
        // reaches its right edge; no part of it is out of reach.
        ShownRegister shown({500, 400}, 3);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.cell));
        TCell &cell = shown.cell;
        QTRY_VERIFY(cell.horizontalScrollBar()->maximum() > 0);
        const Picture start = picture(cell);
        QVERIFY(!start.xs.isEmpty());
        QCOMPARE(start.xs.first(), 0);
        QVERIFY(start.xs.last() < start.img.width() - 1); // the right edge is still off-screen

        cell.horizontalScrollBar()->setValue(cell.horizontalScrollBar()->maximum());
        const Picture end = picture(cell);
        QVERIFY(end.xs.size() >= 3);
        // 表号 stands still at the left while the rest of the form has moved under it.
        QCOMPARE(end.xs[0], start.xs[0]);
        QCOMPARE(end.xs[1], start.xs[1]);
        QVERIFY(cell.firstColumnFrozen());
        QVERIFY(qAbs(end.xs.last() - (end.img.width() - 1)) <= 1);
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
            s.SheetCellStyle(2, r, 0, SheetModel::Regular);
            s.SheetTextMode(2, r, 0, SheetModel::WrapText);
            s.SheetPutText(2, r, 0, r == 3 ? text : u"短"_s);
        }
        s.SheetRuleRange(1, 2, 4, 4, 0, 2, -1);
        for (int r = 2; r <= 4; ++r)
            s.SheetRowHeight(1, s.SheetFitHeight(r), r, 0);
        cell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cell));
        const auto [img, ys, xs] = picture(cell, 1);
        QCOMPARE(ys.size(), 4); // heading, long row, short row
        QCOMPARE(xs.size(), 5);
        const int top = ys[1], bottom = ys[2];
        QVERIFY2(bottom - top > 3 * (ys[3] - ys[2]), "the long description takes several lines");
        const QRect inside(xs[1] + 3, top + 2, xs[2] - xs[1] - 6, bottom - top - 3);
        QVERIFY(inked(img, inside.adjusted(0, 0, 0, -(inside.height() * 3 / 4)))); // first line
        QVERIFY(inked(img, inside.adjusted(0, inside.height() * 3 / 4, 0, 0)));    // last line
        QVERIFY(!inked(img, QRect(inside.left(), top + 1, inside.width(), 1)));
        QVERIFY(!inked(img, QRect(inside.left(), bottom - 1, inside.width(), 1)));
    }

    void copiesTheClickedCell()
    {
        ShownRegister shown({1200, 700}, 3);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.cell));
        TCell &cell = shown.cell;
        // Click into the first finding's description, found where the picture shows it.
        const auto [img, ys, xs] = picture(cell, 1);
        QCOMPARE(xs.size(), 5);
        QTest::mouseClick(cell.viewport(), Qt::LeftButton, {}, QPoint(xs[1] + 20, (ys[1] + ys[2]) / 2));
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
        ShownRegister shown({1000, 600}, 5000);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.cell));
        TCell &cell = shown.cell;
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
