/*
 * Words a failed formula row as a Finding, in one of three forms chosen by the description: no $V,
 * $V followed by more text, or $V at its end. Only the last form reads both sides as numbers. The
 * text of an AppError raised on the way can go into the skip note built at the end.
 */
#include "FormulaRow.h"

#include "AppError.h"
#include "Describe.h"

using namespace Qt::StringLiterals;

namespace {

// Any number of digits: a sum may be wider than 64 bits.
double integerValue(const QString &text, const QString &column)
{
    const QString t = text.trimmed();
    const qsizetype start = t.startsWith(u'-') ? 1 : 0;
    // An empty text or a lone minus has nothing after start, so it is refused too.
    bool digits = t.size() > start;
    for (qsizetype i = start; i < t.size() && digits; ++i)
        digits = t[i].isDigit() && t[i].unicode() < 128;
    if (!digits)
        throw AppError(u"%1“%2”不是整数"_s.arg(column, text));
    return t.toDouble();
}

} // namespace

bool FormulaRowFinding(const QString &checkType, const QString &describe, const QString &orgName,
                       const QString &templateCode, const QString &left, const QString &right,
                       FindingWriter::Finding &out)
{
    const qsizetype v = describe.indexOf(u"$V"_s);
    if (v < 0) {
        out.contentScr = ExpandDescribe(checkType, describe, orgName, QString());
        out.contentType = CheckTypeCaption(checkType);
    } else {
        // The head keeps the two characters of $V: "X$V审核" splits into "X$V" and the category
        // "审核".
        const QString head = describe.left(v + 2);
        const QString tail = TrimBlanks(describe.mid(v + 2));
        if (!tail.isEmpty()) {
            out.contentScr = ExpandDescribe(checkType, head, orgName, left);
            out.contentType = tail;
        } else if (right != u"0"_s) {
            const double l = integerValue(left, u"I_LEFT"_s);
            const double r = integerValue(right, u"I_RIGHT"_s);
            // Left 120 against right 80 gives (120 - 80) / 80 * 100 = 50 per cent.
            out.contentScr = ExpandDescribe(checkType, head, orgName, FormatFixed((l - r) / r * 100) + u'%');
            out.contentType = u"需要审核"_s;
        } else {
            // Nothing has been written to out yet.
            return false;
        }
    }
    out.rptId = templateCode;
    out.rptScr = TableCaption(templateCode);
    return true;
}

QString SkippedFormulaRowNote(const QString &formulaId, const QString &orgCode, const QString &orgName,
                              const QString &error)
{
    return u"规则 %1（%2，%3）：%4；此行已跳过"_s.arg(formulaId, orgCode, orgName, error);
}
