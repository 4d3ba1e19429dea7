/*
 * Finds organizations that break one of 27 fixed checks, by turning each table entry into one SQL
 * statement and writing its result rows as Findings. The table is built once by a small factory
 * per pattern, which parses cell names into rows and columns. The SQL builders combine such an
 * entry with the report period and the organization condition; the run loop then reads the result
 * under the column names the builders gave it. Checks run one after another, in table order, on a
 * single query object of the context, and a check that fails does not stop those after it.
 */
#include "BuiltinChecks.h"

#include "AppError.h"
#include "CellValue.h"
#include "CheckContext.h"
#include "CheckSql.h"
#include "Database.h"
#include "Describe.h"
#include "FindingWriter.h"
#include "Progress.h"
#include "ReportPeriod.h"
#include "RunChecks.h"
#include "WorkTables.h"

using namespace Qt::StringLiterals;

namespace {

using Check = BuiltinCheck;

// "A2 A3 A4": column letter and row number, as the description texts write cells.
QList<Check::Cell> cells(const QString &text)
{
    QList<Check::Cell> out;
    // The letter gives the column, counted from 1, and the digits the row, so "B13" becomes row
    // 13, column 2. Only a single capital letter works as the column. Empty parts are skipped, so
    // c[0] exists for each part.
    for (const QString &c : text.split(u' ', Qt::SkipEmptyParts))
        out.append({c.mid(1).toInt(), c[0].unicode() - u'A' + 1});
    return out;
}

// An organization is reported when at least one trigger cell is above zero and the target cell is
// not; requiredSql takes the triggers from first and the target from second.
Check required(int number, const QString &triggers, const QString &target, const QString &text)
{
    Check c;
    c.number = number;
    c.templateCode = u"15000700"_s;
    c.caption = u"第7表"_s;
    c.pattern = Check::Pattern::RequiredData;
    c.first = cells(triggers);
    c.second = cells(target);
    c.text = text;
    c.category = u"不应为零(应该有数据)"_s;
    return c;
}

// Cells and text both derive from the letter: 'E' gives E1 and E2 as the condition, E3 and E4 as
// the consequence. equalPairsSql indexes exactly two cells in each list.
Check equalPairs(int number, QChar column)
{
    Check c;
    c.number = number;
    c.templateCode = u"15000800"_s;
    c.caption = u"第8表"_s;
    c.pattern = Check::Pattern::EqualPairs;
    const QString l(column);
    c.first = cells(l + u"1 "_s + l + u'2');
    c.second = cells(l + u"3 "_s + l + u'4');
    c.text = u" 若"_s + l + u"1="_s + l + u"2，则"_s + l + u"3="_s + l + u'4';
    c.category = u"校核未通过"_s;
    return c;
}

// digits rounds the quotient before it becomes a percentage, so 6 keeps up to four decimals of a
// percent and 4 keeps two. progressSteps is how far the progress moves once this check is done; 0
// leaves it where it is.
Check share(int number, const QString &templateCode, const QString &caption, Check::Numerator numerator,
            const QString &numeratorCells, const QString &denominator, int digits, const QString &text,
            const QString &category, int progressSteps = 1)
{
    Check c;
    c.number = number;
    c.templateCode = templateCode;
    c.caption = caption;
    c.pattern = Check::Pattern::Share;
    c.numerator = numerator;
    c.first = cells(numeratorCells);
    c.second = cells(denominator);
    c.digits = digits;
    // shareSql names its result column by this field and RunBuiltinChecks reads the column by the
    // same field, so both must keep going through it.
    c.shareColumn = numerator == Check::Numerator::SummedRow ? u"val1"_s : u"val"_s;
    c.text = text;
    c.category = category;
    c.progressSteps = progressSteps;
    return c;
}

// The list order is the running order. The texts of the required and share items repeat their
// cells by hand and nothing compares the two, so a changed cell needs its text changed as well.
QList<Check> makeTable()
{
    using N = Check::Numerator;
    // These are only category labels. No limit is applied to a share: an organization is listed
    // whenever numerator and denominator are both above zero, and judging the size is left to the
    // reader.
    const QString big = u"比重大的要审核"_s, small = u"比重小的要审核"_s;
    return {
        required(1, u"A2 A3 A4"_s, u"A13"_s, u" (A2或A3或A4>0) 补充资料1 =0"_s),
        required(2, u"A5 A6 A7"_s, u"B13"_s, u" (A5或A6或A7>0) 补充资料2 =0"_s),
        required(3, u"A8 A9 A10"_s, u"C13"_s, u" (A8或A9或A10>0) 补充资料3 =0"_s),
        required(4, u"A11"_s, u"D13"_s, u" (A11>0) 补充资料4 =0"_s),
        required(5, u"A12"_s, u"E13"_s, u" (A12>0) 补充资料5 =0"_s),
        equalPairs(6, u'A'),
        equalPairs(7, u'B'),
        equalPairs(8, u'C'),
        equalPairs(9, u'E'),
        equalPairs(10, u'F'),
        equalPairs(11, u'G'),
        equalPairs(12, u'H'),
        share(13, u"15000400"_s, u"第4表"_s, N::SummedRow, u"B19 C19 D19"_s, u"A19"_s, 6,
              u" 若A19>0, 则 (B19+C19+D19)/A19 = "_s, big),
        share(14, u"15001500"_s, u"第13表"_s, N::Cell, u"G1"_s, u"A1"_s, 6, u" 若A1>0, 则G1/A1 = "_s, big),
        share(15, u"15001400"_s, u"第14表"_s, N::SummedCell, u"B19"_s, u"A19"_s, 6,
              u" 若A19>0, 则B19/A19 = "_s, big, 0),
        share(16, u"15001400"_s, u"第14表"_s, N::SummedCell, u"C19"_s, u"A19"_s, 6,
              u" 若A19>0, 则C19/A19 = "_s, big, 0),
        share(17, u"15001400"_s, u"第14表"_s, N::SummedCell, u"G19"_s, u"A19"_s, 6,
              u" 若A19>0, 则G19/A19 = "_s, big, 0),
        share(18, u"15001400"_s, u"第14表"_s, N::SummedCell, u"H19"_s, u"A19"_s, 6,
              u" 若A19>0, 则H19/A19 = "_s, big, 0),
        share(19, u"15001400"_s, u"第14表"_s, N::SummedCell, u"I19"_s, u"A19"_s, 6,
              u" 若A19>0, 则I19/A19 = "_s, big, 2),
        share(20, u"15001500"_s, u"第15表"_s, N::Cell, u"A16"_s, u"A15"_s, 4, u" 若A15>0, 则A16/A15 = "_s,
              small),
        share(21, u"15001500"_s, u"第15表"_s, N::Cell, u"B16"_s, u"B15"_s, 6, u" 若B15>0, 则B16/B15 = "_s,
              small),
        share(22, u"15001600"_s, u"第16表"_s, N::Cell, u"G4"_s, u"A4"_s, 6, u" 若A4>0, 则G4/A4 = "_s, small),
        share(23, u"15001600"_s, u"第16表"_s, N::Cell, u"G16"_s, u"A16"_s, 6, u" 若A16>0, 则G16/A16 = "_s,
              small),
        share(24, u"15001600"_s, u"第16表"_s, N::Cell, u"E19"_s, u"A19"_s, 6, u" 若A19>0, 则E19/A19 = "_s,
              big),
        share(25, u"15001700"_s, u"第17表"_s, N::Cell, u"G4"_s, u"A4"_s, 6, u" 若A4>0, 则G4/A4 = "_s, small),
        share(26, u"15001700"_s, u"第17表"_s, N::Cell, u"G14"_s, u"A14"_s, 6, u" 若A14>0, 则G14/A14 = "_s,
              small),
        share(27, u"15001700"_s, u"第17表"_s, N::Cell, u"E16"_s, u"A16"_s, 6, u" 若A16>0, 则E16/A16 = "_s,
              big, 0),
    };
}

QString n(int v)
{
    return QString::number(v);
}

// The FROM and the fixed part of the WHERE of the two selects of the row patterns.
QString rowSelectBody(const Check &c)
{
    // Ends in an open "and", so the caller has to append a condition. An organization condition
    // added after that must be empty or bring its own leading "and", and may use the aliases a, b
    // and c.
    return u" from rptreport a,rptreportdata b,d01 c where a.reportid = b.reportid and  a.timebegin ='"_s +
           ReportPeriodBegin() + u"' and a.timeend ='"_s + ReportPeriodEnd() +
           u"' and a.orgid = c.d0107  and a.temid ='"_s + c.templateCode + u"' and "_s;
}

QString requiredSql(const Check &c, const QString &cond)
{
    QStringList triggers;
    // Each trigger is bracketed and the joined list is bracketed again below; without the outer
    // pair the "or" would let later triggers escape the period, template and organization
    // conditions.
    for (const auto &cell : c.first)
        triggers << u"(row = '"_s + n(cell.row) + u"' and col ='"_s + n(cell.col) + u"' and "_s +
                        (triggers.isEmpty() ? u""_s : u" "_s) + u"val >'0')"_s;
    const auto &target = c.second.at(0);
    // The except removes organizations whose target is above zero, so a target cell that is
    // missing counts like one holding 0. With A2 = 5 and no A13 the organization is reported; with
    // A13 = 3 it drops out.
    return u"select * from (select a.temid, c.d0101,c.d0107"_s + rowSelectBody(c) + u'(' +
           triggers.join(u" or "_s) + u')' + cond + u"  except select a.temid,c.d0101,c.d0107"_s +
           rowSelectBody(c) + u"(row = '"_s + n(target.row) + u"' and col ='"_s + n(target.col) +
           u"' and val > '0')"_s + cond + u") yy order by d0107,temid "_s;
}

// Organizations whose first pair is equal, less those whose second pair is equal too. With A1 = A2
// = 5, A3 = 7 and A4 = 4 the first sum is 0 and the second 3, so the organization stays in the
// result.
QString equalPairsSql(const Check &c, const QString &cond)
{
    // sum(+first - second) = 0 over the pair's two cells: the two cells are equal.
    const auto pair = [](const QList<Check::Cell> &p) -> QString {
        return u"((row = '"_s + n(p[0].row) + u"' and col ='"_s + n(p[0].col) + u"' ) or (row = '"_s +
               n(p[1].row) + u"' and col ='"_s + n(p[1].col) + u"'))"_s;
    };
    // The second cell counts negative and the other positive. If only one of the two is stored,
    // the sum is that cell's value alone, so a missing cell equals zero; if neither is stored
    // there is no group, and the pair does not count as equal.
    const auto having = [](const QList<Check::Cell> &p) -> QString {
        return u"group by  a.temid,c.d0101,c.d0107  having(sum((case when (row = '"_s + n(p[1].row) +
               u"' and col = '"_s + n(p[1].col) + u"') then -1 else 1 end) * val) = 0)"_s;
    };
    // cond belongs to the WHERE, so it has to stand between the pair and its group by.
    return u"select * from (select a.temid, c.d0101,c.d0107"_s + rowSelectBody(c) + pair(c.first) + cond +
           u"  "_s + having(c.first) + u" except select a.temid,c.d0101,c.d0107"_s + rowSelectBody(c) + u' ' +
           pair(c.second) + cond + u' ' + having(c.second) + u") yy order by d0107,temid "_s;
}

// values: the numerator and the denominator as NUMERATOR and DENOMINATOR besides the share.
QString shareSql(const Check &c, const QString &cond, bool values)
{
    using N = Check::Numerator;
    QString numerator;
    // Each form yields a derived table w with a val and a reportid, which is all the outer select
    // uses. None of them limits the period; the join to a on reportid does that.
    switch (c.numerator) {
    case N::Cell:
        numerator = u"(select * from rptreportdata where row ='"_s + n(c.first[0].row) + u"' and col ='"_s +
                    n(c.first[0].col) + u"' ) w"_s;
        break;
    case N::SummedCell:
        numerator = u"(select sum(1 * d.val ) as val,d.REPORTID  from rptreportdata d,rptreport e where "
                    "d.reportid = e.reportid   and e.temid ='"_s +
                    c.templateCode + u"' and  d.row ='"_s + n(c.first[0].row) + u"' and d.col ='"_s +
                    n(c.first[0].col) + u"'  GROUP BY d.REPORTID  ) w"_s;
        break;
    // The row is taken from the first cell only, so all numerator cells must lie in one row: B19
    // C19 D19 becomes row 19 with columns 2, 3 or 4.
    case N::SummedRow: {
        QStringList cols;
        for (const auto &cell : c.first)
            cols << u"d.col ='"_s + n(cell.col) + u'\'';
        numerator = u"(select sum(1 * d.val) as val,d.REPORTID  from rptreportdata d ,rptreport e  where "
                    "d.reportid = e.reportid   and e.temid ='"_s +
                    c.templateCode + u"' and d.row ='"_s + n(c.first[0].row) + u"'  and ("_s +
                    cols.join(u" or "_s) + u" ) GROUP BY d.REPORTID ) w"_s;
        break;
    }
    }
    const auto &den = c.second.at(0);
    // The casts to float prevent an integer division, and the condition on y.val keeps zero
    // denominators out. With B19+C19+D19 = 100 and A19 = 400 the share column holds 0.25 as text.
    return u"select a.temid, c.d0101,c.d0107,cast(round(cast(w.val as float)/cast(y.val as float),"_s +
           n(c.digits) + (c.numerator == N::SummedRow ? u") as text ) as "_s : u") as text) as "_s) +
           c.shareColumn + (values ? u",w.val as NUMERATOR,y.val as DENOMINATOR"_s : QString()) +
           u" from rptreport a,d01 c,"_s + numerator + u",(select * from rptreportdata where row ='"_s +
           n(den.row) + u"' and col ='"_s + n(den.col) +
           u"' ) y  where a.reportid = w.reportid and w.reportid = y.reportid and a.orgid = c.d0107  and  "
           u"w.val "
           ">'0' and y.val >'0'  and a.timebegin ='"_s +
           ReportPeriodBegin() + u"' and a.timeend ='"_s + ReportPeriodEnd() + u"' and a.temid ='"_s +
           c.templateCode + u'\'' + cond + u"  order by d0107,temid "_s;
}

// Turns the quotient into a percentage, 0.25 into 25 before formatting. Text that is not a number
// throws, which RunBuiltinChecks catches for that row alone.
QString shareText(const QString &text)
{
    bool ok = false;
    const double share = text.trimmed().toDouble(&ok);
    if (!ok)
        throw AppError(u"比重“%1”不是数值"_s.arg(text));
    return FormatFixed(share * 100) + u'%';
}

} // namespace

