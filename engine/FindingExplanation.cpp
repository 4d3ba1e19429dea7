/*
 * Explains one stored finding by reading its rule and the organization's report cells again.
 * ExplainFinding loads the record first, then the organization, then follows either the built-in
 * or the formula path; both fill the same FindingExplanation with terms, results and notes. Values
 * stored by the check take precedence over sums made now, which only fill gaps or reveal that the
 * data has changed. The text and HTML outputs both render one common layout, so they agree in
 * content and order.
 */
#include "FindingExplanation.h"

#include "AppError.h"
#include "BuiltinChecks.h"
#include "CellValue.h"
#include "Database.h"
#include "Describe.h"
#include "FindingDetail.h"
#include "FindingRecord.h"
#include "OrgHierarchy.h"
#include "ReportPeriod.h"
#include "SqlLiteral.h"
#include "WorkTables.h"

#include <QHash>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using Kind = FindingExplanation::Kind;

// Also serves as a marker: ExplanationHtml compares table cells with this text to colour them.
const QString kNoData = QStringLiteral("无数据");
// The period of all built-in checks; a formula term with another period gets it added to its cell
// name.
const QString kAnnualBegin = ReportPeriodBegin();
const QString kAnnualEnd = ReportPeriodEnd();

// The relation codes of TMP_FORMULA.I_FRELATE.
struct Relation
{
    QString sign, words;
};
// The code is the index, so the order must match the cases of relationHolds. An unknown code gives
// empty texts, and layoutOf then leaves out the requirement line.
Relation relationOf(int code)
{
    static const Relation table[] = {{u"<"_s, u"小于"_s}, {u"<="_s, u"小于等于"_s},
                                     {u"="_s, u"等于"_s}, {u">="_s, u"大于等于"_s},
                                     {u">"_s, u"大于"_s}, {u"<>"_s, u"不等于"_s}};
    if (code < 0 || code > 5)
        return {};
    return table[code];
}

// comparison is the sign returned by compareValues for left against right. True means the rule is
// satisfied, the reverse of the condition by which the formula query selects its rows.
bool relationHolds(int code, int comparison)
{
    switch (code) {
    case 0:
        return comparison < 0;
    case 1:
        return comparison <= 0;
    case 2:
        return comparison == 0;
    case 3:
        return comparison >= 0;
    case 4:
        return comparison > 0;
    case 5:
        return comparison != 0;
    }
    return false;
}

// <0, 0, >0 as two stored values compare; integers exactly.
int compareValues(const QString &a, const QString &b)
{
    const CellValue x = ParseCellText(a), y = ParseCellText(b);
    // Large integers must not pass through double, which has 53 bits of precision:
    // 9007199254740993 and 9007199254740992 would compare as equal.
    if (x.kind == CellValue::Kind::Integer && y.kind == CellValue::Kind::Integer)
        return x.wide < y.wide ? -1 : (x.wide > y.wide ? 1 : 0);
    return x.toDouble() < y.toDouble() ? -1 : (x.toDouble() > y.toDouble() ? 1 : 0);
}

QString differenceOf(const QString &a, const QString &b)
{
    const CellValue x = ParseCellText(a), y = ParseCellText(b);
    if (x.kind == CellValue::Kind::Integer && y.kind == CellValue::Kind::Integer)
        return Int128ToText(x.wide - y.wide);
    // Fifteen digits hide the noise of binary fractions: 0.3 - 0.1 shows 0.2 rather than
    // 0.19999999999999998.
    return QString::number(x.toDouble() - y.toDouble(), 'g', 15);
}

QString periodWords(const QString &begin, const QString &end)
{
    // A full calendar year is shortened, so 20230101 to 20231231 reads 2023年; any other span shows
    // both dates.
    if (begin.size() == 8 && begin.endsWith(u"0101"_s) && end == begin.left(4) + u"1231"_s)
        return begin.left(4) + u'年';
    return begin + u'～' + end;
}

QString captionOf(const QString &templateCode)
{
    // A template without a readable caption is shown by its code, so that one term cannot stop the
    // whole explanation.
    try {
        return TableCaption(templateCode);
    } catch (const AppError &) {
        return templateCode;
    }
}

// Reads the report cells of one organization, remembering which reports it has.
class CellReader
{
public:
    CellReader(TConnection &conn, const QString &orgCode) : m_q(conn), m_org(orgCode) {}

