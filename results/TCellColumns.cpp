// The window's view of the register's columns: widths the user dragged, hidden columns, and the
// row numbers with the first column standing still while the rest scrolls right. None of it
// reaches the sheet, so the print and the export keep the form as it is.
#include "TCell.h"

#include "SheetRender.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// There are 254 units of 0.1 mm in an inch of 96 pixels: 300 units give 113.4, rounded to 113 px.
double toPx(long long units)
{
    return std::round(double(units) * 96.0 / 254.0);
}
// Keys of the map that columnState gives and restoreColumnState reads; a renamed key would make
// saved settings unreadable.
const QString kWidths = u"widths"_s;
const QString kHidden = u"hidden"_s;
} // namespace

// This text is the key for widths, defaults and hidden columns. A column with an empty heading
// therefore can't be resized or hidden, and columns with equal headings share one setting.
QString TCell::columnHeading(int c) const
{
    if (c >= m_model.columns())
        return c - m_model.columns() < asideCount() ? m_aside[c - m_model.columns()].heading : QString();
    if (c < 1 || m_headingRow < 1 || m_headingRow >= m_model.rows())
        return {};
    return m_model.text(c, m_headingRow).trimmed();
}

// A default set for the heading wins over the width of the aside column or the sheet. The column
// must exist, as m_aside is indexed without a check.
int TCell::baseWidth(int c) const
{
    const QString key = columnHeading(c);
    if (const auto it = m_defaultWidthOf.constFind(key); !key.isEmpty() && it != m_defaultWidthOf.cend())
        return *it;
    if (c >= m_model.columns())
        return m_aside[c - m_model.columns()].width;
    return m_model.columnWidth(c);
}

void TCell::fitRows(bool ownWidths)
{
    if (!ownWidths) {
        m_rowH.clear();
        m_fitWidths.clear();
        return;
    }
    // Only the sheet's columns count (index 0 is the unused column 0): aside texts are elided to
    // one line and never make a row taller.
    const std::vector<int> widths(m_colW.begin(),
                                  m_colW.begin() + std::min<qsizetype>(m_colW.size(), m_model.columns()));
    // While a border is dragged the rows keep their heights; they follow when it is let go.
    if (m_resizing && m_rowH.size() == size_t(std::max(m_model.rows(), 1)))
        return;
    const int rows = m_model.rows();
    const auto fit = [&](int r) {
        bool joined = false;
        for (int c = 1; c < m_model.columns() && !joined; ++c)
            joined = m_model.joinAt(c, r) != nullptr;
        m_rowH[size_t(r)] = joined ? m_model.rowHeight(r) : m_model.fitHeight(r, widths);
    };
    // The cached heights hold for one set of widths and one model generation. Equal widths with a
    // newer generation need only the changed rows, if the model can name them; otherwise every row
    // is fitted again below.
    if (widths == m_fitWidths && m_rowH.size() == size_t(std::max(rows, 1))) {
        if (m_fitGeneration == m_model.generation())
            return;
        // A reply typed changes one row: only the rows that changed are fitted again.
        if (const auto changed = m_model.rowsToRefitSince(m_fitGeneration)) {
            for (int r : *changed)
                if (r >= 1 && r < rows)
                    fit(r);
            m_fitGeneration = m_model.generation();
            return;
        }
    }
    // At least one entry even for a sheet without rows, because shownHeight takes an empty m_rowH
    // to mean the sheet's own heights.
    m_rowH.assign(size_t(std::max(rows, 1)), 0);
    for (int r = 1; r < rows; ++r)
        fit(r);
    m_fitWidths = widths;
    m_fitGeneration = m_model.generation();
}

int TCell::shownWidth(int c) const
{
    // The model can change without the widget being told, so a differing generation is the sign
    // that m_colW is stale and must be rebuilt before it is read.
    if (m_seenGeneration != m_model.generation())
        const_cast<TCell *>(this)->sync();
    return c >= 1 && size_t(c) < m_colW.size() ? m_colW[size_t(c)] : 0;
}

void TCell::setShownWidth(int c, int units)
{
    const QString key = columnHeading(c);
    if (key.isEmpty())
        return;
    // Narrower requests are raised to the minimum: 50 is kept as 80, so a column can't be dragged
    // out of reach.
    m_widthOf[key] = std::max(units, int(MinColumnWidth));
    sync();
}

