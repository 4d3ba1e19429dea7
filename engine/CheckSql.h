#pragma once

#include <QString>
#include <QStringList>

// The organization filter shared by the formula query and the built-in checks, and the
// formula query itself. Every code enters the text as an SQL string literal.

// 'A','B','1': the selected codes as literals and a dummy '1' at the end.
QString OrgInList(const QStringList &codes);
// The formula query for the selection (empty: every organization).
QString FormulaQuerySql(const QStringList &codes);
// The condition joined to each select of a built-in check: empty, " and a.orgid ='X'" or
// " and a.orgid in ('A','B','1')".
QString BuiltinOrgCondition(const QStringList &codes);