    void read(ExplainedTerm &t)
    {
        // The separator keeps the three fields apart; without it, different combinations could run
        // together into the same key.
        const QString kind = t.templateCode + u'\x1f' + t.begin + u'\x1f' + t.end;
        auto known = m_reports.constFind(kind);
        if (known == m_reports.cend()) {
            m_q.close();
            m_q.setSql(u"SELECT COUNT(*) AS N FROM RPTREPORT WHERE ORGID = "_s + SqlLiteral(m_org) +
                       u" AND TEMID = "_s + SqlLiteral(t.templateCode) + u" AND TIMEBEGIN = "_s +
                       SqlLiteral(t.begin) + u" AND TIMEEND = "_s + SqlLiteral(t.end));
            m_q.open();
            // Absence is remembered as well, so a report is counted once per reader however many
            // terms use it.
            known = m_reports.insert(kind, m_q.fieldAsText(u"N"_s).toInt() > 0);
            m_q.close();
        }
        t.reportFound = *known;
        // Emptied before the early return, so a term without a report never keeps texts from an
        // earlier read.
        t.texts.clear();
        if (!t.reportFound)
            return;
        m_q.close();
        // Several reports may match the same template and period. All their rows are kept, because
        // the formula query's joins add up each of them too.
        m_q.setSql(u"SELECT D.VAL AS VAL FROM RPTREPORT C, RPTREPORTDATA D WHERE C.REPORTID = D.REPORTID AND "
                   "C.ORGID = "_s +
                   SqlLiteral(m_org) + u" AND C.TEMID = "_s + SqlLiteral(t.templateCode) +
                   u" AND C.TIMEBEGIN = "_s + SqlLiteral(t.begin) + u" AND C.TIMEEND = "_s +
                   SqlLiteral(t.end) + u" AND D.ROW = "_s + SqlLiteral(QString::number(t.row)) +
                   u" AND D.COL = "_s + SqlLiteral(QString::number(t.col)) + u" ORDER BY C.REPORTID"_s);
        m_q.open();
        for (; !m_q.eof(); m_q.next()) {
            const QString v = m_q.fieldAsText(u"VAL"_s);
            if (!v.isNull()) // a NULL cell is no data; it counts 0
                t.texts << v;
        }
        m_q.close();
    }

private:
    TQuery m_q;
    QString m_org;
    QHash<QString, bool> m_reports;
};

// The notes a term's value calls for; each missing report once.
void noteTerm(const ExplainedTerm &t, const QString &orgCode, bool integers, QSet<QString> &missing,
              QStringList &notes)
{
    if (!t.reportFound) {
        // The set belongs to the caller and lives across all terms of one explanation, which is
        // what limits the note to one per report.
        const QString key = t.templateCode + t.begin + t.end;
        if (!missing.contains(key)) {
            missing.insert(key);
            notes << u"本单位（%1）没有%2%3（%4）的报表，其单元格按无数据计。"_s.arg(
                orgCode, periodWords(t.begin, t.end), t.tableCaption, t.templateCode);
        }
        return;
    }
    if (t.texts.size() > 1)
        notes << u"%1在本单位的报表中有 %2 行（%3），每行都计入。"_s.arg(t.cellName)
                     .arg(t.texts.size())
                     .arg(t.texts.join(u'、'));
    // A text that is no number is reported as such first; the note about whole numbers applies
    // only to formula terms, whose query casts each value to INT.
    for (const QString &text : t.texts) {
        const CellValue v = ParseCellText(text);
        if (v.notANumber)
            notes << u"%1的值“%2”不是数字，按 0 计。"_s.arg(t.cellName, text);
        else if (integers && v.kind == CellValue::Kind::Real)
            notes << u"%1的值“%2”按整数 %3 计。"_s.arg(t.cellName, text, Int128ToText(v.truncated()));
    }
}

// A formula term's value: the integers of its rows, as the check adds them up.
Int128 integerValue(ExplainedTerm &t)
{
    // Truncation happens per row, before adding, as the CAST inside the query's SUM does.
    Int128 sum = 0;
    for (const QString &text : t.texts)
        sum += ParseCellText(text).truncated();
    // The value stays null without rows, which keeps no data distinct from a real 0, while counted
    // is always filled. Rows 3 and 4 with factor -1 give value 7 and counted -7.
    t.value = t.texts.isEmpty() ? QString() : Int128ToText(sum);
    t.counted = Int128ToText(sum * t.factor);
    return sum * t.factor;
}

