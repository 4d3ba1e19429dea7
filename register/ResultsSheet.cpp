#include "ResultsSheet.h"

#include "AppError.h"
#include "Database.h"
#include "FindingRecord.h"
#include "SheetModel.h"

using namespace Qt::StringLiterals;

namespace {
const QString kTitle = u"2013年党内统计年报表审核情况登记表"_s;
// Six characters and 22 blanks: room for the reviewer to sign on the printed form.
const QString kSignature = u"审核人签名：                      "_s;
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
    sheet.SheetColumns(5, 0);
    sheet.setWorkbookReadonly(true);

    sheet.SheetRowHeight(0, kTitleHeight, 1, 0);
    sheet.SheetPutString(1, 1, 0, kTitle);
    sheet.SheetJoinCells(0, 1, 4, 1);
    sheet.SheetAlign(1, 1, 0, kCentred);
    sheet.SheetFontSize(1, 1, 0, 20.0f);

    sheet.SheetRowHeight(0, 100, 2, 0);
    const QString headings[] = {u"表号"_s, u"问题描述"_s, u"类别"_s, u"回复情况"_s};
    for (int c = 1; c <= 4; ++c) {
        sheet.SheetPutString(c, 2, 0, headings[c - 1]);
        sheet.SheetFontSize(c, 2, 0, 12.0f);
        sheet.SheetAlign(c, 2, 0, kCentred);
    }

    sheet.SheetColumnWidth(0, 350, 1, 0);
    sheet.SheetColumnWidth(0, 1150, 2, 0);
    sheet.SheetColumnWidth(0, 650, 3, 0);
    sheet.SheetColumnWidth(0, 350, 4, 0);

    sheet.SheetRows(3, 0);
    sheet.SheetRuleRange(1, 2, 4, 2, 0, 2, -1);
}

// 回复情况 in the regular weight of the other Finding cells (a cell without a style is drawn
// bold, as the headings are), wrapped like the description; the reply where one was given, and
// an earlier one cleared when replaced is set.
static void putReply(SheetModel &sheet, int r, const QString &reply, bool replace = false)
{
    sheet.SheetCellStyle(4, r, 0, kBodyStyle);
    sheet.SheetAlign(4, r, 0, kBody);
    sheet.SheetTextMode(4, r, 0, kWrap);
    if (!reply.isEmpty() || replace)
        sheet.SheetPutText(4, r, 0, reply);
}

void PutRegisterReply(SheetModel &sheet, int row, const QString &reply)
{
    putReply(sheet, row, reply, true);
    sheet.SheetRowHeight(1, sheet.SheetFitHeight(row), row, 0);
}

static void FillRows(SheetModel &sheet, const FindingStore &records, const std::vector<int> *shown)
{
    sheet.SheetRows(3, 0);
    const size_t n = shown ? shown->size() : records.size();
    int r = 3;
    for (size_t k = 0; k < n; ++k) {
        const FindingRecord &rec = records[shown ? size_t((*shown)[k]) : k];
        sheet.SheetRows(r + 1, 0);

        sheet.SheetCellStyle(1, r, 0, kBodyStyle);
        sheet.SheetAlign(1, r, 0, kBody);
        sheet.SheetPutText(1, r, 0, rec.table);

        sheet.SheetCellStyle(2, r, 0, kBodyStyle);
        sheet.SheetAlign(2, r, 0, kBody);
        sheet.SheetTextMode(2, r, 0, kWrap);
        sheet.SheetPutText(2, r, 0, rec.description);

        sheet.SheetCellStyle(3, r, 0, kBodyStyle);
        sheet.SheetAlign(3, r, 0, kBody);
        sheet.SheetPutText(3, r, 0, rec.category);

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

void SetRegisterTitle(SheetModel &sheet, const QString &filterWords)
{
    sheet.SheetPutString(1, 1, 0,
                         filterWords.isEmpty() ? kTitle : kTitle + u"（筛选："_s + filterWords + u'）');
    // A long filter wraps the title onto more lines; one line would be cut at both ends.
    sheet.SheetTextMode(1, 1, 0, filterWords.isEmpty() ? 0 : kWrap);
    sheet.SheetRowHeight(0, std::max(kTitleHeight, sheet.SheetFitHeight(1)), 1, 0);
}

void FillRegister(SheetModel &sheet, const FindingStore &records, const std::vector<int> *shown,
                  const QString &filterWords)
{
    SetRegisterTitle(sheet, filterWords);
    FillRows(sheet, records, shown);
    const int g = sheet.SheetRowTotal(0);
    if (g > 2)
        sheet.SheetRuleRange(1, 2, 4, g, 0, 2, -1);
    for (int i = 2; i <= g - 1; ++i)
        sheet.SheetRowHeight(1, sheet.SheetFitHeight(i), i, 0);

    sheet.SheetRows(g + 1, 0);
    sheet.SheetPutText(1, g, 0, kSignature);
    sheet.SheetFontSize(1, g, 0, 12.0f);
    sheet.SheetJoinCells(0, g, 4, g);
    sheet.SheetAlign(1, g, 0, kRightCentred);
    sheet.SheetClearEdge(0, g, 4, g, 5);
    sheet.SheetClearEdge(0, g, 4, g, 2);
    sheet.SheetClearEdge(0, g, 4, g, 3);
    sheet.SheetRowHeight(0, 100, g, 0);

    sheet.SheetPageText(QString(), u"第&P页/共&S页"_s, QString());
}
