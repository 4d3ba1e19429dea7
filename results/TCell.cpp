/*
 * Shows a SheetModel as a scrollable grid with extra aside columns, a row-number gutter, a pinned
 * heading row and a first column that can stand still. rebuildOffsets turns column widths and row
 * heights into cumulative offsets, and painting, hit testing and scrolling all read those. sync
 * rebuilds them and the scroll ranges after a model change, and several readers first compare the
 * model's generation so as not to use old offsets. Mouse and keys move m_current and m_anchor,
 * which span the selection. Cells are QPoint(column, row), both counted from 1, and (-1, -1) means
 * no cell.
 */
#include "TCell.h"

#include "SheetRender.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

TCell::TCell(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(u"Cell1"_s);
    viewport()->setAutoFillBackground(true);
    // Fixes the background to white whatever the desktop's colours are, like the paper of the
    // printed form.
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
    viewport()->setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(u"审核情况登记表"_s);
    verticalScrollBar()->setSingleStep(24);
    horizontalScrollBar()->setSingleStep(24);
    viewport()->setMouseTracking(true); // the resize cursor over a heading border
    connect(&m_model, &SheetModel::changed, this, [this] { sync(); });
}

TCell::~TCell()
{
    // Members are destroyed after this body, so the editor is dropped while the rest of the grid
    // still exists.
    dropEditor();
}

// Recomputes all derived geometry. The order matters: widths first, then the row fitting, then the
// row offsets that read the fitted heights, and last the generation that marks the result as
// current.
void TCell::rebuildOffsets()
{
    const int rows = m_model.rows();
    // The widths shown: the sheet's, or the user's for a column of that heading.
    const int total = totalColumns();
    // Index 0 is unused, as columns count from 1. The model's columns come first and the aside
    // columns follow in the same array.
    m_colW.assign(size_t(std::max(total, 1)), 0);
    bool ownWidths = false;
    for (int c = 1; c < total; ++c) {
        const QString key = columnHeading(c);
        // Hiding wins over a width set by the user, and both are kept by heading text. A column
        // with an empty heading keeps its base width.
        int shown = baseWidth(c);
        if (!key.isEmpty() && m_hidden.contains(key))
            shown = 0;
        else if (const auto it = m_widthOf.constFind(key); !key.isEmpty() && it != m_widthOf.cend())
            shown = *it;
        m_colW[size_t(c)] = shown;
        // True when a column of the form itself differs from the model's width, a hidden one
        // included. Aside columns do not count.
        ownWidths = ownWidths || (c < m_model.columns() && shown != m_model.columnWidth(c));
    }
    fitRows(ownWidths);
    // Cumulative units, rounded once per row (rowTop), so the widget and the print agree to a
    // pixel.
    m_unitsTop.assign(size_t(std::max(rows, 1)) + 1, 0);
    long long units = 0;
    for (int r = 1; r < rows; ++r) {
        m_unitsTop[size_t(r)] = units;
        units += shownHeight(r);
    }
    // The entry after the last row holds the total height, so rowTop(r + 1) is valid as the bottom
    // edge of every row.
    m_unitsTop[size_t(std::max(rows, 1))] = units;
    long long w = 0;
    for (int c = 1; c < m_model.columns(); ++c)
        w += m_colW[size_t(c)];
    // Rounding the running sum keeps errors from adding up. Three columns of 10 units end at 30 *
    // 96 / 254 = 11 pixels; rounded one by one they would take 4 each and end at 12.
    m_contentWidth = qRound(SheetModel::unitsToPixels(int(w)));
    // Aside columns continue the form's units, so their edges round like its own.
    m_asideX.assign(size_t(m_aside.size()) + 1, m_contentWidth);
    for (qsizetype i = 0; i < m_aside.size(); ++i) {
        w += m_colW[size_t(m_model.columns() + i)];
        m_asideX[size_t(i) + 1] = qRound(SheetModel::unitsToPixels(int(w)));
    }
    m_gutter = 0;
    if (m_rowLabel) {
        const QFontMetricsF fm(asideFont(false));
        // Room for at least three digits, so short sheets share one gutter width; 1500 rows need
        // four.
        const int digits = int(QString::number(std::max(rows, 100)).size());
        m_gutter = std::ceil(fm.horizontalAdvance(QString(digits, u'0')) + 2 * SheetModel::PaddingPx + 4);
    }
    m_seenGeneration = m_model.generation();
}

