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
constexpr int kTitleHeight = 150;
} // namespace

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

// 回复情况 in the regular weight of the other Finding cells (a cell without a style is drawn
// bold, as the headings are), wrapped like the description; the reply where one was given, and
// an earlier one cleared when replaced is set.
static void putReply(SheetModel &sheet, int r, const QString &reply, bool replace = false)
{
    sheet.SheetCellStyle(kReplyColumn, r, 0, kBodyStyle);
    sheet.SheetAlign(kReplyColumn, r, 0, kBody);
    sheet.SheetTextMode(kReplyColumn, r, 0, kWrap);
    if (!reply.isEmpty() || replace)
        sheet.SheetPutText(kReplyColumn, r, 0, reply);
}

void PutRegisterReply(SheetModel &sheet, int row, const QString &reply)
{
    putReply(sheet, row, reply, true);
    sheet.SheetRowHeight(1, sheet.SheetFitHeight(row), row, 0);
}

static void FillRows(SheetModel &sheet, const FindingStore &records, const std::vector<int> *shown)
{
    sheet.SheetRows(kFirstFindingRow, 0);
    const size_t n = shown ? shown->size() : records.size();
    // The rows, the signature line after them.
    sheet.reserveRows(int(std::min<size_t>(kFirstFindingRow + n + 1, size_t(SheetModel::MaxRows))));
    int r = kFirstFindingRow;
    for (size_t k = 0; k < n; ++k) {
        const FindingRecord &rec = records[shown ? size_t((*shown)[k]) : k];
        sheet.SheetRows(r + 1, 0);

        sheet.SheetCellStyle(kTableColumn, r, 0, kBodyStyle);
        sheet.SheetAlign(kTableColumn, r, 0, kBody);
        sheet.SheetPutText(kTableColumn, r, 0, rec.table);

        sheet.SheetCellStyle(kDescriptionColumn, r, 0, kBodyStyle);
        sheet.SheetAlign(kDescriptionColumn, r, 0, kBody);
        sheet.SheetTextMode(kDescriptionColumn, r, 0, kWrap);
        sheet.SheetPutText(kDescriptionColumn, r, 0, rec.description);

        sheet.SheetCellStyle(kCategoryColumn, r, 0, kBodyStyle);
        sheet.SheetAlign(kCategoryColumn, r, 0, kBody);
        sheet.SheetPutText(kCategoryColumn, r, 0, rec.category);

        putReply(sheet, r, rec.reply);

        ++r;
    }
}

void Datetocell(TQuery &qry2, SheetModel &sheet)
{
    FindingStore records;
    try {
        ReadFindingRecords(qry2, records);
    } catch (...) {
        // What was read stays in the register, without the signature line.
        FillRows(sheet, records, nullptr);
        throw;
    }
    FillRegister(sheet, records, nullptr, QString());
}

void SetRegisterTitle(SheetModel &sheet, const QString &filterWords, const QString &titleNote)
{
    const QString heading = title() + titleNote;
    sheet.SheetPutString(kTableColumn, kTitleRow, 0,
                         filterWords.isEmpty() ? heading : heading + u"（筛选："_s + filterWords + u'）');
    // A long filter wraps the title onto more lines; one line would be cut at both ends.
    sheet.SheetTextMode(kTableColumn, kTitleRow, 0, filterWords.isEmpty() ? 0 : kWrap);
    sheet.SheetRowHeight(0, std::max(kTitleHeight, sheet.SheetFitHeight(kTitleRow)), kTitleRow, 0);
}

void FillRegister(SheetModel &sheet, const FindingStore &records, const std::vector<int> *shown,
                  const QString &filterWords, const QString &titleNote)
{
    SetRegisterTitle(sheet, filterWords, titleNote);
    FillRows(sheet, records, shown);
    // The signature line, the row after the last Finding.
    const int g = sheet.SheetRowTotal(0);
    if (g > kHeadingRow)
        sheet.SheetRuleRange(kTableColumn, kHeadingRow, kLastColumn, g, 0, 2, -1);
    for (int i = kHeadingRow; i <= g - 1; ++i)
        sheet.SheetRowHeight(1, sheet.SheetFitHeight(i), i, 0);

    sheet.SheetRows(g + 1, 0);
    sheet.SheetPutText(kTableColumn, g, 0, signature());
    sheet.SheetFontSize(kTableColumn, g, 0, 12.0f);
    sheet.SheetJoinCells(0, g, kLastColumn, g);
    sheet.SheetAlign(kTableColumn, g, 0, kRightCentred);
    sheet.SheetClearEdge(0, g, kLastColumn, g, 5);
    sheet.SheetClearEdge(0, g, kLastColumn, g, 2);
    sheet.SheetClearEdge(0, g, kLastColumn, g, 3);
    sheet.SheetRowHeight(0, 100, g, 0);

    sheet.SheetPageText(QString(), u"第&P页/共&S页"_s, QString());
}
