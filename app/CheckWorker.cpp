/*
 * Runs long work and whole checks on threads of their own and carries their progress, questions
 * and results to the window's thread. Progress is merged into one shared state that a queued call
 * delivers; questions are queued too, but the asking thread waits for the answer. TCheckWorker
 * opens its connection, runs the check, makes the result and fills the register on its thread, and
 * the window reads those fields once finished() has arrived. Cancelling sets an atomic flag first
 * and then interrupts whatever session and connection are published under the mutex.
 */
#include "CheckWorker.h"

#include "AppError.h"
#include "CheckHistory.h"
#include "Database.h"
#include "ResultsSheet.h"
#include "SheetModel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// A sink of the worker thread: it keeps the gauge's rules for position() and hands every
// change to the relay.
class RelaySink : public ProgressSink
{
public:
    // A new sink puts the gauge back to 0 of 100 at once; the label stays until the work sets
    // another.
    explicit RelaySink(TCheckProgressRelay &relay) : m_relay(relay)
    {
        m_relay.update([](TCheckProgressRelay::State &s) {
            s.minimum = 0;
            s.maximum = 100;
            s.position = 0;
            s.gaugeChanged = true;
        });
    }
    void setText(const QString &text) override { label(text, false); }
    void setStage(const QString &stage) override { label(stage, true); }
    void setRange(int minimum, int maximum) override
    {
        m_min = minimum;
        m_max = maximum;
        // A narrower range pulls the position in: 80 under a new range of 0 to 50 becomes 50.
        m_pos = clamped(m_pos);
        gauge();
    }
    void setMaximum(int maximum) override
    {
        m_max = maximum;
        m_pos = clamped(m_pos);
        gauge();
    }
    int position() const override { return m_pos; }
    void setPosition(int position) override
    {
        const int p = clamped(position);
        // Compared after clamping, so repeated steps at the maximum neither take the lock nor
        // queue a delivery.
        if (p == m_pos)
            return;
        m_pos = p;
        gauge();
    }
    // Nothing to do here: the window's own thread keeps handling its events while the worker runs.
    void processEvents() override {}
    void setFindingCount(qint64 count) override
    {
        m_relay.update([count](TCheckProgressRelay::State &s) { s.findings = count; });
    }

private:
    int clamped(int v) const { return v > m_max ? m_max : (v < m_min ? m_min : v); }
    void label(const QString &text, bool stage)
    {
        m_relay.update([&](TCheckProgressRelay::State &s) {
            s.label = text;
            s.labelIsStage = stage;
            s.labelChanged = true;
        });
    }
    void gauge()
    {
        m_relay.update([this](TCheckProgressRelay::State &s) {
            s.minimum = m_min;
            s.maximum = m_max;
            s.position = m_pos;
            s.gaugeChanged = true;
        });
    }
    TCheckProgressRelay &m_relay;
    int m_min = 0, m_max = 100, m_pos = 0;
};

} // namespace

TCheckProgressRelay::TCheckProgressRelay(ProgressSink &target, QObject *parent)
    : QObject(parent), m_target(target)
{
}

TCheckProgressRelay::~TCheckProgressRelay() = default;

std::unique_ptr<ProgressSink> TCheckProgressRelay::create()
{
    return std::make_unique<RelaySink>(*this);
}

// The change runs with the mutex held, so it must be short and must not call update() again, which
// would lock the same mutex twice.
void TCheckProgressRelay::update(const std::function<void(State &)> &change)
{
    std::lock_guard lock(m_mutex);
    change(m_state);
    // A delivery already queued will pick up this change as well. Positions 1 to 500 set before
    // the window's thread gets to it arrive as one delivery of 500, and a label replaced in
    // between is never shown.
    if (m_queued)
        return;
    m_queued = true;
    QMetaObject::invokeMethod(this, &TCheckProgressRelay::deliver, Qt::QueuedConnection);
}

void TCheckProgressRelay::deliver()
{
    State s;
    {
        // The copy is taken and the flags are cleared under one lock, so a change made just after
        // it queues a new delivery and is not lost. The target is called after the lock is
        // released, so its repainting does not hold up the worker.
        std::lock_guard lock(m_mutex);
        s = m_state;
        m_state.labelChanged = false;
        m_state.gaugeChanged = false;
        m_queued = false;
    }
    if (s.labelChanged) {
        if (s.labelIsStage)
            m_target.setStage(s.label);
        else
            m_target.setText(s.label);
    }
    if (s.gaugeChanged) {
        // The range goes first, so that the position is set against the range it belongs to.
        m_target.setRange(s.minimum, s.maximum);
        m_target.setPosition(s.position);
    }
    // Stays at -1 until a count is reported; from then on the latest count goes along with each
    // delivery, changed or not.
    if (s.findings >= 0)
        m_target.setFindingCount(s.findings);
}

