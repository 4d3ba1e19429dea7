#pragma once

#include "ReplyWorkbook.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class CheckHistory;
class FindingStore;
class TConnection;
struct StoredFinding;

// The replies to Findings (回复情况), kept in the check history under each Finding's key so that
// they outlive the work tables: a Finding that is gone keeps its reply, and the reply comes
// back when the Finding returns. Each reply carries the time it was given: a reply typed in the
// window counts from the moment it was typed, an imported one from the end of the check its
// register was exported from, and the later one wins. Findings sharing a key take the replies
// of that key by their description first, then in order (as the status pairs them).

// CONTENTREVERT holds VARCHAR(500): a longer reply is cut there and here alike.
constexpr int kReplyMaxLength = 500;

// Stores the reply typed for the Finding contentId of TMP_CONTENT (at when; now when null) and
// writes it into that row's CONTENTREVERT. An empty reply clears the Finding's reply. Throws
// AppError: the Finding is not in TMP_CONTENT, or a file cannot be written.
void StoreTypedReply(CheckHistory &history, TConnection &statistics, const QString &contentId,
                     const QString &reply, const QDateTime &when = QDateTime());

// Writes the stored replies into CONTENTREVERT of the Findings of TMP_CONTENT that have one,
// in one transaction, and into their records in findings (which are TMP_CONTENT's); returns
// how many rows changed. Throws AppError.
int ApplyReplies(CheckHistory &history, TConnection &statistics, FindingStore &findings);
// The same for the Findings in TMP_CONTENT, read for it (no check ran: an import).
int ApplyReplies(CheckHistory &history, TConnection &statistics);
// Sets the stored reply of each Finding of a recorded check (its findings, which share keys
// only within it).
void AttachStoredReplies(CheckHistory &history, std::vector<StoredFinding> &findings);

struct ReplyImport
{
    int matched = 0;          // rows with a reply whose Finding was found
    int notFound = 0;         // rows with a reply and no such Finding
    QStringList notFoundRows; // "表号 问题描述" of the rows not found, in file order
};
// "导入回复：N 条已对应，M 条未找到"
QString ReplyImportLine(const ReplyImport &result);

// The mark an exported register carries in its document keywords, naming the check it shows:
// "校核记录 check N <its end>"; empty when the history has no check N. Asking for it notes that
// an export names check N, which keeps the check (and its replies' import) for a year past
// the retention.
QString CheckMark(CheckHistory &history, qint64 checkId);
// The check a register's keywords name, 0 when they name no check of this history (none, or
// a register of another history).
qint64 CheckOfMark(CheckHistory &history, const QString &keywords);

// Matches each row with a reply by its 表号 and 问题描述 against the Findings of the check
// checkId (0, or a check not in the history: the last check with such a Finding) and stores the
// replies, in one transaction. The i-th row of one text takes the i-th Finding of that text.
// A stored reply given later than that check ended stays. Throws AppError.
ReplyImport ImportReplies(CheckHistory &history, const QList<ReplyRow> &rows, qint64 checkId = 0);