// A built-in check's cell value: the number of its rows as the database sums them.
void numberValue(ExplainedTerm &t)
{
    // A null value means no data; explainBuiltin tests for it when it words the verdict.
    if (t.texts.isEmpty()) {
        t.value.clear();
        return;
    }
    Int128 wide = 0;
    double real = 0;
    // Both sums run side by side because one row that is no integer, even the last, turns the
    // whole result into the real sum.
    bool exact = true;
    for (const QString &text : t.texts) {
        const CellValue v = ParseCellText(text);
        exact = exact && v.kind == CellValue::Kind::Integer;
        wide += v.kind == CellValue::Kind::Integer ? v.wide : 0;
        real += v.toDouble();
    }
    t.value = exact ? Int128ToText(wide) : QString::number(real, 'g', 15);
}

void readOrganization(TQuery &q, FindingExplanation &e)
{
    // One row of D01 at a time: the explanation of one Finding does not read the whole tree.
    const std::vector<Organization> path =
        OrgHierarchy::pathVia(e.orgCode, [&q](const QString &code) -> std::optional<Organization> {
            q.close();
            q.setSql(u"SELECT D0101, D0127 FROM D01 WHERE D0107 = "_s + SqlLiteral(code));
            q.open();
            std::optional<Organization> o;
            if (!q.eof())
                o = Organization{code, q.fieldAsText(u"D0101"_s), q.fieldAsText(u"D0127"_s)};
            q.close();
            return o;
        });
    if (path.empty() && !e.orgCode.isEmpty())
        e.notes << u"单位代码 %1 已不在 D01 中。"_s.arg(e.orgCode);
    QStringList chain;
    // The first entry is the organization itself and the rest lead upwards. Prepending them puts
    // the topmost parent first in the displayed chain.
    for (size_t i = 0; i < path.size(); ++i) {
        if (i == 0)
            e.orgName = path[i].name;
        else
            chain.prepend(path[i].code + u' ' + path[i].name);
    }
    e.parents = chain;
}

// The organizations a formula applies to, in words; empty for all of them.
QString scopeWords(const QString &in, const QString &relate, const QStringList &except)
{
    QString words;
    // Words the S_OSTINT and I_ORELATE condition of FormulaQuerySql and has to follow it. Relation
    // 11 means codes of (11 - 8)*4 - 1 = 11 characters; a relation outside both ranges matches no
    // organization there, hence the wording for none.
    if (!in.isEmpty()) {
        bool ok = false;
        const int r = relate.toInt(&ok);
        if (ok && r >= 0 && r <= 4)
            words = u"单位代码前11位%1%2"_s.arg(relationOf(r).words, in);
        else if (ok && r >= 10 && r <= 19)
            words = u"代码为%1位的单位"_s.arg((r - 8) * 4 - 1);
        else
            words = u"无（范围“%1”的关系“%2”不能用）"_s.arg(in, relate);
    }
    QStringList out;
    for (const QString &x : except)
        if (!x.isEmpty())
            out << x;
    // With exceptions alone the sentence still needs a subject, so it starts from all
    // organizations.
    if (!out.isEmpty())
        words += (words.isEmpty() ? u"全部单位"_s : QString()) +
                 u"，不含代码前11位为%1的单位"_s.arg(out.join(u'、'));
    return words;
}

QString formulaSideWords(const QList<ExplainedTerm> &terms, const QString &part)
{
    QString out;
    for (const ExplainedTerm &t : terms) {
        if (t.part != part)
            continue;
        // A leading plus is left out but a leading minus is kept: factors 1, -1, 1 on A5, B5, C5
        // give A5-B5+C5.
        if (t.factor < 0)
            out += u'-';
        else if (!out.isEmpty())
            out += u'+';
        out += t.cellName;
    }
    // A side without terms sums to 0, and is worded that way.
    return out.isEmpty() ? u"0"_s : out;
}

