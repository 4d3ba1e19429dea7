// The sheet's operations on their own: row and column changes, joins, ruled lines and their
// clearing, argument errors, the line breaking shared by fit, widget and print, and the fit.
#include "AppError.h"
#include "SheetModel.h"

#include <QFontMetricsF>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

using Side = SheetModel::Side;

// Each test builds its own SheetModel, changes it through the Sheet... calls and checks it through
// the plain readers, so no state passes from one slot to the next. Cells are addressed column
// first, then row, both counted from 0, and the sheet number is 0 wherever a call is meant to
// succeed. Slots with a _data twin run once for each row of its table. Column widths are set in
// the sheet's units while layoutLines takes pixels; the tests that need an exact break measure the
// text with the cell's own font, so that they do not depend on the fonts installed.
class TstSheetModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshSheetTakesASetUp()
    {
        // A set-up writes its title and headings (rows 1 and 2, columns 1 to 4) before it sets
        // any count: a new sheet has room for them, gives every cell the same size and can
        // still be edited.
        SheetModel s;
        // Counting starts at 0, so the set-up's farthest cell, column 4 of row 2, needs at least
        // five columns and three rows.
        QVERIFY(s.rows() > 2 && s.columns() > 4);
        QCOMPARE(s.SheetRowTotal(0), s.rows());
        QVERIFY(s.columnWidth(1) > 0 && s.rowHeight(1) > 0);
        for (int c = 0; c < s.columns(); ++c)
            QCOMPARE(s.columnWidth(c), s.columnWidth(1));
        for (int r = 0; r < s.rows(); ++r)
            QCOMPARE(s.rowHeight(r), s.rowHeight(1));
        s.SheetPutString(4, 2, 0, u"回复情况"_s);
        QCOMPARE(s.text(4, 2), u"回复情况"_s);
        QVERIFY(!s.workbookReadonly());
    }

    // Cuts six rows to three and grows back to six: what rows 3 to 5 held must not return, while
    // rows 0 to 2 keep their text and lines.
    void rowsShrinkAndGrow()
    {
        SheetModel s;
        s.SheetColumns(5, 0);
        s.SheetRows(6, 0);
        s.SheetPutText(2, 4, 0, u"旧"_s);
        s.SheetCellStyle(2, 4, 0, SheetModel::Regular);
        s.SheetRowHeight(0, 333, 4, 0);
        // The grid covers rows 1 to 5, so the cut after row 2 runs along a line that rows 2 and 3
        // share.
        s.SheetRuleRange(1, 1, 4, 5, 0, 2, -1);
        s.SheetJoinCells(0, 5, 4, 5); // wholly in the dropped rows
        s.SheetJoinCells(1, 2, 1, 4); // crosses the cut
        s.SheetPutText(1, 2, 0, u"留"_s);

        s.SheetRows(3, 0);
        QCOMPARE(s.rows(), 3);
        // One join lay in the dropped rows, the other is cut down to one cell: both go.
        QVERIFY(s.joins().isEmpty());
        // The first cell of the dissolved join keeps its text: only the join goes, not what it
        // showed.
        QCOMPARE(s.text(1, 2), u"留"_s);
        QVERIFY_THROWS_EXCEPTION(AppError, s.text(2, 4));

        // Row 4 exists again but as a new row: the text, style, height and line given to it above
        // are all asked for once more and must be back at their defaults.
        s.SheetRows(6, 0);
        QVERIFY(s.text(2, 4).isEmpty());
        QCOMPARE(s.cellStyle(2, 4), 0);
        QCOMPARE(s.rowHeight(4), SheetModel::DefaultRowHeight);
        // edge tells of the cell's own line, whereas ruled also answers for a line drawn along the
        // neighbour's side. That is how row 3 below can show a top without having been ruled
        // itself.
        QCOMPARE(s.edge(2, 4, Side::Top), 0);
        QVERIFY(!s.joinAt(1, 5));
        // The line under row 2 still shows as the top of the new row 3.
        QVERIFY(s.ruled(2, 3, Side::Top));
        QVERIFY(!s.ruled(2, 3, Side::Bottom));
    }

    // A join is trimmed to what is left of it and lives on while it covers at least two cells. At
    // four rows the first join shrinks from rows 2..6 to 2..3 and the one in row 8 goes; at three
    // rows it is one row high but still two columns wide, so it stays.
    void joinCutByRows()
    {
        SheetModel s;
        s.SheetJoinCells(1, 2, 2, 6);
        s.SheetJoinCells(0, 8, 4, 8);
        s.SheetRows(4, 0);
        QCOMPARE(s.joins(), (QVector<SheetModel::Range>{{1, 2, 2, 3}}));
        s.SheetRows(3, 0);
        QCOMPARE(s.joins(), (QVector<SheetModel::Range>{{1, 2, 2, 2}}));
        s.SheetColumns(2, 0); // the one-row join over columns 1..2 becomes one cell
        QVERIFY(s.joins().isEmpty());
    }

    // Columns 0 to 3 must be found at the same address with their texts and widths after the rows
    // get shorter and longer again, and "c4" must not come back when column 4 does.
    void columnsKeepCells()
    {
        SheetModel s;
        s.SheetColumns(5, 0);
        s.SheetPutText(3, 2, 0, u"c3"_s);
        s.SheetPutText(4, 2, 0, u"c4"_s);
        s.SheetColumnWidth(0, 777, 3, 0);
        s.SheetColumns(4, 0);
        QCOMPARE(s.text(3, 2), u"c3"_s);
        QCOMPARE(s.columnWidth(3), 777);
        s.SheetColumns(6, 0);
        QVERIFY(s.text(4, 2).isEmpty());
        QCOMPARE(s.columnWidth(5), SheetModel::DefaultColumnWidth);
    }

    // Cell (2,1) is the only one both joins cover, yet that drops the older join whole instead of
    // trimming it, so (1,1) is a single cell again. The comparison depends on order too: the
    // untouched join keeps its place and the new one is added at the end.
    void overlappingJoinReplaces()
    {
        SheetModel s;
        s.SheetJoinCells(1, 1, 3, 1);
        s.SheetJoinCells(5, 5, 6, 6);
        s.SheetJoinCells(2, 0, 2, 2);
        QCOMPARE(s.joins(), (QVector<SheetModel::Range>{{5, 5, 6, 6}, {2, 0, 2, 2}}));
        QCOMPARE(*s.joinAt(2, 1), (SheetModel::Range{2, 0, 2, 2}));
        QVERIFY(!s.joinAt(1, 1));
    }

    // What a and b stand for depends on the call, as the switch in badArguments hands them on.
    // Call 5 joins (a,b) to (1,b): 0 and 40 ask for the missing row 40, 3 and 1 run backwards from
    // column 3 to column 1. Column 10 and row 40 are missing only while the default sheet has at
    // most 10 columns and 40 rows; larger defaults need larger numbers here.
    void badArguments_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::newRow("sheet 1") << 0 << 1 << 0;
        QTest::newRow("column past end") << 1 << 10 << 1;
        QTest::newRow("row past end") << 1 << 1 << 40;
        QTest::newRow("negative column") << 1 << -1 << 1;
        QTest::newRow("negative rows") << 2 << -1 << 0;
        QTest::newRow("too many columns") << 3 << 257 << 0;
        QTest::newRow("more cells than the sheet holds") << 2 << 9000000 << 0;
        QTest::newRow("row height of a missing row") << 4 << 40 << 100;
        QTest::newRow("negative row height") << 4 << 2 << -5;
        QTest::newRow("join past end") << 5 << 0 << 40;
        QTest::newRow("reversed join") << 5 << 3 << 1;
        // Call 6 takes the line style from a and the range code from b, so this row tests style 4
        // with a good code and the next one code 3 with a good style.
        QTest::newRow("ruled-line style") << 6 << 4 << 0;
        QTest::newRow("ruled-line range code") << 6 << 0 << 3;
        // Sides 0 to 5 all have a meaning, each used in ruling_data; 6 is the first without one.
        QTest::newRow("clear side") << 7 << 6 << 0;
        QTest::newRow("font size") << 8 << 0 << 0;
        QTest::newRow("fit of a missing row") << 9 << 40 << 0;
        QTest::newRow("font of a missing cell") << 10 << 10 << 1;
        QTest::newRow("lines of a missing cell") << 11 << 1 << 40;
    }
    // A refused call must leave the sheet as it was, so the model has to check its arguments
    // before its first change. The default counts at the end also show that no rows or columns
    // were added to make a bad address fit.
    void badArguments()
    {
        QFETCH(int, call);
        QFETCH(int, a);
        QFETCH(int, b);
        SheetModel s;
        s.SheetPutText(1, 1, 0, u"keep"_s);
        // Taken after the set-up text, so that only the refused call could still move it.
        const quint64 before = s.generation();
        bool thrown = false;
        QString message;
        // Caught by hand because the message is looked at afterwards; an exception of another type
        // is not caught here and fails the test.
        try {
            switch (call) {
            case 0:
                s.SheetPutText(1, 1, a, u"x"_s);
                break;
            case 1:
                s.SheetPutText(a, b, 0, u"x"_s);
                break;
            case 2:
                s.SheetRows(a, b);
                break;
            case 3:
                s.SheetColumns(a, b);
                break;
            case 4:
                s.SheetRowHeight(0, b, a, 0);
                break;
            case 5:
                s.SheetJoinCells(a, b, 1, b);
                break;
            case 6:
                s.SheetRuleRange(1, 1, 2, 2, b, a, -1);
                break;
            case 7:
                s.SheetClearEdge(1, 1, 2, 2, a);
                break;
            case 8:
                s.SheetFontSize(1, 1, 0, float(a));
                break;
            case 9:
                (void)s.SheetFitHeight(a);
                break;
            case 10:
                (void)s.cellFont(a, b);
                break;
            case 11:
                (void)s.layoutLines(a, b, 100);
                break;
            }
        } catch (const AppError &e) {
            thrown = true;
            message = e.message();
        }
        QVERIFY(thrown);
        // The Sheet... calls, 0 to 9, must begin their message with "Sheet". Calls 10 and 11 are
        // the readers cellFont and layoutLines, whose wording is left open.
        QVERIFY(message.startsWith(u"Sheet"_s) || call >= 10);
        QCOMPARE(s.generation(), before); // nothing changed
        QCOMPARE(s.text(1, 1), u"keep"_s);
        QCOMPARE(s.rows(), SheetModel::DefaultRows);
        QCOMPARE(s.columns(), SheetModel::DefaultColumns);
    }

    // The first number is the range code: 0 grid, 1 outline, 2 inner lines. The second is the side
    // to clear: 0 all, 1 top, 2 left, 3 right, 4 inner, 5 bottom; -1 clears nothing and -2 rules
    // the middle row with style 0 instead.
    void ruling_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("clearSide");
        // Expected lines of the 3x3 range (1,1)-(3,3): "T B L R" per cell, row by row.
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("grid") << 0 << -1 << QStringList{u"TBLR"_s, u"TBLR"_s, u"TBLR"_s, u"TBLR"_s, u"TBLR"_s,
                                                        u"TBLR"_s, u"TBLR"_s, u"TBLR"_s, u"TBLR"_s};
        QTest::newRow("outline") << 1 << -1 << QStringList{u"TL"_s, u"T"_s,  u"TR"_s, u"L"_s, u""_s,
                                                           u"R"_s,  u"BL"_s, u"B"_s,  u"BR"_s};
        QTest::newRow("inner") << 2 << -1 << QStringList{u"BR"_s,  u"BLR"_s, u"BL"_s,  u"TBR"_s, u"TBLR"_s,
                                                         u"TBL"_s, u"TR"_s,  u"TLR"_s, u"TL"_s};
        // Clearing the middle row: neighbours lose the shared line too.
        QTest::newRow("grid, clear top")
            << 0 << 1 << QStringList{u"TLR"_s, u"TLR"_s,  u"TLR"_s,  u"BLR"_s, u"BLR"_s,
                                     u"BLR"_s, u"TBLR"_s, u"TBLR"_s, u"TBLR"_s};
        // The side is cleared on every cell of the row, not just at the range's left end. Cell
        // (1,2) loses its own left line and also its right one, which is the left of (2,2); only
        // (3,2) keeps a right line.
        QTest::newRow("grid, clear left")
            << 0 << 2 << QStringList{u"TBLR"_s, u"TBLR"_s, u"TBLR"_s, u"TB"_s,  u"TB"_s,
                                     u"TBR"_s,  u"TBLR"_s, u"TBLR"_s, u"TBLR"_s};
        QTest::newRow("grid, clear right")
            << 0 << 3 << QStringList{u"TBLR"_s, u"TBLR"_s, u"TBLR"_s, u"TBL"_s, u"TB"_s,
                                     u"TB"_s,   u"TBLR"_s, u"TBLR"_s, u"TBLR"_s};
        QTest::newRow("grid, clear bottom")
            << 0 << 5 << QStringList{u"TBLR"_s, u"TBLR"_s, u"TBLR"_s, u"TLR"_s, u"TLR"_s,
                                     u"TLR"_s,  u"BLR"_s,  u"BLR"_s,  u"BLR"_s};
        // In a range one row high the inner lines are just the two upright ones between its cells,
        // so the lines above and below and both ends stay.
        QTest::newRow("grid, clear inner")
            << 0 << 4 << QStringList{u"TBLR"_s, u"TBLR"_s, u"TBLR"_s, u"TBL"_s, u"TB"_s,
                                     u"TBR"_s,  u"TBLR"_s, u"TBLR"_s, u"TBLR"_s};
        QTest::newRow("grid, clear all")
            << 0 << 0
            << QStringList{u"TLR"_s, u"TLR"_s, u"TLR"_s, u""_s, u""_s, u""_s, u"BLR"_s, u"BLR"_s, u"BLR"_s};
        // Ruling the middle row with line style 0 removes its lines like clearing them.
        QTest::newRow("grid, ruled with none")
            << 0 << -2
            << QStringList{u"TLR"_s, u"TLR"_s, u"TLR"_s, u""_s, u""_s, u""_s, u"BLR"_s, u"BLR"_s, u"BLR"_s};
    }
    void ruling()
    {
        QFETCH(int, which);
        QFETCH(int, clearSide);
        QFETCH(QStringList, expected);
        SheetModel s;
        s.SheetRuleRange(1, 1, 3, 3, which, 2, 0x112233);
        if (clearSide >= 0)
            s.SheetClearEdge(1, 2, 3, 2, clearSide); // the middle row
        else if (clearSide == -2)
            s.SheetRuleRange(1, 2, 3, 2, 0, 0, -1);
        // Filled row by row with the sides in the order T, B, L, R, since the expected strings are
        // compared letter by letter.
        QStringList got;
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 3; ++c) {
                QString sides;
                if (s.ruled(c, r, Side::Top))
                    sides += u'T';
                if (s.ruled(c, r, Side::Bottom))
                    sides += u'B';
                if (s.ruled(c, r, Side::Left))
                    sides += u'L';
                if (s.ruled(c, r, Side::Right))
                    sides += u'R';
                got << sides;
            }
        QCOMPARE(got, expected);
        // Nothing spills outside the range.
        QVERIFY(!s.ruled(4, 2, Side::Right) && !s.ruled(2, 4, Side::Bottom) && !s.ruled(0, 2, Side::Left));
        // Cell (1,1) lies outside the middle row and keeps at least one line in every case, so its
        // colour must outlast the clearing and the second ruling, which passes -1.
        QCOMPARE(s.edgeColour(1, 1), 0x112233);
    }

    // Unlike a join, a ruled range may reach past the last row: the part that exists is ruled and
    // the rest is forgotten, not kept for later rows. Row 4 therefore comes without lines of its
    // own and shows only the bottom of row 3 as its top.
    void ruleRangeIsClippedToExistingRows()
    {
        SheetModel s;
        s.SheetRows(4, 0);
        s.SheetRuleRange(1, 2, 4, 4, 0, 2, -1); // row 4 does not exist yet
        s.SheetRows(5, 0);
        QVERIFY(!s.ruled(1, 4, Side::Bottom));
        QVERIFY(!s.ruled(1, 4, Side::Left));
        QVERIFY(s.ruled(1, 4, Side::Top));
        QVERIFY(s.ruled(1, 3, Side::Bottom));
    }

    // The signal comes from the event loop, not from within the calls: after a thousand changes in
    // a row the count is still 0, and one signal then stands for all of them. A change made after
    // that must be announced anew.
    void changesAreCoalesced()
    {
        SheetModel s;
        QSignalSpy spy(&s, &SheetModel::changed);
        s.SheetRows(1000, 0);
        for (int r = 0; r < 1000; ++r)
            s.SheetPutText(1, r, 0, u"x"_s);
        QCOMPARE(spy.count(), 0);
        // QTRY_COMPARE runs the event loop while it waits, which lets the pending signal out.
        QTRY_COMPARE(spy.count(), 1);
        s.SheetAlign(1, 1, 0, SheetModel::AlignCentre | SheetModel::AlignMiddle);
        QTRY_COMPARE(spy.count(), 2);
    }

    // Most counts are given as a range because the number of lines depends on the font in use.
    // Exact counts stand where the width cannot matter or leaves no choice.
    void wrapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("widthPx");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("minLines");
        QTest::addColumn<int>("maxLines");
        const QString cjk = u"党支部第三行第二列的数值与第四行第二列之和不等于第一行的合计数"_s;
        QTest::newRow("short fits") << u"第7表"_s << 200 << int(SheetModel::WrapText) << 1 << 1;
        QTest::newRow("cjk wraps") << cjk << 120 << int(SheetModel::WrapText) << 3 << 8;
        QTest::newRow("no wrap on one line") << cjk << 120 << int(SheetModel::OneLine) << 1 << 1;
        QTest::newRow("newline breaks on one line")
            << u"一\n二\n三"_s << 300 << int(SheetModel::OneLine) << 3 << 3;
        QTest::newRow("newline breaks when wrapping")
            << u"一\n二"_s << 300 << int(SheetModel::WrapText) << 2 << 2;
        QTest::newRow("latin words") << u"value of column total differs from sum"_s << 90
                                     << int(SheetModel::WrapText) << 3 << 8;
        QTest::newRow("one long word is cut")
            << u"abcdefghijklmnopqrstuvwxyz0123456789"_s << 60 << int(SheetModel::WrapText) << 3 << 20;
        // Two pixels hold no character, yet each line must take one, or the breaking would never
        // get to the end of the text.
        QTest::newRow("narrower than one character")
            << u"甲乙丙"_s << 2 << int(SheetModel::WrapText) << 3 << 3;
        // An empty text still makes one line, not none.
        QTest::newRow("empty") << QString() << 100 << int(SheetModel::WrapText) << 1 << 1;
    }
    void wrapping()
    {
        QFETCH(QString, text);
        QFETCH(int, widthPx);
        QFETCH(int, mode);
        QFETCH(int, minLines);
        QFETCH(int, maxLines);
        SheetModel s;
        s.SheetPutText(2, 3, 0, text);
        s.SheetTextMode(2, 3, 0, mode);
        s.SheetCellStyle(2, 3, 0, SheetModel::Regular);
        const QStringList lines = s.layoutLines(2, 3, widthPx);
        QVERIFY2(lines.size() >= minLines && lines.size() <= maxLines, qPrintable(lines.join(u'|')));
        // The lines are measured with the very font the cell reports, as any other would give
        // different widths.
        const QFontMetricsF fm(s.cellFont(2, 3));
        for (const QString &l : lines) {
            if (mode == SheetModel::WrapText &&
                l.size() > 1) // a single character is allowed to overflow a too-narrow cell
                QVERIFY2(fm.horizontalAdvance(l.trimmed()) <= widthPx + 0.5, qPrintable(l));
            QVERIFY2(!l.startsWith(u' '), qPrintable(l));
        }
        // Nothing is lost or doubled: the lines put back together give the text.
        QString joined = lines.join(mode == 2 ? QString() : u"\n"_s);
        QString expect = text;
        // With mode 2 a break may come from the width or from a line feed and the list of lines
        // does not tell which, so line feeds are left out on both sides. In the other mode breaks
        // come from line feeds alone and must match them exactly.
        if (mode == 2)
            expect.remove(u'\n');
        // Blanks are dropped from both, since a blank at a break may be swallowed.
        QCOMPARE(joined.remove(u' '), expect.remove(u' '));
    }

    void latinWordsStayWhole()
    {
        SheetModel s;
        s.SheetPutText(1, 1, 0, u"total members differs"_s);
        s.SheetTextMode(1, 1, 0, SheetModel::WrapText);
        const QFontMetricsF fm(s.cellFont(1, 1));
        // Room for the first two words and 4 pixels more: "differs" starts on the first line but
        // cannot end there, so it must move down whole.
        const QStringList lines = s.layoutLines(1, 1, fm.horizontalAdvance(u"total members"_s) + 4);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].trimmed(), u"total members"_s);
        QCOMPARE(lines[1], u"differs"_s);
    }

    void closingPunctuationNeverStartsALine()
    {
        SheetModel s;
        s.SheetPutText(1, 1, 0, u"甲乙丙丁，戊己"_s);
        s.SheetTextMode(1, 1, 0, SheetModel::WrapText);
        const QFontMetricsF fm(s.cellFont(1, 1));
        // Four characters fit, which would put the comma first on the second line. How it is kept
        // from there is left open; only a line starting with it is an error.
        const QStringList lines = s.layoutLines(1, 1, fm.horizontalAdvance(u"甲乙丙丁"_s) + 2);
        for (const QString &l : lines)
            QVERIFY2(!l.startsWith(u'，'), qPrintable(lines.join(u'|')));
    }

    // The ideographic space is a blank like any other: a wrapped line does not start with it.
    void ideographicSpaceLeadsNoLine()
    {
        SheetModel s;
        s.SheetPutText(1, 1, 0, u"甲乙丙丁\u3000戊己庚"_s);
        s.SheetTextMode(1, 1, 0, SheetModel::WrapText);
        const QFontMetricsF fm(s.cellFont(1, 1));
        // The blank is the fifth character and falls just where the line is full. It must vanish
        // at the break and not push the second line in.
        const QStringList lines = s.layoutLines(1, 1, fm.horizontalAdvance(u"甲乙丙丁"_s) + 2);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], u"戊己庚"_s);
    }

    void openingPunctuationNeverEndsALine()
    {
        SheetModel s;
        s.SheetPutText(1, 1, 0, u"第7行合计(400)"_s);
        s.SheetTextMode(1, 1, 0, SheetModel::WrapText);
        const QFontMetricsF fm(s.cellFont(1, 1));
        // The bracket itself still fits on the first line, but must go down to stay with the 400
        // it opens.
        const QStringList lines = s.layoutLines(1, 1, fm.horizontalAdvance(u"第7行合计("_s) + 2);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], u"(400)"_s);
    }

    // SheetFitHeight gives the height a row needs; the heights are compared with each other and
    // not with fixed numbers, which would hold for one font only.
    void fitHeight()
    {
        SheetModel s;
        s.SheetColumns(5, 0);
        s.SheetColumnWidth(0, 600, 2, 0);
        const int empty = s.SheetFitHeight(3);
        QVERIFY(empty > 0);
        s.SheetPutText(2, 3, 0, u"一行"_s);
        const int one = s.SheetFitHeight(3);
        QCOMPARE(one, empty);
        // 112 characters, far more than a column of 600 units can show on one line.
        s.SheetPutText(2, 3, 0, QString(u"很长的问题描述"_s).repeated(16));
        QCOMPARE(s.SheetFitHeight(3), one); // mode 0: still one line
        s.SheetTextMode(2, 3, 0, SheetModel::WrapText);
        const int wrapped = s.SheetFitHeight(3);
        QVERIFY(wrapped > 3 * one);
        // Twice the width must give fewer lines, yet still more than one.
        s.SheetColumnWidth(0, 1200, 2, 0);
        const int wider = s.SheetFitHeight(3);
        QVERIFY(wider < wrapped && wider > one);
        // A bigger font in another cell of the row decides the height.
        s.SheetPutText(4, 4, 0, u"大"_s);
        // The text is one short character, so only the font size can make row 4 this high.
        s.SheetFontSize(4, 4, 0, 40.f);
        QVERIFY(s.SheetFitHeight(4) > 2 * one);
        // A multi-row join does not count for its rows.
        s.SheetJoinCells(4, 4, 4, 5);
        // The only text of row 4 now belongs to a join over rows 4 and 5, so the row fits as if it
        // were empty.
        QCOMPARE(s.SheetFitHeight(4), empty);
    }

    // The fit counts the lines the cell is drawn in, also where the text only just fits its
    // width or only just does not: at every width around the text's own, a row's fitted height
    // is that of as many lines as layoutLines draws.
    void fitCountsTheLinesDrawn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese") << u"中共江南省委员会 4表A19等于14表A19"_s;
        QTest::newRow("Latin words") << u"total members differs from sum"_s;
        QTest::newRow("blank where it overflows") << u"甲乙丙丁 戊己"_s;
        // These characters take two UTF-16 units each, so units and characters do not count alike
        // here.
        QTest::newRow("beyond the BMP") << u"𠀀𠀁𠀂甲乙𠀃"_s;
        QTest::newRow("carriage return") << u"甲乙丙丁戊\r"_s;
        QTest::newRow("line feeds") << u"甲乙\n丙丁戊己庚\r\n辛"_s;
        QTest::newRow("empty") << QString();
    }
    void fitCountsTheLinesDrawn()
    {
        QFETCH(QString, text);
        SheetModel s;
        s.SheetColumns(3, 0);
        s.SheetRows(3, 0);
        s.SheetPutText(1, 1, 0, text);
        s.SheetTextMode(1, 1, 0, SheetModel::WrapText);
        s.SheetCellStyle(1, 1, 0, SheetModel::Regular);
        // Both cells get the same style so that they have the same font; otherwise equal line
        // counts would not mean equal heights.
        s.SheetCellStyle(1, 2, 0, SheetModel::Regular);
        const QFontMetricsF fm(s.cellFont(1, 1));
        // The width at which the text just fits on one line, with the padding on both sides, in
        // the sheet's units.
        const int own = SheetModel::pixelsToUnits(fm.horizontalAdvance(text) + 2 * SheetModel::PaddingPx);
        QSet<int> counts;
        // Starts at a third of that width, where the text needs several lines, and ends a little
        // above it. The lower bound of 1 keeps the width above zero when the text is empty and a
        // third of the padding rounds down to 0.
        for (int units = std::max(1, own / 3); units <= own + 12; ++units) {
            s.SheetColumnWidth(0, units, 1, 0);
            // The padding is taken off again because layoutLines expects the width left for the
            // text, not that of the column.
            const qsizetype lines =
                s.layoutLines(1, 1, SheetModel::unitsToPixels(units) - 2 * SheetModel::PaddingPx).size();
            counts.insert(int(lines));
            // Row 2 is the yardstick: as many one-character lines as were drawn, parted by line
            // feeds. Its cell does not wrap, so the changing column width leaves its count alone.
            s.SheetPutText(1, 2, 0, QStringList(lines, u"一"_s).join(u'\n'));
            QVERIFY2(s.SheetFitHeight(1) == s.SheetFitHeight(2),
                     qPrintable(u"%1 lines at %2"_s.arg(lines).arg(units)));
        }
        // Makes sure the sweep really crossed a point where the count changes; a width range with
        // one count throughout would prove little.
        if (!text.isEmpty())
            QVERIFY(counts.size() > 1);
    }

    void fitOfJoinUsesJoinedWidth()
    {
        SheetModel s;
        s.SheetColumns(5, 0);
        s.SheetPutText(1, 2, 0, QString(u"合并单元格的文字"_s).repeated(6));
        s.SheetTextMode(1, 2, 0, SheetModel::WrapText);
        // Taken while the 48 characters have only column 1 to wrap in. They must need more than
        // one line there, or the height could not drop after the join.
        const int alone = s.SheetFitHeight(2);
        s.SheetJoinCells(0, 2, 4, 2);
        QVERIFY(s.SheetFitHeight(2) < alone);
    }
};

// Font metrics need a GUI application object, so this test cannot use the guiless main.
QTEST_MAIN(TstSheetModel)
#include "tst_sheetmodel.moc"
