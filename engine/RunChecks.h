#pragma once

#include <QString>
#include <QStringList>

struct CheckContext;

// Told when each stage of a run ends, with the rows it read; the benchmark's seam.
class CheckRunObserver
{
public:
    virtual ~CheckRunObserver() = default;
    virtual void stageEnded(const QString &stage, qint64 rows) = 0;
    // The in-memory path, after each part of Findings it gave the writer: the rows written.
    virtual void partWritten(qint64 written) { (void)written; }
};

// The check run: formula rules, the built-in annual checks, then the register refill.
// Reports a run that stopped before its end through ctx.prompt and returns what failed, each
// with its message (empty when the run completed).
QStringList RunChecks(CheckContext &ctx, CheckRunObserver *observer = nullptr);