// ---------------------------------------------------------------------------------------

TCheckPromptRelay::TCheckPromptRelay(Prompter &target, QObject *parent) : QObject(parent), m_target(target) {}

void TCheckPromptRelay::call(std::function<void(Prompter &)> show)
{
    // On the relay's own thread a queued call could not run while this function waits for it, so
    // the box is shown directly.
    if (QThread::currentThread() == thread()) {
        show(m_target);
        return;
    }
    // Shared with the queued call, because a caller that gave up may have returned before that
    // call runs and releases it.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this,
        [this, show = std::move(show), done] {
            if (!m_abandoned)
                show(m_target);
            done->release();
        },
        Qt::QueuedConnection);
    // Wakes every 50 ms to look at m_abandoned; without the timeout an abandoned caller would wait
    // as long as the box stays open.
    while (!done->tryAcquire(1, 50)) {
        if (m_abandoned)
            return;
    }
}

void TCheckPromptRelay::showPrompt(const QString &text, const QString &title, const QString &detail)
{
    call([text, title, detail](Prompter &p) { p.showPrompt(text, title, detail); });
}

void TCheckPromptRelay::showError(const QString &text)
{
    call([text](Prompter &p) { p.showError(text); });
}

bool TCheckPromptRelay::askYesNo(const QString &text, const QString &title)
{
    // Starts as false, so an abandoned question counts as No. It is shared because a box still
    // open then may write its answer after this function has returned.
    auto answer = std::make_shared<std::atomic_bool>(false);
    call([text, title, answer](Prompter &p) { *answer = p.askYesNo(text, title); });
    return *answer;
}

void TCheckPromptRelay::showFileWritten(const QString &text, const QString &path)
{
    call([text, path](Prompter &p) { p.showFileWritten(text, path); });
}

// ---------------------------------------------------------------------------------------

TWindowTask::TWindowTask(BackgroundWork::Work work, ProgressSink &progress, QObject *parent)
    : QObject(parent), m_work(std::move(work)), m_relay(progress)
{
}

// The thread uses m_work, m_relay and m_cancel, so it must have ended before these members are
// destroyed.
TWindowTask::~TWindowTask()
{
    if (m_thread) {
        m_cancel = true;
        m_thread->wait();
        delete m_thread;
    }
}

void TWindowTask::start()
{
    // The sink is created and destroyed on the new thread, within the life of the relay. An
    // exception must not leave the thread's function, which would end the program, so it is kept
    // in error for the window to read after finished().
    m_thread = QThread::create([this] {
        const std::unique_ptr<ProgressSink> sink = m_relay.create();
        try {
            m_work(*sink, m_cancel);
        } catch (...) {
            error = std::current_exception();
        }
    });
    m_thread->setObjectName(u"window task"_s);
    // QThread emits finished from the ending thread; as this object lives on the window's thread,
    // the signal is queued and arrives there.
    connect(m_thread, &QThread::finished, this, &TWindowTask::finished);
    m_thread->start();
}

bool TWindowTask::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

// ---------------------------------------------------------------------------------------

