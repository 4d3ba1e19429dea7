#include "NumberText.h"

QString GroupedCount(qint64 n)
{
    // Grouped by hand: the C locale groups nothing and a named locale may change its separator.
    const QString digits = QString::number(n < 0 ? -n : n);
    QString text;
    text.reserve(digits.size() + digits.size() / 3 + 1);
    if (n < 0)
        text += u'-';
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += u',';
        text += digits.at(i);
    }
    return text;
}
