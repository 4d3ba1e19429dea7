#pragma once

#include "FindingRecord.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class FindingStore;
class ProgressSink;
class TConnection;
struct CheckOutcome;
struct FindingRecord;
struct DatabaseSettings;

// A Finding's standing against the last check of the same scope.
enum class FindingStatus
{
    New,        // 新发现
    Open,       // 仍存在
    Fixed,      // 已改正: listed last time, gone now, its rule and organization checked both times
    NotChecked, // 未校核: listed last time, its rule source not loaded this time
};
QString FindingStatusText(FindingStatus status);

// What identifies one check besides its Findings. database never holds a password.
struct CheckRun
{
    QString database;   // the SQLite file, or server:port/database
    QStringList orgs;   // the organizations chosen; empty for all
    QString engine;     // "memory" or "sql"
    QDateTime finished; // when the check ended; now when null
    // The rule sources (规则库, or a rule file's name) not loaded this time: the last check's
    // Findings of them are 未校核, not corrected, and while a check with every source loaded
    // exists this one is not compared with.
    QStringList failedSources = {};
};

// The rule sources of a load report that gave nothing: a file that failed, or one whose
// every formula was left out.
QStringList FailedRuleSources(const CheckOutcome &outcome);

// The key a changed value leaves alone: organization, source and rule, table, category. Without
// the facts (withDetail false: the check kept no TMP_CONTENTDETAIL) the description has to stand
// in, so a changed value then reads as corrected and new.
QString HistoryKey(const FindingRecord &finding, bool withDetail);
// The same key appended to out (a buffer used again for a million Findings).
void AppendHistoryKey(QString &out, const FindingRecord &finding, bool withDetail);

// A Finding of the last check that this check does not list: its 表号, 问题描述, 类别 and
// organization code (empty when that check had no detail table).
struct FixedFinding
{
    QString table, description, category, orgCode;
    bool operator==(const FixedFinding &) const = default;
};

// How this check's Findings compare with the last check of the same database and scope.
struct HistoryComparison
{
    bool firstCheck = true; // no earlier check covers this scope: every Finding is New
    qint64 newCount = 0, openCount = 0, fixedCount = 0, notCheckedCount = 0;
    // Status of each Finding of this check in the order given, and by its TMP_CONTENT id when
    // the Findings were read from TMP_CONTENT.
    std::vector<FindingStatus> statuses;
    QHash<QString, FindingStatus> statusById;
    // The Findings corrected since the last check, in the order that check recorded them.
    QList<FixedFinding> fixed;
    // The last check's Findings of rule sources not loaded this time, likewise.
    QList<FixedFinding> notChecked;
    qint64 checkId = 0;     // the check's row in the history
    qint64 baselineId = 0;  // the check compared with, 0 on a first check
    int repliesApplied = 0; // Findings whose CONTENTREVERT took a stored reply
    // Why the stored replies could not be written into TMP_CONTENT (the check is recorded
    // all the same); empty when they were.
    QString repliesError;
};

// "与上次校核相比：新发现 N 条，仍存在 M 条，已改正 K 条" (with "，未校核 U 条" when some were not
// checked), or "首次校核，无可比较的记录".
QString ComparisonLine(const HistoryComparison &comparison);

// The database as the history names it: its file for SQLite, else server:port/database.
QString HistoryDatabaseName(const DatabaseSettings &settings, const QString &directory);

// The history file: [Check] History of <directory>statistics.ini, relative to directory;
// reportcheck-history.db beside statistics.ini when absent, or, when that folder cannot be
// written (settings shared read-only, as in /etc/reportcheck/), in the user's own data folder
// ($XDG_DATA_HOME/reportcheck/, made when missing).
QString HistoryFilePath(const QString &directory);

// [Check] HistoryKeep of <directory>statistics.ini: the checks kept per database and scope
// (besides those an export named within a year); kDefaultHistoryKeep when absent or not a
// number above 0.
constexpr int kDefaultHistoryKeep = 20;
int HistoryKeepSetting(const QString &directory);

// A Finding of a recorded check, as the history keeps it.
struct StoredFinding
{
    qint64 item = 0; // its row in the history
    QString key, orgCode, rptId, caption, description, category;
    QString source, ruleFile, ruleTemplate, checkId, formulaId; // empty without the facts
    int builtinNumber = 0;
    QString left, right, numerator, denominator;
    FindingStatus status = FindingStatus::New;
    QString reply; // the stored reply it takes
};

// A recorded check with its Findings, for showing its register again.
struct StoredCheck
{
    qint64 id = 0;
    QDateTime finished;
    QStringList orgs; // the organization choice; empty for all
    QString engine;
    QStringList failedSources;
    bool firstCheck = true; // compared with no earlier check: the statuses say nothing
    qint64 newCount = 0, openCount = 0, fixedCount = 0, notCheckedCount = 0;
    std::vector<StoredFinding> findings;   // in the order recorded
    std::vector<StoredFinding> fixed;      // 已改正 against its baseline
    std::vector<StoredFinding> notChecked; // 未校核
};

