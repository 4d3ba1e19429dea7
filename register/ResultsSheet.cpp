/*
 * Lays out the register on a sheet: title, headings, a row for each Finding, ruled lines and a
 * signature row. SetupResultsSheet prepares the fixed part; Datetocell and both forms of
 * FillRegister then pass the Findings through FillRows and close the sheet with FinishRegister.
 * The Findings reach the sheet as a row source, which either shares the check's store or owns
 * copies of the texts. The rows must be in place before FinishRegister runs, since it finds the
 * signature's row from the sheet's row total.
 */
#include "ResultsSheet.h"

#include "AppError.h"
#include "Database.h"
#include "FindingRecord.h"
#include "RegisterForm.h"
#include "SheetModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

using namespace RegisterForm;

namespace {
constexpr int kCentred = SheetModel::AlignCentre | SheetModel::AlignMiddle;
constexpr int kBody = SheetModel::AlignLeft | SheetModel::AlignMiddle;
constexpr int kRightCentred = SheetModel::AlignRight | SheetModel::AlignMiddle;
constexpr int kBodyStyle = SheetModel::Regular;
constexpr int kWrap = SheetModel::WrapText;
// The least height of the title row; SetRegisterTitle lets it grow for a wrapped title but never
// go below this.
constexpr int kTitleHeight = 150;
} // namespace

// Has to run before a fill: FillRows expects the columns up to kLastColumn to exist.
void SetupResultsSheet(SheetModel &sheet)
{
    sheet.SheetLanguage(2052);
    sheet.SheetColumns(kLastColumn + 1, 0); // and column 0, the row headers
    sheet.setWorkbookReadonly(true);

    sheet.SheetRowHeight(0, kTitleHeight, kTitleRow, 0);
    sheet.SheetPutString(kTableColumn, kTitleRow, 0, title());
    sheet.SheetJoinCells(0, kTitleRow, kLastColumn, kTitleRow);
    sheet.SheetAlign(kTableColumn, kTitleRow, 0, kCentred);
    sheet.SheetFontSize(kTableColumn, kTitleRow, 0, 20.0f);

    sheet.SheetRowHeight(0, 100, kHeadingRow, 0);
    const std::pair<int, QString> headings[] = {{kTableColumn, u"表号"_s},
                                                {kDescriptionColumn, u"问题描述"_s},
                                                {kCategoryColumn, u"类别"_s},
                                                {kReplyColumn, u"回复情况"_s}};
    for (const auto &[c, heading] : headings) {
        sheet.SheetPutString(c, kHeadingRow, 0, heading);
        sheet.SheetFontSize(c, kHeadingRow, 0, 12.0f);
        sheet.SheetAlign(c, kHeadingRow, 0, kCentred);
    }

    sheet.SheetColumnWidth(0, 350, kTableColumn, 0);
    sheet.SheetColumnWidth(0, 1150, kDescriptionColumn, 0);
    sheet.SheetColumnWidth(0, 650, kCategoryColumn, 0);
    sheet.SheetColumnWidth(0, 350, kReplyColumn, 0);

    sheet.SheetRows(kFirstFindingRow, 0);
    sheet.SheetRuleRange(kTableColumn, kHeadingRow, kLastColumn, kHeadingRow, 0, 2, -1);
}

// row is the row on the sheet, not an index into the records, and only the sheet is changed here.
// The height comes last because it is fitted to the text just put.
void PutRegisterReply(SheetModel &sheet, int row, const QString &reply)
{
    // In the regular weight of the other Finding cells, wrapped like the description.
    sheet.SheetCellStyle(kReplyColumn, row, 0, kBodyStyle);
    sheet.SheetAlign(kReplyColumn, row, 0, kBody);
    sheet.SheetTextMode(kReplyColumn, row, 0, kWrap);
    sheet.SheetPutText(kReplyColumn, row, 0, reply);
    sheet.SheetRowHeight(1, sheet.SheetFitHeight(row), row, 0);
}

