/*
 * Fills a FindingDetail for a formula rule or a built-in check, setting only the fields that kind
 * of rule has, so the other texts stay null.
 */
#include "FindingDetail.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

FindingDetail FormulaFindingDetail(const QString &fid, const QHash<QString, QString> &ruleFiles,
                                   const QString &orgCode, const QString &left, const QString &right)
{
    FindingDetail d;
    d.orgCode = orgCode;
    d.fid = fid;
    d.left = left;
    d.right = right;
    const auto file = ruleFiles.constFind(fid);
    // Looked up before any splitting, since a rule file's S_FID such as "A_<record id>" with an
    // underscore in A would also give three parts.
    if (file != ruleFiles.cend()) {
        d.source = FindingDetail::kRuleFile;
        d.ruleFile = file.value();
        // The plan reader makes "<id>_<record id>" and, for a formula spread over the
        // templates, a position after it.
        static const QRegularExpression made(
            u"^(.*)_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}[0-9]*$"_s);
        // The greedy group keeps underscores within the id: "A_B_<record id>12" gives "A_B".
        // Lower-case hex does not match, and the whole S_FID is kept.
        const QRegularExpressionMatch m = made.match(fid);
        d.formulaId = m.hasMatch() ? m.captured(1) : fid;
        return d;
    }
    d.source = FindingDetail::kRuleTable;
    const QStringList parts = fid.split(u'_');
    // "T1_20_7" gives template T1, check id 20 and formula id 7.
    if (parts.size() == 3) {
        d.ruleTemplate = parts[0];
        d.checkId = parts[1];
        d.formulaId = parts[2];
    } else {
        d.formulaId = fid;
    }
    return d;
}

FindingDetail BuiltinFindingDetail(int number, const QString &orgCode, const QString &numerator,
                                   const QString &denominator)
{
    FindingDetail d;
    d.orgCode = orgCode;
    d.source = FindingDetail::kBuiltin;
    d.builtinNumber = number;
    d.numerator = numerator;
    d.denominator = denominator;
    return d;
}
