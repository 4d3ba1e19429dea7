#pragma once

#include "RuleLoadReport.h"

#include <QSet>
#include <QString>
#include <QStringList>

class TQuery;

// The rule tables' formulas of types 3 and 4 read before their import, to tell which of them
// the two import statements can store correctly. A formula with any term outside the forms
// the term import understands, or with values its columns cannot take, is left out of both
// imports by its key and listed; the statements stay as they are for every other formula.
// Nothing is guessed: a malformed formula is never repaired.
struct RuleTableScreen
{
    // Formula keys (RPTID_CHECKID_FORMULAID, as the database builds them) kept out of both
    // imports.
    QStringList excludedIds;
    // A formula or term whose key the database builds as NULL (FORMULAID NULL): kept out too.
    bool excludeNullIds = false;
    // leftOut and warnings; loaded is counted after the import.
    RuleSourceReport report;
};

// Reads the formulas and terms the imports would take, through q. knownTemplates: the
// RPTIDs of RPTTEMPLATE, for the warning on a table it does not hold; null when they could
// not be read. Throws AppError when the rule tables cannot be read.
RuleTableScreen ScreenRuleTables(TQuery &q, const QSet<QString> *knownTemplates);

// The imports with the screen's exclusions: the statements unchanged when nothing is
// excluded, otherwise followed by one added condition on the formula key.
QString FormulaImportSql(const RuleTableScreen &screen);
QString TermImportSql(const RuleTableScreen &screen);

// Whether the term import stores this term EXPRESSION as the cell it names: R<row>C<col> or
// T<eight-digit template>R<row>C<col>, with at most a sign, one "(" before and one ")"
// after, whose row and column the import's SUBSTR and STRPOS arithmetic gives back (it drops
// the first nine characters of every stored text of 10 or more characters, so an R..C.. term
// that long is cut), each within INTEGER.
bool TermImportsCell(const QString &expression);