void TCell::setDefaultShownWidth(const QString &heading, int units)
{
    m_defaultWidthOf[heading] = std::max(units, int(MinColumnWidth));
    sync();
}

void TCell::setColumnHidden(int c, bool hidden)
{
    const QString key = columnHeading(c);
    if (key.isEmpty())
        return;
    if (hidden)
        m_hidden.insert(key);
    else
        m_hidden.remove(key);
    // A selection must not begin or end in a column the user can't see.
    if (hidden && (m_current.x() == c || m_anchor.x() == c))
        setCurrentCell({-1, -1});
    sync();
}

bool TCell::isColumnHidden(int c) const
{
    const QString key = columnHeading(c);
    return !key.isEmpty() && m_hidden.contains(key);
}

QVariantMap TCell::columnState() const
{
    QVariantMap widths;
    for (auto it = m_widthOf.cbegin(); it != m_widthOf.cend(); ++it)
        widths.insert(it.key(), it.value());
    // A QSet has no fixed order; sorting makes equal states compare equal.
    QStringList hidden(m_hidden.cbegin(), m_hidden.cend());
    hidden.sort();
    return {{kWidths, widths}, {kHidden, hidden}};
}

// Replaces the present state rather than merging, so an empty map clears it. Widths that aren't
// positive numbers are skipped, and small ones are raised to the minimum.
void TCell::restoreColumnState(const QVariantMap &state)
{
    m_widthOf.clear();
    m_hidden.clear();
    const QVariantMap widths = state.value(kWidths).toMap();
    for (auto it = widths.cbegin(); it != widths.cend(); ++it) {
        bool ok = false;
        const int w = it.value().toInt(&ok);
        if (ok && w > 0 && !it.key().isEmpty())
            m_widthOf.insert(it.key(), std::max(w, int(MinColumnWidth)));
    }
    for (const QString &h : state.value(kHidden).toStringList())
        if (!h.isEmpty())
            m_hidden.insert(h);
    sync();
}

// Leaves m_defaultWidthOf alone, so columns with a default go back to that and not to the sheet's
// width.
void TCell::resetColumns()
{
    m_widthOf.clear();
    m_hidden.clear();
    sync();
}

void TCell::addColumnActions(QMenu &menu)
{
    if (m_seenGeneration != m_model.generation())
        sync();
    int shown = 0;
    for (int c = 1; c < totalColumns(); ++c)
        shown += !columnHeading(c).isEmpty() && !isColumnHidden(c);
    for (int c = 1; c < totalColumns(); ++c) {
        const QString key = columnHeading(c);
        if (key.isEmpty())
            continue;
        QAction *a = menu.addAction(key);
        a->setObjectName(u"showColumn:"_s + key);
        a->setCheckable(true);
        // Set before toggled is connected, so filling the menu changes no column.
        a->setChecked(!isColumnHidden(c));
        // The last column shown stays: an empty register would look lost.
        a->setEnabled(isColumnHidden(c) || shown > 1);
        // Captures the heading, not the column number, so the action still finds its column if the
        // numbering has changed, and treats columns of the same heading alike.
        connect(a, &QAction::toggled, this, [this, key](bool on) {
            for (int k = 1; k < totalColumns(); ++k)
                if (columnHeading(k) == key)
                    setColumnHidden(k, !on);
            Q_EMIT columnsChanged();
        });
    }
    menu.addSeparator();
    QAction *reset = menu.addAction(u"恢复默认列宽"_s);
    reset->setObjectName(u"resetColumns"_s);
    connect(reset, &QAction::triggered, this, [this] {
        resetColumns();
        Q_EMIT columnsChanged();
    });
}

