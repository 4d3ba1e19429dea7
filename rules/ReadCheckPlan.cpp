#include "ReadCheckPlan.h"

#include "AppError.h"
#include "CheckContext.h"
#include "Database.h"
#include "PlanXmlReader.h"
#include "RuleValues.h"
#include "SqlLiteral.h"
#include "WorkTables.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <optional>

using namespace Qt::StringLiterals;
using namespace RuleValues;

namespace {

// The work tables' column sizes the statements write into.
constexpr qsizetype kFormulaIdLimit = 300; // TMP_FORMULA.S_FID
constexpr qsizetype kTermIdLimit = 200;    // TMP_FORMULAELEMENT.S_FRMLID
constexpr qsizetype kDescribeLimit = 1000; // S_FDESCRIBE
constexpr qsizetype kScopeLimit = 500;     // S_OSTINT, S_OEXCEPT1, S_OEXCEPT2
constexpr qsizetype kTermTextLimit = 100;  // S_TIME, S_BTIME, S_ETIME

// The scope relations under which a non-empty S_OSTINT lets any organization through.
bool scopeLetsThrough(qint64 orelate)
{
    return (orelate >= 0 && orelate <= 4) || (orelate >= 10 && orelate <= 19);
}

// The report tables a formula or term without rptId is spread over. One template query per
// file, run the first time a formula needs it: nothing changes RPTTEMPLATE while a file is read.
class TemplateTables
{
public:
    TemplateTables(TQuery &qry1, const QString &shownPath) : m_qry1(qry1), m_shown(shownPath) {}
    const QStringList &ids()
    {
        if (!m_ids) {
            try {
                m_ids = read();
            } catch (const AppError &e) {
                throw AppError(
                    u"规则文件 %1 无法读取报表模板（RPTTEMPLATE）：%2"_s.arg(m_shown, e.message()));
            }
        }
        return *m_ids;
    }

private:
    QStringList read()
    {
        m_qry1.close();
        m_qry1.setSql(kPlanTemplateQuery);
        m_qry1.open();
        QStringList ids;
        while (!m_qry1.eof()) {
            ids << m_qry1.fieldAsText(u"RPTID"_s);
            m_qry1.next();
        }
        m_qry1.close();
        return ids;
    }