// The history file: one row per completed check, and each Finding once, with the checks it
// was seen in kept as runs of Finding ids per check: a Finding still there costs the next check
// nothing. Each Finding is filed under a key that a changed value leaves alone (organization,
// source and rule, table, category). Only completed checks are recorded, so a check that
// stopped never becomes "the last check". Files of the earlier layout (one row per Finding per
// check) are converted when opened.
class CheckHistory
{
public:
    // Opens the file, creating it and its tables when missing, converting an earlier layout.
    // Throws AppError.
    explicit CheckHistory(const QString &file);
    ~CheckHistory();
    CheckHistory(const CheckHistory &) = delete;
    CheckHistory &operator=(const CheckHistory &) = delete;

    // Checks kept per database and scope from the next record on.
    void setKeep(int checks) { m_keep = checks > 0 ? checks : kDefaultHistoryKeep; }
    // Asked (from the recording thread) between the steps of a record and last before it
    // commits: true abandons the record, which then throws and leaves the file as it was.
    void setCancelled(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    // Told (from the recording thread) how far a record has come: positions 0 to 100 as its
    // steps end; null for none. The sink must outlive the records it is told of.
    void setProgress(ProgressSink *sink) { m_progress = sink; }
    ProgressSink *progress() const { return m_progress; }

    // Compares the Findings of the check just completed with the last check that covered its
    // scope (restricted to the scope, and to the rule sources loaded both times) and records
    // it, then lets go of the checks past the retention; all in one transaction: on an error
    // nothing is recorded. The first reads them from statistics (TMP_CONTENT with
    // TMP_CONTENTDETAIL when there). Throws AppError.
    HistoryComparison record(TConnection &statistics, const CheckRun &run);
    HistoryComparison record(const FindingStore &findings, const CheckRun &run);

    // The last completed check of a database, with its Findings, their statuses and replies;
    // nullopt when none is recorded. Throws AppError.
    std::optional<StoredCheck> lastCheck(const QString &database);

    // Checks recorded, for the tests and a future list of past checks.
    qint64 checkCount();

    // The history file itself (the replies keep their table there). Throws AppError when the
    // file turned out damaged.
    TConnection &database();

    // What the integrity check found: busy (another program holds the file) or problems.
    struct QuickCheckOutcome
    {
        bool busy = false;
        QStringList problems;
    };

private:
    class Record;
    friend class HistoryRecorder;
    // After a record's commit: the pages let go given back, the cache emptied.
    void finishRecord();
    void createSchema();
    void convertEarlierLayout();
    void prune(const QString &database, const QString &scope);

    void throwIfCancelled() const;
    void advanceTo(int percent) const;

    // Waits for the integrity check begun at opening; throws what it found, then and at every
    // later use. Every use of the file begins with it.
    void settle();

    std::unique_ptr<TConnection> m_db;
    QString m_file;
    std::future<QuickCheckOutcome> m_checking;
    std::mutex m_settling;
    std::exception_ptr m_damage;
    int m_keep = kDefaultHistoryKeep;
    std::function<bool()> m_cancelled;
    ProgressSink *m_progress = nullptr;
};

// The record of a check made while the check writes its Findings: told them on the thread
// that stores them, it writes them into the history on a thread of its own, so that once the
// check ends only what needs all of them is left (the Findings corrected, the check's row, the
// commit). It holds the history file for writing from the first Finding until finish() or
// abandon(); nothing else may use the history meanwhile. Made before the check, on the thread
// that then calls finish() or abandon() (or lets it go, which abandons).
class HistoryRecorder final : public FindingRecordSink
{
public:
    // run: the database and the organizations chosen; the rest is finish()'s.
    HistoryRecorder(CheckHistory &history, const CheckRun &run);
    ~HistoryRecorder() override;
    HistoryRecorder(const HistoryRecorder &) = delete;
    HistoryRecorder &operator=(const HistoryRecorder &) = delete;

    void stored(std::vector<FindingRecord> records, bool withDetail) override;

    // Records findings as CheckHistory::record(findings, run) does. When they are not the
    // records told (another count, read again from the tables) or the record met an error while
    // the check ran (the file busy, full), the record made so far is let go and findings are
    // recorded at once instead. Throws AppError as record() does.
    HistoryComparison finish(const FindingStore &findings, const CheckRun &run);
    // Lets go of what was recorded: the file stays as it was. Nothing after finish().
    void abandon();

private:
    struct Work;
    // Ends the recorder's thread once it wrote what it was told, or at once with discard.
    void stop(bool discard);
    CheckHistory &m_history;
    std::unique_ptr<Work> m_work;
};

// Records the check when it completed and writes the stored replies of its Findings into
// CONTENTREVERT (CheckReplies.h); a check that failed, stopped or was cancelled leaves the
// history as it was and gives nullopt. The rule sources that failed are the outcome's unless
// run names them. With findings (the check's own, as it wrote them) nothing is read back from
// statistics, and their replies are set too; beforeReplies, when given, is called between the
// record and the replies, with the comparison in the findings' order (it may reorder both,
// alike). The history's progress sink is told the record and then the replies. recorder, given
// with findings, is the record made while the check ran: it is finished instead of recording
// anew.
std::optional<HistoryComparison>
RecordCompletedCheck(CheckHistory &history, TConnection &statistics, const CheckOutcome &outcome,
                     const CheckRun &run, FindingStore *findings = nullptr,
                     const std::function<void(HistoryComparison &)> &beforeReplies = {},
                     HistoryRecorder *recorder = nullptr);