namespace {

// Pairs columns with fields as StoreRows does; the two must agree, or a register would differ by
// how its store was handed over.
QString columnText(const FindingRecord &rec, int c)
{
    switch (c) {
    case kTableColumn:
        return rec.table;
    case kDescriptionColumn:
        return rec.description;
    case kCategoryColumn:
        return rec.category;
    case kReplyColumn:
        return rec.reply;
    }
    return {};
}

// The Findings' texts read where the check keeps them: the register holds no copy of its own.
class StoreRows final : public SheetModel::RowSource
{
public:
    // Copies the list of rows, so the caller may filter again while the sheet still shows this
    // one. Null and an empty list differ: null shows every record, an empty list shows none, hence
    // the separate m_all.
    StoreRows(std::shared_ptr<const FindingStore> store, const std::vector<int> *shown)
        : m_store(std::move(store)), m_shown(shown ? *shown : std::vector<int>()), m_all(!shown)
    {
    }
    int count() const { return int(m_all ? m_store->size() : m_shown.size()); }
    // k counts the rows shown, not the records: with shown {7, 2}, row 1 reads record 2.
    QString text(int k, int c) const override
    {
        // The one field asked for: making the whole record would copy every text of it.
        const size_t i = m_all ? size_t(k) : size_t(m_shown[size_t(k)]);
        switch (c) {
        case kTableColumn:
            return m_store->table(i);
        case kDescriptionColumn:
            return m_store->description(i).toString();
        case kCategoryColumn:
            return m_store->category(i);
        case kReplyColumn:
            return m_store->reply(i);
        }
        return {};
    }
    // The store already gives the description as a view, so unlike in text no QString is built for
    // it.
    QStringView textView(int k, int c, QString &) const override
    {
        const size_t i = m_all ? size_t(k) : size_t(m_shown[size_t(k)]);
        switch (c) {
        case kTableColumn:
            return m_store->table(i);
        case kDescriptionColumn:
            return m_store->description(i);
        case kCategoryColumn:
            return m_store->category(i);
        case kReplyColumn:
            return m_store->reply(i);
        }
        return {};
    }

private:
    // This share keeps the store alive for as long as the sheet holds the source.
    std::shared_ptr<const FindingStore> m_store;
    std::vector<int> m_shown;
    bool m_all;
};

// The texts of Findings whose store may not outlive the sheet, taken over.
class CopiedRows final : public SheetModel::RowSource
{
public:
    // Puts all texts in one flat list, kLastColumn to a row. That step is right only while
    // kTableColumn is 1, as the loop then adds exactly kLastColumn texts for each record. With
    // four columns, row 2, column 3 is at 2 * 4 + 2 = 10.
    CopiedRows(const FindingStore &records, const std::vector<int> *shown)
    {
        const size_t n = shown ? shown->size() : records.size();
        m_texts.reserve(n * kLastColumn);
        for (size_t k = 0; k < n; ++k) {
            const auto &rec = records[shown ? size_t((*shown)[k]) : k];
            for (int c = kTableColumn; c <= kLastColumn; ++c)
                m_texts.push_back(columnText(rec, c));
        }
    }
    int count() const { return int(m_texts.size() / kLastColumn); }
    QString text(int k, int c) const override
    {
        // Without this check column 0 would read the last text of the row before, and in row 0 the
        // index would wrap around.
        if (c < kTableColumn || c > kLastColumn)
            return {};
        return m_texts[size_t(k) * kLastColumn + size_t(c - kTableColumn)];
    }
    QStringView textView(int k, int c, QString &) const override
    {
        if (c < kTableColumn || c > kLastColumn)
            return {};
        // The view points into m_texts, which doesn't change after the constructor, so it holds as
        // long as this object does.
        return m_texts[size_t(k) * kLastColumn + size_t(c - kTableColumn)];
    }

private:
    std::vector<QString> m_texts;
};

// The Finding rows from kFirstFindingRow, each cell in the regular weight of a Finding (a cell
// without a style is drawn bold, as the headings are); 问题描述 and 回复情况 wrap.
void FillRows(SheetModel &sheet, int count, std::shared_ptr<const SheetModel::RowSource> rows)
{
    // Drops the Findings and the signature line of an earlier fill; only the rows above the first
    // Finding stay.
    sheet.SheetRows(kFirstFindingRow, 0);
    // Indexed by column, so the entry for column 0, the row headers, keeps its default look.
    std::vector<SheetModel::CellLook> looks(kLastColumn + 1);
    for (int c = kTableColumn; c <= kLastColumn; ++c)
        looks[size_t(c)] = {kBody, c == kDescriptionColumn || c == kReplyColumn ? kWrap : 0, kBodyStyle, 0.f};
    if (count > 0 && sheet.columns() <= kLastColumn) {
        // A sheet without the register's columns: the first Finding written cell by cell fails
        // at the first column missing, as any write there does.
        sheet.SheetRows(kFirstFindingRow + 1, 0);
        for (int c = kTableColumn; c <= kLastColumn; ++c) {
            const SheetModel::CellLook &l = looks[size_t(c)];
            sheet.SheetCellStyle(c, kFirstFindingRow, 0, l.style);
            sheet.SheetAlign(c, kFirstFindingRow, 0, l.align);
            sheet.SheetTextMode(c, kFirstFindingRow, 0, l.textMode);
            sheet.SheetPutText(c, kFirstFindingRow, 0, rows->text(0, c));
        }
    }
    sheet.appendSourceRows(count, std::move(rows), looks);
}

void FillRows(SheetModel &sheet, const FindingStore &records, const std::vector<int> *shown)
{
    auto rows = std::make_shared<CopiedRows>(records, shown);
    // Taken before the call: within one argument list the pointer might be moved from before count
    // is read. It also needs the concrete type, as count is not an override.
    const int count = rows->count();
    FillRows(sheet, count, std::move(rows));
}

void FillRows(SheetModel &sheet, std::shared_ptr<const FindingStore> records, const std::vector<int> *shown)
{
    auto rows = std::make_shared<StoreRows>(std::move(records), shown);
    const int count = rows->count();
    FillRows(sheet, count, std::move(rows));
}

} // namespace

