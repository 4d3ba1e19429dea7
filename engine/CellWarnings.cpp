/*
 * Reports cells whose text is no number, but only those that some check reads. The database finds
 * the suspect cells through the dialect's condition, and each row is then looked up in a set of
 * keys built from TMP_FORMULAELEMENT and the built-in checks. That table must therefore be filled
 * before ListCellWarnings() is called, and both sides must spell template, period, row and column
 * alike, as the keys are compared as text.
 */
#include "CellWarnings.h"

#include "AppError.h"
#include "BuiltinChecks.h"
#include "CheckContext.h"
#include "CheckSql.h"
#include "Database.h"
#include "Describe.h"
#include "ReportPeriod.h"
#include "SqlDialect.h"
#include "SqlLiteral.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {

QString cellKey(const QString &temid, const QString &begin, const QString &end, const QString &row,
                const QString &col)
{
    // The separators keep neighbouring numbers apart: row 1, column 12 and row 11, column 2 would
    // otherwise both end in "112".
    return temid + u'|' + begin + u'|' + end + u'|' + row + u'|' + col;
}

// The cells the check reads: every term of the prepared formulas and every cell of the
// built-in checks, in their templates and periods.
QSet<QString> cellsRead(TQuery &q)
{
    QSet<QString> cells;
    q.close();
    q.setSql(u"SELECT DISTINCT S_TEMID, S_BTIME, S_ETIME, I_ROW, I_COL FROM TMP_FORMULAELEMENT"_s);
    q.open();
    for (; !q.eof(); q.next())
        cells.insert(cellKey(q.fieldAsText(u"S_TEMID"_s), q.fieldAsText(u"S_BTIME"_s),
                             q.fieldAsText(u"S_ETIME"_s), q.fieldAsText(u"I_ROW"_s),
                             q.fieldAsText(u"I_COL"_s)));
    q.close();
    for (const BuiltinCheck &check : BuiltinChecks())
        for (const auto *list : {&check.first, &check.second})
            for (const BuiltinCheck::Cell &c : *list)
                cells.insert(cellKey(check.templateCode, ReportPeriodBegin(), ReportPeriodEnd(),
                                     QString::number(c.row), QString::number(c.col)));
    return cells;
}

QString tableName(const QString &temid)
{
    try {
        return TableCaption(temid);
    } catch (const AppError &) {
        return temid; // a template code without a table number: named as it stands
    }
}

} // namespace

void ListCellWarnings(CheckContext &ctx)
{
    const QString notANumber = ctx.conMain->dialect().cellNotANumber(u"D.VAL"_s);
    if (notANumber.isEmpty())
        return;
    const QSet<QString> read = cellsRead(*ctx.qry1);
    const QStringList codes = ctx.SelectedOrgCodes ? *ctx.SelectedOrgCodes : QStringList();
    // No selection, or an empty one, leaves the filter empty and so covers every organization.
    QString orgFilter;
    if (codes.size() == 1)
        orgFilter = u" AND O.D0107 = "_s + SqlLiteral(codes.first());
    else if (codes.size() > 1)
        orgFilter = u" AND O.D0107 IN ("_s + OrgInList(codes) + u')';
    TQuery q(*ctx.conMain, TQuery::Cursor::ForwardOnly);
    q.setSql(
        u"SELECT O.D0107, O.D0101, C.TEMID, C.TIMEBEGIN, C.TIMEEND, D.ROW, D.COL, D.VAL FROM RPTREPORTDATA D "
        "INNER JOIN RPTREPORT C ON C.REPORTID = D.REPORTID INNER JOIN D01 O ON O.D0107 = C.ORGID WHERE "_s +
        notANumber + orgFilter + u" ORDER BY O.D0107, C.TEMID, D.ROW, D.COL"_s);
    q.open();
    for (; !q.eof(); q.next()) {
        const QString temid = q.fieldAsText(u"TEMID"_s), row = q.fieldAsText(u"ROW"_s),
                      col = q.fieldAsText(u"COL"_s);
        if (!read.contains(
                cellKey(temid, q.fieldAsText(u"TIMEBEGIN"_s), q.fieldAsText(u"TIMEEND"_s), row, col)))
            continue;
        // The arguments go in through one call of arg(), so a "%1" inside a cell's own text is not
        // taken for a placeholder. Column comes before row: column A of row 5 reads A5.
        ctx.notes.add(u"单位%1（%2）%3%4%5的值“%6”不是数字，按 0 计"_s.arg(
            q.fieldAsText(u"D0101"_s), q.fieldAsText(u"D0107"_s), tableName(temid), ColumnName(col.toInt()),
            row, q.fieldAsText(u"VAL"_s)));
    }
}
