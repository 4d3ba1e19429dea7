#include "ReadCheckPlan.h"

#include "AppError.h"
#include "CheckContext.h"
#include "Database.h"
#include "PlanXmlReader.h"
#include "SqlLiteral.h"
#include "WorkTables.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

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

void ReadCheckPlan(TQuery &qry1, QStringList &FormulaInsertSql, QStringList &ElementInsertSql,
                   const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    PlanXmlDocument doc;
    doc.loadFromFile(path);
    const PlanXmlNode root = doc.root();
    if (root.isNull())
        return;

    int sort = 0;
    const int formulas = root.childCount();
    for (int i = 0; i < formulas; ++i) {
        const PlanXmlNode node = root.child(i);
        const QString idAttr = node.attribute(u"id"_s);
        const auto fail = [&](const QString &what, int line) {
            return AppError(u"规则文件 %1 第 %2 个公式（id=\"%3\"，第 %4 行）%5"_s.arg(
                shown, QString::number(i + 1), idAttr, QString::number(line), what));
        };

        const QString fid = idAttr + u'_' + NewRecordId();
        const QString type = node.attribute(u"type"_s);
        const PlanXmlNode content = node.findNode(u"content"_s);
        if (content.isNull())
            throw fail(u"缺少 content 元素"_s, node.line());
        const PlanXmlNode control = node.findNode(u"control"_s);
        if (control.isNull())
            throw fail(u"缺少 control 元素"_s, node.line());
        const PlanXmlNode item = node.findNode(u"item"_s);
        if (item.isNull())
            throw fail(u"缺少 item 元素"_s, node.line());
        const QString contentText = content.text();
        const QString in = control.attribute(u"in"_s);
        QString inrelate = control.attribute(u"inrelate"_s);
        const QString out1 = control.attribute(u"out1"_s);
        const QString out2 = control.attribute(u"out2"_s);
        const QString op = item.attribute(u"operator"_s);
        const QString expression = item.attribute(u"expression"_s);
        const QList<PlanXmlNode> elements = item.nodesByName(u"element"_s);

        int leftLine = 0, rightLine = 0;
        QString formulaTable;
        for (qsizetype j = 0; j < elements.size(); ++j) {
            const PlanXmlNode e = elements[j];
            if (j == 0)
                formulaTable = e.attribute(u"rptId"_s);
            Term t;
            t.itype = e.attribute(u"itype"_s);
            t.dateB = e.attribute(u"rptDateB"_s);
            t.dateE = e.attribute(u"rptDateE"_s);
            const QString rptId = e.attribute(u"rptId"_s);
            t.row = e.attribute(u"row"_s);
            t.col = e.attribute(u"col"_s);
            t.balance = e.attribute(u"balance"_s);
            t.expression = expression;
            bool ok = false;
            const int side = t.itype.trimmed().toInt(&ok);
            if (!ok)
                throw fail(
                    u"的第 %1 个 element 的 itype 不是整数：\"%2\""_s.arg(QString::number(j + 1), t.itype),
                    e.line());
            int &line = side > 0 ? rightLine : leftLine;
            t.line = QString::number(line);
            if (!rptId.isEmpty()) {
                t.table = rptId;
                t.frmlId = fid;
                ElementInsertSql.append(termStatement(t));
            } else {
                const QStringList templates = templateIds(qry1);
                for (qsizetype k = 0; k < templates.size(); ++k) {
                    t.table = templates[k];
                    t.frmlId = fid + QString::number(k);
                    ElementInsertSql.append(termStatement(t));
                }
            }
            ++line;
        }

        if (inrelate.isEmpty())
            inrelate = u"99999"_s;

        Formula f{type, contentText, op, {}, {}, in, inrelate, out1, out2, {}};
        if (!formulaTable.isEmpty()) {
            f.sort = QString::number(sort);
            f.table = formulaTable;
            f.fid = fid;
            FormulaInsertSql.append(formulaStatement(f));
        } else {
            const QStringList templates = templateIds(qry1);
            for (qsizetype k = 0; k < templates.size(); ++k) {
                f.sort = QString::number(sort);
                f.table = templates[k];
                f.fid = fid + QString::number(k);
                FormulaInsertSql.append(formulaStatement(f));
                ++sort;
            }
        }
        ++sort;
    }
}

void ReadCheckPlan(CheckContext &ctx, const QString &path)
{
    ReadCheckPlan(*ctx.qry1, *ctx.FormulaInsertSql, *ctx.ElementInsertSql, path);
}
