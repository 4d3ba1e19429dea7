/*
 * Paints a block of sheet rows through a QPainter in two passes, cell texts and then ruled lines.
 * paintSheetRows clamps the row range and builds one Geometry, from which both passes take the
 * column edges and row heights. Each pass walks the rows with a RowSteps of its own, because that
 * object carries a running sum and cannot be rewound. Lengths stay whole units until a border is
 * placed, so rounding errors do not add up down the sheet.
 */
#include "SheetRender.h"

#include "SheetModel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A negative colour means black, anything else is read as an RGB value. Square caps run half the
// pen width past both ends, which closes the corners where two lines meet.
QPen penFor(int line, int colour)
{
    const QColor c = colour < 0 ? QColor(Qt::black) : QColor::fromRgb(QRgb(colour));
    QPen pen(c);
    pen.setCapStyle(Qt::SquareCap);
    switch (line) {
    case 1:
        pen.setWidthF(0);
        pen.setCosmetic(true);
        break; // hairline on every device
    case 3:
        pen.setWidthF(2);
        break;
    default:
        pen.setWidthF(1);
        break;
    }
    return pen;
}

// Column edges and row heights for one paint call. It keeps a reference and pointers to what the
// caller passed, so it must not outlive that call.
struct Geometry
{
    const SheetModel &sheet;
    int firstRow;
    long long above;
    // Null means the sheet's own heights; a row past the end of the vector also falls back to the
    // sheet.
    const std::vector<int> *heights;
    std::vector<double> x; // left of column c (index c), x[1] = 0

    Geometry(const SheetModel &s, int first, long long unitsAbove, const std::vector<int> *widths,
             const std::vector<int> *rowHeights)
        : sheet(s), firstRow(first), above(unitsAbove), heights(rowHeights)
    {
        // One entry more than the last column index, so that x[c + 1] is the right edge of every
        // painted column, the last one included.
        x.assign(size_t(s.columns()) + 1, 0.0);
        long long units = 0;
        for (int c = 1; c < s.columns(); ++c) {
            x[size_t(c)] = qRound(SheetModel::unitsToPixels(int(units)) * 1.0);
            units += widths && size_t(c) < widths->size() ? (*widths)[size_t(c)] : s.columnWidth(c);
        }
        x[size_t(s.columns())] = qRound(SheetModel::unitsToPixels(int(units)));
    }
    // Top of row r relative to firstRow (negative above it).
    double top(int r) const
    {
        // Sums the heights between r and firstRow, then takes the difference of two rounded
        // positions. With 60 units above and a first row of 60, the next row starts at toPx(120) -
        // toPx(60) = 45 - 23 = 22.
        long long units = 0;
        if (r >= firstRow)
            for (int k = firstRow; k < r; ++k)
                units += rowHeight(k);
        else
            for (int k = r; k < firstRow; ++k)
                units -= rowHeight(k);
        return toPx(above + units) - toPx(above);
    }
    int rowHeight(int r) const
    {
        return heights && size_t(r) < heights->size() ? (*heights)[size_t(r)] : sheet.rowHeight(r);
    }
    static double toPx(long long units) { return std::round(double(units) * 96.0 / 254.0); }
};

void drawText(QPainter &p, const SheetModel &sheet, int c, int r, const QRectF &rect)
{
    if (sheet.text(c, r).isEmpty())
        return;
    const QFont font = sheet.cellFont(c, r);
    const QFontMetricsF fm(font);
    const double pad = SheetModel::PaddingPx;
    const QRectF inner = rect.adjusted(pad, pad, -pad, -pad);
    // Wrapped to the padded width, the same width that the alignment below works with.
    const QStringList lines = sheet.layoutLines(c, r, inner.width());
    const double lh = fm.lineSpacing();
    const double total = lines.size() * lh;
    const int a = sheet.align(c, r);
    // Vertically centred unless a flag says otherwise: two lines of 15 in an inner height of 40
    // start 5 below its top. Text taller than the cell starts above it and is clipped.
    double y = inner.top() + (inner.height() - total) / 2;
    if (a & SheetModel::AlignTop)
        y = inner.top();
    else if (a & SheetModel::AlignBottom)
        y = inner.bottom() - total;
    p.save();
    p.setClipRect(rect);
    p.setFont(font);
    p.setPen(Qt::black);
    for (const QString &line : lines) {
        // Own placement so that trailing blanks count (the signature line's room to sign).
        const double w = fm.horizontalAdvance(line);
        double x = inner.left();
        if (a & SheetModel::AlignRight)
            x = inner.right() - w;
        else if (a & SheetModel::AlignCentre)
            x = inner.left() + (inner.width() - w) / 2;
        // drawText takes the baseline at this point, so the ascent is added to the line's top.
        p.drawText(QPointF(x, y + fm.ascent()), line);
        y += lh;
    }
    p.restore();
}

