/*
 * Carries one check from taking the database lock through rule preparation and the check run to a
 * CheckOutcome. Errors caught on the way become entries in the outcome's failures, and a failed
 * preparation skips the run. The stages share m_ctx, which points at the session's own queries,
 * lists and cancel flag. The lock and the result view outlast run(), so that the caller can read
 * the work tables until releaseDatabase() or the destructor ends both.
 */
#include "CheckSession.h"

#include "AppError.h"
#include "FreeMemory.h"
#include "MemoryCheck.h"
#include "PrepareRules.h"
#include "Progress.h"
#include "Prompt.h"
#include "RunChecks.h"

using namespace Qt::StringLiterals;

CheckSession::CheckSession(TConnection &connection, const QString &programDirectory,
                           const QStringList &orgCodes, ProgressFactory &progress, Prompter &prompt)
    : m_qry1(connection), m_qry2(connection), m_orgCodes(orgCodes)
{
    m_ctx.conMain = &connection;
    m_ctx.qry1 = &m_qry1;
    m_ctx.qry2 = &m_qry2;
    m_ctx.FormulaInsertSql = &m_formulaSql;
    m_ctx.ElementInsertSql = &m_elementSql;
    m_ctx.SelectedOrgCodes = &m_orgCodes;
    m_ctx.progress = &progress;
    m_ctx.prompt = &prompt;
    m_ctx.programDirectory = programDirectory;
    m_ctx.cancelRequested = &m_cancel;
}

CheckSession::~CheckSession()
{
    try {
        releaseDatabase();
    } catch (const AppError &) {
        // Told by releaseDatabase() to whoever calls it; here there is no one to tell.
    }
}

void CheckSession::releaseDatabase()
{
    // Moved into a local, the lock is destroyed when this method is left, after the view has ended
    // and even if ending it throws. m_lock is then null, and a later run makes a new one.
    const std::unique_ptr<CheckLock> lock = std::move(m_lock);
    m_ctx.conMain->endResultView();
}

void CheckSession::requestCancel()
{
    // Relaxed order is enough because the flag publishes no other data. The session does not set
    // it back, so a cancelled session stays cancelled.
    m_cancel.store(true, std::memory_order_relaxed);
}

void CheckSession::takeLock()
{
    if (!m_lock)
        m_lock = std::make_unique<CheckLock>(*m_ctx.conMain);
    if (m_lock->tryAcquire())
        return;
    const QString message = CheckBusyMessage(m_lock->holder());
    int wait = m_lockWait.seconds;
    // The answer replaces the seconds: yes waits without limit (-1), no gives up at once (0).
    if (m_lockWait.ask)
        wait = m_lockWait.ask(message) ? -1 : 0;
    if (wait == 0)
        throw DatabaseBusyError(message);
    const std::unique_ptr<ProgressSink> gauge = m_ctx.progress->create();
    gauge->setStage(u"等待另一个校核结束"_s);
    // Seconds become milliseconds, 5 giving 5000; the widening to qint64 comes first so that a
    // large setting cannot overflow an int.
    m_lock->acquire(wait < 0 ? -1 : qint64(wait) * 1000, [this] { return m_ctx.cancelled(); });
}

bool CheckSession::prepare(CheckOutcome &outcome)
{
    try {
        takeLock();
        outcome.loadReport = PrepareRules(m_ctx);
        // Reached only when both the lock and the preparation succeeded; run() relies on it to
        // start the checks.
        outcome.prepared = true;
    } catch (const DatabaseBusyError &e) {
        // This handler must stand before the general one, which would report the failure without
        // marking the outcome busy.
        outcome.busy = true;
        outcome.failures << e.message();
    } catch (...) {
        outcome.failures << ErrorMessage(std::current_exception());
    }
    if (m_observer)
        m_observer->stageEnded(u"preparation"_s, 0);
    return outcome.prepared;
}

void CheckSession::countFindings(CheckOutcome &outcome)
{
    try {
        TQuery q(*m_ctx.conMain);
        q.setSql(u"SELECT COUNT(*) AS N FROM TMP_CONTENT"_s);
        q.open();
        // Assigned last, so a failed query leaves the count at -1, meaning not known.
        outcome.findingCount = q.fieldAsText(u"N"_s).toLongLong();
    } catch (const AppError &) {
        // The count is for the caller's summary; the check's own result stands without it.
    }
}

CheckOutcome CheckSession::prepareOnly()
{
    CheckOutcome outcome;
    prepare(outcome);
    // The outcome's completed stays false here even after a good preparation, as no check ran.
    outcome.cancelled = m_ctx.cancelled();
    return outcome;
}

CheckOutcome CheckSession::run()
{
    CheckOutcome outcome;
    if (prepare(outcome)) {
        std::shared_ptr<FindingStore> written;
        try {
            outcome.failures << (m_engine == CheckEngine::Memory
                                     ? RunChecksInMemory(m_ctx, m_observer, &written, m_findingsSink)
                                     : RunChecks(m_ctx, m_observer));
        } catch (...) {
            // RunChecks reports its own problems; what escapes it is reported here alike.
            const QString message = ErrorMessage(std::current_exception());
            outcome.failures << message;
            m_ctx.prompt->showPrompt(u"校核未能全部完成，登记表中只列出了出错前查出的问题。"_s, u"提示"_s,
                                     message);
        }
        // The cells and the evaluators' buffers are gone: the result, the register and the
        // history start from what the Findings take.
        ReturnFreeMemory();
        // The view begins before the count, so that the count and the caller's later reads see the
        // same state of the tables.
        m_ctx.conMain->beginResultView();
        countFindings(outcome);
        // The stored Findings are handed on only if their number matches the table's. With 12
        // stored and 11 counted, or with a count of -1, findings stays null and the caller has to
        // read the table.
        if (written && qint64(written->size()) == outcome.findingCount)
            outcome.findings = std::move(written);
        // Copied after the run, so that notes added while it ran are included.
        outcome.loadReport.notes = m_ctx.notes;
    }
    outcome.cancelled = m_ctx.cancelled();
    outcome.completed = outcome.prepared && outcome.failures.isEmpty() && !outcome.cancelled;
    return outcome;
}