void explainFormula(TConnection &conn, TQuery &q, FindingExplanation &e, const QString &fid)
{
    q.close();
    q.setSql(u"SELECT I_CHECKTYPE, S_FDESCRIBE, I_FRELATE, S_OSTINT, I_ORELATE, S_OEXCEPT1, S_OEXCEPT2 FROM "
             "TMP_FORMULA WHERE S_FID = "_s +
             SqlLiteral(fid));
    q.open();
    // Leaves checkType empty, by which ExplainFinding recognizes that the formula is gone and sets
    // the kind to Unknown.
    if (q.eof()) {
        q.close();
        e.notes << u"公式 %1 已不在 TMP_FORMULA 中（规则已重新准备）。"_s.arg(fid);
        return;
    }
    e.checkType = q.fieldAsText(u"I_CHECKTYPE"_s);
    const QString describe = q.fieldAsText(u"S_FDESCRIBE"_s);
    const QString relateText = q.fieldAsText(u"I_FRELATE"_s);
    e.scope = scopeWords(q.fieldAsText(u"S_OSTINT"_s), q.fieldAsText(u"I_ORELATE"_s),
                         {q.fieldAsText(u"S_OEXCEPT1"_s), q.fieldAsText(u"S_OEXCEPT2"_s)});
    // Everything needed from this row has been taken into local variables or e by now, because q
    // is reused for the terms below.
    q.close();
    bool relateOk = false;
    const int relate = relateText.toInt(&relateOk);
    const Relation relation = relateOk ? relationOf(relate) : Relation{};
    e.relationSign = relation.sign;
    e.relationWords = relation.words;
    // For these types S_FDESCRIBE holds the cell formula itself. For the others it is a
    // description, and the expression comes from S_TIME of the terms.
    const bool fromTables = e.checkType == u"3"_s || e.checkType == u"4"_s;

    q.setSql(u"SELECT I_TYPE, I_LINE, S_BTIME, S_ETIME, S_TIME, S_TEMID, I_COL, I_ROW, I_BALANCE FROM "
             "TMP_FORMULAELEMENT WHERE S_FRMLID = "_s +
             SqlLiteral(fid) + u" ORDER BY I_TYPE, I_LINE"_s);
    q.open();
    QString itemExpression;
    QList<ExplainedTerm> left, right;
    for (; !q.eof(); q.next()) {
        ExplainedTerm t;
        // Type 0 is the left side, as in the SUM(CASE I_TYPE ...) of the formula query.
        const bool isLeft = q.fieldAsText(u"I_TYPE"_s).toInt() == 0;
        t.part = isLeft ? u"左边"_s : u"右边"_s;
        const QString balance = q.fieldAsText(u"I_BALANCE"_s);
        // A null I_BALANCE counts as 1, matching the ISNULL in the query.
        t.factor = !balance.isNull() && balance.toInt() < 0 ? -1 : 1;
        t.templateCode = q.fieldAsText(u"S_TEMID"_s);
        t.tableCaption = captionOf(t.templateCode);
        t.begin = q.fieldAsText(u"S_BTIME"_s);
        t.end = q.fieldAsText(u"S_ETIME"_s);
        t.row = q.fieldAsText(u"I_ROW"_s).toInt();
        t.col = q.fieldAsText(u"I_COL"_s).toInt();
        t.cellName = t.tableCaption + ColumnName(t.col) + QString::number(t.row);
        // Without the period, the same cell taken from two periods would appear under one name.
        if (t.begin != kAnnualBegin || t.end != kAnnualEnd)
            t.cellName += u'（' + periodWords(t.begin, t.end) + u'）';
        // The first term with a text supplies the expression; later ones are ignored.
        if (itemExpression.isEmpty() && !fromTables)
            itemExpression = q.fieldAsText(u"S_TIME"_s);
        (isLeft ? left : right) << t;
    }
    q.close();
    e.terms = left + right;

    if (fromTables) {
        e.formula = describe;
        try {
            // The empty organization name leaves a leading blank, which TrimBlanks removes.
            e.formulaWords = TrimBlanks(DescribeFormula(e.checkType, describe, QString()));
        } catch (const AppError &) {
            // An expression the register cannot word either: the terms still say it.
        }
    } else {
        e.formula = itemExpression;
        e.describe = describe;
    }
    // Reached by every type other than 3 and 4, and by those two when their formula could not be
    // worded.
    if (e.formulaWords.isEmpty())
        e.formulaWords =
            formulaSideWords(e.terms, u"左边"_s) + relation.words + formulaSideWords(e.terms, u"右边"_s);

    CellReader cells(conn, e.orgCode);
    QSet<QString> missing;
    Int128 sums[2] = {0, 0};
    for (ExplainedTerm &t : e.terms) {
        // The order matters: read fills the texts that integerValue adds up and noteTerm comments
        // on.
        cells.read(t);
        sums[t.part == u"左边"_s ? 0 : 1] += integerValue(t);
        noteTerm(t, e.orgCode, true, missing, e.notes);
    }
    // The stored sides are what the check compared; the terms read now give the same sums
    // unless the report data changed since.
    if (e.left.isNull())
        e.left = Int128ToText(sums[0]);
    if (e.right.isNull())
        e.right = Int128ToText(sums[1]);
    // Compared as text. A side just filled from the sums cannot differ, so the note appears only
    // for values stored by the check.
    if (e.left != Int128ToText(sums[0]) || e.right != Int128ToText(sums[1]))
        e.notes << u"校核时的左值 %1、右值 %2 与现在报表中的 %3、%4 不同：报表数据在校核后有改动。"_s.arg(
            e.left, e.right, Int128ToText(sums[0]), Int128ToText(sums[1]));
    e.difference = differenceOf(e.left, e.right);
    // A description that ends in $V, trailing blanks aside, shows a growth rate. Left 120 and
    // right 100 give (120 - 100) / 100 * 100 = 20.00%; a right side of 0 leaves the growth empty.
    const qsizetype v = describe.indexOf(u"$V"_s);
    if (!fromTables && v >= 0 && TrimBlanks(describe.mid(v + 2)).isEmpty()) {
        const double right = ParseCellText(e.right).toDouble();
        if (right != 0)
            e.growth = FormatFixed((ParseCellText(e.left).toDouble() - right) / right * 100) + u'%';
    }
    // Judges the sides kept in e, stored ones where present, not the sums read now. An unreadable
    // relation counts as not holding.
    e.relationHolds = relateOk && relationHolds(relate, compareValues(e.left, e.right));
}

