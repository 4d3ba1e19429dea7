// The register filled from a check's Findings reads back, through every reader of the sheet,
// exactly as the same register written cell by cell: texts, looks, lines, joins and fitted
// heights, after a first fill, after a refill in another order or with a filter, and after a
// reply is written into one row. The sheet keeps the check's store for as long as it shows it.
#include "FindingRecord.h"
#include "RegisterForm.h"
#include "ResultsSheet.h"
#include "SheetModel.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace RegisterForm;

namespace {

// Long enough to make a row higher in the reply column. findings() gives it to record 2, so
// replyRefitsItsRow can test both putting it in and taking it back.
const QString kLongReply =
    u"已核实：该支部年内转入党员三名，系统未及时录入，已按要求补录并重新上报，数据现已一致"_s;

// Six records that differ where a fill could go wrong: wrapped, short, null and doubled
// descriptions, and one reply already there. Report and table run in threes and the categories
// alternate, so i = 4 gives id4, report 15000101, 第2表 and 逻辑错误. The tests refer to records by
// their position here.
std::vector<FindingRecord> findings()
{
    const QString longText =
        u"中共某某县第三党支部：第2表第3行第4列(15) 不等于 第5行合计(12)，请核实党员人数与发展党员人数的填报口径"_s;
    const QStringList descriptions = {
        longText,  u"乙支部：党员总数为空"_s, u"丙支部：第1行(3) 大于 第2行(2)"_s,
        QString(), longText + longText,       u"戊支部：A1等于A2"_s};
    std::vector<FindingRecord> out;
    for (int i = 0; i < int(descriptions.size()); ++i) {
        FindingRecord r;
        r.id = u"id%1"_s.arg(i);
        r.rptId = u"1500010%1"_s.arg(i % 3);
        r.table = u"第%1表"_s.arg(i % 3 + 1);
        r.description = descriptions[i];
        r.category = i % 2 ? u"提示"_s : u"逻辑错误"_s;
        if (i == 2)
            r.reply = kLongReply;
        out.push_back(r);
    }
    return out;
}

// The register as the sheet's own per-cell calls write it, Finding by Finding: what every
// other way of filling must read back as.
void writeCellByCell(SheetModel &s, const std::vector<FindingRecord> &records, const std::vector<int> &order,
                     const QString &words)
{
    // Alignment is one number made of a horizontal and a vertical flag, and readBack compares it
    // as that number.
    constexpr int body = SheetModel::AlignLeft | SheetModel::AlignMiddle;
    SetupResultsSheet(s);
    SetRegisterTitle(s, words);
    int r = kFirstFindingRow;
    for (int k : order) {
        const FindingRecord &rec = records[size_t(k)];
        // The sheet grows by one row before that row's cells are written, so rows() ends one past
        // the last Finding written.
        s.SheetRows(r + 1, 0);
        const std::pair<int, QString> cells[] = {{kTableColumn, rec.table},
                                                 {kDescriptionColumn, rec.description},
                                                 {kCategoryColumn, rec.category},
                                                 {kReplyColumn, rec.reply}};
        for (const auto &[c, text] : cells) {
            s.SheetCellStyle(c, r, 0, SheetModel::Regular);
            s.SheetAlign(c, r, 0, body);
            if (c == kDescriptionColumn || c == kReplyColumn)
                s.SheetTextMode(c, r, 0, SheetModel::WrapText);
            s.SheetPutText(c, r, 0, text);
        }
        ++r;
    }
    // The row after the last Finding, which becomes the signature's. It is taken before the sheet
    // grows again, because the ruling, the fitting and the join below all use it.
    const int g = s.rows();
    s.SheetRuleRange(kTableColumn, kHeadingRow, kLastColumn, g, 0, 2, -1);
    // Heights are fitted once the texts and wrap modes are in, since the fit depends on both. The
    // loop stops before g: the signature row gets a fixed height of 100 instead.
    for (int i = kHeadingRow; i < g; ++i)
        s.SheetRowHeight(1, s.SheetFitHeight(i), i, 0);
    s.SheetRows(g + 1, 0);
    s.SheetPutText(kTableColumn, g, 0, signature());
    s.SheetFontSize(kTableColumn, g, 0, 12.0f);
    s.SheetJoinCells(0, g, kLastColumn, g);
    s.SheetAlign(kTableColumn, g, 0, SheetModel::AlignRight | SheetModel::AlignMiddle);
    // Clearing comes after the ruling above, whose range reaches row g as well. In the other order
    // the ruling would put lines back around the signature.
    for (int side : {5, 2, 3})
        s.SheetClearEdge(0, g, kLastColumn, g, side);
    s.SheetRowHeight(0, 100, g, 0);
    s.SheetPageText(QString(), u"第&P页/共&S页"_s, QString());
}

// Flattens the sheet into strings: size and page text, then the joins in the sheet's own order,
// then a height line for each row followed by its cells. A mismatch then shows the row or cell it
// belongs to.
QStringList readBack(const SheetModel &s)
{
    QStringList out;
    out << u"%1x%2"_s.arg(s.columns()).arg(s.rows()) << s.pageText().join(u'|');
    for (const SheetModel::Range &j : s.joins())
        out << u"join %1,%2-%3,%4"_s.arg(j.c1).arg(j.r1).arg(j.c2).arg(j.r2);
    for (int r = 0; r < s.rows(); ++r) {
        out << u"row %1 height %2"_s.arg(r).arg(s.rowHeight(r));
        for (int c = 0; c < s.columns(); ++c) {
            QString lines;
            for (auto side : {SheetModel::Left, SheetModel::Top, SheetModel::Right, SheetModel::Bottom})
                lines += u"%1/%2 "_s.arg(s.edge(c, r, side)).arg(s.lineOn(c, r, side).style);
            // Each arg fills the lowest marker still open, so the calls must stay in the order of
            // the numbers in the pattern.
            out << u"(%1,%2) %3 | %4 %5 %6 %7 | %8%9"_s.arg(c)
                       .arg(r)
                       .arg(s.text(c, r))
                       .arg(s.align(c, r))
                       .arg(s.textMode(c, r))
                       .arg(s.cellStyle(c, r))
                       .arg(double(s.fontSize(c, r)))
                       .arg(lines)
                       .arg(s.edgeColour(c, r));
        }
    }
    return out;
}

// Lines are compared before the lengths, so that a missing row is reported by the first line that
// differs rather than by two bare counts. A failed QCOMPARE returns from this helper, not from the
// test that called it.
void compareSheets(const SheetModel &got, const SheetModel &expected)
{
    const QStringList a = readBack(got), b = readBack(expected);
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        QCOMPARE(a[i], b[i]);
    QCOMPARE(a.size(), b.size());
}

std::vector<int> allOf(size_t n)
{
    std::vector<int> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = int(i);
    return v;
}

} // namespace

