/*
 * Reads the rows that the two rule imports would take, gathers them per formula and decides which
 * formulas must stay out. ScreenRuleTables feeds the formula rows and then the term rows to a
 * Screening, whose result holds the report and the excluded keys. FormulaImportSql and
 * TermImportSql turn those keys into a condition added to each import. One problem in a formula or
 * in a term of it keeps the whole formula out of both imports, while a warning is only listed.
 */
#include "RuleTableScreen.h"

#include "AppError.h"
#include "Database.h"
#include "PrepareRules.h"
#include "RuleValues.h"
#include "SqlLiteral.h"
#include "WorkTables.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace RuleValues;

namespace {

// The rows the two imports take, with their keys built by the database exactly as the
// imports build them.
// clang-format off
const QString kFormulaKey = u"A.RPTID||'_'||CAST(A.CHECKID AS TEXT)||'_'||CAST(B.FORMULAID AS TEXT)"_s;
// FormulaImportSql filters on this same key expression, so the screened keys and the keys in the
// condition cannot drift apart.
const QString kFormulaRows = u"SELECT "_s + kFormulaKey + u" AS FID, A.RPTID, A.CHECKID, B.FORMULAID, "
    "B.EXPRESSION, B.RELATION FROM RPTCHECKRULE A,RPTFORMULA B WHERE A.RPTID = B.RPTID AND "
    "A.CHECKID = B.CHECKID AND A.CHECKTYPE IN ('3', '4') AND A.RPTID LIKE '1500%'"_s;
// Terms are joined to RPTCHECKRULE but not to RPTFORMULA, so a term can turn up here whose formula
// gave no row in kFormulaRows.
const QString kTermRows = u"SELECT A.RPTID||'_'||CAST(A.CHECKID AS TEXT)||'_'||CAST(A.FORMULAID AS TEXT) "
    "AS FRML_ID, A.RPTID, A.CHECKID, A.FORMULAID, A.ID, A.TYPE ITYPE, A.TABLENAME, A.EXPRESSION, A.PREFIX, "
    "A.POSTFIX FROM RPTFORMULAELEMENT A, RPTCHECKRULE B  WHERE A.RPTID = B.RPTID AND A.CHECKID = B.CHECKID "
    "AND A.RPTID LIKE '1500%' AND B.CHECKTYPE IN ('3', '4')"_s;
// clang-format on

// The work tables' column sizes the imports write into.
constexpr qsizetype kFormulaIdLimit = 300; // TMP_FORMULA.S_FID
// The limit for terms is the shorter one: a key of 250 characters passes in formulaRow, but its
// first term row makes it a problem and the formula is left out.
constexpr qsizetype kTermIdLimit = 200;    // TMP_FORMULAELEMENT.S_FRMLID
constexpr qsizetype kDescribeLimit = 1000; // S_FDESCRIBE
constexpr qsizetype kFixLimit = 100;       // S_LFIX, S_RFIX

const QStringList kRelations = {u"<"_s, u"<="_s, u"="_s, u">="_s, u">"_s, u"<>"_s};

// What both row sets say about one formula. formulaRows stays 0 when only terms were found; more
// than 1 means duplicates in the rule tables.
struct Formula
{
    QString key; // the key as built, empty for a NULL key
    QString rptId, checkId, formulaId;
    bool seen = false;
    int formulaRows = 0;
    bool hasTerms = false;
    QStringList problems;
    QStringList warnings;
};

QString ruleName(const Formula &f)
{
    QString caption;
    if (isTemplateCode(f.rptId)) {
        try {
            // An AppError here only costs the caption; the name then falls back to the raw table
            // code.
            caption = TableCaption(f.rptId);
        } catch (const AppError &) {
        }
    }
    if (caption.isEmpty())
        caption = u"表“%1”"_s.arg(f.rptId);
    return caption + u"规则%1公式%2"_s.arg(f.checkId, f.formulaId.isEmpty() ? u"（空）"_s : f.formulaId);
}

// Numeric sort of the parts that are numbers, so that 规则2 comes before 规则10.
bool ruleOrder(const Formula *a, const Formula *b)
{
    if (a->rptId != b->rptId)
        return a->rptId < b->rptId;
    // Text that is not a number counts as 0. Different texts of equal value, such as “2” and “02”,
    // are then ordered as text, which keeps the order strict for std::sort.
    const auto num = [](const QString &s) { return s.toLongLong(); };
    if (a->checkId != b->checkId)
        return num(a->checkId) != num(b->checkId) ? num(a->checkId) < num(b->checkId)
                                                  : a->checkId < b->checkId;
    return num(a->formulaId) != num(b->formulaId) ? num(a->formulaId) < num(b->formulaId)
                                                  : a->formulaId < b->formulaId;
}

void addIfAny(QStringList &list, const QString &problem)
{
    if (!problem.isEmpty())
        list << problem;
}

QString exclusion(const QString &key, const RuleTableScreen &s)
{
    QString out;
    if (!s.excludedIds.isEmpty()) {
        QStringList literals;
        literals.reserve(s.excludedIds.size());
        for (const QString &id : s.excludedIds)
            literals << SqlLiteral(id);
        // Both arguments go into one arg call, so a “%1” inside an id is not taken for a
        // placeholder.
        out += u"(%1) NOT IN (%2)"_s.arg(key, literals.join(u", "_s));
    }
    // NOT IN is not true for a NULL key, but that helps only when there are ids to list; this
    // condition also works when NULL keys are the sole exclusion.
    if (s.excludeNullIds) {
        if (!out.isEmpty())
            out += u" AND "_s;
        out += u"(%1) IS NOT NULL"_s.arg(key);
    }
    return out;
}

// The rows of both imports, gathered per formula, and what each row says about its formula.
class Screening
{
public:
    explicit Screening(const QSet<QString> *knownTemplates) : m_knownTemplates(knownTemplates) {}

