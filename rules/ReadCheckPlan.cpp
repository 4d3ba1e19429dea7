#include "ReadCheckPlan.h"

#include "AppError.h"
#include "CheckContext.h"
#include "Database.h"
#include "PlanXmlReader.h"
#include "SqlLiteral.h"
#include "RuleValues.h"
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

QStringList templateIds(TQuery &qry1)
{
    qry1.close();
    qry1.setSql(kPlanTemplateQuery);
    qry1.open();
    QStringList ids;
    while (!qry1.eof()) {
        ids << qry1.fieldAsText(u"RPTID"_s);
        qry1.next();
    }
    qry1.close();
    return ids;
}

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

} // namespace

RuleSourceReport ReadCheckPlan(TQuery &qry1, QStringList &FormulaInsertSql, QStringList &ElementInsertSql,
                               const QString &path, const QSet<QString> *knownTemplates)
{
    const QString shown = QDir::toNativeSeparators(path);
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

    // One template query per file: nothing changes RPTTEMPLATE while a file is read.
    std::optional<QStringList> templateCache;
    const auto templates = [&]() -> const QStringList & {
        if (!templateCache) {
            try {
                templateCache = templateIds(qry1);
            } catch (const AppError &e) {
                throw AppError(u"规则文件 %1 无法读取报表模板（RPTTEMPLATE）：%2"_s.arg(shown, e.message()));
            }
        }
        return *templateCache;
    };

    QHash<QString, int> idLines; // id -> line of the first formula with it
    int sort = 0;
    const int formulas = root.childCount();
    for (int i = 0; i < formulas; ++i) {
        const PlanXmlNode node = root.child(i);
        const QString idAttr = node.attribute(u"id"_s);
        QStringList problems, warnings;
        const auto check = [&problems](const QString &problem) {
            if (!problem.isEmpty())
                problems << problem;
        };

        if (!idAttr.isEmpty()) {
            const auto first = idLines.constFind(idAttr);
            if (first != idLines.constEnd())
                problems << u"id 与第%1行的公式相同"_s.arg(*first);
            else
                idLines.insert(idAttr, node.line());
        }
        const QString type = node.attribute(u"type"_s);
        check(integerProblem(u"type"_s, type));
        const PlanXmlNode content = node.findNode(u"content"_s);
        const PlanXmlNode control = node.findNode(u"control"_s);
        const PlanXmlNode item = node.findNode(u"item"_s);
        if (content.isNull())
            problems << u"缺少 content 元素"_s;
        if (control.isNull())
            problems << u"缺少 control 元素"_s;
        if (item.isNull())
            problems << u"缺少 item 元素"_s;
        const QString contentText = content.text();
        const QString in = control.attribute(u"in"_s);
        QString inrelate = control.attribute(u"inrelate"_s).trimmed();
        const QString out1 = control.attribute(u"out1"_s);
        const QString out2 = control.attribute(u"out2"_s);
        const QString op = item.attribute(u"operator"_s);
        const QString expression = item.attribute(u"expression"_s);
        if (!content.isNull())
            check(lengthProblem(u"content"_s, contentText, kDescribeLimit));
        if (!control.isNull()) {
            check(lengthProblem(u"in"_s, in, kScopeLimit));
            check(lengthProblem(u"out1"_s, out1, kScopeLimit));
            check(lengthProblem(u"out2"_s, out2, kScopeLimit));
            if (!inrelate.isEmpty())
                check(integerProblem(u"inrelate"_s, inrelate));
        }
        if (!item.isNull()) {
            check(integerProblem(u"operator"_s, op, 0, 5));
            check(lengthProblem(u"expression"_s, expression, kTermTextLimit));
        }
        const QList<PlanXmlNode> elements = item.nodesByName(u"element"_s);

        // The formula's rows are built aside and kept only when nothing is wrong with it.
        const QString fid = idAttr + u'_' + NewRecordId();
        QStringList termSql, formulaSql;
        int leftLine = 0, rightLine = 0;
        QString formulaTable;
        bool spread = false;
        for (qsizetype j = 0; j < elements.size(); ++j) {
            const PlanXmlNode e = elements[j];
            const QString where = u"element（第%1行）的 "_s.arg(e.line());
            const QString rptId = e.attribute(u"rptId"_s);
            if (j == 0) {
                formulaTable = rptId;
                spread = rptId.isEmpty();
            }
            Term t;
            t.itype = e.attribute(u"itype"_s).trimmed();
            t.dateB = e.attribute(u"rptDateB"_s);
            t.dateE = e.attribute(u"rptDateE"_s);
            t.row = e.attribute(u"row"_s).trimmed();
            t.col = e.attribute(u"col"_s).trimmed();
            t.balance = e.attribute(u"balance"_s).trimmed();
            t.expression = expression;
            const qsizetype before = problems.size();
            check(integerProblem(where + u"itype"_s, t.itype));
            check(integerProblem(where + u"row"_s, t.row, 0));
            check(integerProblem(where + u"col"_s, t.col, 0));
            if (const QString p = integerProblem(where + u"balance"_s, t.balance); !p.isEmpty())
                problems << p;
            else if (const qint64 b = t.balance.toLongLong(); b != 1 && b != -1)
                problems << where + u"balance“%1”只能是 1 或 -1"_s.arg(t.balance);
            check(lengthProblem(where + u"rptDateB"_s, t.dateB, kTermTextLimit));
            check(lengthProblem(where + u"rptDateE"_s, t.dateE, kTermTextLimit));
            if (!rptId.isEmpty() && !isTemplateCode(rptId))
                problems << where + u"rptId“%1”不是8位表号"_s.arg(rptId);
            else if (!rptId.isEmpty() && knownTemplates && !knownTemplates->contains(rptId))
                warnings << where + u"表号“%1”不在 RPTTEMPLATE 中"_s.arg(rptId);
            // A term spread differently from its formula gets ids that never meet it.
            if (j > 0 && spread != rptId.isEmpty())
                problems
                    << (spread ? where + u"rptId 不应填写：第一个 element 没有 rptId，此项会与公式对不上"_s
                               : u"element（第%1行）缺少 rptId：第一个 element 有 rptId，此项会与公式对不上"_s
                                     .arg(e.line()));
            if (problems.size() > before)
                continue;
            int &line = t.itype.toLongLong() > 0 ? rightLine : leftLine;
            t.line = QString::number(line);
            if (!rptId.isEmpty()) {
                t.table = rptId;
                t.frmlId = fid;
                termSql.append(termStatement(t));
            } else {
                const QStringList &ids = templates();
                for (qsizetype k = 0; k < ids.size(); ++k) {
                    t.table = ids[k];
                    t.frmlId = fid + QString::number(k);
                    termSql.append(termStatement(t));
                }
            }
            ++line;
        }
        // The record id and a spread table's position make the id longer than the attribute.
        const qsizetype suffix =
            formulaTable.isEmpty() ? QString::number(qMax<qsizetype>(templates().size() - 1, 0)).size() : 0;
        const qsizetype idLimit = (elements.isEmpty() ? kFormulaIdLimit : kTermIdLimit) - 37 - suffix;
        if (idAttr.size() > idLimit)
            problems << u"id 超过 %1 个字符（%2 个）"_s.arg(idLimit).arg(idAttr.size());

        const QString name = idAttr.isEmpty()
                                 ? u"%1 第%2行 第%3个公式"_s.arg(report.name).arg(node.line()).arg(i + 1)
                                 : u"%1 第%2行 公式“%3”"_s.arg(report.name).arg(node.line()).arg(idAttr);
        if (!problems.isEmpty()) {
            problems.removeDuplicates();
            report.leftOut << RuleNotice{name, problems.join(u"；"_s)};
            continue;
        }

        if (inrelate.isEmpty())
            inrelate = u"99999"_s;
        if (!in.isEmpty() && !scopeLetsThrough(inrelate.toLongLong()))
            warnings << u"单位范围 in“%1”与 inrelate“%2”不让任何单位通过，此公式不会查出问题"_s.arg(
                in, control.attribute(u"inrelate"_s));
        if (elements.isEmpty())
            warnings << u"没有 element，此公式不会查出问题"_s;

        Formula f{type.trimmed(), contentText, op.trimmed(), {}, {}, in, inrelate, out1, out2, {}};
        if (!formulaTable.isEmpty()) {
            f.sort = QString::number(sort);
            f.table = formulaTable;
            f.fid = fid;
            formulaSql.append(formulaStatement(f));
        } else {
            const QStringList &ids = templates();
            for (qsizetype k = 0; k < ids.size(); ++k) {
                f.sort = QString::number(sort);
                f.table = ids[k];
                f.fid = fid + QString::number(k);
                formulaSql.append(formulaStatement(f));
                ++sort;
            }
        }
        ++sort;
        FormulaInsertSql += formulaSql;
        ElementInsertSql += termSql;
        ++report.loaded;
        if (!warnings.isEmpty())
            report.warnings << RuleNotice{name, warnings.join(u"；"_s)};
    }
    return report;
}

RuleSourceReport ReadCheckPlan(CheckContext &ctx, const QString &path, const QSet<QString> *knownTemplates)
{
    return ReadCheckPlan(*ctx.qry1, *ctx.FormulaInsertSql, *ctx.ElementInsertSql, path, knownTemplates);
}
