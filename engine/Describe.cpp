/*
 * Turns the raw texts of a check result into display wording. For check types 3 and 4 the
 * description is itself a formula: it is cut at its relation, then at plus, then at minus, and
 * each remaining term becomes a cell name. Other types only get their placeholders filled. All the
 * cutting rests on SplitDelimited, which also breaks at blanks, so a side of a formula must not
 * contain any.
 */
#include "Describe.h"

#include "AppError.h"

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

// Surrounding whitespace is tolerated, anything else that is not a whole number throws; what names
// the value in the message.
int toInt(const QString &text, const QString &what)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        throw AppError(u"%1“%2”不是整数"_s.arg(what, text));
    return n;
}

} // namespace

QStringList SplitDelimited(const QString &text, QChar delimiter)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype p = 0;
    while (p < n && isBlank(text[p]))
        ++p;
    // Each pass takes one item and then at most one delimiter. Two delimiters in a row therefore
    // give an empty item between them: a,,b yields a, an empty item and b.
    while (p < n) {
        QString item;
        if (text[p] == u'"') {
            ++p;
            // A quoted item may hold blanks and delimiters. If the closing quote is missing, the
            // item runs to the end of the text.
            while (p < n) {
                if (text[p] == u'"') {
                    if (p + 1 < n && text[p + 1] == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && !isBlank(text[p]) && text[p] != delimiter)
                ++p;
            item = text.mid(start, p - start);
        }
        items << item;
        while (p < n && isBlank(text[p]))
            ++p;
        if (p < n && text[p] == delimiter) {
            // Only a delimiter in the very last position adds the empty item; with a blank behind
            // it, nothing is added.
            if (p + 1 == n)
                items << QString();
            do
                ++p;
            while (p < n && isBlank(text[p]));
        }
    }
    return items;
}

QString DelimitedItem(const QStringList &items, int index, const QString &text)
{
    // The index counts from 0, the message from 1.
    if (index < 0 || index >= items.size())
        throw AppError(u"“%1”缺少第%2项"_s.arg(text).arg(index + 1));
    return items.at(index);
}

QString TrimBlanks(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

QString FormatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? u"NAN"_s : (value < 0 ? u"-INF"_s : u"INF"_s);
    // 15 significant decimal digits first, then a decimal half-up rounding: 0.125 gives
    // 0.13 where binary rounding would give 0.12.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    const QString s = QString::fromLatin1(buf);
    const qsizetype ePos = s.indexOf(u'e');
    QString digits = s.left(ePos);
    digits.remove(u'.');
    // The digits are now a plain string and point says where the decimal point falls: 9.996 gives
    // 99960... with point 1, and 0.00125 gives 125... with point -2, which the next step turns
    // into 00125... with point 0.
    int point = s.mid(ePos + 1).toInt() + 1; // digits before the decimal point
    if (point < 0) {
        digits.prepend(QString(-point, u'0'));
        point = 0;
    }
    // One digit beyond the kept decimals must exist, because it decides the rounding.
    while (digits.size() < point + decimals + 1)
        digits += u'0';
    QString kept = digits.left(point + decimals);
    if (digits[point + decimals] >= u'5') {
        // The carry runs left through the nines. 9.996 at two decimals keeps 999, sees a 6,
        // becomes 000 and gets a 1 in front; point moves to 2 and the result is 10.00.
        qsizetype i = kept.size() - 1;
        while (i >= 0 && kept[i] == u'9')
            kept[i--] = u'0';
        if (i >= 0)
            kept[i] = QChar(kept[i].unicode() + 1);
        else {
            kept.prepend(u'1');
            ++point;
        }
    }
    QString intPart = kept.left(point);
    while (intPart.size() > 1 && intPart[0] == u'0')
        intPart.remove(0, 1);
    if (intPart.isEmpty())
        intPart = u"0"_s;
    const QString frac = kept.mid(point);
    // A value that rounds to zero loses its sign: -0.001 becomes 0.00, not -0.00.
    const bool zero = kept.count(u'0') == kept.size();
    QString out = intPart;
    if (decimals > 0)
        out += u'.' + frac;
    if (value < 0 && !zero)
        out.prepend(u'-');
    return out;
}

QString CheckTypeCaption(const QString &code)
{
    // A number outside the list gives an empty caption, while text that is no number throws.
    switch (toInt(code, u"校核类型"_s)) {
    case 3:
        return u"原库中表内校核(未通过)"_s;
    case 4:
        return u"原库中表间校核(未通过)"_s;
    case 11:
        return u"不应为零(应该有数据)"_s;
    case 12:
        return u"不应有数据"_s;
    case 13:
        return u"需报说明"_s;
    case 14:
        return u"校核未通过"_s;
    default:
        return {};
    }
}

QString ColumnName(int column)
{
    if (column < 1) // no such column in a report; the old rule's character, never a control one
        return QString(QChar(char16_t(64 + column > 32 ? 64 + column : u'?')));
    QString name;
    while (column > 0) {
        // The letters count from 1, with no zero digit, hence the decrement before each division.
        // Column 28 becomes 27, giving B and a remainder of 1, which becomes 0 and gives A: AB.
        --column;
        name.prepend(QChar(u'A' + column % 26));
        column /= 26;
    }
    return name;
}

QString ExpandDescribe(const QString &checkType, const QString &describe, const QString &orgName,
                       const QString &value)
{
    // For these types the description is a formula without placeholders to fill, so value is not
    // used.
    if (checkType == u"3"_s || checkType == u"4"_s)
        return DescribeFormula(checkType, describe, orgName);
    QString out = describe;
    out.replace(u"$D"_s, orgName);
    out.remove(u"$T"_s);
    out.replace(u"$V"_s, value);
    return out;
}

QString DescribeFormula(const QString &checkType, const QString &describe, const QString &orgName)
{
    struct Relation
    {
        QString op, word;
    };
    static const Relation relations[] = {
        {u"="_s, u"等于"_s},      {u">"_s, u"大于"_s},      {u"<"_s, u"小于"_s},
        {u">="_s, u"大于等于"_s}, {u"<="_s, u"小于等于"_s},
    };
    const Relation *found = nullptr;
    // The search does not stop at the first hit, so the last match wins. The two-character signs
    // must stay at the end of the table: R1C1>=R2C1 also contains = and >, and would otherwise be
    // cut in the wrong place.
    for (const Relation &r : relations)
        if (describe.contains(r.op))
            found = &r;
    // Without a relation the whole text is one side: the Finding shows the name and the
    // formula in cell names, rather than stopping the run over one odd rule.
    if (!found)
        return orgName + u' ' + DescribeSide(checkType, describe);
    QString text = describe;
    text.replace(found->op, u","_s);
    const QStringList items = SplitDelimited(text, u',');
    const QString left = DelimitedItem(items, 0, describe);
    const QString right = DelimitedItem(items, 1, describe);
    return orgName + u' ' + DescribeSide(checkType, left) + found->word + DescribeSide(checkType, right);
}

QString DescribeSide(const QString &checkType, const QString &side)
{
    const auto minusJoined = [&](const QString &text) -> QString {
        QStringList parts;
        for (const QString &part : SplitDelimited(text, u'-'))
            parts << DescribeCell(checkType, part);
        return parts.join(u'-');
    };
    // Plus is cut before minus, and each sign is put back where it was cut: R1C1-R2C1+R3C1 splits
    // into R1C1-R2C1 and R3C1, and comes out as A1-A2+A3.
    if (side.contains(u'+')) {
        QStringList out;
        for (const QString &item : SplitDelimited(side, u'+'))
            out << (item.contains(u'-') ? minusJoined(item) : DescribeCell(checkType, item));
        return out.join(u'+');
    }
    if (side.contains(u'-'))
        return minusJoined(side);
    return DescribeCell(checkType, side);
}

QString DescribeCell(const QString &checkType, const QString &term)
{
    QString t = term;
    t.remove(u'(');
    t.remove(u')');
    const auto cell = [&](QString rowCol) -> QString {
        // R5C3 loses its R, splits at C into 5 and 3, and becomes C5. Only the column has to be a
        // number; the row is passed on as text.
        rowCol.remove(u'R');
        const QStringList items = SplitDelimited(rowCol, u'C');
        const QString row = DelimitedItem(items, 0, term);
        const int column = toInt(DelimitedItem(items, 1, term), u"单元格"_s + term + u"的列号"_s);
        return ColumnName(column) + row;
    };
    if (checkType == u"3"_s)
        return cell(t);
    if (checkType == u"4"_s) {
        t.remove(u"T1500"_s);
        // Only the template part loses its "00"s; zeros of the row and column stay.
        qsizetype cellStart = t.indexOf(u'R');
        if (cellStart < 0)
            cellStart = t.size();
        QString table = t.left(cellStart);
        table.remove(u"00"_s);
        // The first two characters left are the table number. T15000100R5C3 shrinks to 0100R5C3,
        // its table part to 01, and the result is 1表C5.
        const int number = toInt(table.left(2), u"单元格"_s + term + u"的表号"_s);
        return QString::number(number) + u"表"_s + cell(table.mid(2) + t.mid(cellStart));
    }
    return t;
}
