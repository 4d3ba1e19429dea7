#pragma once

#include "AppError.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>

class TConnection;
class TQuery;
class ProgressFactory;
class Prompter;

// What a check run met that is not a failure: a Finding written shortened, a row it could not
// evaluate, a cell value that is not a number. Listed for the user after the check, at most
// kMaxListed of them, every one counted.
struct CheckNotes
{
    static constexpr int kMaxListed = 300;
    QStringList listed;
    qint64 count = 0;
    void add(const QString &note)
    {
        if (listed.size() < kMaxListed)
            listed << note;
        ++count;
    }
    void add(const QStringList &notes)
    {
        for (const QString &n : notes)
            add(n);
    }
    bool isEmpty() const { return count == 0; }
};

// Everything the check command works on, owned by the check session (engine/CheckSession.h)
// and lent to rules/ and engine/ for one command.
struct CheckContext
{
    TConnection *conMain = nullptr;
    TQuery *qry1 = nullptr; // rule preparation, plan reading, the check run
    TQuery *qry2 = nullptr; // the finding writer's
    QStringList *FormulaInsertSql = nullptr;
    QStringList *ElementInsertSql = nullptr;
    const QStringList *SelectedOrgCodes = nullptr;
    ProgressFactory *progress = nullptr;
    Prompter *prompt = nullptr;
    QString programDirectory; // with trailing separator; holds the rule files
    // Set from any thread to stop the check at the next row or statement boundary; the
    // Findings written so far stay.
    const std::atomic_bool *cancelRequested = nullptr;
    // Filled by the check run; emptied by whoever starts one.
    CheckNotes notes;
    // S_FID of every formula a rule file gave, with the file's name; filled by rule
    // preparation. A formula of TMP_FORMULA not in it came from the rule tables.
    QHash<QString, QString> ruleFiles;
    bool cancelled() const { return cancelRequested && cancelRequested->load(std::memory_order_relaxed); }
    // Between the steps of a stage that cannot keep half its work (rule preparation).
    void throwIfCancelled() const
    {
        if (cancelled())
            throw AppError(QStringLiteral("校核已取消"));
    }
};
