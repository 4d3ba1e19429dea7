#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TConnection;

// What a clerk needs to see of one Finding to act on it: which organization (with its
// superiors), which rule (its source and key, its formula as written and in words), each cell
// the rule reads with that cell's value in the organization's reports, and the values the
// rule compared. Read from the database the check left behind (TMP_CONTENT and
// TMP_CONTENTDETAIL, the prepared rules in TMP_FORMULA and TMP_FORMULAELEMENT, D01 and the
// report tables), so it explains the Findings of the last check only. No widgets.

// One cell a rule reads.
struct ExplainedTerm
{
    // The part of the rule it belongs to: 左边 / 右边 of a comparison, 分子 / 分母 of a share,
    // 条件 / 应有数据 of a required-data check, 前提 / 结论 of an equal-pairs check.
    QString part;
    int factor = 1; // -1: subtracted from its part's sum
    QString templateCode, tableCaption, begin, end;
    int row = 0, col = 0;
    QString cellName;         // "第7表A5"
    bool reportFound = false; // the organization has a report of the template and period
    // VAL of every row of the cell in those reports (several rows each count); empty: no data.
    QStringList texts;
    // The cell's value as the check counts it: a formula term its integer (decimals cut), a
    // built-in check its number; null where the cell holds no data.
    QString value;
    // factor × value as it enters its part's sum ("0" without data); formula terms only.
    QString counted;
};

struct FindingExplanation
{
    enum class Kind
    {
        Unknown,      // no facts were written beside the Finding, or its rule is gone
        Comparison,   // a formula rule: left side against right side
        RequiredData, // built-in: a trigger cell > 0 requires the required cell > 0
        EqualPairs,   // built-in: equal premise cells require equal conclusion cells
        Share,        // built-in: numerator / denominator for review
    };

    QString id;
    // The Finding as the register shows it.
    QString table, rptId, description, category;
    // The organization and its superiors, top first, each "code name".
    QString orgCode, orgName;
    QStringList parents;
    // The rule.
    Kind kind = Kind::Unknown;
    QString source;       // 规则表 / 规则文件 / 内置校核
    QString rule;         // its key in words: "15000700 规则2 公式1"
    QString checkType;    // I_CHECKTYPE of a formula rule
    QString formula;      // as written: the rule table's expression, the rule file's item expression
    QString formulaWords; // the formula in words: "A5等于A6+A7"
    QString describe;     // a rule file's description template ("$D$T 本表…")
    QString scope;        // the organizations it applies to, in words; empty: all

    QList<ExplainedTerm> terms;
    // Comparison: the two sides as the check stored them, left − right, the relation required
    // and whether it holds for these values.
    QString left, right, difference, relationSign, relationWords;
    bool relationHolds = false;
    // A growth rule ("$V" ending its description): (left − right) / right in per cent.
    QString growth;
    // Share: as stored, and numerator / denominator in per cent ("33.33%").
    QString numerator, denominator, share;
    // Required data and equal pairs: what the cells show against the rule.
    QString verdict;
    // What else the clerk should know (a missing report, a text that is no number, ...).
    QStringList notes;
};

// The explanation of the Finding with TMP_CONTENT id findingId. Throws AppError when the
// Finding is not in TMP_CONTENT (a later check rebuilt the work tables) or the database fails.
FindingExplanation ExplainFinding(TConnection &conn, const QString &findingId);

// The explanation as plain text, one fact a line and the terms as tab-separated rows: what
// the details window copies.
QString ExplanationText(const FindingExplanation &e);
// The same as HTML for the details window: headings, the terms as a table.
QString ExplanationHtml(const FindingExplanation &e);

// The value of a term for display: its texts, or "无数据".
QString TermValueText(const ExplainedTerm &t);
