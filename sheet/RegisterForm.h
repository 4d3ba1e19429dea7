#pragma once

#include "ReportPeriod.h"

#include <QString>

// The form of the register (审核情况登记表) as the sheet, its pages, the files written from it and
// the split by unit all lay it out: rows and columns count from 1, as the sheet does. The title
// fills row 1 across the four columns, the headings row 2, one Finding per row from row 3 on, and
// the signature line follows the last Finding, joined across the four columns.
namespace RegisterForm {

constexpr int kTitleRow = 1;
constexpr int kHeadingRow = 2;
constexpr int kFirstFindingRow = 3;

constexpr int kTableColumn = 1;       // 表号
constexpr int kDescriptionColumn = 2; // 问题描述
constexpr int kCategoryColumn = 3;    // 类别
constexpr int kReplyColumn = 4;       // 回复情况
constexpr int kLastColumn = kReplyColumn;

// The signature line of a register of n Finding rows.
constexpr int signatureRow(int findingRows)
{
    return kFirstFindingRow + findingRows;
}

// The title, and the start of the suggested file name.
inline QString title()
{
    return ReportYear() + QStringLiteral("年党内统计年报表审核情况登记表");
}

// Six characters and 22 blanks: room for the reviewer to sign on the printed form.
inline QString signature()
{
    return QStringLiteral("审核人签名：                      ");
}

} // namespace RegisterForm
