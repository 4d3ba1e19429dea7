#include "CheckResult.h"

#include "AppError.h"
#include "Progress.h"
#include "Prompt.h"

#include <future>

using namespace Qt::StringLiterals;

namespace {

// The register's order of a check's own Findings: on SQLite worked out on a thread of its own
// while the history records the check (FindingStore::orderAsUtf8, the BINARY collation's
// order, which only reads the store, as the record does); on a server read from it before.
// The order is put in once the record has read the store; nothing reads the store while it is
// reordered, and nothing changes it before.
class PendingOrder
{
public:
    PendingOrder() = default;
    PendingOrder(const PendingOrder &) = delete;
    PendingOrder &operator=(const PendingOrder &) = delete;
    ~PendingOrder()
    {
        if (m_order.valid())
            m_order.wait();
    }

    void start(const FindingStore &store)
    {
        m_order = std::async(std::launch::async, [&store] { return store.orderAsUtf8(); });
    }
    // An order worked out already (the server's).
    void set(std::vector<quint32> order)
    {
        std::promise<std::vector<quint32>> ready;
        ready.set_value(std::move(order));
        m_order = ready.get_future();
    }
    bool pending() const { return m_order.valid(); }
    // Puts the order in; statuses given in the store's present order move alike.
    void apply(FindingStore &store, std::vector<FindingStatus> *statuses = nullptr)
    {
        if (!m_order.valid())
            return;
        const std::vector<quint32> order = m_order.get();
        store.reorder(order);
        if (statuses && statuses->size() == order.size()) {
            std::vector<FindingStatus> moved(order.size());
            for (size_t k = 0; k < order.size(); ++k)
                moved[k] = (*statuses)[order[k]];
            statuses->swap(moved);
        }
    }

private:
    std::future<std::vector<quint32>> m_order;
};

// Names and superiors from D01 for the records that know their organization.
void nameOrganizations(FindingStore &findings, const OrgHierarchy &organizations)
{
    if (organizations.empty())
        return;
    findings.setOrganizations(
        [&organizations](const QString &code, QString &name, QString &parentCode, QString &parentName) {
            if (!organizations.contains(code))
                return false;
            name = organizations.nameOf(code);
            parentCode = organizations.parentOf(code);
            parentName = organizations.nameOf(parentCode);
            return true;
        });
}

// recorder: the record made while the check ran, of the Findings in result; null when they
// were read from the tables.
void record(TConnection &statistics, const CheckRecording &recording, CheckResult &result,
            ProgressFactory &progress, const std::atomic_bool *cancel, PendingOrder &order,
            HistoryRecorder *recorder)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    // Only a check that ran to its end counts as the last check; a 取消 pressed after that
    // leaves the history alone too.
    const CheckOutcome &outcome = result.outcome;
    if ((!recording.history && recording.historyFile.isEmpty()) || !outcome.completed || outcome.cancelled ||
        cancelled())
        return;
    std::unique_ptr<ProgressSink> sink = progress.create();
    sink->setStage(u"记录校核历史"_s);
    try {
        std::unique_ptr<CheckHistory> opened;
        if (!recording.history) {
            opened = std::make_unique<CheckHistory>(recording.historyFile);
            opened->setKeep(recording.keep);
        }
        CheckHistory &history = recording.history ? *recording.history : *opened;
        // A 取消 during the record abandons it: the file stays as it was. The sink shows how far
        // the record has come.
        history.setCancelled(cancelled);
        history.setProgress(sink.get());
        struct Uncancellable
        {
            CheckHistory &history;
            ~Uncancellable()
            {
                history.setCancelled({});
                history.setProgress(nullptr);
            }
        } uncancellable{history};
        // The replies are matched in the register's order, once the record has read the store.
        result.comparison = RecordCompletedCheck(
            history, statistics, outcome, recording.run, result.findings.get(),
            [&](HistoryComparison &c) { order.apply(*result.findings, &c.statuses); }, recorder);
    } catch (...) {
        order.apply(*result.findings);
        result.comparison.reset();
        result.historyError = cancelled() ? u"校核结束时按了取消"_s : ErrorMessage(std::current_exception());
        return;
    }
}

} // namespace