void Datetocell(TQuery &qry2, SheetModel &sheet)
{
    // Shared from the start, since the sheet goes on reading the texts after this function has
    // returned.
    auto records = std::make_shared<FindingStore>();
    try {
        ReadFindingRecords(qry2, *records);
    } catch (...) {
        // What was read stays in the register, without the signature line.
        FillRows(sheet, records, nullptr);
        // Passes on the same exception with its own type, once the rows read are in the sheet.
        throw;
    }
    FillRegister(sheet, std::move(records), nullptr, QString());
}

void SetRegisterTitle(SheetModel &sheet, const QString &filterWords, const QString &titleNote)
{
    // The note stands before the filter: a note （校核未完成） with the words 类别：逻辑错误 gives the title
    // followed by （校核未完成）（筛选：类别：逻辑错误）.
    const QString heading = title() + titleNote;
    sheet.SheetPutString(kTableColumn, kTitleRow, 0,
                         filterWords.isEmpty() ? heading : heading + u"（筛选："_s + filterWords + u'）');
    // A long filter wraps the title onto more lines; one line would be cut at both ends.
    sheet.SheetTextMode(kTableColumn, kTitleRow, 0, filterWords.isEmpty() ? 0 : kWrap);
    // Fitted after the text and the wrapping are set, since both decide the height. Without a
    // filter the wrapping is switched off again, and the row can shrink back to kTitleHeight.
    sheet.SheetRowHeight(0, std::max(kTitleHeight, sheet.SheetFitHeight(kTitleRow)), kTitleRow, 0);
}

// Title, the Finding rows (already in the sheet), lines, fitted heights, signature line.
static void FinishRegister(SheetModel &sheet, const QString &filterWords, const QString &titleNote)
{
    SetRegisterTitle(sheet, filterWords, titleNote);
    // The signature line, the row after the last Finding.
    const int g = sheet.SheetRowTotal(0);
    if (g > kHeadingRow)
        sheet.SheetRuleRange(kTableColumn, kHeadingRow, kLastColumn, g, 0, 2, -1);
    // Starts at the headings, as SetRegisterTitle has set the title's height, and stops before g,
    // which gets a fixed one.
    for (int i = kHeadingRow; i <= g - 1; ++i)
        sheet.SheetRowHeight(1, sheet.SheetFitHeight(i), i, 0);

    sheet.SheetRows(g + 1, 0);
    sheet.SheetPutText(kTableColumn, g, 0, signature());
    sheet.SheetFontSize(kTableColumn, g, 0, 12.0f);
    sheet.SheetJoinCells(0, g, kLastColumn, g);
    sheet.SheetAlign(kTableColumn, g, 0, kRightCentred);
    // Comes after the ruling above, whose range takes in row g; the other way round the lines
    // would be drawn again.
    sheet.SheetClearEdge(0, g, kLastColumn, g, 5);
    sheet.SheetClearEdge(0, g, kLastColumn, g, 2);
    sheet.SheetClearEdge(0, g, kLastColumn, g, 3);
    sheet.SheetRowHeight(0, 100, g, 0);

    sheet.SheetPageText(QString(), u"第&P页/共&S页"_s, QString());
}

// Neither the store nor the list of rows has to outlive the call, as the texts are copied. A reply
// set in the store later reaches the sheet only through PutRegisterReply or a new fill.
void FillRegister(SheetModel &sheet, const FindingStore &records, const std::vector<int> *shown,
                  const QString &filterWords, const QString &titleNote)
{
    FillRows(sheet, records, shown);
    FinishRegister(sheet, filterWords, titleNote);
}

// The texts are shared but the list of rows is copied, so a new filter or sort shows on the sheet
// only after another call.
void FillRegister(SheetModel &sheet, std::shared_ptr<const FindingStore> records,
                  const std::vector<int> *shown, const QString &filterWords, const QString &titleNote)
{
    FillRows(sheet, std::move(records), shown);
    FinishRegister(sheet, filterWords, titleNote);
}