QString cellList(const QList<BuiltinCheck::Cell> &cells, const QString &joint)
{
    QStringList names;
    // Spreadsheet order, column before row: row 5, column 3 becomes C5.
    for (const BuiltinCheck::Cell &c : cells)
        names << ColumnName(c.col) + QString::number(c.row);
    return names.join(joint);
}

void explainBuiltin(TConnection &conn, FindingExplanation &e, int number)
{
    const auto &checks = BuiltinChecks();
    const auto check = std::find_if(checks.cbegin(), checks.cend(),
                                    [number](const BuiltinCheck &c) { return c.number == number; });
    // An unknown number ends with just a note, before any cell is read.
    if (check == checks.cend()) {
        e.notes << u"没有第%1项内置校核。"_s.arg(number);
        return;
    }
    using P = BuiltinCheck::Pattern;
    e.formula = TrimBlanks(check->text);
    const QString table = check->caption;
    // These labels are shown to the user and also serve as keys: the verdict and the share tell
    // the two groups of terms apart by them.
    QString firstPart, secondPart;
    switch (check->pattern) {
    case P::RequiredData:
        e.kind = Kind::RequiredData;
        firstPart = u"条件"_s;
        secondPart = u"应有数据"_s;
        e.formulaWords = u"%1%2%3大于0时，%4应大于0（应该有数据）"_s.arg(
            table, cellList(check->first, u"或"_s), check->first.size() > 1 ? u"中任一项"_s : QString(),
            cellList(check->second, u""_s));
        break;
    // Both lists are read as pairs: the first cell is the left of the equation, the rest its
    // right.
    case P::EqualPairs:
        e.kind = Kind::EqualPairs;
        firstPart = u"前提"_s;
        secondPart = u"结论"_s;
        e.formulaWords = u"%1%2等于%3时，%4应等于%5（各自合计本单位%6年的全部报表）"_s.arg(
            table, cellList(check->first.mid(0, 1), {}), cellList(check->first.mid(1), {}),
            cellList(check->second.mid(0, 1), {}), cellList(check->second.mid(1), {}), ReportYear());
        break;
    case P::Share:
        e.kind = Kind::Share;
        firstPart = u"分子"_s;
        secondPart = u"分母"_s;
        e.formulaWords = u"%1%2占%3的比重（两者都大于0时列出，供审核；比重先四舍五入到 %4 位小数）"_s
                             .arg(table,
                                  check->first.size() > 1 ? u'(' + cellList(check->first, u"+"_s) + u')'
                                                          : cellList(check->first, {}),
                                  cellList(check->second, {}))
                             .arg(check->digits);
        break;
    }
    CellReader cells(conn, e.orgCode);
    QSet<QString> missing;
    // Terms are appended in list order, first group before second. The verdicts below pick terms
    // by position and depend on this.
    const auto add = [&](const QList<BuiltinCheck::Cell> &list, const QString &part) {
        for (const BuiltinCheck::Cell &c : list) {
            ExplainedTerm t;
            t.part = part;
            t.templateCode = check->templateCode;
            t.tableCaption = table;
            t.begin = kAnnualBegin;
            t.end = kAnnualEnd;
            t.row = c.row;
            t.col = c.col;
            t.cellName = table + ColumnName(c.col) + QString::number(c.row);
            cells.read(t);
            // Needs the texts just read, and unlike integerValue applies no factor.
            numberValue(t);
            noteTerm(t, e.orgCode, false, missing, e.notes);
            e.terms << t;
        }
    };
    add(check->first, firstPart);
    add(check->second, secondPart);
    // The cell name starts with the caption, which is cut off here because the verdict names
    // several cells of the same table.
    const auto shown = [](const ExplainedTerm &t) -> QString {
        return t.cellName.mid(t.tableCaption.size()) + u'（' + (t.value.isNull() ? kNoData : t.value) + u'）';
    };
    if (e.kind == Kind::RequiredData) {
        // Lists only the conditions that actually triggered the check. The cell lacking data is
        // taken as the last term, so the check must have a cell in its second list.
        QStringList positive;
        for (const ExplainedTerm &t : e.terms)
            if (t.part == firstPart && ParseCellText(t.value).positive())
                positive << shown(t);
        e.verdict = u"%1大于0，而%2不大于0"_s.arg(positive.join(u'、'), shown(e.terms.last()));
        return;
    }
    // Terms 0 and 1 are the premise, 2 and 3 the conclusion. With any other count the verdict
    // stays empty.
    if (e.kind == Kind::EqualPairs) {
        // Without any conclusion cell there is no equal pair to be found.
        if (e.terms.size() == 4 && e.terms[2].value.isNull() && e.terms[3].value.isNull())
            e.verdict = u"%1等于%2，而%3、%4都无数据"_s.arg(shown(e.terms[0]), shown(e.terms[1]),
                                                            e.terms[2].cellName.mid(table.size()),
                                                            e.terms[3].cellName.mid(table.size()));
        else if (e.terms.size() == 4)
            e.verdict = u"%1等于%2，而%3与%4不相等"_s.arg(shown(e.terms[0]), shown(e.terms[1]),
                                                          shown(e.terms[2]), shown(e.terms[3]));
        return;
    }
    // The stored values are the check's; without them, the cells read now.
    if (e.numerator.isNull() || e.denominator.isNull()) {
        // Index 0 collects the numerator cells, index 1 the denominator; each result is used only
        // where the stored value is null.
        QList<double> parts = {0, 0};
        for (const ExplainedTerm &t : e.terms)
            parts[t.part == firstPart ? 0 : 1] += ParseCellText(t.value).toDouble();
        if (e.numerator.isNull())
            e.numerator = QString::number(parts[0], 'g', 15);
        if (e.denominator.isNull())
            e.denominator = QString::number(parts[1], 'g', 15);
    }
    const double den = ParseCellText(e.denominator).toDouble();
    // A zero denominator leaves the share empty.
    if (den != 0) {
        // The ratio is rounded to the check's digits before it becomes a percentage, and this
        // shows in the result: 1/3 with 2 digits is 0.33 and gives 33.00%, not 33.33%.
        const double ratio =
            QString::number(ParseCellText(e.numerator).toDouble() / den, 'f', check->digits).toDouble();
        e.share = FormatFixed(ratio * 100) + u'%';
    }
}

} // namespace

