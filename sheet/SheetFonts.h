#pragma once

#include <QFont>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class QFontMetricsF;

// One measured font of the sheet: the font, its metrics and the advances of the characters
// measured so far.
struct SheetFont
{
    SheetFont(const QString &family, int pixelSize, bool bold);
    ~SheetFont();

    // The advance of the character at i in pixels; len becomes 2 for a surrogate pair, else 1.
    double advanceAt(QStringView text, qsizetype i, qsizetype &len);

    int pixelSize = 0;
    bool bold = false;
    QFont font;
    double lineHeight = 0; // pixels from one line's top to the next

private:
    std::unique_ptr<QFontMetricsF> m_metrics;
    std::vector<float> m_advance; // by BMP code unit; negative: not measured yet
};

// The fonts a sheet draws with, one per pixel size and weight, created on first use.
// Measuring character by character with cached advances keeps the fit of 200,000 descriptions
// linear and cheap; the widget and the print draw the lines measured with the same fonts.
// Needs a QGuiApplication: without one, get() raises AppError instead of crashing.
class SheetFonts
{
public:
    SheetFonts();
    ~SheetFonts();
    SheetFonts(const SheetFonts &) = delete;
    SheetFonts &operator=(const SheetFonts &) = delete;

    // The font of that size (points at 96 dpi) and weight. The family is chosen at the first
    // call: the first installed of SimSun, 宋体 and the common CJK fonts.
    SheetFont &get(float points, bool bold);

private:
    QString m_family;
    std::vector<std::unique_ptr<SheetFont>> m_fonts;
};