void TCell::sync()
{
    // The ranges below are computed from the offsets, so these must be rebuilt first.
    rebuildOffsets();
    const QSize vp = viewport()->size();
    // The lines along the form's right and bottom edge are drawn one pixel past its last
    // column and row: the scroll range includes that pixel, so the edge can be scrolled into view.
    const int height = int(rowTop(m_unitsTop.size() - 1)) + 1, width = int(totalWidth()) + 1;
    // With 1000 pixels of content and a viewport of 600, the range ends at 401. Content that fits
    // gives 0, so there is nothing to scroll.
    verticalScrollBar()->setRange(0, std::max(0, height - vp.height()));
    verticalScrollBar()->setPageStep(vp.height());
    horizontalScrollBar()->setRange(0, std::max(0, width - vp.width()));
    horizontalScrollBar()->setPageStep(vp.width());
    viewport()->update();
}

int TCell::rowAtY(double y) const
{
    // rowTop(1..rows-1) ascending; the row whose top is the last one <= y.
    const int rows = m_model.rows();
    if (rows <= 1)
        return 1;
    auto begin = m_unitsTop.begin() + 1, end = m_unitsTop.begin() + rows;
    // Finds the first row whose top lies below y and steps back one. With tops 0, 38 and 76 for
    // rows 1 to 3, y = 40 finds row 3 and returns 2. A y above the sheet gives row 1, one past its
    // end the last row.
    auto it = std::upper_bound(begin, end, y, [](double v, long long units) { return v < unitsToPx(units); });
    return std::max(1, int(it - m_unitsTop.begin()) - 1);
}

int TCell::firstVisibleRow() const
{
    // The offsets are a cache of the model, so this const method may refresh them before reading.
    if (m_seenGeneration != m_model.generation())
        const_cast<TCell *>(this)->sync();
    return rowAtY(verticalScrollBar()->value());
}

void TCell::scrollToRow(int r)
{
    if (m_seenGeneration != m_model.generation())
        sync();
    r = std::clamp(r, 1, std::max(1, m_model.rows() - 1));
    if (size_t(r) >= m_unitsTop.size())
        return;
    // A row below the heading row goes just under it: the pinned heading covers the top.
    const size_t h = size_t(m_headingRow);
    // A heading 30 pixels high and a row top at 200 give a scroll position of 170, which leaves
    // the row right under the heading. Rows up to the heading itself need no such allowance.
    const double pinned = h > 0 && size_t(r) > h && h + 1 < m_unitsTop.size() ? rowTop(h + 1) - rowTop(h) : 0;
    verticalScrollBar()->setValue(int(std::floor(rowTop(size_t(r)) - pinned)));
}

