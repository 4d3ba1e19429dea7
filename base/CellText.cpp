/*
 * Sorts a cell's bytes into blank, integer, decimal or other text, without converting the value or
 * consulting the locale.
 */
#include "CellText.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

CellTextKind ClassifyCellText(const char *utf8, qsizetype size, qsizetype *begin, qsizetype *end)
{
    qsizetype b = 0, e = size;
    while (b < e && isBlank(utf8[b]))
        ++b;
    while (e > b && isBlank(utf8[e - 1]))
        --e;
    if (b == e)
        return CellTextKind::Blank;
    qsizetype i = b;
    if (utf8[i] == '+' || utf8[i] == '-')
        ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < e; ++i) {
        if (isDigit(utf8[i]))
            ++digits;
        else if (utf8[i] == '.' && !point)
            point = true;
        else
            return CellTextKind::NotANumber;
    }
    // Digits count on either side of the point: "5." and ".5" are Decimal, "+" and "." are not
    // numbers.
    if (digits == 0)
        return CellTextKind::NotANumber;
    // Set only for numbers, sign included: " -12 " gives 1 and 4.
    if (begin)
        *begin = b;
    if (end)
        *end = e;
    return point ? CellTextKind::Decimal : CellTextKind::Integer;
}