    // One row of the formula import.
    void formulaRow(const TQuery &q)
    {
        Formula &f = formula(q.fieldAsText(u"FID"_s), q);
        if (++f.formulaRows > 1)
            return;
        // The join lets through only rows with RPTID and CHECKID set, so an empty key comes from
        // FORMULAID.
        if (f.key.isEmpty())
            f.problems << u"公式编号 FORMULAID 为空"_s;
        addIfAny(f.problems, lengthProblem(u"公式编号"_s, f.key, kFormulaIdLimit));
        if (!isTemplateCode(f.rptId))
            f.problems << u"表号“%1”不是8位数字"_s.arg(f.rptId);
        else if (!known(f.rptId))
            f.warnings << u"表号“%1”不在 RPTTEMPLATE 中"_s.arg(f.rptId);
        addIfAny(f.problems, lengthProblem(u"公式“%1”"_s.arg(q.fieldAsText(u"EXPRESSION"_s)),
                                           q.fieldAsText(u"EXPRESSION"_s), kDescribeLimit));
        const QString relation = q.fieldAsText(u"RELATION"_s);
        if (!kRelations.contains(relation))
            f.warnings << u"关系“%1”无法识别，此公式不会查出问题"_s.arg(relation);
    }

    // One row of the term import.
    void termRow(const TQuery &q)
    {
        const QString key = q.fieldAsText(u"FRML_ID"_s);
        // Finds the entry the formula rows made, or starts one with formulaRows 0, so that
        // problems of stray terms are reported and excluded as well.
        Formula &f = formula(key, q);
        f.hasTerms = true;
        const QString expression = q.fieldAsText(u"EXPRESSION"_s);
        const QString term = u"项“%1”"_s.arg(expression);
        if (key.isEmpty())
            f.problems << u"公式编号 FORMULAID 为空"_s;
        addIfAny(f.problems, lengthProblem(u"公式编号"_s, key, kTermIdLimit));
        if (!TermImportsCell(expression))
            f.problems << term + u"无法识别行列"_s;
        checkTermKey(f, key, term, q.fieldAsText(u"ITYPE"_s), q.fieldAsText(u"ID"_s));
        const QString table = q.fieldAsText(u"TABLENAME"_s);
        if (!isTemplateCode(table))
            f.problems << term + u"的表号 TABLENAME“%1”不是8位数字"_s.arg(table);
        else if (!known(table))
            f.warnings << term + u"的表号“%1”不在 RPTTEMPLATE 中"_s.arg(table);
        addIfAny(f.problems, lengthProblem(term + u"的 PREFIX"_s, q.fieldAsText(u"PREFIX"_s), kFixLimit));
        addIfAny(f.problems, lengthProblem(term + u"的 POSTFIX"_s, q.fieldAsText(u"POSTFIX"_s), kFixLimit));
    }

    // The formulas in rule order: those with a problem left out by their key, the others'
    // warnings listed.
    RuleTableScreen result() const
    {
        QList<const Formula *> order;
        order.reserve(m_formulas.size());
        for (const Formula &f : m_formulas)
            order << &f;
        std::sort(order.begin(), order.end(), ruleOrder);

        RuleTableScreen screen;
        screen.report.name = RuleLoadReport::kRuleTablesName;
        for (const Formula *f : order) {
            QStringList problems = f->problems;
            if (f->formulaRows > 1)
                problems.prepend(
                    u"公式在规则库中出现 %1 次（RPTCHECKRULE 或 RPTFORMULA 中有重复）"_s.arg(f->formulaRows));
            if (!problems.isEmpty()) {
                // Several rows can give the same reason, for example two terms with the same bad
                // expression.
                problems.removeDuplicates();
                screen.report.leftOut << RuleNotice{ruleName(*f), problems.join(u"；"_s)};
                // A NULL key cannot be matched by a literal in NOT IN, so it is kept out through
                // the flag.
                if (f->key.isEmpty())
                    screen.excludeNullIds = true;
                else
                    screen.excludedIds << f->key;
                continue;
            }
            QStringList warnings = f->warnings;
            if (f->formulaRows > 0 && !f->hasTerms)
                warnings << u"公式没有项，不会查出问题"_s;
            warnings.removeDuplicates();
            if (!warnings.isEmpty())
                screen.report.warnings << RuleNotice{ruleName(*f), warnings.join(u"；"_s)};
        }
        return screen;
    }

private:
    Formula &formula(const QString &key, const TQuery &row)
    {
        // A NULL key is told apart per rule, so that two such formulas stay two entries.
        const QString rptId = row.fieldAsText(u"RPTID"_s), checkId = row.fieldAsText(u"CHECKID"_s);
        const QString slot = key.isEmpty() ? u"\x01"_s + rptId + u'\x01' + checkId : key;
        // The reference is valid only until the next insertion into m_formulas.
        Formula &f = m_formulas[slot];
        if (!f.seen) {
            f.seen = true;
            f.key = key;
            f.rptId = rptId;
            f.checkId = checkId;
            f.formulaId = row.fieldAsText(u"FORMULAID"_s);
        }
        return f;
    }

