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
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
    viewport()->setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(u"审核情况登记表"_s);
    verticalScrollBar()->setSingleStep(24);
    horizontalScrollBar()->setSingleStep(24);
    connect(&m_model, &SheetModel::changed, this, [this] { sync(); });
}

TCell::~TCell() = default;

void TCell::rebuildOffsets()
{
    const int rows = m_model.rows();
    m_rowTop.assign(size_t(std::max(rows, 1)) + 1, 0.0);
    // Cumulative units, rounded once per row, so the widget and the print agree to a pixel.
    m_unitsTop.assign(m_rowTop.size(), 0);
    long long units = 0;
    for (int r = 1; r < rows; ++r) {
        m_unitsTop[size_t(r)] = units;
        m_rowTop[size_t(r)] = std::round(double(units) * 96.0 / 254.0);
        units += m_model.rowHeight(r);
    }
    m_unitsTop[size_t(std::max(rows, 1))] = units;
    m_rowTop[size_t(std::max(rows, 1))] = std::round(double(units) * 96.0 / 254.0);
    long long w = 0;
    for (int c = 1; c < m_model.columns(); ++c)
        w += m_model.columnWidth(c);
    m_contentWidth = qRound(SheetModel::unitsToPixels(int(w)));
    m_seenGeneration = m_model.generation();
}

void TCell::sync()
{
    rebuildOffsets();
    const QSize vp = viewport()->size();
    // The lines along the form's right and bottom edge are drawn one pixel past its last
    // column and row: the scroll range includes that pixel, so the edge can be scrolled into view.
    const int height = int(m_rowTop.back()) + 1, width = int(m_contentWidth) + 1;
    verticalScrollBar()->setRange(0, std::max(0, height - vp.height()));
    verticalScrollBar()->setPageStep(vp.height());
    horizontalScrollBar()->setRange(0, std::max(0, width - vp.width()));
    horizontalScrollBar()->setPageStep(vp.width());
    viewport()->update();
}

int TCell::rowAtY(double y) const
{
    // m_rowTop[1..rows-1] ascending; the row whose top is the last one <= y.
    const int rows = m_model.rows();
    if (rows <= 1)
        return 1;
    auto begin = m_rowTop.begin() + 1, end = m_rowTop.begin() + rows;
    auto it = std::upper_bound(begin, end, y);
    return std::max(1, int(it - m_rowTop.begin()) - 1);
}

int TCell::firstVisibleRow() const
{
    if (m_seenGeneration != m_model.generation())
        const_cast<TCell *>(this)->sync();
    return rowAtY(verticalScrollBar()->value());
}

void TCell::scrollToRow(int r)
{
    if (m_seenGeneration != m_model.generation())
        sync();
    r = std::clamp(r, 1, std::max(1, m_model.rows() - 1));
    if (size_t(r) < m_rowTop.size())
        verticalScrollBar()->setValue(int(m_rowTop[size_t(r)]));
}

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
    p.translate(xOff, m_rowTop[size_t(first)] - top);
    paintSheetRows(p, m_model, first, last, m_unitsTop[size_t(first)]);
    if (m_current.x() >= 1 && m_current.y() >= first && m_current.y() <= last && m_current.y() < rows &&
        m_current.x() < m_model.columns()) {
        // The clicked cell: a light frame inside its borders, the ruled lines stay visible.
        QRectF rect = cellRect(m_current.x(), m_current.y());
        rect.translate(0, -m_rowTop[size_t(first)]);
        p.setPen(QPen(QColor(0, 90, 200), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect.adjusted(2, 2, -2, -2));
    }
}

double TCell::formLeft() const
{
    // Centred when the window is wider than the form, like a page on a desk.
    return std::max(0.0, (viewport()->width() - m_contentWidth) / 2) - horizontalScrollBar()->value();
}

QRectF TCell::cellRect(int c, int r) const
{
    // In content coordinates: x from the form's left, y from the top of row 1.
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
            left += m_model.columnWidth(k);
        right += m_model.columnWidth(k);
    }
    const double x0 = std::round(double(left) * 96.0 / 254.0), x1 = std::round(double(right) * 96.0 / 254.0);
    return QRectF(x0, m_rowTop[size_t(r1)], x1 - x0, m_rowTop[size_t(r2) + 1] - m_rowTop[size_t(r1)]);
}

QPoint TCell::cellAt(const QPoint &pos) const
{
    if (m_seenGeneration != m_model.generation())
        const_cast<TCell *>(this)->sync();
    const double x = pos.x() - formLeft();
    const double y = pos.y() + verticalScrollBar()->value();
    if (x < 0 || x >= m_contentWidth || y < 0 || y >= m_rowTop.back() || m_model.rows() < 2)
        return {-1, -1};
    const int r = rowAtY(y);
    long long units = 0;
    for (int c = 1; c < m_model.columns(); ++c) {
        units += m_model.columnWidth(c);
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
    m_current = cellAt(event->position().toPoint());
    viewport()->update();
    QAbstractScrollArea::mousePressEvent(event);
}

void TCell::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    sync();
}

void TCell::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TCell::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        if (m_current.x() >= 0 && m_current.x() < m_model.columns() && m_current.y() < m_model.rows())
            QGuiApplication::clipboard()->setText(m_model.text(m_current.x(), m_current.y()));
        return;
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
        const QString text = c.x() >= 0 ? m_model.text(c.x(), c.y()) : QString();
        bool fits = true;
        if (!text.trimmed().isEmpty()) {
            const QRectF rect = cellRect(c.x(), c.y());
            const double pad = SheetModel::PaddingPx;
            const QFontMetricsF fm(m_model.cellFont(c.x(), c.y()));
            const QStringList lines = m_model.layoutLines(c.x(), c.y(), rect.width() - 2 * pad);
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
