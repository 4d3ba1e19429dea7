#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <cstdint>

// 128-bit integers for sums that must not overflow (GCC and Clang).
__extension__ typedef __int128 Int128;

// The value of a report cell, one definition for every check: integer or decimal text, blanks
// around it allowed, is its number; '' and blanks count 0; NULL stays NULL; any other text
// counts 0 and is a data warning. Integers of up to 38 digits are kept exactly, decimals and
// longer integers as doubles.
struct CellValue
{
    enum class Kind : std::uint8_t
    {
        Null,
        Integer, // exact, in wide
        Real,    // a decimal fraction or an integer too long to keep exactly
    };
    Kind kind = Kind::Null;
    bool notANumber = false; // text that is no number: counted as 0
    Int128 wide = 0;
    double real = 0;

    bool isNull() const { return kind == Kind::Null; }
    // The value as a double (NULL: 0).
    double toDouble() const { return kind == Kind::Integer ? double(wide) : real; }
    // The value cast to an integer, truncated toward zero (NULL: 0).
    Int128 truncated() const;
    // > 0; NULL is not.
    bool positive() const { return kind == Kind::Integer ? wide > 0 : (kind == Kind::Real && real > 0); }
};

// The value of a cell read as text.
CellValue ParseCellText(QStringView text);
CellValue ParseCellText(const char *utf8, qsizetype size);
// The value of a cell as the driver returns it: NULL, a number, or text.
CellValue CellValueOf(const QVariant &v);

// The value as decimal text, alike from a cell and from a database's sum: an integer exactly,
// a decimal in 15 significant digits; NULL gives a null text.
QString NumberText(const CellValue &v);

// A sum that never overflows: exact in 128 bits while it fits, else approximated in a long
// double, which then decides comparisons.
class WideSum
{
public:
    void add(Int128 x);
    void addProduct(const WideSum &value, std::int64_t factor);
    bool exact() const { return !m_overflow; }
    // <0, 0, >0 as this compares with other.
    int compare(const WideSum &other) const;
    bool isZero() const { return exact() ? m_exact == 0 : m_approx == 0; }
    double toDouble() const { return exact() ? double(m_exact) : double(m_approx); }
    // Decimal digits of the integer, as a database writes it.
    QString toText() const;

private:
    Int128 m_exact = 0;
    long double m_approx = 0;
    bool m_overflow = false;
};

QString Int128ToText(Int128 v);
