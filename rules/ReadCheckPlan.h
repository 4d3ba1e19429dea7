#pragma once

#include "RuleLoadReport.h"

#include <QSet>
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
// template query, on qry1, at most once.
//
// Every value is checked as it is read against what its column and the check run can take
// (whole numbers in range, a template code of eight digits, texts that fit); a formula with
// any value that cannot be used, or without content, control or item, gives no statements
// and is listed in the result's leftOut with the file, its line, its id and the reason, and
// the file's other formulas still load. Warnings (a template RPTTEMPLATE does not hold, a
// scope that lets no organization through, an encoding declared wrongly, an id that repeats an
// earlier loaded formula's) are listed; their formulas load. knownTemplates: the RPTIDs of
// RPTTEMPLATE; null skips that warning.
//
// Throws AppError naming the file when it cannot be read as a whole (not well-formed XML,
// too large, entities, RPTTEMPLATE unreadable for a formula to spread); what was appended
// before the error stays in the lists.
RuleSourceReport ReadCheckPlan(TQuery &qry1, QStringList &FormulaInsertSql, QStringList &ElementInsertSql,
                               const QString &path, const QSet<QString> *knownTemplates = nullptr);
RuleSourceReport ReadCheckPlan(CheckContext &ctx, const QString &path,
                               const QSet<QString> *knownTemplates = nullptr);