// Draws in layers, later ones over earlier ones: sheet, aside columns, selection, current cell,
// frozen strip, pinned heading, sort mark. Changing the order would let scrolled cells show over
// the parts that stand still.
void TCell::paintEvent(QPaintEvent *event)
{
    if (m_seenGeneration != m_model.generation())
        sync();
    QPainter p(viewport());
    p.fillRect(event->rect(), Qt::white);
    const int rows = m_model.rows();
    if (rows <= 1 || m_model.columns() <= 1)
        return;
    const int top = verticalScrollBar()->value();
    const int first = rowAtY(top + event->rect().top());
    const int last = std::min(rows - 1, rowAtY(top + event->rect().bottom()));
    const double xOff = formLeft();
    // paintSheetRows expects its origin at the top of the first row drawn. The second translate
    // moves it back to the top of row 1, the content coordinates the following steps use.
    p.translate(xOff, rowTop(size_t(first)) - top);
    paintSheetRows(p, m_model, first, last, m_unitsTop[size_t(first)], &m_colW, shownHeights());
    p.translate(0, -rowTop(size_t(first)));
    const QRect sel = selection();
    paintAside(p, first, last);
    // The selection may date from a larger sheet, so its far corner is checked against the present
    // size before its offsets are read.
    if (!sel.isEmpty() && sel.bottom() >= first && sel.top() <= last && sel.right() < totalColumns() &&
        sel.bottom() < rows) {
        // A range larger than one cell: a light blue wash over it.
        if (sel.width() > 1 || sel.height() > 1) {
            // Cut to the rows being painted, so a selection of many rows does not fill a huge
            // rectangle.
            const int r1 = std::max(sel.top(), first), r2 = std::min(sel.bottom(), last);
            const double x1 = columnLeft(sel.left()), x2 = columnLeft(sel.right() + 1);
            p.fillRect(QRectF(x1, rowTop(size_t(r1)), x2 - x1, rowTop(size_t(r2) + 1) - rowTop(size_t(r1))),
                       QColor(0, 90, 200, 40));
        }
    }
    if (m_current.x() >= 1 && m_current.y() >= first && m_current.y() <= last && m_current.y() < rows &&
        m_current.x() < totalColumns()) {
        // The current cell: a light frame inside its borders, the ruled lines stay visible.
        const QRectF rect = cellRect(m_current.x(), m_current.y());
        p.setPen(QPen(QColor(0, 90, 200), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect.adjusted(2, 2, -2, -2));
    }
    const int h = m_headingRow;
    const double pinned = pinnedHeight();
    if (frozenRight() > 0)
        paintFrozen(p, std::max(first, pinned > 0 ? h + 1 : h), last, -double(top));
    if (h >= 1 && h < rows) {
        p.resetTransform();
        // In content coordinates; the pinned heading row is drawn at the viewport's top.
        p.translate(xOff, pinned > 0 ? -rowTop(size_t(h)) : -double(top));
        if (pinned > 0) {
            // The heading row over the rows scrolled under it, with a shadow line below.
            p.fillRect(QRectF(-m_gutter, rowTop(size_t(h)), totalWidth(), pinned), Qt::white);
            p.save();
            p.translate(0, rowTop(size_t(h)));
            paintSheetRows(p, m_model, h, h, m_unitsTop[size_t(h)], &m_colW, shownHeights());
            p.restore();
            paintAside(p, h, h);
            p.setPen(QPen(QColor(0, 0, 0, 60), 1));
            p.drawLine(QPointF(-m_gutter, rowTop(size_t(h) + 1) + 1),
                       QPointF(m_asideX.back(), rowTop(size_t(h) + 1) + 1));
            if (frozenRight() > 0)
                paintFrozen(p, h, h, -rowTop(size_t(h)));
        }
        p.resetTransform();
        if (m_sortColumn >= 1 && m_sortColumn < totalColumns()) {
            // A small triangle at the right of the heading cell: up ascending, down descending.
            QRectF cell = cellRect(m_sortColumn, h);
            // cellRect gives content coordinates, but the transform was reset, so the cell is
            // moved to where the heading stands in the viewport.
            cell.translate(viewX(m_sortColumn, h) - cell.left(),
                           pinned > 0 ? -rowTop(size_t(h)) : -double(top));
            const double cx = cell.right() - 9, cy = cell.center().y(), d = 4;
            QPolygonF tri;
            if (m_sortDescending)
                tri << QPointF(cx - d, cy - d / 2) << QPointF(cx + d, cy - d / 2)
                    << QPointF(cx, cy + d / 2 + 1);
            else
                tri << QPointF(cx - d, cy + d / 2) << QPointF(cx + d, cy + d / 2)
                    << QPointF(cx, cy - d / 2 - 1);
            // Keeps the mark of a scrolled column from being drawn over the first column's strip.
            // The first column's own mark needs no clip.
            if (m_sortColumn != 1 && frozenRight() > 0)
                p.setClipRect(QRectF(frozenRight() + 1, 0, viewport()->width(), viewport()->height()));
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 90, 200));
            p.drawPolygon(tri);
        }
    }
}

