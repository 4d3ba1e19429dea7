/*
 * Turns text into an SQL string literal in one pass: it's becomes 'it''s'.
 */
#include "SqlLiteral.h"

QString SqlLiteral(const QString &value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += u'\'';
    for (const QChar c : value) {
        out += c;
        if (c == u'\'')
            out += u'\'';
    }
    out += u'\'';
    return out;
}
