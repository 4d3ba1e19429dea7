#pragma once

#include "PageSetup.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>

// The register as a workbook sees it: sheets of styled cells, merges, widths, heights and a
// footer, in Excel's own units. Built once from the sheet's state and handed to the .xls and
// .xlsx writers, so both files carry the same content and look.

struct CellStyle
{
    enum HAlign : quint8
    {
        General,
        Left,
        Center,
        Right
    };
    enum VAlign : quint8
    {
        Top,
        Middle,
        Bottom
    };
    double fontPoints = 9.0;
    bool bold = false;
    HAlign hAlign = General;
    VAlign vAlign = Bottom;
    bool wrap = false;
    // Thin lines on each side.
    bool left = false, right = false, top = false, bottom = false;

    bool operator==(const CellStyle &) const = default;
};

struct LayoutCell
{
    int row = 0;
    int col = 0;
    QString text;  // empty: a formatted blank cell
    int style = 0; // index into WorkbookLayout::styles
    // Stored as this number rather than as text (the text is what it shows), so that a
    // spreadsheet sorts and filters it as a number.
    bool isNumber = false;
    double number = 0;
};

struct LayoutMerge
{
    int firstRow, firstCol, lastRow, lastCol;
};

// Sizes as both formats store them. Spreadsheets lay rows and columns out in whole pixels at
// 96 dpi, and LibreOffice cuts an .xlsx row height down to whole pixels while it keeps an .xls
// one to the twip; sizes that are whole pixels already read back alike from either format, so
// the same register prints on the same pages from both.
namespace WorkbookSizes {
// A row without a height of its own: Excel's for its default font (Calibri 11), 20 px.
constexpr double kDefaultRowPoints = 15.0;
constexpr double kPointsPerPixel = 0.75;
constexpr double kMaxRowPoints = 409.5; // Excel's tallest row, 546 px
// The default font's digit, in which both formats count column widths.
constexpr int kDigitPixels = 7;

// A row height in points, to the nearest whole pixel (at least one, at most Excel's tallest);
// 0 stays the default.
inline double rowPoints(double points)
{
    if (points <= 0)
        return 0;
    return std::clamp(std::round(points / kPointsPerPixel) * kPointsPerPixel, kPointsPerPixel, kMaxRowPoints);
}

// A column width to the nearest whole pixel.
inline int columnPixels(double pixels)
{
    return std::max(0, int(std::lround(pixels)));
}

// A column width in 1/256 of the digit, cut down as libxlsxwriter cuts the .xlsx width.
inline int columnUnits(double pixels)
{
    return std::min(65535, columnPixels(pixels) * 256 / kDigitPixels);
}
} // namespace WorkbookSizes

struct LayoutSheet
{
    QString name;
    QList<double> colWidths;  // pixels at 96 dpi per column from 0 (each writer converts)
    QList<double> rowHeights; // points per row from 0; 0 = WorkbookSizes::kDefaultRowPoints
    QList<LayoutCell> cells;  // by row, then column
    QList<LayoutMerge> merges;
    // Rows printed atop every page (the heading row); repeatFirst < 0: none.
    int repeatFirst = -1;
    int repeatLast = -1;
    // Rows kept in sight above the scrolling part (0: none).
    int frozenRows = 0;
    // The range with filter buttons in its first row; filterLastCol < 0: none.
    int filterFirstRow = 0, filterLastRow = -1, filterFirstCol = 0, filterLastCol = -1;
    // A sheet of data shows grid lines and row and column headings on screen; the register
    // draws its own lines.
    bool gridlines = false;
    std::optional<PageSetup> page; // this worksheet's own; none: the workbook's

    bool hasFilter() const { return filterLastCol >= filterFirstCol && filterLastRow >= filterFirstRow; }
};

// The document's properties as Excel's 属性 dialog shows them; an empty text is left out.
struct DocumentProperties
{
    QString title, subject, author, keywords, comments;
    QString application; // the program that wrote it
};

struct WorkbookLayout
{
    QString fontName = QStringLiteral("宋体");
    QList<CellStyle> styles{CellStyle{}};
    QList<LayoutSheet> sheets;
    // Footer in Excel's header/footer code: &P page number, &N page count, && an ampersand.
    QString footerLeft, footerCenter, footerRight;
    PageSetup page; // the register's worksheets share it; a sheet of other columns has its own
    DocumentProperties properties;

    const PageSetup &pageOf(const LayoutSheet &sheet) const { return sheet.page ? *sheet.page : page; }

    // The whole footer as one header/footer code (its sections &L, &C, &R), as both
    // workbook formats store it; Excel keeps at most 255 characters.
    QString footerCode() const
    {
        QString f;
        if (!footerLeft.isEmpty())
            f += QStringLiteral("&L") + footerLeft;
        if (!footerCenter.isEmpty())
            f += QStringLiteral("&C") + footerCenter;
        if (!footerRight.isEmpty())
            f += QStringLiteral("&R") + footerRight;
        return f.left(255);
    }

    int styleIndex(const CellStyle &s)
    {
        const qsizetype i = styles.indexOf(s);
        if (i >= 0)
            return int(i);
        styles.append(s);
        return int(styles.size() - 1);
    }
};