double TCell::pinnedHeight() const
{
    const int h = m_headingRow;
    if (h < 1 || h >= m_model.rows() || size_t(h) + 1 >= m_unitsTop.size())
        return 0;
    // Zero until the heading's top has scrolled past the viewport's top; from then on it is the
    // heading row's height. Callers use it both as a height and as the test for pinning.
    return verticalScrollBar()->value() > rowTop(size_t(h)) ? rowTop(size_t(h) + 1) - rowTop(size_t(h)) : 0;
}

double TCell::columnLeft(int c) const
{
    // The column after the last one is valid too and gives the right edge of the grid, which the
    // selection needs for its width.
    if (c > m_model.columns())
        return m_asideX[size_t(std::min(c - m_model.columns(), asideCount()))];
    long long units = 0;
    for (int k = 1; k < c && k < m_model.columns(); ++k)
        units += m_colW[size_t(k)];
    return std::round(double(units) * 96.0 / 254.0);
}

double TCell::formLeft() const
{
    // Centred when the window is wider than the form, like a page on a desk.
    return std::max(0.0, (viewport()->width() - totalWidth()) / 2) + m_gutter -
           horizontalScrollBar()->value();
}

QRectF TCell::cellRect(int c, int r) const
{
    // In content coordinates: x from the form's left, y from the top of row 1.
    if (c >= m_model.columns()) {
        const size_t i = size_t(c - m_model.columns());
        return QRectF(m_asideX[i], rowTop(size_t(r)), m_asideX[i + 1] - m_asideX[i],
                      rowTop(size_t(r) + 1) - rowTop(size_t(r)));
    }
    // Any cell of a join yields the rectangle of the whole join, cut to the columns and rows the
    // sheet has.
    int c1 = c, c2 = c, r1 = r, r2 = r;
    if (const SheetModel::Range *j = m_model.joinAt(c, r)) {
        c1 = std::max(j->c1, 1);
        r1 = std::max(j->r1, 1);
        c2 = std::min(j->c2, m_model.columns() - 1);
        r2 = std::min(j->r2, m_model.rows() - 1);
    }
    long long left = 0, right = 0;
    for (int k = 1; k <= c2; ++k) {
        if (k < c1)
            left += m_colW[size_t(k)];
        right += m_colW[size_t(k)];
    }
    // Both edges are rounded from sums starting at column 1, so neighbouring cells share the same
    // pixel edge.
    const double x0 = std::round(double(left) * 96.0 / 254.0), x1 = std::round(double(right) * 96.0 / 254.0);
    return QRectF(x0, rowTop(size_t(r1)), x1 - x0, rowTop(size_t(r2) + 1) - rowTop(size_t(r1)));
}

QPoint TCell::cellAt(const QPoint &pos) const
{
    if (m_seenGeneration != m_model.generation())
        const_cast<TCell *>(this)->sync();
    double y = pos.y() + verticalScrollBar()->value();
    // The pinned heading covers the rows scrolled beneath it, so a point on it belongs to the
    // heading row whatever the scroll position is.
    if (pos.y() >= 0 && pos.y() < pinnedHeight())
        y = rowTop(size_t(m_headingRow)) + pos.y();
    if (y < 0 || y >= rowTop(m_unitsTop.size() - 1) || m_model.rows() < 2)
        return {-1, -1};
    const int r = rowAtY(y);
    // The frozen strip covers the gutter and the first column of the rows it holds.
    const bool frozen = pos.x() < frozenRight() && inFrozenRows(r);
    // The strip does not scroll sideways, so its x is counted from the gutter alone, not from the
    // scrolled form.
    const double x = pos.x() - (frozen ? m_gutter : formLeft());
    if (x < 0 || x >= m_asideX.back())
        return {-1, -1};
    if (x >= m_contentWidth) {
        for (int i = 0; i < asideCount(); ++i)
            if (x < m_asideX[size_t(i) + 1])
                return asideText(i, r) ? QPoint(m_model.columns() + i, r) : QPoint(-1, -1);
        return {-1, -1};
    }
    long long units = 0;
    for (int c = 1; c < m_model.columns(); ++c) {
        units += m_colW[size_t(c)];
        // A hidden column has the same right edge as the one before it, so no point can fall into
        // it.
        if (x < std::round(double(units) * 96.0 / 254.0)) {
            if (const SheetModel::Range *j = m_model.joinAt(c, r))
                return {std::max(j->c1, 1), std::max(j->r1, 1)};
            return {c, r};
        }
    }
    return {-1, -1};
}

void TCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Tested before the cell, because a border lies within the heading row and the press would
        // otherwise count as a heading click.
        if (const int border = resizeBorderAt(event->position().toPoint())) {
            // Dragging a heading border resizes that column; it does not sort.
            m_resizing = border;
            m_resizeFrom = event->position().x();
            m_resizeStartWidth = m_colW[size_t(border)];
            return;
        }
    }
    const QPoint cell = cellAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && m_headingRow > 0 && cell.y() == m_headingRow && cell.x() >= 1) {
        Q_EMIT headingClicked(cell.x());
        return;
    }
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier) && m_current.x() >= 1 &&
        cell.x() >= 1) {
        // Shift moves the current cell and leaves the anchor, so the range grows or shrinks from
        // where it began.
        m_current = cell;
    } else if (event->button() == Qt::LeftButton || !selection().contains(cell)) {
        // A right press inside the selection keeps it for the context menu.
        m_current = cell;
        m_anchor = cell;
    }
    viewport()->update();
    QAbstractScrollArea::mousePressEvent(event);
}

void TCell::mouseMoveEvent(QMouseEvent *event)
{
    if (m_resizing) {
        // Measured from the press and the width at that time, not from the last move, so rounding
        // does not build up during a drag.
        const double dx = event->position().x() - m_resizeFrom;
        setShownWidth(m_resizing,
                      m_resizeStartWidth + SheetModel::pixelsToUnits(std::abs(dx)) * (dx < 0 ? -1 : 1));
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        if (resizeBorderAt(event->position().toPoint()))
            viewport()->setCursor(Qt::SplitHCursor);
        else
            viewport()->unsetCursor();
    }
    if ((event->buttons() & Qt::LeftButton) && m_current.x() >= 1) {
        const QPoint cell = cellAt(event->position().toPoint());
        // Dragging over the heading row or outside the cells leaves the range as it was.
        if (cell.x() >= 1 && cell != m_current && cell.y() != m_headingRow) {
            m_current = cell;
            viewport()->update();
        }
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TCell::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (const int border = resizeBorderAt(event->position().toPoint())) {
            // A double-click on a border gives the column back its own width.
            m_resizing = 0;
            m_widthOf.remove(columnHeading(border));
            sync();
            Q_EMIT columnsChanged();
            return;
        }
    }
    const QPoint cell = cellAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && m_editableColumn >= 1 && cell.x() == m_editableColumn &&
        cell.y() > m_headingRow) {
        editCell(cell);
        return;
    }
    if (event->button() == Qt::LeftButton && cell.x() >= 1 && cell.y() > m_headingRow)
        Q_EMIT cellActivated(cell, Activation::DoubleClick);
    else
        QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TCell::setCurrentCell(const QPoint &cell)
{
    m_current = cell;
    m_anchor = cell;
    viewport()->update();
}

QRect TCell::selection() const
{
    if (m_current.x() < 1 || m_current.y() < 1)
        return {};
    const QPoint a = m_anchor.x() >= 1 ? m_anchor : m_current;
    // Both corners belong to the range, as QRect counts integer points inclusively: one cell has
    // width 1 and height 1, and right() is the last selected column.
    QRect r(QPoint(std::min(a.x(), m_current.x()), std::min(a.y(), m_current.y())),
            QPoint(std::max(a.x(), m_current.x()), std::max(a.y(), m_current.y())));
    // A join caught in the range is taken whole.
    if (const SheetModel::Range *j = m_model.joinAt(r.right(), r.bottom()))
        r.setBottomRight(QPoint(std::max(r.right(), std::min(j->c2, m_model.columns() - 1)),
                                std::max(r.bottom(), std::min(j->r2, m_model.rows() - 1))));
    return r;
}

