// How the sheet keeps its rows: rows that share their formats stay apart when one of them
// changes, rows read through a source read back like rows written cell by cell and become
// the sheet's own when written to, and the rows to fit again after a change are the ones
// that changed. Every check goes through the sheet's readers, as the widget, the print and
// the export read it.
#include "AppError.h"
#include "SheetModel.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Side = SheetModel::Side;

namespace {

// Texts "r<k>c<c>" for rows 0 .. n-1 of the source and columns 1 .. 4.
class TextRows final : public SheetModel::RowSource
{
public:
    explicit TextRows(int n) : m_n(n) {}
    QString text(int k, int c) const override
    {
        if (k < 0 || k >= m_n)
            qFatal("source row %d read, only %d rows", k, m_n);
        return c >= 1 && c <= 4 ? u"r%1c%2"_s.arg(k).arg(c) : QString();
    }

private:
    int m_n;
};

const std::vector<SheetModel::CellLook> kLooks = {
    {},
    {SheetModel::AlignLeft | SheetModel::AlignMiddle, 0, SheetModel::Regular, 0.f},
    {SheetModel::AlignLeft | SheetModel::AlignMiddle, SheetModel::WrapText, SheetModel::Regular, 0.f},
    {SheetModel::AlignRight, 0, 0, 12.f},
    {SheetModel::AlignLeft | SheetModel::AlignMiddle, SheetModel::WrapText, SheetModel::Regular, 0.f},
};

// A sheet of 5 columns: rows 0 .. 2 written, then n rows read through a source.
std::unique_ptr<SheetModel> sheetWithRun(int n, std::shared_ptr<const SheetModel::RowSource> source = {})
{
    auto s = std::make_unique<SheetModel>();
    s->SheetColumns(5, 0);
    s->SheetRows(3, 0);
    s->SheetPutString(1, 1, 0, u"标题"_s);
    s->appendSourceRows(n, source ? std::move(source) : std::make_shared<TextRows>(n), kLooks);
    return s;
}

// Everything the readers say about a cell, in one string.
QString cellFacts(const SheetModel &s, int c, int r)
{
    QString sides;
    for (Side side : {Side::Left, Side::Top, Side::Right, Side::Bottom})
        sides += QString::number(s.edge(c, r, side));
    return u"%1|a%2 m%3 s%4 f%5|%6 %7"_s.arg(s.text(c, r))
        .arg(s.align(c, r))
        .arg(s.textMode(c, r))
        .arg(s.cellStyle(c, r))
        .arg(double(s.fontSize(c, r)))
        .arg(sides)
        .arg(s.edgeColour(c, r));
}

QStringList rowFacts(const SheetModel &s, int r)
{
    QStringList out;
    for (int c = 0; c < s.columns(); ++c)
        out << cellFacts(s, c, r);
    out << QString::number(s.rowHeight(r));
    return out;
}

} // namespace

class TstSheetRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sourceRowsReadBackLikeWrittenOnes()
    {
        // The same rows written cell by cell into another sheet: every reader agrees.
        auto s = sheetWithRun(4);
        SheetModel written;
        written.SheetColumns(5, 0);
        written.SheetRows(7, 0);
        written.SheetPutString(1, 1, 0, u"标题"_s);
        const TextRows texts(4);
        for (int k = 0; k < 4; ++k)
            for (int c = 1; c <= 4; ++c) {
                written.SheetPutText(c, 3 + k, 0, texts.text(k, c));
                written.SheetAlign(c, 3 + k, 0, kLooks[size_t(c)].align);
                written.SheetTextMode(c, 3 + k, 0, kLooks[size_t(c)].textMode);
                written.SheetCellStyle(c, 3 + k, 0, kLooks[size_t(c)].style);
                if (kLooks[size_t(c)].fontSize > 0)
                    written.SheetFontSize(c, 3 + k, 0, kLooks[size_t(c)].fontSize);
            }
        s->SheetRuleRange(1, 2, 4, 7, 0, 2, 0x336699);
        written.SheetRuleRange(1, 2, 4, 7, 0, 2, 0x336699);
        QCOMPARE(s->rows(), 7);
        for (int r = 0; r < 7; ++r) {
            QCOMPARE(rowFacts(*s, r), rowFacts(written, r));
            QCOMPARE(s->fitHeight(r, {0, 200, 300, 150, 90}), written.fitHeight(r, {0, 200, 300, 150, 90}));
            for (int c = 0; c < 5; ++c)
                QCOMPARE(s->layoutLines(c, r, 40), written.layoutLines(c, r, 40));
        }
    }

    void oneRowChangesAlone_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"text", "align", "mode", "style", "font", "rule", "clear", "height"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    void oneRowChangesAlone()
    {
        // Rows of one look share it; a change of one row (or of the line it shares with its
        // neighbour) must reach no other row.
        QFETCH(QString, change);
        auto s = sheetWithRun(6);
        s->SheetRuleRange(1, 3, 4, 8, 0, 2, -1);
        QList<QStringList> before;
        for (int r = 0; r < s->rows(); ++r)
            before << rowFacts(*s, r);
        const int r = 5;
        QList<int> touched = {r};
        if (change == u"text")
            s->SheetPutText(2, r, 0, u"新"_s);
        else if (change == u"align")
            s->SheetAlign(2, r, 0, SheetModel::AlignCentre);
        else if (change == u"mode")
            s->SheetTextMode(1, r, 0, SheetModel::WrapText);
        else if (change == u"style")
            s->SheetCellStyle(1, r, 0, 0);
        else if (change == u"font")
            s->SheetFontSize(4, r, 0, 14.f);
        else if (change == u"rule")
            s->SheetRuleRange(2, r, 2, r, 0, 3, 0xff0000);
        else if (change == u"clear") {
            s->SheetClearEdge(1, r, 4, r, 1); // the line above: the row above loses its bottom
            touched << r - 1;
        } else if (change == u"height")
            s->SheetRowHeight(0, 444, r, 0);
        for (int k = 0; k < s->rows(); ++k) {
            if (touched.contains(k))
                QVERIFY2(rowFacts(*s, k) != before[k], qPrintable(u"row %1 unchanged"_s.arg(k)));
            else
                QCOMPARE(rowFacts(*s, k), before[k]);
        }
        if (change == u"text") {
            // Held by the sheet now: the other texts of the row are still the source's.
            QCOMPARE(s->text(1, r), u"r2c1"_s);
            QCOMPARE(s->text(4, r), u"r2c4"_s);
        }
    }

    void manyDifferentLooksKeepTheirOwn()
    {
        // Each row its own font size and colour: far more distinct rows than any register has,
        // so the formats no row has any more are given back on the way.
        SheetModel s;
        s.SheetColumns(3, 0);
        s.SheetRows(12000, 0);
        for (int round = 0; round < 2; ++round)
            for (int r = 0; r < s.rows(); ++r) {
                s.SheetFontSize(1, r, 0, 1.f + float((r + round) % 3000) / 10.f);
                s.SheetRuleRange(2, r, 2, r, 0, 1, (r * 7 + round) % 0xFFFFFF);
            }
        for (int r = 0; r < s.rows(); ++r) {
            QCOMPARE(s.fontSize(1, r), 1.f + float((r + 1) % 3000) / 10.f);
            QCOMPARE(s.edgeColour(2, r), (r * 7 + 1) % 0xFFFFFF);
            QCOMPARE(s.fontSize(2, r), 0.f);
            QCOMPARE(s.edge(1, r, Side::Top), 0);
        }
    }

    void runFollowsRowsAndColumns()
    {
        std::weak_ptr<const SheetModel::RowSource> watch;
        {
            auto source = std::make_shared<TextRows>(5);
            watch = source;
            auto s = sheetWithRun(5, std::move(source));
            s->SheetPutText(3, 4, 0, u"自有"_s); // row 4 (the source's row 1) held here
            // Fewer columns, then more: kept columns keep their texts and looks either way.
            s->SheetColumns(3, 0);
            QCOMPARE(s->text(2, 3), u"r0c2"_s);
            QCOMPARE(s->text(1, 4), u"r1c1"_s);
            QVERIFY_THROWS_EXCEPTION(AppError, s->text(3, 4));
            s->SheetColumns(5, 0);
            QCOMPARE(s->text(2, 4), u"r1c2"_s);
            QVERIFY(s->text(3, 4).isEmpty()); // cut off with its column
            QVERIFY(s->text(3, 3).isEmpty());
            QCOMPARE(s->textMode(2, 3), int(SheetModel::WrapText));
            QCOMPARE(s->align(4, 3), 0); // the column came back without its look
            // Cut into the run, then grown: the rows after the cut start empty.
            s->SheetRows(5, 0);
            QCOMPARE(s->text(2, 3), u"r0c2"_s);
            QCOMPARE(s->text(2, 4), u"r1c2"_s);
            s->SheetRows(8, 0);
            QVERIFY(s->text(1, 5).isEmpty() && s->text(1, 7).isEmpty());
            QCOMPARE(s->cellStyle(1, 5), 0);
            // One run at a time while its rows remain.
            QVERIFY_THROWS_EXCEPTION(AppError, s->appendSourceRows(1, std::make_shared<TextRows>(1), kLooks));
            QCOMPARE(s->rows(), 8);
            // Another sheet takes the run over whole.
            SheetModel other;
            other.swapContent(*s);
            QCOMPARE(other.text(1, 3), u"r0c1"_s);
            QCOMPARE(s->rows(), SheetModel::DefaultRows);
            other.SheetRows(3, 0);
            QVERIFY2(watch.expired(), "the source goes with the last of its rows");
            other.appendSourceRows(2, std::make_shared<TextRows>(2), kLooks);
            QCOMPARE(other.text(4, 4), u"r1c4"_s);
        }
        QVERIFY(watch.expired());
    }

    void rowsToRefit_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<int>>("rows"); // {-1}: every row
        QTest::newRow("nothing") << u"nothing"_s << QList<int>{};
        QTest::newRow("text") << u"text"_s << QList<int>{6};
        QTest::newRow("two rows") << u"two rows"_s << QList<int>{4, 6};
        QTest::newRow("font") << u"font"_s << QList<int>{6};
        QTest::newRow("height") << u"height"_s << QList<int>{6};
        QTest::newRow("lines") << u"lines"_s << QList<int>{};
        QTest::newRow("width") << u"width"_s << QList<int>{-1};
        QTest::newRow("join") << u"join"_s << QList<int>{-1};
        QTest::newRow("rows") << u"rows"_s << QList<int>{-1};
        QTest::newRow("columns") << u"columns"_s << QList<int>{-1};
        QTest::newRow("a whole refill") << u"refill"_s << QList<int>{-1};
        QTest::newRow("every row's height") << u"all heights"_s << QList<int>{-1};
    }
    void rowsToRefit()
    {
        QFETCH(QString, change);
        QFETCH(QList<int>, rows);
        auto s = sheetWithRun(1000);
        const quint64 g = s->generation();
        if (change == u"text")
            s->SheetPutText(4, 6, 0, u"回复"_s);
        else if (change == u"two rows") {
            s->SheetPutText(4, 6, 0, u"回复"_s);
            s->SheetPutText(4, 4, 0, u"回复"_s);
            s->SheetPutText(4, 6, 0, u"再回复"_s);
        } else if (change == u"font")
            s->SheetFontSize(2, 6, 0, 20.f);
        else if (change == u"height")
            s->SheetRowHeight(1, 200, 6, 0);
        else if (change == u"lines")
            s->SheetRuleRange(1, 2, 4, 1002, 0, 2, -1);
        else if (change == u"width")
            s->SheetColumnWidth(0, 500, 2, 0);
        else if (change == u"join")
            s->SheetJoinCells(1, 6, 2, 6);
        else if (change == u"rows")
            s->SheetRows(1004, 0);
        else if (change == u"columns")
            s->SheetColumns(6, 0);
        else if (change == u"refill") {
            s->SheetRows(3, 0);
            s->appendSourceRows(1000, std::make_shared<TextRows>(1000), kLooks);
        } else if (change == u"all heights")
            for (int r = 3; r < s->rows(); ++r)
                s->SheetRowHeight(1, 100, r, 0);
        const auto got = s->rowsToRefitSince(g);
        if (rows == QList<int>{-1}) {
            QVERIFY(!got);
            return;
        }
        QVERIFY(got);
        QCOMPARE(QList<int>(got->begin(), got->end()), rows);
        // Asked again later: nothing changed since.
        QCOMPARE(s->rowsToRefitSince(s->generation()), std::vector<int>());
    }
};

QTEST_MAIN(TstSheetRows)
#include "tst_sheetrows.moc"
