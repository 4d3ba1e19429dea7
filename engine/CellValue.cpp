/*
 * Turns the text or driver value of a report cell into a CellValue, totals integers and writes
 * both back as text. Text goes through parse(), which ends in an exact integer, a double, or a
 * zero flagged notANumber; CellValueOf() takes the listed numeric types directly and sends other
 * types there as text. WideSum carries an exact 128-bit total beside a long double one and relies
 * on the latter for good after the first overflow.
 */
#include "CellValue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr Int128 kInt128Max = ~(Int128(1) << 127);
// Ten times a value below this, plus a digit, stays below 10^38 and so fits under the limit of
// about 1.7 * 10^38.
constexpr Int128 kTenTo37 = [] {
    Int128 v = 1;
    for (int i = 0; i < 37; ++i)
        v *= 10;
    return v;
}();

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

// Both forms of text go through one parser over 16-bit or 8-bit units; anything that is
// not ASCII can never be part of a number.
template <typename Ch> CellValue parse(const Ch *p, qsizetype n)
{
    CellValue v;
    qsizetype b = 0, e = n;
    while (b < e && isBlank(char16_t(p[b])))
        ++b;
    while (e > b && isBlank(char16_t(p[e - 1])))
        --e;
    // From here the answer is the integer 0 until the end is reached: wide is set only after the
    // whole text has passed, so "12a" gives 0 and not 12.
    v.kind = CellValue::Kind::Integer;
    if (b == e)
        return v; // '' and blanks count 0
    char buf[96];
    qsizetype len = 0;
    bool negative = false;
    qsizetype i = b;
    // The sign stays out of buf, since from_chars accepts no leading '+', and is applied to the
    // finished value. A blank after the sign makes the text no number.
    if (p[i] == Ch('+') || p[i] == Ch('-')) {
        negative = p[i] == Ch('-');
        ++i;
    }
    qsizetype intDigits = 0, fracDigits = 0;
    bool point = false, overflow = false;
    Int128 acc = 0;
    for (; i < e; ++i) {
        const char16_t c = char16_t(p[i]);
        if (c >= u'0' && c <= u'9') {
            if (point) {
                ++fracDigits;
            } else {
                ++intDigits;
                // Below 10^37 another digit always fits; the division only near the limit.
                if (!overflow && acc >= kTenTo37 && acc > (kInt128Max - (c - u'0')) / 10)
                    overflow = true;
                if (!overflow)
                    acc = acc * 10 + (c - u'0');
            }
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            v.notANumber = true;
            return v; // counts 0
        }
        if (len < qsizetype(sizeof buf) - 1)
            buf[len++] = char(c);
        else
            overflow = true; // too long for the buffer: only a real approximation is kept
    }
    // A lone "+" or "." ends here; "5." and ".5" have a digit and pass.
    if (intDigits + fracDigits == 0) {
        v.notANumber = true;
        return v;
    }
    // A point alone makes the value a Real: "12" stays exact, "12.0" becomes a double.
    if (!point && !overflow) {
        v.wide = negative ? -acc : acc;
        return v;
    }
    double d = 0;
    if (len < qsizetype(sizeof buf) - 1) {
        std::from_chars(buf, buf + len, d);
    } else {
        // A number of more than 90 characters: its magnitude is what matters.
        d = intDigits > 0 ? std::pow(10.0, double(intDigits - 1)) * (buf[0] - '0') : 0;
    }
    v.kind = CellValue::Kind::Real;
    v.real = negative ? -d : d;
    return v;
}

} // namespace

Int128 CellValue::truncated() const
{
    switch (kind) {
    case Kind::Null:
        return 0;
    case Kind::Integer:
        return wide;
    case Kind::Real:
        // Converting a double outside the range of Int128 is undefined, so the bound lies just
        // under 2^127. The negated test also catches NaN, which gives the maximum.
        if (!(std::fabs(real) < 1.7e38))
            return real < 0 ? -kInt128Max : kInt128Max;
        return Int128(real); // toward zero, as a cast to INT does
    }
    return 0;
}

CellValue ParseCellText(QStringView text)
{
    return parse(text.utf16(), text.size());
}

CellValue ParseCellText(const char *utf8, qsizetype size)
{
    return parse(reinterpret_cast<const unsigned char *>(utf8), size);
}

CellValue CellValueOf(const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long: {
        CellValue c;
        c.kind = CellValue::Kind::Integer;
        c.wide = v.toLongLong();
        return c;
    }
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        CellValue c;
        c.kind = CellValue::Kind::Integer;
        c.wide = Int128(v.toULongLong());
        return c;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        CellValue c;
        c.kind = CellValue::Kind::Real;
        c.real = v.toDouble();
        return c;
    }
    default:
        return ParseCellText(v.toString());
    }
}

void WideSum::add(Int128 x)
{
    // Kept up from the first value on, so that the approximate total is complete when the exact
    // one overflows.
    m_approx += static_cast<long double>(x);
    if (!m_overflow && __builtin_add_overflow(m_exact, x, &m_exact))
        m_overflow = true;
}

void WideSum::addProduct(const WideSum &value, std::int64_t factor)
{
    m_approx += value.m_approx * static_cast<long double>(factor);
    Int128 product = 0;
    // The order matters: value.m_exact means nothing once value has overflowed, so that is tested
    // before the product is formed, and the product before it is added.
    if (!m_overflow && (value.m_overflow || __builtin_mul_overflow(value.m_exact, Int128(factor), &product) ||
                        __builtin_add_overflow(m_exact, product, &m_exact)))
        m_overflow = true;
}

int WideSum::compare(const WideSum &other) const
{
    if (exact() && other.exact())
        return m_exact < other.m_exact ? -1 : (m_exact > other.m_exact ? 1 : 0);
    // One overflowed side is enough for both to be compared by their approximations.
    return m_approx < other.m_approx ? -1 : (m_approx > other.m_approx ? 1 : 0);
}

QString WideSum::toText() const
{
    if (exact())
        return Int128ToText(m_exact);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0Lf", m_approx);
    return QString::fromLatin1(buf);
}

QString Int128ToText(Int128 v)
{
    char buf[48];
    int i = sizeof buf;
    buf[--i] = '\0';
    const bool negative = v < 0;
    // Digits of the magnitude, taken from a negative value so that the minimum survives.
    do {
        // The remainder takes the sign of v: -37 yields -7 and then -3, written as 7 and 3 from
        // the right before the '-' goes in front.
        const int digit = int(v % 10);
        buf[--i] = char('0' + (digit < 0 ? -digit : digit));
        v /= 10;
    } while (v != 0);
    if (negative)
        buf[--i] = '-';
    return QString::fromLatin1(buf + i);
}

QString NumberText(const CellValue &v)
{
    switch (v.kind) {
    case CellValue::Kind::Null:
        return {};
    case CellValue::Kind::Integer:
        return Int128ToText(v.wide);
    case CellValue::Kind::Real:
        break;
    }
    return QString::number(v.real, 'g', 15);
}
