#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// The rules of the demo: the database's own rule tables (check types 3 and 4) and the four
// rule files beside the program (types 11 to 14). The data generator also reads them to
// plant the inconsistencies that make the rules fire for a few organizations.

// The seven templates whose 2013 reports every reporting organization has.
inline const QStringList kDemoReportTemplates = {
    QStringLiteral("15000400"), QStringLiteral("15000700"), QStringLiteral("15000800"),
    QStringLiteral("15001400"), QStringLiteral("15001500"), QStringLiteral("15001600"),
    QStringLiteral("15001700"),
};

struct DemoTemplate
{
    QString rptId;
    QString type;
    QString name;
};
// RPTTEMPLATE: twenty type-'1500' tables ending in 00, an attached table and two of other types.
std::vector<DemoTemplate> DemoTemplates();

// One cell term of a formula, as the expression writes it.
struct DemoTerm
{
    QString text;    // as stored in RPTFORMULAELEMENT.EXPRESSION, e.g. "+(R2C2" or "T15001400R19C1"
    QString op;      // OPERATOR: "+", "-" or empty for a first term without sign
    QString prefix;  // "(" when the term opens a parenthesis
    QString postfix; // ")" when it closes one
    QString table;   // template of the cell
    int row = 0;
    int col = 0;
    int sign = 1; // +1 or -1
    int side = 0; // 0 left, 1 right
};

struct DemoFormula
{
    QString rptId;
    int checkId = 0;
    int formulaId = 0;
    QString checkType; // "3", "4"; other types stay in the tables but are never imported
    QString expression;
    QString relation; // "<", "<=", "=", ">=", ">"
    std::vector<DemoTerm> terms;
};

// Splits "R4C2=R3C2+(R2C2-R1C2)" into its relation and terms; throws AppError on a text that
// is not such a formula.
DemoFormula ParseDemoFormula(const QString &rptId, const QString &expression);

// Every formula of RPTFORMULA, in table order.
const std::vector<DemoFormula> &DemoRuleFormulas();
// The relations of the rule files that the data can break, in the same form.
const std::vector<DemoFormula> &DemoPlanRelations();

// The code of the one city whose subtree the scoped rule-file formula covers.
inline const QString kDemoScopedCity = QStringLiteral("00100010001");
// The organization head exempted by out1 in the rule files.
inline const QString kDemoExemptCity = QStringLiteral("00100020001");

// The rule files: name and the bytes to write (checkRuler_13.xml is GBK, the others UTF-8).
std::vector<std::pair<QString, QByteArray>> DemoRuleFiles();
