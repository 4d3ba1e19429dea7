// The register's columns of the window only: drawn beside the form, never part of the sheet.
#include "TCell.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// Grey lines and a tinted heading tell them apart from the printed form's black rules.
const QColor kAsideLine(150, 160, 175);
const QColor kAsideHeading(232, 238, 246);
const QColor kAsideText(40, 48, 60);
const QColor kLabelText(120, 128, 140);
} // namespace

// Indices past the form's columns shift with the aside count, so the current cell and the anchor
// are dropped together when either falls outside the new total. With model().columns() at 8 and
// two aside columns these are 8 and 9; going down to one makes the total 9, and a current cell in
// column 9 is cleared.
void TCell::setAsideColumns(const QVector<AsideColumn> &columns, AsideText text)
{
    m_aside = columns;
    m_asideText = std::move(text);
    if (m_current.x() >= totalColumns() || m_anchor.x() >= totalColumns()) {
        m_current = {-1, -1};
        m_anchor = {-1, -1};
    }
    sync();
}

void TCell::setRowLabels(std::function<QString(int row)> label)
{
    m_rowLabel = std::move(label);
    sync();
}

// A repaint is enough because the painting code asks m_asideText and m_rowLabel for each text as
// it draws; no text is kept here.
void TCell::asideChanged()
{
    viewport()->update();
}

std::optional<QString> TCell::asideText(int column, int row) const
{
    // Row 0 is never shown and rows() is one past the last row, so the callback only ever sees
    // valid indices.
    if (column < 0 || column >= asideCount() || row < 1 || row >= m_model.rows())
        return std::nullopt;
    // Tested before the callback is looked at, so headings appear even when no text function is
    // set.
    if (row == m_headingRow)
        return m_aside[column].heading;
    if (row < m_headingRow || !m_asideText)
        return std::nullopt;
    return m_asideText(column, row);
}

QString TCell::shownText(int c, int r) const
{
    if (c >= m_model.columns())
        return asideText(c - m_model.columns(), r).value_or(QString());
    return m_model.text(c, r);
}

QFont TCell::asideFont(bool heading) const
{
    // The family the sheet draws with, at its heading (12 pt) and body (10.5 pt) sizes.
    QFont f = m_model.rows() > 1 && m_model.columns() > 1 ? m_model.cellFont(1, 1) : font();
    // At 96 dpi, 16 px is 12 pt and 14 px is 10.5 pt, the same scale unitsToPx uses for widths.
    f.setPixelSize(heading ? 16 : 14);
    f.setBold(heading);
    return f;
}

// In content coordinates (x from the form's left, y from the top of row 1).
void TCell::paintRowLabels(QPainter &p, int first, int last) const
{
    const double pad = SheetModel::PaddingPx;
    if (m_rowLabel && m_gutter > 0) {
        const QFont f = asideFont(false);
        p.setFont(f);
        p.setPen(kLabelText);
        for (int r = first; r <= last; ++r) {
            const QString label = m_rowLabel(r);
            if (label.isEmpty())
                continue;
            // The gutter lies left of the form, at negative x: the box runs from -m_gutter to
            // -pad, which keeps the number clear of the first column's line.
            const QRectF rect(-m_gutter, rowTop(size_t(r)), m_gutter - pad,
                              rowTop(size_t(r) + 1) - rowTop(size_t(r)));
            p.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, label);
        }
    }
}

void TCell::paintAside(QPainter &p, int first, int last) const
{
    const double pad = SheetModel::PaddingPx;
    // Drawn before the early return, since a gutter may exist without aside columns.
    paintRowLabels(p, first, last);
    if (m_aside.isEmpty())
        return;
    const QFont body = asideFont(false), heading = asideFont(true);
    const QFontMetricsF bodyMetrics(body), headingMetrics(heading);
    for (int r = first; r <= last; ++r) {
        const bool isHeading = r == m_headingRow;
        for (int i = 0; i < asideCount(); ++i) {
            const std::optional<QString> text = asideText(i, r);
            if (!text)
                continue;
            const QRectF rect = cellRect(m_model.columns() + i, r);
            if (rect.width() <= 0)
                continue;  // hidden
            if (isHeading) // right of the form's last line, which stays visible
                p.fillRect(rect.adjusted(1, 0, 0, 0), kAsideHeading);
            p.setPen(QPen(kAsideLine, 1));
            p.drawLine(rect.topRight(), rect.bottomRight());
            p.drawLine(rect.bottomLeft(), rect.bottomRight());
            // A cell's bottom line doubles as the top line of the cell below, so a top line is
            // drawn only for the heading or where the row above has no aside cell.
            if (isHeading || !asideText(i, r - 1))
                p.drawLine(rect.topLeft(), rect.topRight());
            const QRectF inner = rect.adjusted(pad, 1, -pad, -1);
            const QFontMetricsF &fm = isHeading ? headingMetrics : bodyMetrics;
            p.setFont(isHeading ? heading : body);
            p.setPen(kAsideText);
            p.drawText(inner, (isHeading ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                       fm.elidedText(*text, Qt::ElideRight, inner.width()));
        }
    }
}
