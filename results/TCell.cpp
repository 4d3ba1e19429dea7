#include "TCell.h"

#include "SheetRender.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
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
    const double total = m_rowTop.back();
    verticalScrollBar()->setRange(0, std::max(0, int(total) - vp.height()));
    verticalScrollBar()->setPageStep(vp.height());
    horizontalScrollBar()->setRange(0, std::max(0, int(m_contentWidth) - vp.width()));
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
    // Centred when the window is wider than the form, like a page on a desk.
    const double xOff = std::max(0.0, (viewport()->width() - m_contentWidth) / 2) - horizontalScrollBar()->value();
    p.translate(xOff, m_rowTop[size_t(first)] - top);
    paintSheetRows(p, m_model, first, last, m_unitsTop[size_t(first)]);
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
    return QAbstractScrollArea::viewportEvent(event);
}
