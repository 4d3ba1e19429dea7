/*
 * Builds SQL text without running it. The formula query pairs formulas with the organizations they
 * apply to, sums the signed cells of both sides and returns the pairs whose relation fails. The
 * same code list narrows that query and the built-in checks, and an empty list adds no condition.
 */
#include "CheckSql.h"

#include "SqlLiteral.h"

using namespace Qt::StringLiterals;

QString OrgInList(const QStringList &codes)
{
    QString list;
    // Each code brings its own comma, so the closing '1' keeps the list valid SQL even without
    // codes.
    for (const QString &code : codes)
        list += SqlLiteral(code) + u',';
    return list + u"'1'"_s;
}

QString FormulaQuerySql(const QStringList &codes)
{
    // Ends inside the innermost WHERE, whose bracket tail closes first, so the filter between them
    // must be an AND condition. I_ORELATE 10 to 19 selects by code length: 10 gives (10 - 8)*4 - 1
    // = 7 characters.
    static const QString head = QStringLiteral(
        "SELECT I_CHECKTYPE,D0107,D0101,S_FID,S_FDESCRIBE,S_FSORT,S_FTMID,I_FRELATE,I_LEFT,I_RIGHT FROM ( "
        "SELECT "
        "AD.I_CHECKTYPE,AD.D0107,AD.D0101,AD.S_FID,AD.S_FDESCRIBE,AD.S_FSORT,AD.S_FTMID,AD.I_FRELATE,CAST("
        "SUM(CASE "
        "I_TYPE WHEN 0 THEN CAST(ISNULL(D.VAL,'0') AS INT) *ISNULL(B.I_BALANCE,1) ELSE 0 END) AS INT) AS "
        "I_LEFT,CAST(SUM(CASE I_TYPE WHEN 0 THEN 0 ELSE CAST(ISNULL(D.VAL,'0') AS INT) "
        "*ISNULL(B.I_BALANCE,1) END) AS "
        "INT) AS I_RIGHT  FROM (SELECT I_CHECKTYPE,D0107,D0101,S_FID,S_FDESCRIBE,S_FSORT,S_FTMID,I_FRELATE "
        "FROM "
        "TMP_FORMULA A, D01 WHERE (SUBSTR(D01.D0107, 1, 11) <> A.S_OEXCEPT1) AND (SUBSTR(D01.D0107, 1, 11) "
        "<> "
        "A.S_OEXCEPT2) AND ((A.S_OSTINT = '') OR ((A.I_ORELATE = 0 AND SUBSTR(D01.D0107, 1, 11) < "
        "A.S_OSTINT) OR "
        "(A.I_ORELATE = 1 AND SUBSTR(D01.D0107, 1, 11) <= A.S_OSTINT) OR  (A.I_ORELATE = 2 AND "
        "SUBSTR(D01.D0107, 1, "
        "11) = A.S_OSTINT) OR (A.I_ORELATE = 3 AND SUBSTR(D01.D0107, 1, 11) >= A.S_OSTINT) OR (A.I_ORELATE = "
        "4 AND "
        "SUBSTR(D01.D0107, 1, 11) > A.S_OSTINT)   OR (A.I_ORELATE >= 10 AND A.I_ORELATE <= 19 AND "
        "LENGTH(D01.D0107) "
        "= (A.I_ORELATE - 8)*4 -1)))");
    // LEFT JOIN and ISNULL make an absent report or cell count 0. The last WHERE names the failing
    // case: I_FRELATE 0 demands left < right, so I_LEFT >= I_RIGHT is returned.
    static const QString tail = QStringLiteral(
        "  ) AS AD INNER JOIN TMP_FORMULAELEMENT B ON AD.S_FID = B.S_FRMLID LEFT JOIN RPTREPORT C ON "
        "B.S_TEMID = "
        "C.TEMID AND B.S_BTIME = C.TIMEBEGIN AND B.S_ETIME = C.TIMEEND AND AD.D0107  = C.ORGID LEFT JOIN "
        "RPTREPORTDATA D ON  B.I_COL = D.COL AND B.I_ROW = D.ROW AND C.REPORTID = D.REPORTID GROUP BY "
        "AD.I_CHECKTYPE,AD.D0107, AD.D0101, AD.S_FID, AD.S_FDESCRIBE, AD.I_FRELATE, AD.S_FSORT,AD.S_FTMID, "
        "AD.I_FRELATE) AS WW WHERE  (I_FRELATE = 0 AND I_LEFT >= I_RIGHT) OR (I_FRELATE = 1 AND I_LEFT > "
        "I_RIGHT) "
        "OR (I_FRELATE = 2 AND I_LEFT <> I_RIGHT) OR (I_FRELATE = 3 AND I_LEFT < I_RIGHT) OR (I_FRELATE = 4 "
        "AND "
        "I_LEFT <= I_RIGHT) ORDER BY D0107,S_FTMID,I_CHECKTYPE");
    QString filter;
    if (codes.size() == 1)
        filter = u" AND D0107 = "_s + SqlLiteral(codes.first());
    else if (codes.size() > 1)
        filter = u" and D0107 IN ( "_s + OrgInList(codes) + u')';
    return head + filter + tail;
}

QString BuiltinOrgCondition(const QStringList &codes)
{
    // Without this exit OrgInList would yield ('1') and limit the check to code 1.
    if (codes.isEmpty())
        return {};
    if (codes.size() == 1)
        return u" and a.orgid ="_s + SqlLiteral(codes.first());
    return u" and a.orgid in ("_s + OrgInList(codes) + u')';
}
