/*
 * Supplies fonts with cached character widths for measuring sheet text. SheetFonts::get turns
 * points into pixels, settles the family once and keeps one SheetFont per pixel size and weight;
 * advanceAt then fills that font's table as characters are first met.
 */
#include "SheetFonts.h"

#include "AppError.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStringList>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString resolveFamily()
{
    const QStringList installed = QFontDatabase::families();
    for (const QString &f : {u"SimSun"_s, u"宋体"_s, u"Noto Serif CJK SC"_s, u"Noto Sans CJK SC"_s,
                             u"WenQuanYi Micro Hei"_s, u"Droid Sans Fallback"_s})
        if (installed.contains(f, Qt::CaseInsensitive))
            return f;
    return QGuiApplication::font().family();
}

} // namespace

SheetFont::SheetFont(const QString &family, int size, bool isBold)
    : pixelSize(size), bold(isBold), font(family), m_advance(0x10000, -1.f)
{
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Taken after size and weight are set, because the metrics describe the font as it is at this
    // moment.
    m_metrics = std::make_unique<QFontMetricsF>(font);
    lineHeight = m_metrics->lineSpacing();
}

SheetFont::~SheetFont() = default;

double SheetFont::advanceAt(QStringView text, qsizetype i, qsizetype &len)
{
    const QChar ch = text.at(i);
    // Pairs lie outside the table and are measured anew each time; a lone surrogate is treated as
    // a single unit.
    if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        len = 2;
        return m_metrics->horizontalAdvance(text.mid(i, 2).toString());
    }
    len = 1;
    float &a = m_advance[ch.unicode()];
    if (a < 0)
        a = float(m_metrics->horizontalAdvance(ch));
    return a;
}

SheetFonts::SheetFonts() = default;
SheetFonts::~SheetFonts() = default;

SheetFont &SheetFonts::get(float points, bool bold)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw AppError(u"表格需要图形环境才能计算字体（QGuiApplication 未创建）"_s);
    // 10.5 points become 14 pixels; sizes that round to the same pixel count share one font.
    const int pixelSize = std::max(1, int(std::lround(points * 96.0 / 72.0)));
    if (m_family.isEmpty())
        m_family = resolveFamily();
    for (auto &f : m_fonts)
        if (f->pixelSize == pixelSize && f->bold == bold)
            return *f;
    // Held by pointer, so references given out earlier survive the vector's growth.
    m_fonts.push_back(std::make_unique<SheetFont>(m_family, pixelSize, bold));
    return *m_fonts.back();
}
