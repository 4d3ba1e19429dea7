/*
 * Shows the counted register rows as painted bar charts and matching tables, and turns clicks on
 * them into filter changes. A click in a chart, table or status link goes through choose, which
 * edits a copy of the bar's filter and hands it back with setFilter. When the bar signals
 * countsChanged, recount summarizes the rows again and fill loads each chart and table from the
 * same items. The chosen keys stay in the bar's filter, not here. The pane itself keeps the last
 * summary and a stale flag that puts off counting while it is hidden.
 */
#include "SummaryPane.h"
#include "NumberText.h"

#include "RegisterBar.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QColor kBar(70, 120, 180);
const QColor kChosen(200, 50, 40);
constexpr int kMargin = 4;

// Gives one decimal, so 1 of 3 becomes 33.3%. A total of zero gives an empty text instead of a
// division by zero.
QString share(qint64 count, qint64 total)
{
    return total > 0 ? QString::number(100.0 * double(count) / double(total), 'f', 1) + u'%' : QString();
}

// The listed items' own sum is the base for share, so the percentages relate to that list and not
// to the register's total.
qint64 sum(const QVector<SummaryItem> &items)
{
    qint64 n = 0;
    for (const SummaryItem &i : items)
        n += i.count;
    return n;
}

} // namespace

TSummaryChart::TSummaryChart(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the pointing hand
    // would not appear on hovering.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TSummaryChart::setItems(const QVector<SummaryItem> &items, const QString &chosen)
{
    m_items = items;
    m_chosen = chosen;
    // sizeHint depends on the number of items, so the layout has to ask again.
    updateGeometry();
    update();
}

int TSummaryChart::rowHeight() const
{
    // The 6 extra pixels are the gaps of 3 above and below the bar in barRect.
    return fontMetrics().height() + 6;
}

// When not all items fit, one row is given up for the summed rest. With a height of 128 and rows
// of 20, (128 - 8) / 20 = 6 rows fit: 6 items are all drawn, but of 7 items 5 are drawn and the
// sixth row sums the other 2. If a single row fits several items, no bar is drawn, just the sum.
int TSummaryChart::drawnItems() const
{
    const int n = int(m_items.size());
    const int fit = std::max(1, (height() - 2 * kMargin) / rowHeight());
    return n <= fit ? n : std::max(0, fit - 1);
}

int TSummaryChart::labelWidth() const
{
    int w = 0;
    for (const SummaryItem &i : m_items)
        w = std::max(w, fontMetrics().horizontalAdvance(i.name));
    // Long names may take two fifths of the width at most, 120 of 300 pixels; paintEvent elides
    // what is longer.
    return std::clamp(w, 40, width() * 2 / 5);
}

QRect TSummaryChart::barRect(int index) const
{
    if (index < 0 || index >= drawnItems())
        return {};
    // Starting at 1 keeps the division below defined when all counts are zero. Items without a bar
    // of their own count too, so the scale does not depend on the height.
    qint64 most = 1;
    for (const SummaryItem &i : m_items)
        most = std::max(most, i.count);
    const int left = kMargin + labelWidth() + 6;
    // Keeps space for the count that paintEvent writes to the right of the longest bar.
    const int countWidth = fontMetrics().horizontalAdvance(GroupedCount(most)) + 8;
    const int room = std::max(10, width() - left - countWidth - kMargin);
    // With 200 pixels of room and a largest count of 50, a count of 10 gets 40 pixels. The minimum
    // of 2 keeps very small counts visible.
    const int length = std::max(2, int(double(room) * double(m_items[index].count) / double(most)));
    const int top = kMargin + index * rowHeight();
    return QRect(left, top + 3, length, rowHeight() - 6);
}

int TSummaryChart::itemAt(const QPoint &pos) const
{
    // Integer division rounds toward zero, so a point in the top margin would otherwise land in
    // row 0.
    if (pos.y() < kMargin)
        return -1;
    const int row = (pos.y() - kMargin) / rowHeight();
    // The whole row is the target, label and count included, since x is not looked at. The row of
    // the summed rest gives -1.
    return row < drawnItems() ? row : -1;
}

QSize TSummaryChart::sizeHint() const
{
    return {260, 2 * kMargin + rowHeight() * int(std::clamp<qsizetype>(m_items.size(), 3, 8))};
}

QSize TSummaryChart::minimumSizeHint() const
{
    return {160, 2 * kMargin + rowHeight() * 3};
}

void TSummaryChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    if (m_items.isEmpty()) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(rect(), Qt::AlignCenter, u"（无）"_s);
        return;
    }
    const int lw = labelWidth();
    const int drawn = drawnItems();
    const QFont normal = font();
    QFont bold = normal;
    bold.setBold(true);
    for (int i = 0; i < drawn; ++i) {
        const SummaryItem &item = m_items[i];
        // An empty m_chosen means nothing is chosen; without the first test an item with an empty
        // key would be marked then.
        const bool chosen = !m_chosen.isEmpty() && item.key == m_chosen;
        const QRect bar = barRect(i);
        const QRect label(kMargin, kMargin + i * rowHeight(), lw, rowHeight());
        p.setFont(chosen ? bold : normal);
        p.setPen(palette().color(QPalette::Text));
        // The painter's metrics follow the font just set. labelWidth measures the normal font, so
        // a bold name can need eliding where the normal one fits.
        p.drawText(label, Qt::AlignRight | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(item.name, Qt::ElideMiddle, lw));
        p.fillRect(bar, chosen ? kChosen : kBar);
        p.drawText(QRect(bar.right() + 4, label.top(), width() - bar.right(), rowHeight()),
                   Qt::AlignLeft | Qt::AlignVCenter, GroupedCount(item.count));
    }
    if (drawn < m_items.size()) {
        qint64 rest = 0;
        for (qsizetype i = drawn; i < m_items.size(); ++i)
            rest += m_items[i].count;
        p.setFont(normal);
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(QRect(kMargin, kMargin + drawn * rowHeight(), width() - 2 * kMargin, rowHeight()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   u"其余 %1 项共 %2 条（见下表）"_s.arg(QString::number(m_items.size() - drawn),
                                                         GroupedCount(rest)));
    }
}