void TCell::selectAll()
{
    if (m_model.rows() < 2 || m_model.columns() < 2)
        return;
    // The anchor takes the far corner and the current cell the first one, so the frame is drawn at
    // the top of the sheet.
    m_current = {1, 1};
    m_anchor = {totalColumns() - 1, m_model.rows() - 1};
    viewport()->update();
}

QString TCell::selectionText() const
{
    const QRect sel = selection();
    if (sel.isEmpty() || sel.right() >= totalColumns() || sel.bottom() >= m_model.rows())
        return {};
    // A single cell is copied as it stands, without quotes or a line end, ready to paste into a
    // text field.
    if (sel.width() == 1 && sel.height() == 1)
        return shownText(sel.left(), sel.top());
    QString out;
    for (int r = sel.top(); r <= sel.bottom(); ++r) {
        for (int c = sel.left(); c <= sel.right(); ++c) {
            // Written before the join test, so the covered cells of a join still give empty fields
            // and the columns stay aligned.
            if (c > sel.left())
                out += u'\t';
            const SheetModel::Range *j = m_model.joinAt(c, r);
            if (j && (c != std::max(j->c1, 1) || r != std::max(j->r1, 1)))
                continue; // the join's text stands in its first cell only
            QString t = shownText(c, r);
            // Tabs and line breaks inside a cell would split it on pasting, so such text is quoted
            // and its quotes are doubled: 5"2 becomes "5""2".
            if (t.contains(u'\t') || t.contains(u'\n') || t.contains(u'\r') || t.contains(u'"'))
                t = u'"' + t.replace(u'"', u"\"\""_s) + u'"';
            out += t;
        }
        out += u'\n';
    }
    return out;
}

void TCell::setHeadingRow(int r)
{
    // Zero means no heading: nothing is pinned, and presses select cells in all rows.
    m_headingRow = std::max(0, r);
    viewport()->update();
}

void TCell::setSortMark(int column, bool descending)
{
    m_sortColumn = column;
    m_sortDescending = descending;
    viewport()->update();
}

void TCell::scrollToCell(const QPoint &cell)
{
    if (cell.y() < 1 || size_t(cell.y()) + 1 >= m_unitsTop.size())
        return;
    const QRectF rect = cellRect(cell.x(), cell.y());
    QScrollBar *v = verticalScrollBar();
    const double pinned = m_headingRow > 0 && cell.y() > m_headingRow
                              ? rowTop(size_t(m_headingRow) + 1) - rowTop(size_t(m_headingRow))
                              : 0;
    // Moves only as far as needed: a cell above the visible part goes just under the heading, one
    // below it to the bottom edge, and a visible one stays.
    if (rect.top() - pinned < v->value())
        v->setValue(int(std::floor(rect.top() - pinned)));
    else if (rect.bottom() > v->value() + viewport()->height())
        v->setValue(int(std::ceil(rect.bottom() - viewport()->height())));
    QScrollBar *hb = horizontalScrollBar();
    const double vx = formLeft() + rect.left();
    // Right of the first column a cell must clear the strip that stands still when scrolled.
    const double left = cell.x() > 1 && inFrozenRows(cell.y()) ? m_gutter + columnLeft(2) : 0;
    if (cell.x() == 1 && inFrozenRows(cell.y()))
        return;
    if (vx < left)
        hb->setValue(hb->value() + int(std::floor(vx - left)));
    else if (vx + rect.width() > viewport()->width())
        hb->setValue(hb->value() + int(std::ceil(std::min(vx, vx + rect.width() - viewport()->width()))));
}

