#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class TConnection;
struct CheckOutcome;
struct DatabaseSettings;

// A Finding's standing against the last check of the same scope.
enum class FindingStatus
{
    New,   // 新发现
    Open,  // 仍存在
    Fixed, // 已改正: listed last time, gone now
};
QString FindingStatusText(FindingStatus status);

// What identifies one check besides its Findings. database never holds a password.
struct CheckRun
{
    QString database;   // the SQLite file, or server:port/database
    QStringList orgs;   // the organizations chosen; empty for all
    QString engine;     // "memory" or "sql"
    QDateTime finished; // when the check ended; now when null
};

// How this check's Findings compare with the last check of the same database and scope.
struct HistoryComparison
{
    bool firstCheck = true; // no earlier check of this scope: every Finding is New
    qint64 newCount = 0, openCount = 0, fixedCount = 0;
    // Status of each Finding of this check, by its TMP_CONTENT id.
    QHash<QString, FindingStatus> statusById;
    // The Findings corrected since the last check: caption, description, category and
    // organization code (empty when the check had no detail table).
    QList<QStringList> fixed;
    qint64 checkId = 0;     // the check's row in the history
    int repliesApplied = 0; // Findings whose CONTENTREVERT took a stored reply
};

// A Finding of TMP_CONTENT under its history key (the key FINDINGS files it under).
struct KeyedFinding
{
    QString id, key, org, caption, description, category, reply;
};
// The Findings of TMP_CONTENT (with TMP_CONTENTDETAIL when there) in id order; with sameKeyAs
// only the Findings under the key of that one, it first. Throws AppError.
QList<KeyedFinding> ReadKeyedFindings(TConnection &statistics, const QString &sameKeyAs = QString());

// The batch tool's line after its summary.
QString ComparisonLine(const HistoryComparison &comparison);

// The database as the history names it: its file for SQLite, else server:port/database.
QString HistoryDatabaseName(const DatabaseSettings &settings, const QString &directory);

// The history file: [Check] History of <directory>statistics.ini, relative to directory;
// reportcheck-history.db beside statistics.ini when absent, or, when that folder cannot be
// written (settings shared read-only, as in /etc/reportcheck/), in the user's own data folder
// ($XDG_DATA_HOME/reportcheck/, made when missing).
QString HistoryFilePath(const QString &directory);

// The history file: one row per completed check and one per Finding of it, each Finding under a
// key that a changed value leaves alone: organization, source and rule, table, category. Only
// completed checks are recorded, so a check that stopped never becomes "the last check".
class CheckHistory
{
public:
    // Opens the file, creating it and its tables when missing. Throws AppError.
    explicit CheckHistory(const QString &file);
    ~CheckHistory();
    CheckHistory(const CheckHistory &) = delete;
    CheckHistory &operator=(const CheckHistory &) = delete;

    // Reads the Findings of the check just completed on statistics (TMP_CONTENT with
    // TMP_CONTENTDETAIL when there), compares them with the last check of the same scope and
    // records the check, all in one transaction: on an error nothing is recorded. Throws AppError.
    HistoryComparison record(TConnection &statistics, const CheckRun &run);

    // Checks recorded, for the tests and a future list of past checks.
    qint64 checkCount();

    // The history file itself (the replies keep their table there).
    TConnection &database() { return *m_db; }

private:
    std::unique_ptr<TConnection> m_db;
};

// Records the check when it completed and writes the stored replies of its Findings into
// CONTENTREVERT (CheckReplies.h); a check that failed, stopped or was cancelled leaves the
// history as it was and gives nullopt.
std::optional<HistoryComparison> RecordCompletedCheck(CheckHistory &history, TConnection &statistics,
                                                      const CheckOutcome &outcome, const CheckRun &run);