void TCell::scrollHome()
{
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

double TCell::frozenRight() const
{
    // Only once the form is scrolled right: the gutter and the first column stay at the left.
    if (horizontalScrollBar()->value() <= 0 || m_colW.size() < 2 || m_model.columns() < 2)
        return 0;
    // In viewport pixels: a gutter of 40 and a first column of 300 units (113 px) end the strip at
    // 153.
    return m_gutter + toPx(m_colW[1]);
}

bool TCell::firstColumnFrozen() const
{
    return frozenRight() > 0;
}

bool TCell::inFrozenRows(int r) const
{
    // The title and the signature span the form: they scroll with it.
    return r >= std::max(1, m_headingRow) && r < m_model.rows() && !m_model.joinAt(1, r);
}

double TCell::viewX(int c, int r) const
{
    if (c == 1 && frozenRight() > 0 && inFrozenRows(r))
        return m_gutter;
    return formLeft() + columnLeft(c);
}

// Works through runs of neighbouring frozen rows, leaving out those that scroll with the form: if
// only row 8 of rows 3 to 9 has a join at column 1, the runs are 3 to 7 and 9. y0 is the viewport
// y of the content's top.
void TCell::paintFrozen(QPainter &p, int first, int last, double y0)
{
    const double right = frozenRight();
    // All widths but the first column's are zero, so the ordinary sheet painter can draw the
    // strip.
    std::vector<int> widths(size_t(m_model.columns()), 0);
    widths[1] = m_colW[1];
    p.save();
    // The strip is placed in viewport coordinates, whatever scroll offset the painter carries.
    p.resetTransform();
    for (int r = std::max(first, 1); r <= last;) {
        if (!inFrozenRows(r)) {
            ++r;
            continue;
        }
        int e = r;
        while (e + 1 <= last && inFrozenRows(e + 1))
            ++e;
        const double top = rowTop(size_t(r)) + y0, bottom = rowTop(size_t(e) + 1) + y0;
        // Covers the scrolled columns already painted here, which would otherwise show through.
        p.fillRect(QRectF(0, top, right + 1, bottom - top + 1), Qt::white);
        p.save();
        p.translate(m_gutter, top);
        paintSheetRows(p, m_model, r, e, m_unitsTop[size_t(r)], &widths, shownHeights());
        p.restore();
        p.save();
        // Row labels are drawn at negative x, so moving the origin by the gutter's width puts them
        // at the viewport's left edge.
        p.translate(m_gutter, y0);
        paintRowLabels(p, r, e);
        // The white fill hid the current cell's outline, so it is drawn again on top.
        if (m_current.x() == 1 && m_current.y() >= r && m_current.y() <= e) {
            const QRectF cell = cellRect(1, m_current.y());
            p.setPen(QPen(QColor(0, 90, 200), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell.adjusted(2, 2, -2, -2));
        }
        p.restore();
        // A soft shadow tells that columns lie under the strip.
        p.setPen(QPen(QColor(0, 0, 0, 50), 3));
        p.drawLine(QPointF(right + 2, top), QPointF(right + 2, bottom));
        r = e + 1;
    }
    p.restore();
}

int TCell::resizeBorderAt(const QPoint &pos) const
{
    if (m_seenGeneration != m_model.generation())
        const_cast<TCell *>(this)->sync();
    const int h = m_headingRow;
    if (h < 1 || h >= m_model.rows() || size_t(h) + 1 >= m_unitsTop.size())
        return 0;
    const double pinned = pinnedHeight();
    // Over the pinned heading the position counts from the heading row's own top, not from the
    // scroll position: with that top at 60, a press at y 5 means 65.
    const double y = pos.y() >= 0 && pos.y() < pinned ? rowTop(size_t(h)) + pos.y()
                                                      : pos.y() + verticalScrollBar()->value();
    if (y < rowTop(size_t(h)) || y >= rowTop(size_t(h) + 1))
        return 0;
    const double frozen = frozenRight();
    int best = 0;
    double bestDistance = ResizeMargin + 1;
    for (int c = 1; c < totalColumns() && size_t(c) < m_colW.size(); ++c) {
        if (m_colW[size_t(c)] <= 0)
            continue;
        // The left edge comes from viewX, which knows the frozen strip, and the width from content
        // positions, so one formula serves column 1 and the rest.
        const double right = viewX(c, h) + (columnLeft(c + 1) - columnLeft(c));
        if (c != 1 && frozen > 0 && right < frozen + ResizeMargin)
            continue; // under the frozen strip
        const double d = std::abs(pos.x() - right);
        // On a tie the column further right wins: between borders at 100 and 106, x 103 is 3 px
        // from both and gives the second.
        if (d <= ResizeMargin && d <= bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

void TCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_resizing && event->button() == Qt::LeftButton) {
        // Cleared before sync, because fitRows keeps the old row heights as long as a column is
        // being resized.
        m_resizing = 0;
        sync(); // the rows follow the new width now
        Q_EMIT columnsChanged();
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}
