#pragma once

#include <QString>
#include <QStringList>
#include <memory>

struct CheckContext;
class CheckRunObserver;
class FindingRecordSink;
class FindingStore;

// The check run evaluated in memory, the default path: after rule preparation it reads the
// prepared formulas and terms, streams once over the report cells that they and the built-in
// checks read (their templates and periods, the organization choice), evaluates every formula
// and every built-in check per organization, ranges of organizations in parallel, and writes
// the Findings in bulk, in a fixed order. The Findings are those of RunChecks, the statement
// path, row for row (ids aside); the progress names the stages and moves at least once a
// second; ctx.cancelled() stops it at the next row, keeping what was written. Like RunChecks
// it refills the register, reports a run that stopped early through ctx.prompt and returns
// what failed; cells whose text is no number join ctx.notes.
//
// written, when given, receives the Findings as they landed in TMP_CONTENT, in the order
// written (ids and texts as written, no replies): the check result takes them instead of
// reading them back. Null when the run cannot vouch that they are what the table holds (the
// writer failed to commit or to undo a half-written unit). told, with written, is told the
// records as they go into it.
QStringList RunChecksInMemory(CheckContext &ctx, CheckRunObserver *observer = nullptr,
                              std::shared_ptr<FindingStore> *written = nullptr,
                              FindingRecordSink *told = nullptr);
