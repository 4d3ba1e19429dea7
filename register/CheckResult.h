#pragma once

#include "CheckHistory.h"
#include "CheckSession.h"
#include "FindingRecord.h"
#include "OrgHierarchy.h"
#include "RegisterRows.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

class ProgressFactory;
class Prompter;

// What one check leaves behind, made once after every check (completed, cancelled or failed)
// by MakeCheckResult, the one after-check function of the window and the batch tool: how the
// check ended, its Findings as records in the register's order with their facts, statuses and
// replies, the organizations they name, the comparison with the last check and the load report.
// Everything shown or written after a check is derived from it: the sheet (FillRegister), the
// filter bar and the summary (RegisterRows over the same store), the corrected list, the
// exports and print, the batch tool's --details, --summary, --split-level and --out, and the
// history record. The Findings are the check's own (CheckOutcome::findings) where it handed
// them over, else read from the work tables once, here.
//
// Ownership: the result owns its records in one FindingStore and the organizations in one
// OrgHierarchy, both held by shared pointers so that the register shown (RegisterRows) shares
// them instead of copying; a reply typed later changes the store the register shows. Nothing in
// it refers to the connection it was read from, so a result may also come from elsewhere (the
// history, a store filled as the check writes) as long as it says the same things.
//
// Threads: made on the check's thread over that thread's connection, then handed over whole
// to one other thread (the window's); from then on used on that thread only.
struct CheckResult
{
    CheckOutcome outcome;
    // The organizations chosen for the check, empty for all: the summary's groups and the split
    // by unit count below them.
    QStringList scope;
    // The register: null when the check stopped in rule preparation (no Findings of it exist;
    // the window keeps the register it shows). After an error in reading them, those read.
    std::shared_ptr<FindingStore> findings;
    // D01; empty when it could not be read (the Findings then have no names or superiors).
    std::shared_ptr<const OrgHierarchy> organizations = std::make_shared<OrgHierarchy>();
    // The comparison with the last check of the same scope, when the check completed and was
    // recorded; the records then carry their status.
    std::optional<HistoryComparison> comparison;
    // Why the history was not recorded though it was asked for; empty otherwise.
    QString historyError;
    // What stopped the reading of the Findings or of D01; empty when both were read whole.
    QString readError;

    bool hasRegister() const { return bool(findings); }
    // The history's check whose Findings these are (its mark names it in exported workbooks);
    // 0 when not recorded.
    qint64 checkId() const { return comparison ? comparison->checkId : 0; }
};

// Where the check is recorded, besides its Findings.
struct CheckRecording
{
    // The open history, or else the file to open (only once the check completed); neither:
    // no history.
    CheckHistory *history = nullptr;
    QString historyFile;
    int keep = kDefaultHistoryKeep; // checks kept per scope in a history opened from the file
    CheckRun run;
    // The record made while the check ran, over history: finished when the check completed
    // with its own Findings, else abandoned; either way done with when the result is made.
    HistoryRecorder *recorder = nullptr;
};

// Makes the result of the check just run on statistics: takes outcome.findings (put into the
// register's order; a copy of the outcome kept by the caller shares them) or else reads the
// Findings, reads D01 (progress stage 生成登记表), and when the check completed records it in the history,
// brings the stored replies back and gives each Finding its status (记录校核历史). A 取消 (cancel set) before
// the history is written leaves the history alone. An error in reading the Findings makes the check
// incomplete (outcome.failures, and “校核未能全部完成” through prompt when the run had shown nothing); an
// error of the history is told in historyError; the register stands in both cases. Never throws.
CheckResult MakeCheckResult(TConnection &statistics, CheckOutcome outcome, const QStringList &scope,
                            const CheckRecording &recording, ProgressFactory &progress, Prompter *prompt,
                            const std::atomic_bool *cancel = nullptr);

// The Findings of the last check that this one no longer finds (已改正), as records for the
// list beside the register; empty without a comparison.
std::vector<FindingRecord> CorrectedFindings(const CheckResult &result);
// The register's rows over the result's store and organizations, with the corrected ones:
// what the filter bar, the summary and the split by unit take. Empty without a register.
RegisterRows RegisterRowsOf(const CheckResult &result);
