/*
 * Turns a text into display lines by adding up character advances from a SheetFont. breakLines
 * cuts the text at line feeds and hands each paragraph to wrapParagraph, which asks the small
 * character tests where a break is allowed. lineCount gives only the number of lines and tries two
 * shortcuts before it falls back on breakLines. Those shortcuts have to agree with breakLines, or
 * a row's height no longer suits the lines drawn in it.
 */
#include "LineBreak.h"

#include "SheetFonts.h"

#include <algorithm>

namespace {

bool isWordChar(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '\'' ||
               u == '-' || u == '.' || u == '_';
    // Characters from U+2E80 on, the Chinese ones among them, are never word characters, so a line
    // may break between two of them wherever the punctuation rules allow.
    return u < 0x2E80 && ch.isLetterOrNumber();
}

bool isBlank(QChar ch)
{
    const char16_t u = ch.unicode();
    // No blank lies beyond the ideographic space: the Chinese text of a register is asked
    // of nothing more.
    return u == ' ' || u == '\t' || (u >= 0x80 && u <= 0x3000 && ch.isSpace());
}

bool noBreakBefore(QChar ch)
{
    switch (ch.unicode()) {
    case u'，':
    case u'。':
    case u'、':
    case u'；':
    case u'：':
    case u'！':
    case u'？':
    case u'）':
    case u'》':
    case u'」':
    case u'』':
    case u'】':
    case u'〉':
    case u',':
    case u'.':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u')':
    case u']':
    case u'}':
    case u'%':
        return true;
    default:
        return false;
    }
}

bool noBreakAfter(QChar ch)
{
    switch (ch.unicode()) {
    case u'（':
    case u'《':
    case u'「':
    case u'『':
    case u'【':
    case u'〈':
    case u'“':
    case u'‘':
    case u'(':
    case u'[':
    case u'{':
        return true;
    default:
        return false;
    }
}

bool mayBreakBetween(QChar before, QChar after)
{
    return !noBreakBefore(after) && !noBreakAfter(before) && !(isWordChar(before) && isWordChar(after));
}

// One paragraph (no line feed in it) wrapped into maxWidth.
void wrapParagraph(SheetFont &font, QStringView p, double maxWidth, std::vector<QStringView> &lines)
{
    qsizetype start = 0, lastBreak = -1;
    double width = 0, widthAtBreak = 0;
    qsizetype i = 0;
    while (i < p.size()) {
        qsizetype len = 1;
        const double a = font.advanceAt(p, i, len);
        const QChar ch = p.at(i);
        if (i > start && mayBreakBetween(p.at(i - 1), ch)) {
            lastBreak = i;
            widthAtBreak = width;
        }
        // A blank never overflows but hangs past the edge. With maxWidth 50 and ten pixels per
        // character, "ab cdef" overflows at e with lastBreak 3 and widthAtBreak 30: "ab " becomes
        // a line and width drops to 20, the width of "cd".
        if (!isBlank(ch) && width + a > maxWidth && i > start) {
            if (lastBreak > start) {
                lines.push_back(p.mid(start, lastBreak - start));
                start = lastBreak;
                width -= widthAtBreak;
            } else {
                lines.push_back(p.mid(start, i - start));
                start = i;
                width = 0;
            }
            lastBreak = -1;
            widthAtBreak = 0;
            while (start < i && isBlank(p.at(start))) {
                qsizetype blankLen = 1;
                width -= font.advanceAt(p, start, blankLen);
                start += blankLen;
            }
            // Nothing is left on the line, so any rounding left over from the subtractions is
            // cleared too.
            if (start == i)
                width = 0;
            continue; // measure ch again against the fresh line
        }
        width += a;
        i += len;
    }
    // Also runs for an empty paragraph, which therefore yields one empty line.
    lines.push_back(p.mid(start));
}

} // namespace

void breakLines(SheetFont &font, QStringView text, bool wrap, double widthPx, std::vector<QStringView> &lines)
{
    lines.clear();
    const double maxWidth = std::max(1.0, widthPx - 1.0);
    qsizetype from = 0;
    while (true) {
        qsizetype to = text.indexOf(u'\n', from);
        const bool last = to < 0;
        if (last)
            to = text.size();
        QStringView p = text.mid(from, to - from);
        if (p.endsWith(u'\r'))
            p.chop(1);
        if (wrap)
            wrapParagraph(font, p, maxWidth, lines);
        else
            lines.push_back(p);
        if (last)
            break;
        from = to + 1;
    }
}

qsizetype lineCount(SheetFont &font, QStringView text, bool wrap, double widthPx,
                    std::vector<QStringView> &lines)
{
    // n line feeds give n + 1 lines, as in breakLines, even for an empty text.
    if (!wrap)
        return text.count(u'\n') + 1;
    if (!text.contains(u'\n')) {
        // One paragraph whose characters, added up as wrapParagraph adds them, stay within
        // the line never breaks.
        const double maxWidth = std::max(1.0, widthPx - 1.0);
        double width = 0;
        qsizetype i = 0;
        while (i < text.size() && width <= maxWidth) {
            qsizetype len = 1;
            width += font.advanceAt(text, i, len);
            i += len;
        }
        // Blanks at the end count here although they may hang in wrapParagraph, so a wider sum
        // proves nothing and the full breaking decides.
        if (width <= maxWidth)
            return 1;
    }
    breakLines(font, text, true, widthPx, lines);
    return qsizetype(lines.size());
}
