/*
 * Checks single values and returns the reason for a refusal as text, empty when the value fits, so
 * callers can add it straight to a problem list; isTemplateCode gives a plain yes or no.
 */
#include "RuleValues.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace RuleValues {

QString integerProblem(const QString &name, const QString &value, qint64 min, qint64 max)
{
    const QString t = value.trimmed();
    if (t.isEmpty())
        return u"%1为空"_s.arg(name);
    qsizetype i = t.front() == u'+' || t.front() == u'-' ? 1 : 0;
    if (i == t.size())
        return u"%1“%2”不是整数"_s.arg(name, value);
    for (; i < t.size(); ++i)
        if (t[i] < u'0' || t[i] > u'9')
            return u"%1“%2”不是整数"_s.arg(name, value);
    // With the default range, 2147483648 converts but exceeds max, while a 20-digit number fails
    // to convert; both get the range message.
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok || v < min || v > max)
        return u"%1“%2”不在 %3 到 %4 之间"_s.arg(name, value, QString::number(min), QString::number(max));
    return {};
}

bool isTemplateCode(const QString &code)
{
    return code.size() == 8 &&
           std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString lengthProblem(const QString &name, const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return {};
    return u"%1超过 %2 个字符（%3 个）"_s.arg(name, QString::number(limit), QString::number(text.size()));
}

} // namespace RuleValues
