#pragma once

#include <QString>
#include <QStringList>

#include "WorkTables.h" // TableCaption

// Turning a result row of the formula query into the words of a Finding: captions, the
// placeholder expansion and the rewriting of cell formulas into table and cell names.
// Every function throws AppError where the text cannot be read (a code that is no number,
// a formula side or cell that lacks an item); the check run reports it.

// The split rule of the rule texts: items are cut at the delimiter and at every blank or
// control character; an item opened by a double quote runs to its closing quote (a doubled
// quote stands for one); a delimiter that ends the text adds an empty item.
QStringList SplitDelimited(const QString &text, QChar delimiter);
// Item index of a split list; a missing item is an error naming the text.
QString DelimitedItem(const QStringList &items, int index, const QString &text);

// Leading and trailing blanks and control characters removed (not other Unicode spaces).
QString TrimBlanks(const QString &text);
// A number with exactly `decimals` decimals, halves rounded away from zero on the value's
// 15 significant digits, as the register has always shown percentages.
QString FormatFixed(double value, int decimals = 2);

// The category of a check type; code is converted to an integer first.
QString CheckTypeCaption(const QString &code);
// Spreadsheet name of a column: A..Z, then AA, AB, ...
QString ColumnName(int column);

QString ExpandDescribe(const QString &checkType, const QString &describe, const QString &orgName,
                       const QString &value);
QString DescribeFormula(const QString &checkType, const QString &describe, const QString &orgName);
QString DescribeSide(const QString &checkType, const QString &side);
QString DescribeCell(const QString &checkType, const QString &term);