void TSummaryChart::mousePressEvent(QMouseEvent *event)
{
    const int i = itemAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && i >= 0)
        Q_EMIT itemClicked(m_items[i].key);
}

void TSummaryChart::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(itemAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool TSummaryChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int i = itemAt(help->pos());
        if (i >= 0) {
            const SummaryItem &item = m_items[i];
            QToolTip::showText(
                help->globalPos(),
                u"%1：%2 条（%3）"_s.arg(item.name).arg(item.count).arg(share(item.count, sum(m_items))),
                this);
        } else {
            // Takes away the tip of an item the mouse has left for the margin or the rest row.
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

TSummaryPane::TSummaryPane(TRegisterBar &bar, QWidget *parent) : QWidget(parent), m_bar(bar)
{
    setObjectName(u"SummaryPane"_s);
    toggle = new QToolButton(&bar);
    toggle->setObjectName(u"SummaryToggle"_s);
    toggle->setText(u"汇总"_s);
    toggle->setToolTip(u"按类别、表号和单位统计显示的问题；点击条形或表中的行筛选登记表"_s);
    toggle->setCheckable(true);
    bar.addTool(toggle);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    auto *head = new QHBoxLayout;
    title = new QLabel(this);
    title->setObjectName(u"SummaryTitle"_s);
    statusCounts = new QLabel(this);
    statusCounts->setObjectName(u"SummaryStatus"_s);
    statusCounts->setTextFormat(Qt::RichText);
    statusCounts->setToolTip(
        u"点击新发现或仍存在只显示这些问题，再点一次显示全部；点击已改正列出已改正的问题"_s);
    // The link target is the status text that recount put into the href, so it serves directly as
    // the filter key.
    connect(statusCounts, &QLabel::linkActivated, this, [this](const QString &status) {
        if (status == u"已改正"_s)
            m_bar.corrected->click();
        else
            choose(Part::Status, status);
    });
    statusCounts->hide();
    head->addWidget(title);
    head->addSpacing(24);
    head->addWidget(statusCounts);
    head->addStretch(1);
    place = new QToolButton(this);
    place->setObjectName(u"SummaryPlace"_s);
    place->setAutoRaise(true);
    // Only asks for the other place. The text and direction change when setBeside is called.
    connect(place, &QToolButton::clicked, this, [this] { Q_EMIT placementRequested(!m_beside); });
    head->addWidget(place);
    layout->addLayout(head);
    auto *sections = new QHBoxLayout;
    m_sections = sections;
    sections->setSpacing(10);
    sections->addWidget(section(Part::Category, u"按类别"_s, categoryChart, categoryTable), 1);
    sections->addWidget(section(Part::Table, u"按表号"_s, tableChart, tableTable), 1);
    sections->addWidget(section(Part::Organization, u"按单位"_s, organizationChart, organizationTable), 1);
    layout->addLayout(sections, 1);

    // Needs place and m_sections, so it comes after both are created.
    setBeside(false);
    connect(toggle, &QToolButton::toggled, this, &QWidget::setVisible);
    // A hidden pane just remembers that its counts are old, and showEvent catches up.
    connect(&m_bar, &TRegisterBar::countsChanged, this, [this] {
        m_stale = true;
        if (isVisible())
            recount();
    });
    hide();
}

QWidget *TSummaryPane::section(Part part, const QString &heading, TSummaryChart *&chart, QTableWidget *&table)
{
    // Indexed by the value of Part, so the order must match the enum. Status has no section and no
    // name here.
    static const char *const names[] = {"Category", "Table", "Organization"};
    const QString name = QString::fromLatin1(names[int(part)]);
    auto *box = new QWidget(this);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *top = new QHBoxLayout;
    auto *label = new QLabel(heading, box);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    // As tall as the organizations' 上一级 button, so that the three charts stay level.
    label->setMinimumHeight(QToolButton(box).sizeHint().height());
    top->addWidget(label, 1);
    if (part == Part::Organization) {
        organizationTitle = label;
        organizationUp = new QToolButton(box);
        organizationUp->setObjectName(u"SummaryOrganizationUp"_s);
        organizationUp->setText(u"上一级"_s);
        organizationUp->setAutoRaise(true);
        organizationUp->hide();
        connect(organizationUp, &QToolButton::clicked, this, &TSummaryPane::up);
        top->addWidget(organizationUp);
    }
    v->addLayout(top);

    chart = new TSummaryChart(box);
    chart->setObjectName(u"Summary"_s + name + u"Chart"_s);
    connect(chart, &TSummaryChart::itemClicked, this,
            [this, part](const QString &key) { choose(part, key); });
    v->addWidget(chart, 3);

    table = new QTableWidget(0, 3, box);
    table->setObjectName(u"Summary"_s + name + u"List"_s);
    // mid(1) drops the leading 按, so 按类别 heads its column as 类别.
    table->setHorizontalHeaderLabels(
        {part == Part::Organization ? u"单位"_s : heading.mid(1), u"条数"_s, u"占比"_s});
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    // table is a reference to the caller's pointer, and capturing it by copy stores the pointer's
    // present value. The connection must therefore follow the assignment above. The key is read
    // from column 0, whichever column was clicked.
    connect(table, &QTableWidget::cellClicked, this, [this, part, table](int row, int) {
        if (const QTableWidgetItem *item = table->item(row, 0))
            choose(part, item->data(Qt::UserRole).toString());
    });
    v->addWidget(table, 2);
    return box;
}

void TSummaryPane::setBeside(bool beside)
{
    m_beside = beside;
    m_sections->setDirection(beside ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    place->setText(beside ? u"放在下方"_s : u"放在右侧"_s);
    place->setToolTip(beside ? u"把汇总放到登记表下面"_s : u"把汇总放到登记表右边，登记表显示更多行"_s);
}

void TSummaryPane::setOrganizations(const std::vector<Organization> &organizations, const QStringList &scope)
{
    setOrganizations(std::make_shared<OrgHierarchy>(organizations), scope);
}

void TSummaryPane::setOrganizations(std::shared_ptr<const OrgHierarchy> organizations,
                                    const QStringList &scope)
{
    m_groups = ScopeGroups(std::move(organizations), scope);
    // The summarizer is built from m_groups, so it is replaced after them. Nothing is counted yet;
    // that waits for the next countsChanged or showEvent.
    m_summarizer.emplace(m_groups);
    m_stale = true;
}

void TSummaryPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Keeps the button pressed in when something other than the button shows the pane.
    toggle->setChecked(true);
    if (m_stale)
        recount();
}

void TSummaryPane::recount()
{
    // Without a call of setOrganizations, the empty default groups are used.
    if (!m_summarizer)
        m_summarizer.emplace(m_groups);
    m_stale = false;
    const RegisterRows &rows = m_bar.rows();
    m_summary = m_summarizer->summarize(rows);
    const RegisterFilter &f = rows.filter();
    title->setText(m_summary.shown == m_summary.total
                       ? u"汇总：共 %1 条"_s.arg(m_summary.total)
                       : u"汇总：显示 %1 条 / 共 %2 条"_s.arg(m_summary.shown).arg(m_summary.total));
    statusCounts->setVisible(m_summary.statusKnown);
    if (m_summary.statusKnown) {
        // 新发现 and 仍存在 choose rows; the corrected ones are no rows: their list opens.
        const auto link = [&f](const QString &status, qint64 n) {
            const QString text = u"%1 %2 条"_s.arg(status).arg(n);
            return u"<a href=\"%1\">%2</a>"_s.arg(status,
                                                  f.status == status ? u"<b>%1</b>"_s.arg(text) : text);
        };
        const QString fixed = u"已改正 %1 条"_s.arg(m_summary.fixedCount);
        statusCounts->setText(link(u"新发现"_s, m_summary.newCount) + u"　"_s +
                              link(u"仍存在"_s, m_summary.openCount) + u"　"_s +
                              (m_summary.fixedCount > 0 ? u"<a href=\"已改正\">%1</a>"_s.arg(fixed) : fixed));
    }
    fill(categoryChart, categoryTable, m_summary.categories, f.category);
    fill(tableChart, tableTable, m_summary.tables, f.table);
    // No row is marked here: choosing an organization moves the list to the level below it instead
    // of highlighting it.
    fill(organizationChart, organizationTable, m_summary.organizations, QString());
    const QString root = m_summary.groupRoot;
    organizationTitle->setText(root.isEmpty()
                                   ? u"按单位（校核范围的下一级）"_s
                                   : u"按单位：%1 的下级"_s.arg(SummaryOrganizationName(m_groups, root)));
    organizationUp->setVisible(!root.isEmpty());
}

void TSummaryPane::fill(TSummaryChart *chart, QTableWidget *table, const QVector<SummaryItem> &items,
                        const QString &chosen)
{
    chart->setItems(items, chosen);
    const qint64 total = sum(items);
    table->setUpdatesEnabled(false);
    // Removes the old items first, so no cell keeps one from the previous list.
    table->clearContents();
    table->setRowCount(int(items.size()));
    int chosenRow = -1;
    for (int r = 0; r < items.size(); ++r) {
        const SummaryItem &i = items[r];
        auto *name = new QTableWidgetItem(i.name);
        // The table's click handler reads this key back; the name is for display.
        name->setData(Qt::UserRole, i.key);
        name->setToolTip(i.key.isEmpty() || i.key == i.name ? i.name : u"%1（%2）"_s.arg(i.name, i.key));
        auto *count = new QTableWidgetItem(GroupedCount(i.count));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *part = new QTableWidgetItem(share(i.count, total));
        part->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(r, 0, name);
        table->setItem(r, 1, count);
        table->setItem(r, 2, part);
        if (!chosen.isEmpty() && i.key == chosen)
            chosenRow = r;
    }
    // Selecting from code does not emit cellClicked, so marking the filter's row does not call
    // choose again.
    if (chosenRow >= 0)
        table->selectRow(chosenRow);
    else
        table->clearSelection();
    table->setUpdatesEnabled(true);
}

void TSummaryPane::choose(Part part, const QString &key)
{
    // Works on a copy of the whole filter, so the parts not clicked keep their values. With
    // category A chosen, clicking A clears it and clicking B replaces it.
    RegisterFilter f = m_bar.rows().filter();
    switch (part) {
    case Part::Category:
        f.category = f.category == key ? QString() : key;
        break;
    case Part::Table:
        f.table = f.table == key ? QString() : key;
        break;
    case Part::Status:
        f.status = f.status == key ? QString() : key;
        break;
    case Part::Organization:
        // A Finding of the chosen organization itself is already all it can show.
        if (key.isEmpty() || key == f.orgCode)
            return;
        f.orgCode = key;
        break;
    }
    m_bar.setFilter(f);
}

// The way back from choose for organizations, which have no second click to undo them. With no
// organization chosen there is no level to leave.
void TSummaryPane::up()
{
    RegisterFilter f = m_bar.rows().filter();
    if (f.orgCode.isEmpty())
        return;
    // From a group of the check's own level back to the whole scope; else one step up.
    f.orgCode = m_groups.groupOf(f.orgCode) == f.orgCode ? QString() : m_groups.parentOf(f.orgCode);
    m_bar.setFilter(f);
}
