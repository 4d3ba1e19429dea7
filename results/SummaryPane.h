#pragma once

#include "RegisterSummary.h"

#include <QWidget>
#include <optional>

class QLabel;
class QTableWidget;
class QToolButton;
class TRegisterBar;

// Counts as horizontal bars, painted; a click on a bar names its item. As many bars as the
// height allows, most first; the others are summed in a last row that names no item.
class TSummaryChart : public QWidget
{
    Q_OBJECT
public:
    explicit TSummaryChart(QWidget *parent = nullptr);

    // chosen: the key drawn as the one the register's filter has chosen.
    void setItems(const QVector<SummaryItem> &items, const QString &chosen);
    const QVector<SummaryItem> &items() const { return m_items; }
    // The bar of items()[index], empty when it is not drawn on its own.
    QRect barRect(int index) const;
    // The item whose row holds pos, -1 for none.
    int itemAt(const QPoint &pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void itemClicked(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    int rowHeight() const;
    // Items drawn on a row of their own; the rest share the row after them.
    int drawnItems() const;
    int labelWidth() const;

    QVector<SummaryItem> m_items;
    QString m_chosen;
};

// The summary pane under the register: the rows the filter shows counted by 类别, by 表号 and
// by the organizations one level below the check's scope (below the chosen organization under
// "本单位及下级"), each as a bar chart and a small table, and the status counts when the check
// was compared with the check history. A click on a bar, a table row or a status sets that part
// of the register's filter (a second click on the chosen one takes it back). The bar's 汇总 button shows
// and hides it; hidden, it does not count. GUI thread only.
class TSummaryPane : public QWidget
{
    Q_OBJECT
public:
    explicit TSummaryPane(TRegisterBar &bar, QWidget *parent = nullptr);

    // D01 of the register (shared with it) and the scope of the check that made it (empty:
    // every organization). Call before the bar gets the register's records.
    void setOrganizations(std::shared_ptr<const OrgHierarchy> organizations, const QStringList &scope);
    void setOrganizations(const std::vector<Organization> &organizations, const QStringList &scope);

    const RegisterSummary &summary() const { return m_summary; }

    QToolButton *toggle = nullptr; // on the filter bar
    QLabel *title = nullptr;
    QLabel *statusCounts = nullptr;
    TSummaryChart *categoryChart = nullptr, *tableChart = nullptr, *organizationChart = nullptr;
    QTableWidget *categoryTable = nullptr, *tableTable = nullptr, *organizationTable = nullptr;
    QLabel *organizationTitle = nullptr;
    QToolButton *organizationUp = nullptr;
    // "放在右侧" / "放在下方": asks the window to move the pane (placementRequested).
    QToolButton *place = nullptr;
    // Beside the register the three parts stand one above the other, under it side by side.
    void setBeside(bool beside);
    bool beside() const { return m_beside; }

Q_SIGNALS:
    void placementRequested(bool beside);

public:
protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class Part
    {
        Category,
        Table,
        Organization,
        Status,
    };
    QWidget *section(Part part, const QString &heading, TSummaryChart *&chart, QTableWidget *&table);
    void recount();
    void fill(TSummaryChart *chart, QTableWidget *table, const QVector<SummaryItem> &items,
              const QString &chosen);
    void choose(Part part, const QString &key);
    void up();

    TRegisterBar &m_bar;
    ScopeGroups m_groups{std::vector<Organization>{}, {}};
    std::optional<RegisterSummarizer> m_summarizer;
    RegisterSummary m_summary;
    bool m_stale = true;
    bool m_beside = false;
    class QBoxLayout *m_sections = nullptr;
};
