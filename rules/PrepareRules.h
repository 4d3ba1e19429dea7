#pragma once

#include "ReportPeriod.h"
#include "RuleLoadReport.h"

#include <QString>
#include <QStringList>

struct CheckContext;

// The rule-table imports. The formula import takes the same rules as the term import
// (RPTID beginning with 1500), so every imported formula meets its terms.
// clang-format off
inline const QString kFormulaImport = QStringLiteral(
    "INSERT INTO TMP_FORMULA  SELECT A.RPTID||'_'||CAST(A.CHECKID AS TEXT)||'_'||CAST(B.FORMULAID AS TEXT),"
    "A.CHECKTYPE, B.EXPRESSION,CASE B.RELATION WHEN '<' THEN 0 WHEN '<=' THEN 1 WHEN '=' THEN 2 WHEN '>=' THEN 3 "
    "WHEN '>' THEN 4 WHEN '<>' THEN 5 END, 0,A.RPTID, '', '99999', '', '' FROM RPTCHECKRULE A,RPTFORMULA B WHERE "
    "A.RPTID = B.RPTID AND A.CHECKID = B.CHECKID AND A.CHECKTYPE IN ('3', '4') AND A.RPTID LIKE '1500%'");
inline const QString kTermImport = QStringLiteral(
    "INSERT INTO TMP_FORMULAELEMENT SELECT FRML_ID,ITYPE,ILINE,'") + ReportPeriodBegin() + QStringLiteral("','") +
    ReportPeriodEnd() + QStringLiteral("','") + ReportYear() + QStringLiteral("','',TABLENAME,"
    "SUBSTR(F.ELMNT_EX, STRPOS(F.ELMNT_EX, 'C')+1) AS SCOL,SUBSTR(F.ELMNT_EX, 2, STRPOS(F.ELMNT_EX, 'C')-2) AS "
    "SROW ,SYMBOL,PREFIX,POSTFIX FROM (SELECT CASE WHEN LENGTH(A.EXPRESSION) >= 10 THEN "
    "SUBSTR(TRANSLATE(A.EXPRESSION, '()+-', ''), 10) ELSE TRANSLATE(A.EXPRESSION, '()+-', '') END AS ELMNT_EX , "
    "A.RPTID||'_'||CAST(A.CHECKID AS TEXT)||'_'||CAST(A.FORMULAID AS TEXT) AS FRML_ID , A.ID ILINE, A.TYPE "
    "ITYPE, A.TABLENAME, CASE OPERATOR WHEN '-' THEN -1 ELSE 1 END AS SYMBOL , PREFIX , POSTFIX FROM "
    "RPTFORMULAELEMENT A, RPTCHECKRULE B  WHERE A.RPTID = B.RPTID AND A.CHECKID = B.CHECKID AND A.RPTID LIKE "
    "'1500%' AND B.CHECKTYPE IN ('3', '4') ) AS F");
// clang-format on

// The rule files, looked for in this order beside the program.
inline const QStringList kRuleFileNames = {
    QStringLiteral("checkRuler_11.xml"), QStringLiteral("checkRuler_12.xml"),
    QStringLiteral("checkRuler_13.xml"), QStringLiteral("checkRuler_14.xml")};

// Rebuilds the work tables, imports the rules of the rule tables and of checkRuler_11.xml to
// checkRuler_14.xml in ctx.programDirectory, and returns what each source gave: formulas
// loaded, those left out and why, warnings, files not present or not read. All statements go
// through ctx.qry1.
// Before the imports the rule tables are screened: a formula the imports could not store
// correctly is left out of both by its key and listed, the others are imported by the
// statements as they stand. A rule file's unusable formula is left out and listed; the
// file's others load.
// An error of the table work (drops, creates, reading the rule tables) closes the progress
// window and throws AppError with the database's text, so the check run must not start. A
// rule file that cannot be read at all is reported once through ctx.prompt (the error's text
// as detail) and the next file is read; both statement lists are emptied after every file,
// also a failed one. On SQLite a file's statements run in one transaction that keeps the rows
// of the statements before a failing one, as running them one by one would.
RuleLoadReport PrepareRules(CheckContext &ctx);