    bool known(const QString &table) const { return !m_knownTemplates || m_knownTemplates->contains(table); }

    // TYPE and ID are whole numbers, and no other term of the formula has the same pair.
    void checkTermKey(Formula &f, const QString &key, const QString &term, const QString &type,
                      const QString &id)
    {
        const QString typeProblem = integerProblem(term + u"的 TYPE"_s, type);
        const QString idProblem = integerProblem(term + u"的编号 ID"_s, id);
        addIfAny(f.problems, typeProblem);
        addIfAny(f.problems, idProblem);
        if (!typeProblem.isEmpty() || !idProblem.isEmpty())
            return;
        // The parsed numbers are used, so “1” and “+01” count as the same TYPE or ID. The tabs
        // keep 1 and 23 apart from 12 and 3.
        const QString slot = key + u'\t' + QString::number(type.trimmed().toLongLong()) + u'\t' +
                             QString::number(id.trimmed().toLongLong());
        // Reported at the second occurrence only; a third adds nothing.
        if (++m_termKeys[slot] == 2)
            f.problems << term + u"与同一公式的另一项的 TYPE 和编号 ID 相同（TYPE %1，ID %2）"_s.arg(
                                     type.trimmed(), id.trimmed());
    }

    const QSet<QString> *m_knownTemplates;
    QHash<QString, Formula> m_formulas;
    QHash<QString, int> m_termKeys;
};

} // namespace

bool TermImportsCell(const QString &expression)
{
    static const QRegularExpression form(u"^[+-]?\\(?(?:T[0-9]{8})?R([0-9]+)C([0-9]+)\\)?$"_s);
    const QRegularExpressionMatch m = form.match(expression);
    if (!m.hasMatch())
        return false;
    // What the term import makes of it: "()+-" removed, the first nine characters dropped
    // when the stored text has 10 or more, the row between the first character and the
    // first C, the column after it.
    QString cell = expression;
    cell.remove(QRegularExpression(u"[()+-]"_s));
    // The length is that of the text with signs and brackets. T15000700R10C10 has 15 characters
    // and is cut to R10C10, as wanted. -(R10C100) has exactly 10, so its cleaned R10C100 is cut to
    // nothing and the term is refused, while (R10C100) with 9 stays whole.
    if (expression.size() >= 10)
        cell = cell.mid(9);
    const qsizetype c = cell.indexOf(u'C');
    if (c < 1)
        return false;
    // A C can survive the cut and still give a wrong cell: R100000000C1 becomes 0C1, whose row is
    // empty instead of 100000000.
    if (cell.mid(1, c - 1) != m.captured(1) || cell.mid(c + 1) != m.captured(2))
        return false;
    return integerProblem({}, m.captured(1), 0).isEmpty() && integerProblem({}, m.captured(2), 0).isEmpty();
}

RuleTableScreen ScreenRuleTables(TQuery &q, const QSet<QString> *knownTemplates)
{
    Screening screening(knownTemplates);
    q.close();
    q.setSql(kFormulaRows);
    q.open();
    for (; !q.eof(); q.next())
        screening.formulaRow(q);
    q.close();
    q.setSql(kTermRows);
    q.open();
    for (; !q.eof(); q.next())
        screening.termRow(q);
    q.close();
    // Only after both passes is it known which formulas have no terms or repeated rows.
    return screening.result();
}

QString FormulaImportSql(const RuleTableScreen &screen)
{
    // Starts with AND, so kFormulaImport has to end within its WHERE clause and use the aliases A
    // and B.
    const QString condition = exclusion(kFormulaKey, screen);
    return condition.isEmpty() ? kFormulaImport : kFormulaImport + u" AND "_s + condition;
}

QString TermImportSql(const RuleTableScreen &screen)
{
    // Here the condition opens the WHERE clause, so kTermImport must end without one and offer
    // FRML_ID under the alias F.
    const QString condition = exclusion(u"F.FRML_ID"_s, screen);
    return condition.isEmpty() ? kTermImport : kTermImport + u" WHERE "_s + condition;
}