    TQuery &m_qry1;
    QString m_shown;
    std::optional<QStringList> m_ids;
};

QString values(std::initializer_list<QString> items)
{
    QString out;
    bool first = true;
    for (const QString &v : items) {
        if (!first)
            out += u',';
        first = false;
        out += SqlLiteral(v);
    }
    return out;
}

struct Term
{
    QString itype, line, dateB, dateE, expression, balance, table, col, row, frmlId;
};

QString termStatement(const Term &t)
{
    return u"insert into "
           u"TMP_FORMULAELEMENT(I_TYPE,I_LINE,S_BTIME,S_ETIME,S_TIME,I_BALANCE,S_TEMID,I_COL,I_ROW,"
           "S_FRMLID) values ("_s +
           values({t.itype, t.line, t.dateB, t.dateE, t.expression, t.balance, t.table, t.col, t.row,
                   t.frmlId}) +
           u')';
}

struct Formula
{
    QString type, content, frelate, sort, table, ostint, orelate, except1, except2, fid;
};

QString formulaStatement(const Formula &f)
{
    return u"insert into TMP_FORMULA (I_CHECKTYPE,S_FDESCRIBE,I_FRELATE,S_FSORT,S_FTMID,S_OSTINT,I_ORELATE,"
           "S_OEXCEPT1,S_OEXCEPT2,S_FID) values ("_s +
           values({f.type, f.content, f.frelate, f.sort, f.table, f.ostint, f.orelate, f.except1, f.except2,
                   f.fid}) +
           u')';
}

// What is wrong with one formula (any problem leaves it out) and what only deserves a warning.
struct Verdict
{
    QStringList problems, warnings;
    void check(const QString &problem)
    {
        if (!problem.isEmpty())
            problems << problem;
    }
};

// A formula's attributes and the parts its statements are built from.
struct FormulaParts
{
    QString type, content, in, inrelate, inrelateAsWritten, out1, out2, op, expression;
    QList<PlanXmlNode> elements;
};

FormulaParts readParts(const PlanXmlNode &node, Verdict &v)
{
    FormulaParts p;
    p.type = node.attribute(u"type"_s);
    v.check(integerProblem(u"type"_s, p.type));
    const PlanXmlNode content = node.findNode(u"content"_s);
    const PlanXmlNode control = node.findNode(u"control"_s);
    const PlanXmlNode item = node.findNode(u"item"_s);
    if (content.isNull())
        v.problems << u"缺少 content 元素"_s;
    if (control.isNull())
        v.problems << u"缺少 control 元素"_s;
    if (item.isNull())
        v.problems << u"缺少 item 元素"_s;
    p.content = content.text();
    p.in = control.attribute(u"in"_s);
    p.inrelateAsWritten = control.attribute(u"inrelate"_s);
    p.inrelate = p.inrelateAsWritten.trimmed();
    p.out1 = control.attribute(u"out1"_s);
    p.out2 = control.attribute(u"out2"_s);
    p.op = item.attribute(u"operator"_s);
    p.expression = item.attribute(u"expression"_s);
    if (!content.isNull())
        v.check(lengthProblem(u"content"_s, p.content, kDescribeLimit));
    if (!control.isNull()) {
        v.check(lengthProblem(u"in"_s, p.in, kScopeLimit));
        v.check(lengthProblem(u"out1"_s, p.out1, kScopeLimit));
        v.check(lengthProblem(u"out2"_s, p.out2, kScopeLimit));
        if (!p.inrelate.isEmpty())
            v.check(integerProblem(u"inrelate"_s, p.inrelate));
    }
    if (!item.isNull()) {
        v.check(integerProblem(u"operator"_s, p.op, 0, 5));
        v.check(lengthProblem(u"expression"_s, p.expression, kTermTextLimit));
    }
    p.elements = item.nodesByName(u"element"_s);
    return p;
}

// One element's values, checked; false when any is unusable (the problems say why).
bool readTerm(const PlanXmlNode &e, const FormulaParts &parts, bool spread, bool first,
              const QSet<QString> *knownTemplates, Term &t, Verdict &v)
{
    const QString where = u"element（第%1行）的 "_s.arg(e.line());
    const QString rptId = e.attribute(u"rptId"_s);
    t.itype = e.attribute(u"itype"_s).trimmed();
    t.dateB = e.attribute(u"rptDateB"_s);
    t.dateE = e.attribute(u"rptDateE"_s);
    t.row = e.attribute(u"row"_s).trimmed();
    t.col = e.attribute(u"col"_s).trimmed();
    t.balance = e.attribute(u"balance"_s).trimmed();
    t.table = rptId;
    t.expression = parts.expression;
    const qsizetype before = v.problems.size();
    v.check(integerProblem(where + u"itype"_s, t.itype));
    v.check(integerProblem(where + u"row"_s, t.row, 0));
    v.check(integerProblem(where + u"col"_s, t.col, 0));
    if (const QString p = integerProblem(where + u"balance"_s, t.balance); !p.isEmpty())
        v.problems << p;
    else if (const qint64 b = t.balance.toLongLong(); b != 1 && b != -1)
        v.problems << where + u"balance“%1”只能是 1 或 -1"_s.arg(t.balance);
    v.check(lengthProblem(where + u"rptDateB"_s, t.dateB, kTermTextLimit));
    v.check(lengthProblem(where + u"rptDateE"_s, t.dateE, kTermTextLimit));
    if (!rptId.isEmpty() && !isTemplateCode(rptId))
        v.problems << where + u"rptId“%1”不是8位表号"_s.arg(rptId);
    else if (!rptId.isEmpty() && knownTemplates && !knownTemplates->contains(rptId))
        v.warnings << where + u"表号“%1”不在 RPTTEMPLATE 中"_s.arg(rptId);
    // A term spread differently from its formula gets ids that never meet it.
    if (!first && spread != rptId.isEmpty())
        v.problems << (spread ? where + u"rptId 不应填写：第一个 element 没有 rptId，此项会与公式对不上"_s
                              : u"element（第%1行）缺少 rptId：第一个 element 有 rptId，此项会与公式对不上"_s
                                    .arg(e.line()));
    return v.problems.size() == before;
}

// The term statements of a formula; each side numbers its terms from 0. A term without rptId
// is spread over the template tables, its formula id suffixed by the table's position.
QStringList termStatements(const FormulaParts &parts, const QString &fid, TemplateTables &templates,
                           const QSet<QString> *knownTemplates, Verdict &v)
{
    QStringList sql;
    int leftLine = 0, rightLine = 0;
    const bool spread = !parts.elements.isEmpty() && parts.elements[0].attribute(u"rptId"_s).isEmpty();
    for (qsizetype j = 0; j < parts.elements.size(); ++j) {
        Term t;
        if (!readTerm(parts.elements[j], parts, spread, j == 0, knownTemplates, t, v))
            continue;
        int &line = t.itype.toLongLong() > 0 ? rightLine : leftLine;
        t.line = QString::number(line);
        if (!t.table.isEmpty()) {
            t.frmlId = fid;
            sql.append(termStatement(t));
        } else {
            const QStringList &ids = templates.ids();
            for (qsizetype k = 0; k < ids.size(); ++k) {
                t.table = ids[k];
                t.frmlId = fid + QString::number(k);
                sql.append(termStatement(t));
            }
        }
        ++line;
    }
    return sql;
}

// The record id and a spread table's position make the stored id longer than the attribute.
void checkIdLength(const QString &idAttr, const FormulaParts &parts, const QString &formulaTable,
                   TemplateTables &templates, Verdict &v)
{
    const qsizetype suffix =
        formulaTable.isEmpty() ? QString::number(qMax<qsizetype>(templates.ids().size() - 1, 0)).size() : 0;
    const qsizetype idLimit = (parts.elements.isEmpty() ? kFormulaIdLimit : kTermIdLimit) - 37 - suffix;
    if (idAttr.size() > idLimit)
        v.problems << u"id 超过 %1 个字符（%2 个）"_s.arg(idLimit).arg(idAttr.size());
}

// The formula statement on the table of its first element, or one per template table when that
// element has no rptId; sort counts on over the whole file.
QStringList formulaStatements(const FormulaParts &parts, const QString &formulaTable, const QString &fid,
                              TemplateTables &templates, int &sort)
{
    QStringList sql;
    const QString inrelate = parts.inrelate.isEmpty() ? u"99999"_s : parts.inrelate;
    Formula f{parts.type.trimmed(),
              parts.content,
              parts.op.trimmed(),
              {},
              {},
              parts.in,
              inrelate,
              parts.out1,
              parts.out2,
              {}};
    if (!formulaTable.isEmpty()) {
        f.sort = QString::number(sort);
        f.table = formulaTable;
        f.fid = fid;
        sql.append(formulaStatement(f));
    } else {
        const QStringList &ids = templates.ids();
        for (qsizetype k = 0; k < ids.size(); ++k) {
            f.sort = QString::number(sort);
            f.table = ids[k];
            f.fid = fid + QString::number(k);
            sql.append(formulaStatement(f));
            ++sort;
        }
    }
    ++sort;
    return sql;
}

// Warnings about a formula that loads but can never find anything.
void checkReach(const FormulaParts &parts, Verdict &v)
{
    const QString inrelate = parts.inrelate.isEmpty() ? u"99999"_s : parts.inrelate;
    if (!parts.in.isEmpty() && !scopeLetsThrough(inrelate.toLongLong()))
        v.warnings << u"单位范围 in“%1”与 inrelate“%2”不让任何单位通过，此公式不会查出问题"_s.arg(
            parts.in, parts.inrelateAsWritten);
    if (parts.elements.isEmpty())
        v.warnings << u"没有 element，此公式不会查出问题"_s;
}

} // namespace

