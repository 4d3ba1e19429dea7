#pragma once

#include <QList>
#include <QString>

// One row of a register edited elsewhere: its 表号, 问题描述 and 回复情况, and the code of its
// organization where the workbook's 明细 sheet still names it row for row (empty otherwise).
struct ReplyRow
{
    QString table, description, reply;
    QString orgCode = {};
};

// Reads the replies back from a register that this program exported and someone edited in
// Excel, WPS or LibreOffice: every worksheet with a heading row of 表号, 问题描述 and 回复情况
// (wherever it stands, under whatever sheet name) gives its rows below it; rows without a
// description (blank rows, the signature line) are skipped. .xls through libfreexl, .xlsx
// through minizip and libxml2 (shared or inline strings); the format is told by the file's
// first bytes, not by its name. The file is untrusted: its size and every part's are capped,
// documents with a DTD are refused and no entity is expanded. Throws AppError naming the file
// and the reason. keywords, when given, receives the document's keywords (where an export
// names its check, CheckMark).
QList<ReplyRow> ReadReplyWorkbook(const QString &path, QString *keywords = nullptr);

// The limits, exposed for the tests.
namespace ReplyWorkbookLimits {
constexpr qint64 kMaxFile = 512LL << 20;  // the workbook file
constexpr qint64 kMaxPart = 1536LL << 20; // one part of an .xlsx, uncompressed
constexpr qint64 kMaxRows = 4'000'000;    // rows of all worksheets
constexpr int kMaxColumn = 16'384;        // columns Excel knows
// The text an .xlsx makes the reader keep (shared strings, inline strings, values), in
// characters, and its shared strings: a province's register holds well under a tenth of each.
constexpr qint64 kMaxText = 150'000'000;
constexpr qint64 kMaxStrings = 8'000'000;
} // namespace ReplyWorkbookLimits
