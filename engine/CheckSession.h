#pragma once

#include "CheckContext.h"
#include "CheckLock.h"
#include "Database.h"
#include "FindingRecord.h"
#include "RuleLoadReport.h"
#include "Settings.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class CheckRunObserver;
class FindingRecordSink;
class ProgressFactory;
class Prompter;

// How one check ended, told to its caller instead of being inferred from what was shown.
struct CheckOutcome
{
    // The work tables were rebuilt and the rule tables imported; false when rule preparation
    // stopped, and then no check ran (failures holds its error).
    bool prepared = false;
    // Prepared, and every formula rule and built-in check ran (and, once the check result is
    // made, its Findings were read back).
    bool completed = false;
    // The run stopped early because requestCancel() was called.
    bool cancelled = false;
    // Nothing ran: another check held the database (or another program kept it locked) past
    // the wait; failures holds the message saying who.
    bool busy = false;
    // What failed, each with its message, in the order met: preparation's error, or the check
    // run's problems (a formula rule, a built-in check, the register fill).
    QStringList failures;
    // Findings in TMP_CONTENT after the run; -1 when not known (not prepared, or unreadable).
    qint64 findingCount = -1;
    // The Findings as the run wrote them, in the order written, when they are known to be
    // TMP_CONTENT's (the in-memory path, findingCount of them); null otherwise. The check
    // result made from the outcome takes them instead of reading the table.
    std::shared_ptr<FindingStore> findings;
    // What each rule source gave (formulas loaded, left out, warnings) and, after a run, the
    // run's notes; empty sources when preparation stopped before the imports.
    RuleLoadReport loadReport;
    // Every rule source loaded whole and the run completed.
    bool whole() const { return completed && loadReport.rulesComplete(); }
};

// One check, assembled in one place for the window, the batch tool, the benchmarks and the
// tests: the two queries on the caller's connection, the two statement lists, a copy of the
// organization choice, the CheckContext over them, rule preparation (PrepareRules) and the
// check run (RunChecksInMemory, or RunChecks for the statements).
//
// The register is no part of the check: once run() returns, the caller makes the check's
// result from the work tables (CheckResult).
//
// Ownership: the session owns its queries, lists and context; the connection, progress
// factory and prompter are the caller's and must outlive the session. The context points into the session, so
// it is neither copied nor moved.
//
// Threads: one session per check. run() and prepareOnly() run on the calling thread and use
// the connection there; from a worker thread, give the session a connection opened in that
// thread (and progress and prompts that may be called from it).
// requestCancel() may be called from any thread at any time.
//
// One check at a time per database: run() and prepareOnly() take the database's CheckLock
// before they drop the work tables and keep it until releaseDatabase() or the session's end.
// Once its run has written the Findings, run() reads what the check wrote in one view of the
// database (TConnection::beginResultView), and so does whoever reads the result on the
// connection (MakeCheckResult, the history, the outputs, the counts) until releaseDatabase():
// another program's writes meanwhile change nothing of it.
//
// Messages: preparation's rule-file failures and the run's “校核未能全部完成” go through the
// prompter as they happen; an error that stops preparation is not shown here but returned in
// the outcome for the caller to report.
class CheckSession
{
public:
    CheckSession(TConnection &connection, const QString &programDirectory, const QStringList &orgCodes,
                 ProgressFactory &progress, Prompter &prompt);
    ~CheckSession(); // releaseDatabase(), its failure unsaid
    CheckSession(const CheckSession &) = delete;
    CheckSession &operator=(const CheckSession &) = delete;

    // Once the check's result is read: ends its view, committing what was written in it (the
    // stored replies put into TMP_CONTENT), and lets the next check have the database. Throws
    // AppError when those writes cannot be committed.
    void releaseDatabase();

    // Rule preparation, then (when prepared) the check run.
    CheckOutcome run();
    // Rule preparation alone: the work tables and the imported rules, no Findings.
    CheckOutcome prepareOnly();
    // Asks the running check to stop at its next row or statement boundary; the Findings
    // written so far stay. Thread-safe.
    void requestCancel();

    // The check run's path: in memory (the default) or by the statements; same Findings.
    void setEngine(CheckEngine engine) { m_engine = engine; }
    CheckEngine engine() const { return m_engine; }

    // When another check holds the database: wait up to seconds for it (negative: until it
    // ends or this check is cancelled), or, when ask is given, ask it with the holder's message
    // whether to wait until then. By default the session gives up at once.
    struct LockWait
    {
        int seconds = 0;
        std::function<bool(const QString &busyMessage)> ask;
    };
    void setLockWait(LockWait wait) { m_lockWait = std::move(wait); }

    // Told when each stage ends ("preparation", then the run's stages); the benchmark's seam.
    void setObserver(CheckRunObserver *observer) { m_observer = observer; }
    // Told the records of the Findings the in-memory path hands over, as it stores them (the
    // history's record made while the check runs); the statement path tells it nothing.
    void setFindingsSink(FindingRecordSink *sink) { m_findingsSink = sink; }

    // The context the stages work on; for callers that run a single stage themselves (tests).
    CheckContext &context() { return m_ctx; }
    TQuery &qry1() { return m_qry1; }
    TQuery &qry2() { return m_qry2; }

private:
    void takeLock();
    bool prepare(CheckOutcome &outcome);
    void countFindings(CheckOutcome &outcome);

    TQuery m_qry1;
    TQuery m_qry2;
    QStringList m_formulaSql;
    QStringList m_elementSql;
    QStringList m_orgCodes;
    std::atomic_bool m_cancel{false};
    CheckRunObserver *m_observer = nullptr;
    FindingRecordSink *m_findingsSink = nullptr;
    CheckEngine m_engine = CheckEngine::Memory;
    CheckContext m_ctx;
    LockWait m_lockWait;
    // Taken before preparation, held until the session ends: the caller reads what the check
    // found (register, history, outputs) before letting it go.
    std::unique_ptr<CheckLock> m_lock;
};