// Row heights in pixels rounded on the cumulative units, as the whole strip rounds them.
class RowSteps
{
public:
    // Call next once for each row, in order from firstRow; skipping or repeating a row would shift
    // all the later ones.
    RowSteps(const Geometry &g) : m_g(g), m_units(g.above) {}
    double next(int r)
    {
        const int units = m_g.rowHeight(r);
        // Two rows of 60 units with nothing above give 23 and then 22 pixels, 45 together, where
        // rounding each alone would give 46.
        const double h = Geometry::toPx(m_units + units) - Geometry::toPx(m_units);
        m_units += units;
        return h;
    }

private:
    const Geometry &m_g;
    long long m_units;
};

void paintTexts(QPainter &painter, const SheetModel &sheet, const Geometry &g, int lastRow)
{
    const int cols = sheet.columns();
    RowSteps steps(g);
    double y = 0;
    for (int r = g.firstRow; r <= lastRow; ++r) {
        const double h = steps.next(r);
        for (int c = 1; c < cols; ++c) {
            if (const SheetModel::Range *j = sheet.joinAt(c, r)) {
                // A join may begin in row or column 0, which is not painted, so its shown cell is
                // the first one from 1 on.
                const int ac = std::max(j->c1, 1), ar = std::max(j->r1, 1);
                // A join is drawn once: from its shown cell, or from the first painted row
                // when that cell lies above the painted rows.
                if (c != ac || r != std::max(ar, g.firstRow))
                    continue;
                // The full height of the join is used even where it leaves the painted rows. For a
                // join of rows 3 to 6 painted from row 5, top is negative by the heights of rows 3
                // and 4, so the text keeps its place in the join.
                const double top = g.top(ar);
                const double bottom = g.top(std::min(j->r2, sheet.rows() - 1) + 1);
                const QRectF rect(g.x[size_t(ac)], top,
                                  g.x[size_t(std::min(j->c2, cols - 1)) + 1] - g.x[size_t(ac)], bottom - top);
                drawText(painter, sheet, ac, ar, rect);
                continue;
            }
            if (g.x[size_t(c) + 1] > g.x[size_t(c)]) // a hidden column has no room
                drawText(painter, sheet, c, r,
                         QRectF(g.x[size_t(c)], y, g.x[size_t(c) + 1] - g.x[size_t(c)], h));
        }
        y += h;
    }
}

// Every ruled side of every cell, except the sides inside a join.
void paintLines(QPainter &painter, const SheetModel &sheet, const Geometry &g, int lastRow)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    RowSteps steps(g);
    double y = 0;
    for (int r = g.firstRow; r <= lastRow; ++r) {
        const double h = steps.next(r);
        for (int c = 1; c < sheet.columns(); ++c) {
            const SheetModel::Range *j = sheet.joinAt(c, r);
            const double x0 = g.x[size_t(c)], x1 = g.x[size_t(c) + 1];
            if (x1 <= x0)
                continue;
            // The four sides with a flag for those between two cells of one join. In a join of
            // rows 2 to 4, row 3 has both top and bottom inside, row 2 only its bottom.
            struct
            {
                SheetModel::Side side;
                bool inner;
                QLineF line;
            } sides[] = {
                {SheetModel::Top, j && r > std::max(j->r1, 1), QLineF(x0, y, x1, y)},
                {SheetModel::Bottom, j && r < j->r2, QLineF(x0, y + h, x1, y + h)},
                {SheetModel::Left, j && c > std::max(j->c1, 1), QLineF(x0, y, x0, y + h)},
                {SheetModel::Right, j && c < j->c2, QLineF(x1, y, x1, y + h)},
            };
            // Neighbours may both rule the border they share; the right or lower cell is painted
            // later, so its line ends up on top.
            for (const auto &s : sides) {
                if (s.inner)
                    continue;
                const SheetModel::Line line = sheet.lineOn(c, r, s.side);
                if (!line.style)
                    continue;
                painter.setPen(penFor(line.style, line.colour));
                painter.drawLine(s.line);
            }
        }
        y += h;
    }
    painter.restore();
}

} // namespace

void paintSheetRows(QPainter &painter, const SheetModel &sheet, int firstRow, int lastRow,
                    long long unitsAbove, const std::vector<int> *columnWidths,
                    const std::vector<int> *rowHeights)
{
    // Rows and columns count from 1 here, so a sheet with fewer than two columns has nothing to
    // paint.
    firstRow = std::max(firstRow, 1);
    lastRow = std::min(lastRow, sheet.rows() - 1);
    if (firstRow > lastRow || sheet.columns() < 2)
        return;
    const Geometry g(sheet, firstRow, unitsAbove, columnWidths, rowHeights);
    // Texts first, lines over them, so no cell's text covers a neighbour's line.
    paintTexts(painter, sheet, g, lastRow);
    paintLines(painter, sheet, g, lastRow);
}
