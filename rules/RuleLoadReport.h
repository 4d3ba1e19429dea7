#pragma once

#include "CheckContext.h" // CheckNotes

#include <QList>
#include <QString>
#include <QStringList>

// What rule preparation made of each rule source: the rule tables of the database and the
// four rule files. A formula that cannot be used is left out and listed with where it stands
// and why, in words a rule maintainer understands; everything else is still checked. The
// check run's notes (a cell value that is not a number, a Finding written shortened) join the
// same report after the run.
// A plain value: copied freely, filled on the thread that prepares, read by the one that shows.

struct RuleNotice
{
    QString where;  // 第7表规则12公式3, or checkRuler_12.xml 第15行 公式“F3”
    QString reason; // 项“((R10C10))”无法识别行列
    QString text() const;
    bool operator==(const RuleNotice &) const = default;
};

struct RuleSourceReport
{
    enum class State
    {
        Read,       // read; its formulas loaded except those left out
        NotPresent, // a rule file that is not there
        Failed      // a rule file that could not be read at all
    };
    QString name; // 规则库 or the file's name
    QString path; // the rule file's full path; empty for the rule tables
    State state = State::Read;
    QString failure;       // why a Failed file was not read, naming it, in the clerk's words
    QString failureDetail; // what the parser or the database said, for the details
    int loaded = 0;        // formulas loaded
    QList<RuleNotice> leftOut;
    QList<RuleNotice> warnings;

    bool whole() const { return state != State::Failed && leftOut.isEmpty(); }
    // 规则库：导入 31 个公式，未导入 2 个
    QString summaryLine() const;
};

class RuleLoadReport
{
public:
    inline static const QString kRuleTablesName = QStringLiteral("规则库");

    QList<RuleSourceReport> sources;
    // What the check run noted (data warnings); never makes the rules incomplete.
    CheckNotes notes;

    // Every source read whole: no formula left out, no file failed. Warnings do not count.
    bool rulesComplete() const;
    int leftOutCount() const;
    int failedFileCount() const;
    int ruleWarningCount() const;
    // Something to tell the user: a formula or file left out, or a warning of either kind.
    bool hasNotices() const;

    // The headline and one line per source: the text of the window's box.
    QString summary() const;
    // The lists: left out, failed files, rule warnings, the run's notes.
    QString details() const;
    // Both, for a terminal.
    QString fullText() const;
};
