#pragma once

#include <QString>
#include <limits>

// Checks of single rule values against what the work tables' columns and the check run can
// hold, shared by the rule-table screen and the rule-file reader.
namespace RuleValues {

inline constexpr qint64 kIntMin = std::numeric_limits<qint32>::min();
inline constexpr qint64 kIntMax = std::numeric_limits<qint32>::max();

// Why value (blanks around it allowed) is not a whole number from min to max; empty when it
// is one. name says which value it is in the message.
QString integerProblem(const QString &name, const QString &value, qint64 min = kIntMin, qint64 max = kIntMax);
// A report table's code: the eight digits of a template, such as 15000700.
bool isTemplateCode(const QString &code);
// Why text does not fit a column of that many characters; empty when it does.
QString lengthProblem(const QString &name, const QString &text, qsizetype limit);

} // namespace RuleValues