const QList<BuiltinCheck> &BuiltinChecks()
{
    // Built on the first call and kept until the program ends, so callers may hold references to
    // its entries.
    static const QList<BuiltinCheck> table = makeTable();
    return table;
}

namespace {

// values matters to the share pattern only; for the other two both public functions return the
// same statement.
QString checkSql(const BuiltinCheck &check, const QStringList &orgCodes, bool values)
{
    const QString cond = BuiltinOrgCondition(orgCodes);
    switch (check.pattern) {
    case BuiltinCheck::Pattern::RequiredData:
        return requiredSql(check, cond);
    case BuiltinCheck::Pattern::EqualPairs:
        return equalPairsSql(check, cond);
    case BuiltinCheck::Pattern::Share:
        return shareSql(check, cond, values);
    }
    return {};
}

} // namespace

// The statement without the NUMERATOR and DENOMINATOR columns, so its result cannot feed
// RunBuiltinChecks for a share.
QString BuiltinCheckSql(const BuiltinCheck &check, const QStringList &orgCodes)
{
    return checkSql(check, orgCodes, false);
}

QString BuiltinCheckRunSql(const BuiltinCheck &check, const QStringList &orgCodes)
{
    return checkSql(check, orgCodes, true);
}

// Failures of a check are collected in problems and unreadable shares in ctx.notes; neither is
// thrown to the caller. Rows handed to the writer before a failure are not withdrawn here.
void RunBuiltinChecks(CheckContext &ctx, FindingWriter &writer, ProgressSink &progress, QStringList &problems,
                      CheckRunObserver *observer)
{
    const QStringList codes = ctx.SelectedOrgCodes ? *ctx.SelectedOrgCodes : QStringList();
    for (const BuiltinCheck &check : BuiltinChecks()) {
        // Asked between checks only; a cancel during a statement shows up as an exception, handled
        // below.
        if (ctx.cancelled())
            break;
        qint64 rows = 0;
        try {
            TQuery &q = *ctx.qry1;
            q.close();
            q.setSql(BuiltinCheckRunSql(check, codes));
            q.open();
            const bool isShare = check.pattern == BuiltinCheck::Pattern::Share;
            while (!q.eof()) {
                QString description = q.fieldAsText(u"d0101"_s) + check.text;
                bool readable = true;
                try {
                    if (isShare)
                        description += shareText(q.fieldAsText(check.shareColumn));
                } catch (const AppError &e) {
                    // A row whose value cannot be read costs only itself.
                    readable = false;
                    ctx.notes.add(u"内置校核第%1项（%2）单位%3（%4）：%5；此行已跳过"_s.arg(check.number)
                                      .arg(check.caption, q.fieldAsText(u"d0101"_s),
                                           q.fieldAsText(u"d0107"_s), e.message()));
                }
                if (readable) {
                    // The share's operands go into the detail next to the rounded percentage in
                    // the text, so the Finding also holds the values it was computed from.
                    const QString org = q.fieldAsText(u"d0107"_s);
                    writer.write({check.templateCode, check.caption, description, check.category,
                                  isShare ? BuiltinFindingDetail(
                                                check.number, org,
                                                NumberText(ParseCellText(q.fieldAsText(u"NUMERATOR"_s))),
                                                NumberText(ParseCellText(q.fieldAsText(u"DENOMINATOR"_s))))
                                          : BuiltinFindingDetail(check.number, org)});
                    ++rows;
                }
                // Must run for skipped rows too, otherwise an unreadable share would be read again
                // without end.
                q.next();
            }
        } catch (const std::exception &e) {
            // A statement interrupted by the cancel is no failure.
            if (!ctx.cancelled())
                problems << u"内置校核第%1项（%2）出错：%3"_s.arg(check.number)
                                .arg(check.caption, ErrorMessage(e));
        }
        // From here on the steps also run after a failed check, so observer and progress still
        // account for it; rows then holds what was written before the failure.
        progress.setFindingCount(writer.written());
        if (observer)
            observer->stageEnded(u"built-in check %1"_s.arg(check.number), rows);
        for (int i = 0; i < check.progressSteps; ++i)
            progress.advance(1);
    }
}