class TstRegisterFill : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // "how" picks the way of filling: "shared" hands over the shared store, "copied" passes a
    // store by itself, and "refill" fills the sheet once before the fill that is compared. "words"
    // is the text that goes with the register's title.
    void readsBackAsWrittenCellByCell_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<std::vector<int>>("shown"); // {-1}: all, no list given
        QTest::addColumn<QString>("words");
        QTest::newRow("check's store, all") << u"shared"_s << std::vector<int>{-1} << QString();
        QTest::newRow("caller's store, all") << u"copied"_s << std::vector<int>{-1} << QString();
        QTest::newRow("refill sorted backwards")
            << u"refill"_s << std::vector<int>{5, 4, 3, 2, 1, 0} << QString();
        // The list gives the order as well as the choice: Finding 4 comes first, then 0, then 2.
        QTest::newRow("refill filtered") << u"refill"_s << std::vector<int>{4, 0, 2} << u"类别：逻辑错误"_s;
        // An empty list means no Findings, while a null list means all of them. That is why "all"
        // needs its own mark, {-1}, in the data.
        QTest::newRow("refill, none shown") << u"refill"_s << std::vector<int>{} << u"搜索“无”"_s;
        QTest::newRow("caller's store, filtered") << u"copied"_s << std::vector<int>{1, 3} << u"类别：提示"_s;
    }
    void readsBackAsWrittenCellByCell()
    {
        QFETCH(QString, how);
        QFETCH(std::vector<int>, shown);
        QFETCH(QString, words);
        const std::vector<FindingRecord> records = findings();
        // The mark is turned into a null pointer or a full list here, so -1 is not used as an
        // index into the records.
        const bool all = shown == std::vector<int>{-1};
        SheetModel expected;
        writeCellByCell(expected, records, all ? allOf(records.size()) : shown, words);

        auto store = std::make_shared<FindingStore>(records);
        SheetModel got;
        SetupResultsSheet(got);
        // The first fill leaves six rows and other title words behind. With {4, 0, 2} the second
        // one must remove three rows and their lines, joins and heights.
        if (how == u"refill")
            FillRegister(got, store, nullptr, u"类别：提示"_s);
        // This store is a temporary that ends with the statement, yet the sheet is read
        // afterwards, so the register must not depend on it.
        if (how == u"copied")
            FillRegister(got, FindingStore(records), all ? nullptr : &shown, words);
        else
            FillRegister(got, store, all ? nullptr : &shown, words);
        compareSheets(got, expected);
    }

    void replyRefitsItsRow_data()
    {
        QTest::addColumn<int>("finding");
        QTest::addColumn<QString>("reply");
        QTest::newRow("a long reply") << 1 << kLongReply;
        QTest::newRow("a reply taken back") << 2 << QString();
        QTest::newRow("a short reply") << 5 << u"已改正"_s;
    }
    void replyRefitsItsRow()
    {
        QFETCH(int, finding);
        QFETCH(QString, reply);
        std::vector<FindingRecord> records = findings();
        auto store = std::make_shared<FindingStore>(records);
        SheetModel got;
        SetupResultsSheet(got);
        FillRegister(got, store, nullptr, QString());
        // Holds because the fill had no list: the Findings stand in store order, and Finding 5 is
        // five rows below the first.
        const int row = kFirstFindingRow + finding;
        const int before = got.rowHeight(row);
        // The reply goes to the store and to the sheet's row in two separate calls, and the
        // comparison covers what both leave behind.
        store->setReply(size_t(finding), reply);
        PutRegisterReply(got, row, reply);

        // The store was built from a copy, so the expected register needs the same change made
        // here.
        records[size_t(finding)].reply = reply;
        SheetModel expected;
        writeCellByCell(expected, records, allOf(records.size()), QString());
        compareSheets(got, expected);
        // Equal sheets would not show that the row grew, so the height is also compared with the
        // one before the reply.
        if (reply == kLongReply)
            QVERIFY2(got.rowHeight(row) > before, "the long reply takes more lines than the row had");
    }

    void sheetKeepsTheStoreItShows()
    {
        // A weak pointer watches the store without keeping it alive. Once the block below ends,
        // the sheet is the one thing left that can hold it.
        std::weak_ptr<FindingStore> first;
        SheetModel s;
        SetupResultsSheet(s);
        {
            auto store = std::make_shared<FindingStore>(findings());
            first = store;
            FillRegister(s, store, nullptr, QString());
        }
        // The check result is gone, the register still shows its Findings.
        QVERIFY(!first.expired());
        QCOMPARE(s.text(kDescriptionColumn, kFirstFindingRow + 1), u"乙支部：党员总数为空"_s);
        QCOMPARE(s.text(kReplyColumn, kFirstFindingRow + 2), kLongReply);
        // Refilled from the next check: the first one's Findings are let go.
        std::vector<FindingRecord> next(1);
        next[0].table = u"第9表"_s;
        FillRegister(s, std::make_shared<FindingStore>(next), nullptr, QString());
        QVERIFY(first.expired());
        QCOMPARE(s.text(kTableColumn, kFirstFindingRow), u"第9表"_s);
        // One Finding now, with the signature as the last row: the five further rows of the first
        // fill are gone.
        QCOMPARE(s.rows(), signatureRow(1) + 1);
    }
};

QTEST_MAIN(TstRegisterFill)
#include "tst_registerfill.moc"