QString TermValueText(const ExplainedTerm &t)
{
    if (t.texts.isEmpty())
        return kNoData;
    QStringList shown;
    // A row with empty text is shown as such, to keep it apart from a cell without any row.
    for (const QString &text : t.texts)
        shown << (text.isEmpty() ? u"（空）"_s : text);
    return shown.join(u'、');
}

FindingExplanation ExplainFinding(TConnection &conn, const QString &findingId)
{
    FindingExplanation e;
    const std::optional<FindingRecord> found = ReadFindingRecord(conn, findingId);
    // The id may outlive its record, since a later check rebuilds the work tables.
    if (!found)
        throw AppError(
            u"问题记录 %1 已不在 TMP_CONTENT 中：其后的校核已重建工作表，请重新校核。"_s.arg(findingId));
    const FindingRecord &r = *found;
    e.id = findingId;
    e.rptId = r.rptId;
    e.table = r.table;
    e.description = r.description;
    e.category = r.category;
    // Every row the check writes into TMP_CONTENTDETAIL names its rule's source.
    const bool hasDetail = !r.source.isEmpty();
    e.orgCode = r.orgCode;
    e.source = r.source;
    const QString fid = r.fid;
    const int builtin = r.builtinNumber;
    // Null values here mean that the check stored none; the explain functions then fill them from
    // the cells read now.
    e.left = r.left;
    e.right = r.right;
    e.numerator = r.numerator;
    e.denominator = r.denominator;
    TQuery q(conn);
    // The record's own texts are already copied, so the finding can still be displayed without its
    // rule.
    if (!hasDetail) {
        e.notes << u"校核时没有记下此问题的单位和规则。"_s;
        return e;
    }
    e.rule = r.ruleText();
    if (!e.orgCode.isEmpty())
        readOrganization(q, e);
    // The built-in source is tested first, and a formula id is looked up only for other sources.
    // With neither, the rule is shown without terms.
    if (e.source == FindingDetail::kBuiltin) {
        explainBuiltin(conn, e, builtin);
    } else if (!fid.isEmpty()) {
        e.kind = Kind::Comparison;
        explainFormula(conn, q, e, fid);
        if (e.checkType.isEmpty())
            e.kind = Kind::Unknown;
    }
    return e;
}

