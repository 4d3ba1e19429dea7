#pragma once

#include <QString>
#include <QStringList>

struct CheckContext;
class TQuery;

// The template query that gives the report tables a formula or term without rptId is
// spread over, in position order.
inline const QString kPlanTemplateQuery =
    QStringLiteral("SELECT RPTID  FROM RPTTEMPLATE WHERE TYPE ='1500' AND RPTID  LIKE '%00' order by rptid");

// Turns one CheckPlan file into INSERT statements for TMP_FORMULA (appended to
// FormulaInsertSql) and TMP_FORMULAELEMENT (ElementInsertSql). Executes nothing but the
// template query, on qry1. Throws AppError naming the file, the formula and the reason when
// the file cannot be read or a formula lacks what it needs; what was appended before the
// error stays in the lists.
void ReadCheckPlan(TQuery &qry1, QStringList &FormulaInsertSql, QStringList &ElementInsertSql,
                   const QString &path);
void ReadCheckPlan(CheckContext &ctx, const QString &path);
