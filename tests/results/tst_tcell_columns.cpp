// The register's columns as the window shows them: a heading border dragged resizes its
// column while a click on the heading still sorts, columns hide and show again from the
// heading's menu, the row numbers and 表号 stand still while the form scrolls right, and all
// of it leaves the sheet (what prints and exports) as it was. Checked on the drawn picture.
#include "Database.h"
#include "ResultsSheet.h"
#include "SheetModel.h"
#include "SheetPicture.h"
#include "TCell.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

const QString kLong =
    QString(u"某某党支部：第3行第2列(15)与第4行第2列(7)之和不等于第1行合计(20)，请核实；"_s).repeated(3);

// The register of n Findings, the first one with a long description, headed in row 2, with
// row numbers in the gutter.
void fill(TCell &cell, QTemporaryDir &dir, int findings)
{
    auto conn = openEmptySqlite(dir);
    conn->beginTransaction();
    execAll(*conn, {u"CREATE TABLE TMP_CONTENT(id varchar(100),RPTID VARCHAR(10),RPTSCR VARCHAR(1000),"
                    "CONTENTSCR VARCHAR(1000),CONTENTTYPE VARCHAR(1000), CONTENTREVERT VARCHAR(500),"
                    "PRIMARY KEY(id))"_s});
    for (int i = 0; i < findings; ++i)
        conn->execute(u"INSERT INTO TMP_CONTENT VALUES ('%1', '15000101', '第%2表', '%3', '逻辑错误', '')"_s
                          .arg(i, 6, 10, QChar(u'0'))
                          .arg(i % 20 + 1)
                          .arg(i == 0 ? kLong : u"第%1个单位：第3行(5) 不等于 第4行(4)"_s.arg(i)));
    conn->commit();
    TQuery qry2(*conn);
    SetupResultsSheet(cell.model());
    Datetocell(qry2, cell.model());
    cell.setHeadingRow(2);
    cell.setRowLabels([&cell](int row) {
        return row >= 3 && row < cell.model().rows() - 1 ? QString::number(row - 2) : QString();
    });
}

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

// Presses on a viewport point, moves by dx in steps and lets go.
void drag(TCell &cell, QPoint from, int dx)
{
    QTest::mousePress(cell.viewport(), Qt::LeftButton, {}, from);
    for (int k = 1; k <= 4; ++k)
        QTest::mouseMove(cell.viewport(), from + QPoint(dx * k / 4, 0));
    QTest::mouseRelease(cell.viewport(), Qt::LeftButton, {}, from + QPoint(dx, 0));
}

QAction *columnAction(QMenu &menu, const QString &heading)
{
    return menu.findChild<QAction *>(u"showColumn:"_s + heading);
}

} // namespace