namespace {

// The explanation as sections of labelled lines, the terms' table standing after the rule's
// section; shared by the text and the HTML.
struct Line
{
    // An empty label marks a note: the HTML gives it a bullet, the text prints the value alone.
    QString label, value;
    bool alert = false; // what failed: shown in red
};
struct Section
{
    QString title;
    QList<Line> lines;
};
struct Layout
{
    QString headline; // the description, as the register shows it
    QList<Section> sections;
    // A count rather than a fixed place, because the organization and rule sections may be absent.
    int tableAfter = 0; // the terms' table stands after this many sections
    QStringList columns;
    QList<QStringList> rows;
};

Layout layoutOf(const FindingExplanation &e)
{
    Layout l;
    l.headline = e.description;
    l.sections << Section{u"问题"_s,
                          {{u"表号"_s, e.rptId.isEmpty() ? e.table : e.table + u"（"_s + e.rptId + u"）"_s},
                           {u"类别"_s, e.category}}};
    if (!e.orgCode.isEmpty())
        l.sections << Section{u"单位"_s,
                              {{u"单位"_s, e.orgCode + u' ' + e.orgName},
                               {u"上级"_s, e.parents.isEmpty() ? u"（无）"_s : e.parents.join(u" › "_s)}}};
    Section rule{u"规则"_s, {{u"来源"_s, e.source}, {u"规则"_s, e.rule}}};
    if (!e.describe.isEmpty())
        rule.lines << Line{u"描述"_s, e.describe};
    if (!e.formula.isEmpty())
        rule.lines << Line{u"公式"_s, e.formula};
    if (!e.formulaWords.isEmpty())
        rule.lines << Line{u"意为"_s, e.formulaWords};
    if (!e.scope.isEmpty())
        rule.lines << Line{u"适用"_s, e.scope};
    // The rule is collected in any case but shown only when its source is known.
    if (!e.source.isEmpty())
        l.sections << rule;
    // Taken before the result and the notes are added, which places the table between the rule and
    // the result.
    l.tableAfter = int(l.sections.size());

    const bool comparison = e.kind == FindingExplanation::Kind::Comparison;
    l.columns =
        QStringList{u"部分"_s, u"单元格"_s, u"表号"_s, u"行"_s, u"列"_s, u"报告期"_s, u"本单位的值"_s};
    // Only formula terms have a counted value. The same condition adds the cell to each row below,
    // and the two must change together to keep columns and rows equally long.
    if (comparison)
        l.columns << u"计入"_s;
    for (const ExplainedTerm &t : e.terms) {
        QStringList row{t.part,
                        t.cellName,
                        t.templateCode,
                        QString::number(t.row),
                        QString::number(t.col),
                        periodWords(t.begin, t.end),
                        TermValueText(t)};
        if (comparison)
            row << t.counted;
        l.rows << row;
    }

    Section result{u"结果"_s, {}};
    switch (e.kind) {
    case FindingExplanation::Kind::Comparison:
        result.lines << Line{u"左值"_s, e.left} << Line{u"右值"_s, e.right}
                     << Line{u"差（左值－右值）"_s, e.difference};
        if (!e.growth.isEmpty())
            result.lines << Line{u"增长"_s, u"（左值－右值）/右值 = "_s + e.growth};
        // Alerted only when the relation fails; it may hold for a finding whose stored sides are
        // missing and whose cells have changed.
        if (!e.relationWords.isEmpty())
            result.lines << Line{
                u"要求"_s,
                u"左值%1右值（%2 %3 %4）：%5"_s.arg(e.relationWords, e.left, e.relationSign, e.right,
                                                    e.relationHolds ? u"成立"_s : u"不成立"_s),
                !e.relationHolds};
        break;
    // Shares are listed for judgement rather than as a failed relation, so the figure itself is
    // always highlighted.
    case FindingExplanation::Kind::Share:
        result.lines << Line{u"分子"_s, e.numerator} << Line{u"分母"_s, e.denominator}
                     << Line{u"比重"_s, e.share, true};
        break;
    case FindingExplanation::Kind::RequiredData:
    case FindingExplanation::Kind::EqualPairs:
        result.lines << Line{u"实际"_s, e.verdict, true};
        break;
    case FindingExplanation::Kind::Unknown:
        break;
    }
    // An Unknown kind adds no lines, and its empty section is left out.
    if (!result.lines.isEmpty())
        l.sections << result;
    if (!e.notes.isEmpty()) {
        Section notes{u"说明"_s, {}};
        for (const QString &n : e.notes)
            notes.lines << Line{QString(), n};
        l.sections << notes;
    }
    return l;
}

QString escaped(const QString &s)
{
    // Escaping comes first; the other way round, the inserted line breaks would be escaped and
    // appear as text.
    return s.toHtmlEscaped().replace(u'\n', u"<br>"_s);
}

} // namespace