RuleSourceReport ReadCheckPlan(TQuery &qry1, QStringList &FormulaInsertSql, QStringList &ElementInsertSql,
                               const QString &path, const QSet<QString> *knownTemplates)
{
    RuleSourceReport report;
    report.name = QFileInfo(path).fileName();
    report.path = path;
    PlanXmlDocument doc;
    doc.loadFromFile(path);
    for (const QString &w : doc.warnings())
        report.warnings << RuleNotice{report.name, w};
    const PlanXmlNode root = doc.root();
    if (root.isNull())
        return report;

    TemplateTables templates(qry1, QDir::toNativeSeparators(path));
    // id -> line of the first loaded formula with it. A repeated id is usually a copied formula
    // whose id was not changed; each formula id takes its own record id, so both load.
    QHash<QString, int> idLines;
    int sort = 0;
    const int formulas = root.childCount();
    for (int i = 0; i < formulas; ++i) {
        const PlanXmlNode node = root.child(i);
        const QString idAttr = node.attribute(u"id"_s);
        Verdict v;
        const FormulaParts parts = readParts(node, v);

        // The formula's rows are built aside and kept only when nothing is wrong with it.
        const QString fid = idAttr + u'_' + NewRecordId();
        const QStringList termSql = termStatements(parts, fid, templates, knownTemplates, v);
        const QString formulaTable =
            parts.elements.isEmpty() ? QString() : parts.elements[0].attribute(u"rptId"_s);
        checkIdLength(idAttr, parts, formulaTable, templates, v);

        const QString name = idAttr.isEmpty()
                                 ? u"%1 第%2行 第%3个公式"_s.arg(report.name).arg(node.line()).arg(i + 1)
                                 : u"%1 第%2行 公式“%3”"_s.arg(report.name).arg(node.line()).arg(idAttr);
        if (!v.problems.isEmpty()) {
            v.problems.removeDuplicates();
            report.leftOut << RuleNotice{name, v.problems.join(u"；"_s)};
            continue;
        }
        checkReach(parts, v);
        FormulaInsertSql += formulaStatements(parts, formulaTable, fid, templates, sort);
        ElementInsertSql += termSql;
        ++report.loaded;
        if (!idAttr.isEmpty()) {
            const auto first = idLines.constFind(idAttr);
            if (first == idLines.constEnd())
                idLines.insert(idAttr, node.line());
            else
                report.warnings << RuleNotice{
                    report.name, u"公式“%1”（第%2行）的 id 与第%3行的公式相同，两条公式都已导入"_s.arg(
                                     idAttr, QString::number(node.line()), QString::number(*first))};
        }
        if (!v.warnings.isEmpty())
            report.warnings << RuleNotice{name, v.warnings.join(u"；"_s)};
    }
    return report;
}

RuleSourceReport ReadCheckPlan(CheckContext &ctx, const QString &path, const QSet<QString> *knownTemplates)
{
    return ReadCheckPlan(*ctx.qry1, *ctx.FormulaInsertSql, *ctx.ElementInsertSql, path, knownTemplates);
}
