#pragma once

#include "FindingRecords.h"
#include "RegisterRows.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>
#include <optional>

// The counts of the window's summary pane and of the batch tool's summary file, from one
// place. Pure logic, no widgets.

struct SummaryItem
{
    QString key;  // what the register's filter takes: the category, the 表号, the source, the code
    QString name; // what is shown; for an organization its name
    qint64 count = 0;
    bool operator==(const SummaryItem &) const = default;
};

struct RegisterSummary
{
    qint64 shown = 0; // the rows the filter shows
    qint64 total = 0; // every row of the register
    // Each most first, ties in the register's order. Categories, tables and sources are counted
    // as the filter bar's choices are, under every other part of the filter, so the one chosen
    // stands among the others; organizations over the rows shown.
    QVector<SummaryItem> categories, tables, sources, organizations;
    // The organization the organizations are the direct subordinates of when the filter shows
    // one subtree; empty: those one level below the check's scope.
    QString groupRoot;
    bool statusKnown = false; // the check was compared with the check history
    qint64 newCount = 0, openCount = 0, fixedCount = 0;
};

// Sums up the rows of a register. One thread.
class RegisterSummarizer
{
public:
    // groups: the organizations one level below the check's scope. Under a "本单位及下级"
    // filter the organizations are counted one level below that organization instead.
    explicit RegisterSummarizer(ScopeGroups groups);

    // The status counts come from the records' status, counted as the bar's status choice
    // counts them; 已改正 is the check's whole count (the corrected Findings are no rows and no
    // filter applies to them): fixed, else the rows' corrected ones.
    RegisterSummary summarize(const RegisterRows &rows, std::optional<qint64> fixed = std::nullopt);

private:
    // Each record's group, found once per register and scope: a keystroke then only counts.
    struct Assignment
    {
        quint64 generation = 0;
        std::vector<int> groupOf; // index into codes; -1 not yet found
        QStringList codes;
        QHash<QString, int> index;
    };
    int groupOf(Assignment &a, const ScopeGroups &groups, const FindingRecord &r, size_t i);

    ScopeGroups m_groups;
    Assignment m_scopeAssignment;
    // Those of the last subtree counted, over the same D01 (shared, not copied).
    QString m_subtreeRoot;
    std::optional<ScopeGroups> m_subtree;
    Assignment m_subtreeAssignment;
};

// The batch tool's summary file: a JSON object with total, scope, categories, tables, sources,
// organizations (each a list of {name, count}, organizations with their code) and, when known,
// status {新发现, 仍存在, 已改正}.
QByteArray SummaryJson(const RegisterSummary &summary, const QStringList &scope);

// The name under which an organization group is listed, for a code that names none.
QString SummaryOrganizationName(const ScopeGroups &groups, const QString &code);