class TstTCellColumns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dragResizesAndClickSorts_data()
    {
        QTest::addColumn<int>("border"); // the vertical line dragged, 1: right of 表号
        QTest::addColumn<int>("dx");
        QTest::newRow("回复情况 wider") << 4 << 90;
        QTest::newRow("类别 narrower") << 3 << -60;
        QTest::newRow("表号 wider") << 1 << 40;
    }
    void dragResizesAndClickSorts()
    {
        QFETCH(int, border);
        QFETCH(int, dx);
        ShownRegister shown({1300, 700}, 3);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.cell));
        TCell &cell = shown.cell;
        const std::vector<int> printed{cell.model().columnWidth(1), cell.model().columnWidth(2),
                                       cell.model().columnWidth(3), cell.model().columnWidth(4)};
        QSignalSpy sorts(&cell, &TCell::headingClicked), changes(&cell, &TCell::columnsChanged);
        const Picture before = picture(cell);
        QCOMPARE(before.xs.size(), 5);
        const int headingY = (before.ys[0] + before.ys[1]) / 2;
        drag(cell, QPoint(before.xs[border], headingY), dx);
        QCOMPARE(sorts.size(), 0);
        QCOMPARE(changes.size(), 1);

        const Picture after = picture(cell);
        QCOMPARE(after.xs.size(), 5);
        const int grown =
            (after.xs[border] - after.xs[border - 1]) - (before.xs[border] - before.xs[border - 1]);
        QVERIFY2(qAbs(grown - dx) <= 2, qPrintable(u"column grew by %1, dragged %2"_s.arg(grown).arg(dx)));
        for (int c = 1; c <= 4; ++c)
            if (c != border)
                QCOMPARE(after.xs[c] - after.xs[c - 1], before.xs[c] - before.xs[c - 1]);
        // The sheet the print and the export take keeps its widths.
        for (int c = 1; c <= 4; ++c)
            QCOMPARE(cell.model().columnWidth(c), printed[size_t(c - 1)]);

        // A click inside a heading, away from its borders, sorts by it.
        QTest::mouseClick(cell.viewport(), Qt::LeftButton, {},
                          QPoint((after.xs[1] + after.xs[2]) / 2, headingY));
        QCOMPARE(sorts.size(), 1);
        QCOMPARE(sorts.first().first().toInt(), 2);
        // A double-click on the border gives the column its own width back.
        QTest::mouseDClick(cell.viewport(), Qt::LeftButton, {}, QPoint(after.xs[border], headingY));
        const Picture back = picture(cell);
        QCOMPARE(back.xs[border] - back.xs[border - 1], before.xs[border] - before.xs[border - 1]);
    }

    void narrowerColumnRefitsItsRows()
    {
        // On screen the rows follow the shown widths, so no text is cut off a narrowed column
        // and a widened one needs fewer lines; the sheet's heights stay those of the print.
        ShownRegister shown({1300, 800}, 3);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.cell));
        TCell &cell = shown.cell;
        const int printedHeight = cell.model().rowHeight(3);
        const Picture before = picture(cell, 1);
        const int tall = before.ys[2] - before.ys[1];
        cell.setShownWidth(2, cell.model().columnWidth(2) / 2);
        const Picture narrow = picture(cell, 1);
        QVERIFY2(narrow.ys[2] - narrow.ys[1] > tall * 3 / 2, "the long description takes more lines");
        // Its last line is inside its row, above the row's bottom line.
        const QRect inside(narrow.xs[1] + 3, narrow.ys[1] + 2, narrow.xs[2] - narrow.xs[1] - 6,
                           narrow.ys[2] - narrow.ys[1] - 3);
        QVERIFY(inked(narrow.img, inside.adjusted(0, inside.height() * 4 / 5, 0, 0)));
        cell.setShownWidth(2, cell.model().columnWidth(2) * 2);
        const Picture wide = picture(cell, 1);
        QVERIFY(wide.ys[2] - wide.ys[1] < tall);
        QCOMPARE(cell.model().rowHeight(3), printedHeight);
    }

    void replyRefitsItsRowAtTheShownWidths_data()
    {
        QTest::addColumn<QStringList>("replies"); // written into row 4 one after the other
        QTest::newRow("a long reply") << QStringList{kLong};
        QTest::newRow("replaced by a short one") << QStringList{kLong, u"已改正"_s};
        QTest::newRow("taken back") << QStringList{kLong, QString()};
    }
    void replyRefitsItsRowAtTheShownWidths()
    {
        // A reply written while 回复情况 is shown wider than printed: its row takes the reply's
        // lines at the shown width, every row as high as in a register that had the reply from
        // the start.
        QFETCH(QStringList, replies);
        ShownRegister shown({1300, 900}, 5);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.cell));
        TCell &cell = shown.cell;
        cell.setShownWidth(4, 600);
        const Picture before = picture(cell);
        for (const QString &reply : replies) {
            PutRegisterReply(cell.model(), 4, reply);
            picture(cell); // drawn in between, as the window would
        }
        const Picture after = picture(cell);

        ShownRegister fresh({1300, 900}, 5);
        PutRegisterReply(fresh.cell.model(), 4, replies.last());
        fresh.cell.setShownWidth(4, 600);
        QVERIFY(QTest::qWaitForWindowExposed(&fresh.cell));
        const Picture expected = picture(fresh.cell);
        QCOMPARE(after.ys, expected.ys);
        QVERIFY(after.ys.size() >= 6);
        // Row 4 lies between lines 2 and 3; a long reply at the shown width needs more lines.
        if (replies.last() == kLong)
            QVERIFY(after.ys[3] - after.ys[2] > before.ys[3] - before.ys[2]);
        else
            QCOMPARE(after.ys, before.ys);
    }

    void hidesAndShowsColumnsFromTheMenu()
    {
        ShownRegister shown({1300, 700}, 3);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.cell));
        TCell &cell = shown.cell;
        cell.setAsideColumns({{u"单位代码"_s, 400}, {u"上级单位"_s, 400}},
                             [](int column, int) { return std::optional<QString>(u"甲%1"_s.arg(column)); });
        const int printed = cell.model().columnWidth(3);
        QSignalSpy changes(&cell, &TCell::columnsChanged);
        {
            QMenu menu;
            cell.addColumnActions(menu);
            for (const QString &h :
                 {u"表号"_s, u"问题描述"_s, u"类别"_s, u"回复情况"_s, u"单位代码"_s, u"上级单位"_s})
                QVERIFY2(columnAction(menu, h) && columnAction(menu, h)->isChecked(), qPrintable(h));
            columnAction(menu, u"类别"_s)->trigger();
            columnAction(menu, u"单位代码"_s)->trigger();
        }
        QCOMPARE(changes.size(), 2);
        QVERIFY(cell.isColumnHidden(3));
        QCOMPARE(cell.shownWidth(3), 0);
        QCOMPARE(cell.model().columnWidth(3), printed);
        // Three ruled columns are left of the form; no click lands on a hidden one.
        const Picture p = picture(cell, 1);
        QCOMPARE(p.xs.size(), 4);
        const int y = (p.ys[1] + p.ys[2]) / 2;
        QCOMPARE(cell.cellAt(QPoint(p.xs[2] + 5, y)).x(), 4);
        QCOMPARE(cell.cellAt(QPoint(p.xs[3] + 5, y)).x(), cell.model().columns() + 1);

        // Shown again from the same menu.
        {
            QMenu menu;
            cell.addColumnActions(menu);
            QVERIFY(!columnAction(menu, u"类别"_s)->isChecked());
            columnAction(menu, u"类别"_s)->trigger();
        }
        QVERIFY(!cell.isColumnHidden(3));
        QCOMPARE(picture(cell, 1).xs.size(), 5);
    }

    void keepsOneColumnShown()
    {
        ShownRegister shown({900, 500}, 2);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.cell));
        TCell &cell = shown.cell;
        for (int c : {1, 2, 3})
            cell.setColumnHidden(c, true);
        QMenu menu;
        cell.addColumnActions(menu);
        QVERIFY(!columnAction(menu, u"回复情况"_s)->isEnabled());
        QVERIFY(columnAction(menu, u"表号"_s)->isEnabled());
        menu.findChild<QAction *>(u"resetColumns"_s)->trigger();
        for (int c : {1, 2, 3, 4})
            QCOMPARE(cell.shownWidth(c), cell.model().columnWidth(c));
    }

    void rowNumbersAndTableStandStillScrolledRight()
    {
        ShownRegister shown({600, 500}, 60);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.cell));
        TCell &cell = shown.cell;
        QTRY_VERIFY(cell.horizontalScrollBar()->maximum() > 0);
        QVERIFY(!cell.firstColumnFrozen());
        const Picture start = picture(cell, 1);
        QVERIFY(start.xs.size() >= 2);
        const int tableLeft = start.xs[0], tableRight = start.xs[1];
        QVERIFY(tableLeft > 10); // the gutter of row numbers before it

        // Scrolled right and down: the heading stays on top, the row numbers and 表号 at the left.
        cell.horizontalScrollBar()->setValue(cell.horizontalScrollBar()->maximum());
        cell.scrollToRow(30);
        QVERIFY(cell.firstColumnFrozen());
        const QImage img = cell.viewport()->grab().toImage();
        const QList<int> ys = horizontalLines(img);
        QVERIFY(ys.size() > 4);
        const QList<int> xs = verticalLines(img, ys[1], ys[2]);
        QVERIFY(xs.size() >= 3);
        QCOMPARE(xs[0], tableLeft);
        QCOMPARE(xs[1], tableRight);
        // Its row numbers and table names are drawn there, and the click reaches them.
        const int y = (ys[1] + ys[2]) / 2;
        QVERIFY(inked(img, QRect(0, ys[1] + 2, tableLeft - 2, ys[2] - ys[1] - 4)));
        QVERIFY(inked(img, QRect(tableLeft + 2, ys[1] + 2, tableRight - tableLeft - 4, ys[2] - ys[1] - 4)));
        const QPoint table = cell.cellAt(QPoint((tableLeft + tableRight) / 2, y));
        QCOMPARE(table.x(), 1);
        QVERIFY(table.y() >= 30);
        QVERIFY(cell.cellAt(QPoint(tableRight + 8, y)).x() > 1);
        // The pinned heading: 表号 over the frozen column.
        QCOMPARE(cell.cellAt(QPoint((tableLeft + tableRight) / 2, 5)), QPoint(1, 2));
        QCOMPARE(ys[0], 0);
        QVERIFY(inked(img, QRect(tableLeft + 2, 2, tableRight - tableLeft - 4, ys[1] - 4)));

        // Moving the current cell left to 问题描述 scrolls it clear of the frozen strip.
        cell.setCurrentCell(QPoint(4, 40));
        cell.setFocus();
        QTest::keyClick(&cell, Qt::Key_Left);
        QTest::keyClick(&cell, Qt::Key_Left);
        QCOMPARE(cell.currentCell(), QPoint(2, 40));
        // Right of 表号 its left edge shows: the cell is whole in view, none of it under the strip.
        const QImage moved = cell.viewport()->grab().toImage();
        const QList<int> mys = horizontalLines(moved);
        const QList<int> mxs = verticalLines(moved, mys[1], mys[2]);
        QVERIFY(mxs.size() >= 2);
        QCOMPARE(mxs[1], tableRight);
        QCOMPARE(cell.cellAt(QPoint(tableRight + 3, (mys[1] + mys[2]) / 2)).x(), 2);

        cell.scrollHome();
        QVERIFY(!cell.firstColumnFrozen());
        QCOMPARE(cell.firstVisibleRow(), 1);
    }

    void stateSurvivesARefillAndANewWidget()
    {
        QVariantMap state;
        {
            ShownRegister shown({1000, 600}, 3);
            QVERIFY(QTest::qWaitForWindowExposed(&shown.cell));
            shown.cell.setShownWidth(4, 900);
            shown.cell.setColumnHidden(3, true);
            state = shown.cell.columnState();
            // A refill keeps them: they go by the heading.
            QTemporaryDir other;
            fill(shown.cell, other, 5);
            QCOMPARE(shown.cell.shownWidth(4), 900);
            QVERIFY(shown.cell.isColumnHidden(3));
        }
        ShownRegister again({1000, 600}, 3);
        again.cell.restoreColumnState(state);
        QCOMPARE(again.cell.shownWidth(4), 900);
        QVERIFY(again.cell.isColumnHidden(3));
        QCOMPARE(again.cell.shownWidth(2), again.cell.model().columnWidth(2));

        // What a settings file could hold by mistake is passed over.
        again.cell.restoreColumnState({{u"widths"_s, QVariantMap{{u"问题描述"_s, u"宽"_s}, {u"类别"_s, -5}}},
                                       {u"hidden"_s, u"表号"_s}});
        QCOMPARE(again.cell.shownWidth(2), again.cell.model().columnWidth(2));
        QCOMPARE(again.cell.shownWidth(3), again.cell.model().columnWidth(3));
        QVERIFY(again.cell.isColumnHidden(1));
    }
};

QTEST_MAIN(TstTCellColumns)
#include "tst_tcell_columns.moc"