CheckResult MakeCheckResult(TConnection &statistics, CheckOutcome outcome, const QStringList &scope,
                            const CheckRecording &recording, ProgressFactory &progress, Prompter *prompt,
                            const std::atomic_bool *cancel)
{
    // The history's record made while the check ran is done with here, one way or the other:
    // it holds the file until then.
    struct RecorderEnd
    {
        HistoryRecorder *recorder;
        ~RecorderEnd()
        {
            if (recorder)
                recorder->abandon();
        }
    } recorderEnd{recording.recorder};
    CheckResult result;
    result.outcome = std::move(outcome);
    result.scope = scope;
    // Rule preparation stopped: the work tables hold no Findings of this check.
    if (!result.outcome.prepared)
        return result;

    std::shared_ptr<FindingStore> findings = std::move(result.outcome.findings);
    bool handed = false;
    PendingOrder order;
    std::shared_ptr<const OrgHierarchy> organizations;
    {
        std::unique_ptr<ProgressSink> sink = progress.create();
        sink->setStage(u"生成登记表"_s);
        sink->setPosition(95);
        // Also after a cancel or a failure: the Findings written so far make the register.
        try {
            // The Findings as the check wrote them, unless the table holds others.
            if (findings && statistics.isSqlite()) {
                order.start(*findings);
                handed = true;
            } else if (findings) {
                // The server's order, read before the record and put in after it, as on SQLite.
                try {
                    if (std::optional<std::vector<quint32>> ordered =
                            RegisterOrderOf(statistics, *findings)) {
                        order.set(std::move(*ordered));
                        handed = true;
                    }
                } catch (const AppError &) {
                }
            }
            if (!handed) {
                findings = std::make_shared<FindingStore>();
                ReadFindingRecords(statistics, *findings);
            }
        } catch (...) {
            const QString message = u"登记表填写出错：%1"_s.arg(ErrorMessage(std::current_exception()));
            result.readError = message;
            // The run tells its own problems and the caller a cancel; this one is told here
            // when nothing else was.
            const bool told = !result.outcome.failures.isEmpty() || result.outcome.cancelled;
            result.outcome.failures << message;
            result.outcome.completed = false;
            if (!told && prompt)
                prompt->showPrompt(u"校核未能全部完成，登记表中只列出了出错前查出的问题。"_s, u"提示"_s,
                                   message);
        }
        // Without D01 the register is still shown, without names and superiors.
        try {
            organizations = std::make_shared<OrgHierarchy>(OrgHierarchy::read(statistics));
        } catch (...) {
            const QString message = u"无法读取单位表 D01：%1"_s.arg(ErrorMessage(std::current_exception()));
            result.readError = result.readError.isEmpty() ? message : result.readError + u'\n' + message;
        }
        sink->setPosition(100);
    }
    result.findings = findings;
    // The recorder was told the Findings in the order written, which they keep until the record
    // is made.
    HistoryRecorder *recorder = handed ? recording.recorder : nullptr;
    if (recording.recorder && !recorder)
        recording.recorder->abandon();
    record(statistics, recording, result, progress, cancel, order, recorder);
    order.apply(*findings);
    // The names go in after the record and the order: they change the store.
    if (organizations) {
        nameOrganizations(*findings, *organizations);
        result.organizations = std::move(organizations);
    }
    if (result.comparison) {
        const std::vector<FindingStatus> &statuses = result.comparison->statuses;
        const QString texts[] = {
            FindingStatusText(FindingStatus::New), FindingStatusText(FindingStatus::Open),
            FindingStatusText(FindingStatus::Fixed), FindingStatusText(FindingStatus::NotChecked)};
        for (size_t i = 0; i < findings->size() && i < statuses.size(); ++i)
            findings->setStatus(i, texts[int(statuses[i])]);
    }
    return result;
}

std::vector<FindingRecord> CorrectedFindings(const CheckResult &result)
{
    std::vector<FindingRecord> corrected;
    if (!result.comparison)
        return corrected;
    corrected.reserve(size_t(result.comparison->fixed.size()));
    for (const FixedFinding &f : result.comparison->fixed) {
        FindingRecord r;
        r.table = f.table;
        r.description = f.description;
        r.category = f.category;
        r.orgCode = f.orgCode;
        r.status = FindingStatusText(FindingStatus::Fixed);
        corrected.push_back(std::move(r));
    }
    return corrected;
}

RegisterRows RegisterRowsOf(const CheckResult &result)
{
    RegisterRows rows;
    if (!result.hasRegister())
        return rows;
    rows.setRecords(result.findings);
    rows.setOrganizations(result.organizations);
    rows.setCorrected(CorrectedFindings(result));
    return rows;
}
