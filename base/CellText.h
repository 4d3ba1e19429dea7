#pragma once

#include <QString>
#include <QtGlobal>

// The value of a report cell's text, one definition for every engine: integer or decimal
// text, blanks (space, tab, CR, LF, FF, VT) around it allowed, is its number; '' and blanks
// count 0; any other text ('abc', '1e3', '１２') counts 0 and is a data warning. NULL is not
// text and stays NULL; that is the caller's part.
enum class CellTextKind
{
    Blank,
    Integer,
    Decimal,
    NotANumber
};

// Classifies utf8[0, size); for Integer and Decimal, *begin and *end delimit the number
// without its blanks.
CellTextKind ClassifyCellText(const char *utf8, qsizetype size, qsizetype *begin = nullptr,
                              qsizetype *end = nullptr);

// The same rule as a POSIX regular expression over the whole text, for servers that test
// it in SQL before a cast (a cast of any other text would fail there).
inline const QString kCellNumberPattern =
    QStringLiteral("^[ \\t\\r\\n\\f\\v]*[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)[ \\t\\r\\n\\f\\v]*$");
