/*
 * Breaks the items into lines in one routine, arrange, which either only measures (heightForWidth)
 * or also places the items (setGeometry), so the height asked for and the height used come from
 * the same arithmetic. Empty items, such as hidden widgets, take neither room nor spacing. The
 * layout owns its QLayoutItems until takeAt hands one to the caller.
 */
#include "FlowLayout.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

TFlowLayout::TFlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_spacing(spacing) {}

TFlowLayout::~TFlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

void TFlowLayout::insertWidget(int index, QWidget *widget)
{
    addChildWidget(widget);
    auto *item = new QWidgetItem(widget);
    if (index < 0 || index > m_items.size())
        m_items.append(item);
    else
        m_items.insert(index, item);
    invalidate();
}

QLayoutItem *TFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize TFlowLayout::minimumSize() const
{
    QSize size;
    // The largest, not the sum, since each item can have a line of its own: widths 220 and 60 with
    // side margins of 6 give 232.
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const
{
    // One line of everything.
    int width = 0, height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? m_spacing : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void TFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int TFlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    QList<QLayoutItem *> shown;
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty())
            shown.append(item);
    // Lines of items; each item at its size hint, no narrower than the line allows.
    int y = area.y(), x = area.x(), lineHeight = 0;
    QList<QPair<QLayoutItem *, QRect>> line;
    const auto finish = [&](bool last) {
        if (apply) {
            // The last item of all goes to the right end of its line.
            if (last && !line.isEmpty()) {
                QRect &r = line.last().second;
                r.moveRight(area.right());
            }
            for (auto &[item, r] : line)
                item->setGeometry(QRect(r.x(), y + (lineHeight - r.height()) / 2, r.width(), r.height()));
        }
        line.clear();
    };
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QLayoutItem *item = shown[i];
        const QSize hint = item->sizeHint();
        // A hint of 300 in an area of 200 is cut to 200, or to 250 when that is the item's
        // minimum.
        const int width = std::min(hint.width(), std::max(item->minimumSize().width(), area.width()));
        // right() is the last pixel inside, hence the + 1: in an area of 100 from 0, an item
        // ending exactly at 100 stays on the line. The first item of a line never breaks, however
        // wide.
        if (!line.isEmpty() && x + width > area.right() + 1) {
            // finish reads y and lineHeight by reference, so it must run before they change for
            // the next line.
            finish(false);
            y += lineHeight + m_spacing;
            x = area.x();
            lineHeight = 0;
        }
        line.append({item, QRect(x, 0, width, hint.height())});
        x += width + m_spacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    finish(true);
    // The top margin is already in y: margins of 4 and two lines of 24 with spacing 6 give 34 + 24
    // + 4 = 62.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}