void TCell::moveCurrent(int dc, int dr, bool extend)
{
    const int cols = totalColumns(), rows = m_model.rows();
    if (m_model.columns() < 2 || rows < 2)
        return;
    QPoint c = m_current;
    if (c.x() < 1 || c.y() < 1) {
        // With no current cell, the first key press lands on the first row under the heading and
        // does not step further.
        c = {1, std::min(rows - 1, m_headingRow + 1)};
    } else {
        // Out of a join from its far side.
        if (const SheetModel::Range *j = m_model.joinAt(c.x(), c.y())) {
            if (dc > 0)
                c.setX(std::min(j->c2, m_model.columns() - 1));
            if (dr > 0)
                c.setY(std::min(j->r2, rows - 1));
        }
        c = {std::clamp(c.x() + dc, 1, cols - 1), std::clamp(c.y() + dr, 1, rows - 1)};
    }
    // A row without aside cells (title, signature) ends at the form's last column.
    if (c.x() >= m_model.columns() && !asideText(c.x() - m_model.columns(), c.y()))
        c.setX(m_model.columns() - 1);
    if (const SheetModel::Range *j = m_model.joinAt(c.x(), c.y()))
        c = {std::max(j->c1, 1), std::max(j->r1, 1)};
    m_current = c;
    if (!extend || m_anchor.x() < 1)
        m_anchor = c;
    scrollToCell(c);
    viewport()->update();
}

void TCell::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The editor is placed by the cell's new position, so the offsets and ranges are renewed
    // first.
    sync();
    placeEditor();
}

void TCell::scrollContentsBy(int, int)
{
    placeEditor();
    // Everything is repainted, because the pinned heading and the frozen column must not move
    // along with the scrolled pixels.
    viewport()->update();
}

void TCell::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        const QString text = selectionText();
        // With nothing selected the clipboard keeps its content, but the key still counts as
        // handled.
        if (!selection().isEmpty())
            QGuiApplication::clipboard()->setText(text);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        moveCurrent(-1, 0, extend);
        return;
    case Qt::Key_Right:
        moveCurrent(1, 0, extend);
        return;
    case Qt::Key_Up:
        moveCurrent(0, -1, extend);
        return;
    case Qt::Key_Down:
        moveCurrent(0, 1, extend);
        return;
    case Qt::Key_F2:
        if (m_current.x() == m_editableColumn && m_editableColumn >= 1)
            editCell(m_current);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Heading rows are not activated, and a current cell left beyond the end of a shorter
        // sheet is ignored.
        if (m_current.x() >= 1 && m_current.y() > m_headingRow && m_current.y() < m_model.rows())
            Q_EMIT cellActivated(m_current, Activation::Key);
        return;
    default:
        break;
    }
    // The scroll area handles arrows and page keys; the register also goes to its ends.
    if (event->key() == Qt::Key_Home) {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        return;
    }
    if (event->key() == Qt::Key_End) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool TCell::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The whole text of a cell, for the ones that one line cannot show.
        auto *help = static_cast<QHelpEvent *>(event);
        const QPoint c = cellAt(help->pos());
        const QString text = c.x() >= 0 ? shownText(c.x(), c.y()) : QString();
        bool fits = true;
        if (c.x() >= m_model.columns()) {
            // An aside cell shows one line, cut short; its heading says it is not printed.
            const QRectF rect = cellRect(c.x(), c.y());
            const QFontMetricsF fm(asideFont(c.y() == m_headingRow));
            fits = fm.horizontalAdvance(text) <= rect.width() - 2 * SheetModel::PaddingPx + 0.5;
            if (c.y() == m_headingRow) {
                QToolTip::showText(help->globalPos(), text + u"（只在窗口中显示，不打印、不导出）"_s,
                                   viewport());
                return true;
            }
        } else if (!text.trimmed().isEmpty()) {
            const QRectF rect = cellRect(c.x(), c.y());
            const double pad = SheetModel::PaddingPx;
            const QFontMetricsF fm(m_model.cellFont(c.x(), c.y()));
            const QStringList lines = m_model.layoutLines(c.x(), c.y(), rect.width() - 2 * pad);
            // The text is laid out as in the cell and fits if its lines stay within the padded
            // height and each within the padded width. The half pixel absorbs rounding of the
            // edges.
            fits = lines.size() * fm.lineSpacing() <= rect.height() - 2 * pad + 0.5;
            for (const QString &l : lines)
                fits = fits && fm.horizontalAdvance(l.trimmed()) <= rect.width() - 2 * pad + 0.5;
        }
        if (fits)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
