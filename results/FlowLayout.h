#pragma once

#include <QLayout>
#include <QList>

// Items left to right, continued on a further line when the width runs out; the last item
// stands at the right end of its line. The filter bar holds more controls than a narrow window
// has room for in one line, and a window must never be forced wider than the screen.
class TFlowLayout : public QLayout
{
public:
    explicit TFlowLayout(QWidget *parent = nullptr, int spacing = 6);
    ~TFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    // Places a widget before the item at index (at the end for a negative index).
    void insertWidget(int index, QWidget *widget);
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
};
