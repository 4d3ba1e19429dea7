#pragma once

#include <QHash>
#include <QString>

// The facts of one Finding, written beside it into TMP_CONTENTDETAIL: which organization,
// which rule, which values. A null text is written as NULL: the rule has no such part.
struct FindingDetail
{
    inline static const QString kRuleTable = QStringLiteral("规则表");
    inline static const QString kRuleFile = QStringLiteral("规则文件");
    inline static const QString kBuiltin = QStringLiteral("内置校核");

    QString orgCode; // D0107
    QString source;  // kRuleTable, kRuleFile or kBuiltin
    // The rule's key: a rule table's rule by template, check id and formula id; a rule file's
    // by the file's name and the formula's id; a built-in check by its number.
    QString ruleFile, ruleTemplate, checkId, formulaId;
    int builtinNumber = 0;
    QString fid; // S_FID of a formula rule
    // Comparisons: the two sides as evaluated; shares: numerator and denominator.
    QString left, right, numerator, denominator;

    bool operator==(const FindingDetail &) const = default;
};

// The detail of a formula rule's Finding. ruleFiles: S_FID of each rule file's formula with
// the file's name (CheckContext::ruleFiles); any other S_FID is a rule table's
// "template_checkid_formulaid".
FindingDetail FormulaFindingDetail(const QString &fid, const QHash<QString, QString> &ruleFiles,
                                   const QString &orgCode, const QString &left, const QString &right);
// The detail of a built-in check's Finding; numerator and denominator only for a share.
FindingDetail BuiltinFindingDetail(int number, const QString &orgCode, const QString &numerator = {},
                                   const QString &denominator = {});