QString ExplanationText(const FindingExplanation &e)
{
    const Layout l = layoutOf(e);
    QStringList lines{u"问题："_s + l.headline};
    // Prints nothing without rows, so a finding without terms gets no empty heading.
    const auto table = [&] {
        if (l.rows.isEmpty())
            return;
        lines << QString() << u"所读单元格"_s << l.columns.join(u'\t');
        for (const QStringList &row : l.rows)
            lines << row.join(u'\t');
    };
    for (int i = 0; i < l.sections.size(); ++i) {
        // The table goes before the section at this index. If no result or notes follow, the index
        // is never reached and the check after the loop prints it instead.
        if (i == l.tableAfter)
            table();
        if (i > 0)
            lines << QString();
        for (const Line &line : l.sections[i].lines)
            lines << (line.label.isEmpty() ? line.value : line.label + u'：' + line.value);
    }
    if (l.tableAfter >= l.sections.size())
        table();
    return lines.join(u'\n') + u'\n';
}

QString ExplanationHtml(const FindingExplanation &e)
{
    const Layout l = layoutOf(e);
    QString html = u"<html><body><p style='font-size:large;font-weight:bold;margin-bottom:4px'>"_s +
                   escaped(l.headline) + u"</p>"_s;
    const auto heading = [](const QString &title) -> QString {
        return u"<p style='margin-top:10px;margin-bottom:2px;color:#a00000;font-weight:bold'>"_s +
               escaped(title) + u"</p>"_s;
    };
    const auto table = [&]() -> QString {
        if (l.rows.isEmpty())
            return {};
        QString out = heading(u"所读单元格（本单位的报表）"_s) +
                      u"<table border='1' cellspacing='0' cellpadding='4' style='border-collapse:collapse;"
                      "border-color:#999'><tr style='background:#eee'>"_s;
        for (const QString &c : l.columns)
            out += u"<th>"_s + escaped(c) + u"</th>"_s;
        out += u"</tr>"_s;
        for (const QStringList &row : l.rows) {
            out += u"<tr>"_s;
            for (int i = 0; i < row.size(); ++i) {
                // Row, column and the values from index 6 on are right-aligned; index 5 is the
                // report period, which is text.
                const bool number = i >= 3 && i != 5;
                const bool none = row[i] == kNoData;
                out += u"<td"_s + (number ? u" align='right'"_s : QString()) +
                       (none ? u" style='color:#a00000'"_s : QString()) + u'>' + escaped(row[i]) + u"</td>"_s;
            }
            out += u"</tr>"_s;
        }
        return out + u"</table>"_s;
    };
    for (int i = 0; i < l.sections.size(); ++i) {
        if (i == l.tableAfter)
            html += table();
        const Section &s = l.sections[i];
        html += heading(s.title) + u"<table cellspacing='0' cellpadding='2'>"_s;
        for (const Line &line : s.lines) {
            // The value is escaped before the markup is wrapped around it, so only the markup
            // built here takes effect.
            const QString value = line.alert
                                      ? u"<b style='color:#c00000'>"_s + escaped(line.value) + u"</b>"_s
                                      : escaped(line.value);
            if (line.label.isEmpty())
                html += u"<tr><td>• "_s + value + u"</td></tr>"_s;
            else
                html += u"<tr><td width='120' valign='top' style='color:#555'>"_s + escaped(line.label) +
                        u"</td><td>"_s + value + u"</td></tr>"_s;
        }
        html += u"</table>"_s;
    }
    // Covers the case where the rule or an earlier section is the last one and the loop never met
    // the table's place.
    if (l.tableAfter >= l.sections.size())
        html += table();
    return html + u"</body></html>"_s;
}