TCheckWorker::TCheckWorker(DatabaseSettings settings, QString programDirectory, QStringList orgCodes, Run run,
                           ProgressFactory &progress, Prompter &prompt, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_directory(std::move(programDirectory)),
      m_orgCodes(std::move(orgCodes)), m_run(std::move(run)), m_progress(progress), m_prompt(prompt)
{
    // The interval at which a cancel is repeated while the thread runs.
    m_interrupting.setInterval(200);
    connect(&m_interrupting, &QTimer::timeout, this, &TCheckWorker::interruptNow);
}

TCheckWorker::~TCheckWorker()
{
    if (m_thread) {
        requestCancel();
        m_thread->wait();
        delete m_thread;
    }
}

void TCheckWorker::recordHistory(QString file, CheckRun run)
{
    m_historyFile = std::move(file);
    m_historyRun = std::move(run);
}

void TCheckWorker::markCancelled(CheckOutcome &outcome) const
{
    // What failed once 取消 was pressed failed because of it (an interrupted statement): the
    // check was cancelled, and says so alone.
    if (!m_cancel)
        return;
    outcome.cancelled = true;
    outcome.completed = false;
    outcome.failures.clear();
}

void TCheckWorker::start()
{
    m_thread = QThread::create([this] { work(); });
    m_thread->setObjectName(u"check"_s);
    // With this object as context the handler runs on the window's thread, where the timer lives
    // and has to be stopped. It stops before finished() is announced.
    connect(m_thread, &QThread::finished, this, [this] {
        m_interrupting.stop();
        Q_EMIT finished();
    });
    m_thread->start();
}

bool TCheckWorker::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void TCheckWorker::requestCancel()
{
    // The flag is set before the pointers are looked at. A cancel that comes before work() has
    // published its session is found by the check of m_cancel there; one that comes later reaches
    // the session through m_session. Changing the order in either place could lose a cancel.
    m_cancel = true;
    interruptNow();
    if (isRunning() && !m_interrupting.isActive())
        m_interrupting.start();
}

void TCheckWorker::interruptNow()
{
    // work() clears both pointers under this lock before it goes on to read the result, so they
    // are not used here once it has moved on. While the database is still being opened both are
    // null and only the flag counts.
    std::lock_guard lock(m_mutex);
    if (m_session)
        m_session->requestCancel();
    if (m_connection)
        m_connection->interrupt();
}

void TCheckWorker::work()
{
    // Declared outside the try block, so the session made inside it is destroyed before the
    // connection is closed below.
    TConnection connection;
    try {
        connection.open(m_settings, m_directory);
        CheckOutcome outcome;
        // The session holds the database until its result is read (and recorded).
        CheckSession session(connection, m_directory, m_orgCodes, m_progress, m_prompt);
        // Another check on the database: the user is told who holds it and may wait for it
        // (取消 ends the wait).
        session.setLockWait({0, [this](const QString &busy) {
                                 const bool wait = m_prompt.askYesNo(
                                     busy + u"\n\n是否等待该校核结束后自动开始本次校核？"_s, u"提示"_s);
                                 declinedWait = !wait;
                                 return wait;
                             }});
        {
            std::lock_guard lock(m_mutex);
            m_session = &session;
            m_connection = &connection;
            if (m_cancel)
                session.requestCancel();
        }
        // The history records the check while it runs once it has a file; a first check, or a
        // file that does not open, is recorded after it (and told there).
        std::unique_ptr<CheckHistory> history;
        // Declared after history and therefore destroyed before it, as it was built on it.
        std::unique_ptr<HistoryRecorder> recorder;
        if (!m_historyFile.isEmpty() && QFileInfo::exists(m_historyFile)) {
            try {
                history = std::make_unique<CheckHistory>(m_historyFile);
                history->setKeep(HistoryKeepSetting(m_directory));
                recorder = std::make_unique<HistoryRecorder>(*history, m_historyRun);
                session.setFindingsSink(recorder.get());
            } catch (...) {
                history.reset();
            }
        }
        try {
            outcome = m_run(session);
        } catch (...) {
            // A run that throws has assigned nothing, so outcome is still the empty one and gets
            // only this message. A result is made from it all the same.
            outcome.failures << ErrorMessage(std::current_exception());
        }
        {
            // A 取消 from now on must not interrupt the reading of what the check found; it
            // only keeps the history from recording the check.
            std::lock_guard lock(m_mutex);
            m_session = nullptr;
            m_connection = nullptr;
        }
        markCancelled(outcome);
        result = MakeCheckResult(
            connection, std::move(outcome), m_orgCodes,
            {history.get(), m_historyFile, HistoryKeepSetting(m_directory), m_historyRun, recorder.get()},
            m_progress, &m_prompt, &m_cancel);
        if (result.comparison && !result.comparison->repliesError.isEmpty())
            m_prompt.showPrompt(u"回复未能写入登记表"_s, u"提示"_s, result.comparison->repliesError);
        // Once recorded the check is the last check: a 取消 after that came too late.
        if (!result.comparison)
            markCancelled(result.outcome);
        // Read as the check left it; the replies written into it stay only now.
        try {
            session.releaseDatabase();
        } catch (...) {
            m_prompt.showPrompt(u"回复未能写入登记表"_s, u"提示"_s, ErrorMessage(std::current_exception()));
        }
    } catch (...) {
        // The window's own connection opened from the same settings; this one did not.
        result.outcome.failures << u"无法为校核打开数据库：%1"_s.arg(ErrorMessage(std::current_exception()));
        // The message is kept beside the cancelled flag here, unlike in markCancelled(), which
        // drops the failures.
        result.outcome.cancelled = m_cancel;
    }
    connection.close();
    // Without a register sheet stays null and rows stays empty, so the window has to test for it.
    if (!result.hasRegister())
        return;
    // A first check has nothing to compare with: the window's 状态 would say 新发现 throughout.
    if (result.comparison && result.comparison->firstCheck)
        for (size_t i = 0; i < result.findings->size(); ++i)
            result.findings->setStatus(i, QString());
    auto register_ = std::make_unique<SheetModel>();
    SetupResultsSheet(*register_);
    FillRegister(*register_, result.findings, nullptr, QString());
    rows = RegisterRowsOf(result);
    // The register goes to the window's thread with its pending notifications.
    register_->moveToThread(thread());
    sheet = std::move(register_);
}
