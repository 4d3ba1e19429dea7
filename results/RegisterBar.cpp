/*
 * Keeps three things in step: the register's rows, the controls that filter and sort them, and the
 * sheet that shows them. A control's change goes through fromControls to setFilter, which narrows
 * m_rows, recounts the choices at once and has refill write the sheet, after a pause when the
 * register is large. During that pause m_rows is ahead of the sheet: m_inSheet says which records
 * the sheet still holds, and a running m_refill marks the state. m_updating mutes the controls
 * while code sets them; m_locked stops filter and sort while other work reads the sheet.
 */
#include "RegisterBar.h"
#include "NumberText.h"

#include "CorrectedList.h"
#include "FlowLayout.h"
#include "RegisterForm.h"
#include "ResultsSheet.h"
#include "TCell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStyleOptionComboBox>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The register's first row of Findings; sheet row = kFirstRow + index into shown().
constexpr int kFirstRow = RegisterForm::kFirstFindingRow;
// The register's four columns as the rows sort them.
const RegisterColumn kColumns[] = {RegisterColumn::Table, RegisterColumn::Description,
                                   RegisterColumn::Category, RegisterColumn::Reply};
// The columns of the window only, after the form's, and their widths (0.1 mm); 单位代码 takes
// the 23 characters of a branch's code whole.
const RegisterColumn kAside[] = {RegisterColumn::OrgCode, RegisterColumn::Parent, RegisterColumn::Status};
// In the order of kAside, because one index serves both. 状态 must stay last: updateAside takes it
// away with removeLast.
const TCell::AsideColumn kAsideColumns[] = {{u"单位代码"_s, 520}, {u"上级单位"_s, 480}, {u"状态"_s, 230}};
// The form's columns as the window shows them at first (0.1 mm): with the columns above they
// fit a 1366-pixel screen, 回复情况 wider than printed so that a reply takes few lines.
const std::pair<QString, int> kShownWidths[] = {
    {u"表号"_s, 240}, {u"问题描述"_s, 880}, {u"类别"_s, 500}, {u"回复情况"_s, 600}};

void fitToCurrent(QComboBox *c)
{
    // No wider than the choice shown, so that the bar keeps to one line on a 1366-pixel screen;
    // the list still opens as wide as its longest item.
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.currentText = c->currentText();
    const QFontMetrics fm(c->font());
    const QSize text(fm.horizontalAdvance(opt.currentText) + 4, fm.height());
    // sizeFromContents adds the style's frame and arrow to the size of the text. The maximum is
    // needed because AdjustToContents makes the size hint follow the longest item.
    c->setMaximumWidth(c->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, c).width());
    int longest = 0;
    for (int i = 0; i < c->count(); ++i)
        longest = std::max(longest, fm.horizontalAdvance(c->itemText(i)));
    c->view()->setMinimumWidth(longest + 32);
}

QComboBox *choice(const QString &name, const QString &tip, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->setToolTip(tip);
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    c->setMaxVisibleItems(25);
    // Covers a choice made by the user, which changes the text shown without a call of fillChoice.
    QObject::connect(c, &QComboBox::currentIndexChanged, c, [c] { fitToCurrent(c); });
    return c;
}

// Refills a choice with its counts, keeping what was chosen.
void fillChoice(QComboBox *c, const QString &all, const QVector<RegisterRows::Count> &counts, int total,
                const QString &chosen)
{
    // Clearing and refilling change the current index and so send signals; showCounts holds
    // m_updating meanwhile, or they would come back through fromControls as a new filter.
    c->clear();
    // The text carries the count, the data the bare value. fromControls reads the data, so a
    // changed count does not disturb the filter; the empty data here means no restriction.
    c->addItem(u"%1（%2）"_s.arg(all, GroupedCount(total)), QString());
    for (const RegisterRows::Count &n : counts)
        c->addItem(u"%1（%2）"_s.arg(n.value.isEmpty() ? u"（空）"_s : n.value, GroupedCount(n.count)),
                   n.value);
    const int at = chosen.isEmpty() ? 0 : c->findData(chosen);
    c->setCurrentIndex(std::max(at, 0));
    fitToCurrent(c);
}

int sum(const QVector<RegisterRows::Count> &counts)
{
    int n = 0;
    for (const RegisterRows::Count &c : counts)
        n += c.count;
    return n;
}

} // namespace

TRegisterBar::TRegisterBar(TCell &cell, QWidget *parent) : QWidget(parent), m_cell(cell)
{
    setObjectName(u"RegisterBar"_s);
    // More controls than a narrow window has room for in one line: they continue on a second.
    auto *layout = new TFlowLayout(this, 6);
    layout->setContentsMargins(6, 4, 6, 4);

    search = new QLineEdit(this);
    search->setObjectName(u"RegisterSearch"_s);
    search->setPlaceholderText(u"搜索单位名称、代码或问题描述"_s);
    search->setClearButtonEnabled(true);
    search->setMinimumWidth(220);
    category = choice(u"RegisterCategory"_s, u"类别"_s, this);
    table = choice(u"RegisterTable"_s, u"表号"_s, this);
    source = choice(u"RegisterSource"_s, u"来源"_s, this);
    findingStatus = choice(u"RegisterFindingStatus"_s, u"与上次校核相比的状态"_s, this);
    findingStatus->hide();
    hideShares = new QCheckBox(u"隐藏比重审核"_s, this);
    hideShares->setObjectName(u"RegisterHideShares"_s);
    hideShares->setToolTip(u"不显示“比重大的要审核”和“比重小的要审核”"_s);
    byOrganization = new QToolButton(this);
    byOrganization->setObjectName(u"RegisterByOrganization"_s);
    byOrganization->setText(u"按单位排列"_s);
    byOrganization->setToolTip(u"每个单位的问题排在一起；再按一次倒序。点击登记表的列标题按该列排序"_s);
    subtree = new QLabel(this);
    subtree->setObjectName(u"RegisterSubtree"_s);
    clearSubtree = new QToolButton(this);
    clearSubtree->setObjectName(u"RegisterClearSubtree"_s);
    clearSubtree->setText(u"×"_s);
    clearSubtree->setToolTip(u"显示所有单位"_s);
    subtree->hide();
    clearSubtree->hide();
    status = new QLabel(this);
    status->setObjectName(u"RegisterStatus"_s);
    corrected = new QToolButton(this);
    corrected->setObjectName(u"RegisterCorrected"_s);
    corrected->setToolTip(u"上次校核列出、本次已不再查出的问题"_s);
    corrected->hide();
    historyNote = new QLabel(this);
    historyNote->setObjectName(u"RegisterHistoryNote"_s);
    historyNote->hide();

    layout->addWidget(search);
    layout->addWidget(category);
    layout->addWidget(table);
    layout->addWidget(source);
    layout->addWidget(findingStatus);
    layout->addWidget(hideShares);
    layout->addWidget(byOrganization);
    layout->addWidget(subtree);
    layout->addWidget(clearSubtree);
    // The counts at the right end.
    m_end = new QWidget(this);
    auto *end = new QHBoxLayout(m_end);
    end->setContentsMargins(0, 0, 0, 0);
    end->setSpacing(6);
    for (QWidget *w : {static_cast<QWidget *>(historyNote), static_cast<QWidget *>(status),
                       static_cast<QWidget *>(corrected)})
        end->addWidget(w);
    // Added last, because TFlowLayout moves its last item to the right end. As one widget, the
    // notes and counts also move to the next line together.
    layout->addWidget(m_end);

    // Each start() begins the 150 ms anew, so a run of keystrokes in a large register lays out the
    // sheet once, after the last of them.
    m_refill.setSingleShot(true);
    m_refill.setInterval(150);
    connect(&m_refill, &QTimer::timeout, this, &TRegisterBar::refill);
    connect(search, &QLineEdit::textChanged, this, &TRegisterBar::fromControls);
    for (QComboBox *c : {category, table, source, findingStatus})
        connect(c, &QComboBox::currentIndexChanged, this, &TRegisterBar::fromControls);
    connect(hideShares, &QCheckBox::toggled, this, &TRegisterBar::fromControls);
    connect(byOrganization, &QToolButton::clicked, this, [this] { sortBy(RegisterColumn::OrgName); });
    // Takes only the organization out of a copy of the current filter; the search text and the
    // choices stay as they are.
    connect(clearSubtree, &QToolButton::clicked, this, [this] {
        RegisterFilter f = m_rows.filter();
        f.orgCode.clear();
        setFilter(f);
    });
    connect(corrected, &QToolButton::clicked, this, &TRegisterBar::showCorrected);
    // The form's columns count from 1, so a click on column 3 sorts by kColumns[2]. The columns
    // beside the form begin at model().columns(), which gives aside 0.
    connect(&m_cell, &TCell::headingClicked, this, [this](int column) {
        const int aside = column - m_cell.model().columns();
        if (column >= 1 && column <= 4)
            sortBy(kColumns[column - 1]);
        else if (aside >= 0 && aside < m_cell.asideCount())
            sortBy(kAside[aside]);
    });
    m_cell.setHeadingRow(2);
    for (const auto &[heading, width] : kShownWidths)
        m_cell.setDefaultShownWidth(heading, width);
    // Numbers the Findings as the sheet holds them: kFirstRow is 1, the next row 2, and rows
    // before or after the Findings get no number. k is tested for being negative before the cast
    // to size_t, which would turn -1 into a huge index.
    m_cell.setRowLabels([this](int row) {
        const long long k = (long long)row - kFirstRow;
        return k >= 0 && size_t(k) < m_inSheet.size() ? QString::number(k + 1) : QString();
    });
    updateAside();
    showCounts();
}

// Only builds the rows; the resetting and filling are left to setRows, so that both ways of giving
// a new register behave alike.
void TRegisterBar::setRecords(std::vector<FindingRecord> records,
                              const std::vector<Organization> &organizations, bool refillSheet)
{
    RegisterRows rows;
    rows.setRecords(std::move(records));
    rows.setOrganizations(organizations);
    setRows(std::move(rows), refillSheet);
}

void TRegisterBar::setRows(RegisterRows rows, bool refillSheet)
{
    m_rows = std::move(rows);
    m_cell.scrollHome(); // a new register starts at its top left
    resetFilter();
    refreshCorrectedList();
    // A refill still waiting was meant for the register just replaced. Either branch below brings
    // m_inSheet in step with the new rows.
    m_refill.stop();
    updateAside();
    // A sheet filled elsewhere from the same records (the check's own) is kept as it is.
    if (refillSheet) {
        refill();
    } else {
        // Relies on the caller having filled the sheet in the order of shown(), which is
        // unfiltered here. Without this line the row numbers, the aside columns and setReplies
        // would go by the old register's rows.
        m_inSheet = m_rows.shown();
        m_cell.asideChanged();
        Q_EMIT shownChanged();
    }
}

// Corrected Findings have no rows in the sheet, so no refill is needed: only the count, a list
// left open and the listeners are brought up to date.
void TRegisterBar::setCorrected(std::vector<FindingRecord> list)
{
    m_rows.setCorrected(std::move(list));
    showCounts();
    refreshCorrectedList();
    Q_EMIT shownChanged();
}

void TRegisterBar::showCorrected()
{
    ShowCorrectedList(this, m_rows.corrected());
}

// A list left open follows the register it belongs to.
void TRegisterBar::refreshCorrectedList()
{
    if (auto *list = findChild<TCorrectedList *>(QString(), Qt::FindDirectChildrenOnly))
        list->setFindings(m_rows.corrected());
}

void TRegisterBar::setHistoryNote(const QString &text, const QString &detail)
{
    historyNote->setText(text);
    historyNote->setToolTip(detail);
    historyNote->setVisible(!text.isEmpty());
}

// Rewrites the title at once without touching the rows, and keeps the note so that each later
// refill passes it on to FillRegister.
void TRegisterBar::setTitleNote(const QString &note)
{
    m_titleNote = note;
    SetRegisterTitle(m_cell.model(), filterWords(), m_titleNote);
}

// 状态 stands beside the form only when the Findings carry one.
void TRegisterBar::updateAside()
{
    QVector<TCell::AsideColumn> columns(std::begin(kAsideColumns), std::end(kAsideColumns));
    // Dropping the last column leaves the numbers of the others, and so their places in kAside,
    // unchanged. Has to run again whenever the records are replaced.
    if (!m_rows.hasStatus())
        columns.removeLast();
    m_cell.setAsideColumns(columns, [this](int column, int row) { return asideText(column, row); });
}

// Goes from sheet row to record in two steps: row kFirstRow + 4 is m_inSheet[4], and if that holds
// 17 the text comes from record 17. Rows outside the Findings give nullopt, which is different
// from a Finding whose text is empty.
std::optional<QString> TRegisterBar::asideText(int column, int sheetRow) const
{
    const long long k = (long long)sheetRow - kFirstRow;
    if (k < 0 || size_t(k) >= m_inSheet.size() || column < 0 || column >= int(std::size(kAside)))
        return std::nullopt;
    const FindingRecord &r = m_rows.records()[size_t(m_inSheet[size_t(k)])];
    switch (kAside[column]) {
    case RegisterColumn::OrgCode:
        return r.orgCode;
    case RegisterColumn::Parent:
        // The parent's code stands in when its name is not known.
        return r.parentName.isEmpty() ? r.parentCode : r.parentName;
    default:
        return r.status;
    }
}

// New rows start unfiltered, in the order read.
void TRegisterBar::resetFilter()
{
    m_rows.setSort(RegisterColumn::Natural, false);
    // Clearing the search and the switch sends signals; unmuted, each would set a half-reset
    // filter through fromControls. The choices need no step here, as showCounts refills them from
    // the empty filter.
    m_updating = true;
    search->clear();
    hideShares->setChecked(false);
    m_updating = false;
    // Goes straight to m_rows because setFilter would schedule a refill and would do nothing while
    // locked. What happens to the sheet is up to the caller.
    m_rows.setFilter({});
    showCounts();
}

void TRegisterBar::clear()
{
    // Stopped first, or the timer would later write the emptied rows over a sheet that is to be
    // left alone.
    m_refill.stop();
    m_rows.setRecords(std::shared_ptr<FindingStore>());
    // From here the rows still standing in the sheet have no numbers and no aside text, and
    // setReplies does not write to them.
    m_inSheet.clear();
    updateAside();
    setHistoryNote(QString(), QString());
    m_titleNote.clear();
    resetFilter();
    m_cell.setOutputNote(QString());
    m_cell.setSortMark(0, false);
}

void TRegisterBar::setLocked(bool locked)
{
    if (locked)
        flush();
    m_locked = locked;
    // Disabling stops the user only. Calls from code and clicks on the sheet's headings do not
    // pass these controls and are stopped by m_locked in setFilter and sortBy.
    for (QWidget *w : std::initializer_list<QWidget *>{search, category, table, source, findingStatus,
                                                       hideShares, byOrganization, clearSubtree})
        w->setEnabled(!locked);
}

void TRegisterBar::setFilter(const RegisterFilter &filter)
{
    if (m_locked)
        return;
    m_rows.setFilter(filter);
    showCounts();
    scheduleRefill();
}

// Refills at once whatever the register's size. The waiting refill is dropped because this one
// already takes in the latest filter.
void TRegisterBar::sortBy(RegisterColumn column)
{
    if (m_locked)
        return;
    m_rows.sortBy(column);
    m_refill.stop();
    refill();
}

// Also false while locked, and while a refill waits, when recordAtRow has no answer. The
// organization is added to the current filter, whose other parts stay.
bool TRegisterBar::filterSubtreeOfRow(int sheetRow)
{
    if (m_locked)
        return false;
    const FindingRecord *r = recordAtRow(sheetRow);
    if (!r || r->orgCode.isEmpty())
        return false;
    RegisterFilter f = m_rows.filter();
    f.orgCode = r->orgCode;
    setFilter(f);
    return true;
}

void TRegisterBar::setReply(const QString &id, const QString &reply)
{
    setReplies({{id, reply}});
}

// Works in two passes: first over all the records, so that rows filtered out get their reply too,
// then over the rows in the sheet. Replies equal to the stored ones are skipped, so their cells
// are not written again.
void TRegisterBar::setReplies(const QHash<QString, QString> &replies)
{
    const FindingStore &records = m_rows.records();
    std::vector<char> changed(records.size(), 0);
    for (size_t i = 0; i < records.size(); ++i) {
        const auto it = replies.constFind(records[i].id);
        if (it != replies.cend() && *it != records[i].reply) {
            m_rows.setReply(i, *it);
            changed[i] = 1;
        }
    }
    // Goes by m_inSheet, since shown() may be ahead of the sheet. With m_inSheet {7, 2} and a new
    // reply in record 2, row kFirstRow + 1 is written.
    for (size_t k = 0; k < m_inSheet.size(); ++k)
        if (size_t(m_inSheet[k]) < changed.size() && changed[size_t(m_inSheet[k])])
            PutRegisterReply(m_cell.model(), kFirstRow + int(k), records[size_t(m_inSheet[k])].reply);
    m_cell.viewport()->update();
}

// While a refill waits, shown() no longer matches what the sheet displays, and the row could lead
// to another Finding; null is returned instead.
const FindingRecord *TRegisterBar::recordAtRow(int sheetRow) const
{
    const long long k = (long long)sheetRow - kFirstRow;
    if (m_refill.isActive() || k < 0 || size_t(k) >= m_rows.shown().size())
        return nullptr;
    // The copy lives in the bar and the next call overwrites it, so a caller comparing two rows
    // must copy the first record.
    m_recordAt = m_rows.records()[size_t(m_rows.shown()[size_t(k)])];
    return &*m_recordAt;
}

void TRegisterBar::flush()
{
    if (m_refill.isActive()) {
        m_refill.stop();
        refill();
    }
}

QString TRegisterBar::filterWords() const
{
    const RegisterFilter &f = m_rows.filter();
    return f.active() ? f.describe(m_rows.organizationName(f.orgCode)) : QString();
}

void TRegisterBar::addTool(QWidget *tool)
{
    auto *box = static_cast<QHBoxLayout *>(m_end->layout());
    // The place of status is looked up on each call, so tools added one after another stand in
    // that order, between the history note and the count.
    box->insertWidget(box->indexOf(status), tool);
}

// Whichever control changed, all of them are read again. The organization has no control to read,
// so it survives by starting from the current filter.
void TRegisterBar::fromControls()
{
    if (m_updating)
        return;
    RegisterFilter f = m_rows.filter();
    f.text = search->text();
    f.category = category->currentData().toString();
    f.table = table->currentData().toString();
    f.source = source->currentData().toString();
    f.status = findingStatus->currentData().toString();
    f.hideShares = hideShares->isChecked();
    setFilter(f);
}

void TRegisterBar::showCounts()
{
    m_updating = true;
    const RegisterFilter &f = m_rows.filter();
    const auto cats = m_rows.categoryCounts(), tabs = m_rows.tableCounts(), srcs = m_rows.sourceCounts();
    fillChoice(category, u"全部类别"_s, cats, sum(cats), f.category);
    fillChoice(table, u"全部表号"_s, tabs, sum(tabs), f.table);
    fillChoice(source, u"全部来源"_s, srcs, sum(srcs), f.source);
    const auto stas = m_rows.statusCounts();
    fillChoice(findingStatus, u"全部状态"_s, stas, sum(stas), f.status);
    findingStatus->setVisible(m_rows.hasStatus());
    // Without the Findings' facts there is one source, unknown: nothing to choose.
    source->setVisible(srcs.size() > 1 || !f.source.isEmpty() ||
                       (srcs.size() == 1 && !srcs[0].value.isEmpty()));
    m_updating = false;
    const bool sub = !f.orgCode.isEmpty();
    subtree->setVisible(sub);
    clearSubtree->setVisible(sub);
    if (sub) {
        const QString name = m_rows.organizationName(f.orgCode);
        subtree->setText(u"本单位及下级：%1"_s.arg(name.isEmpty() ? f.orgCode : name));
    }
    status->setText(u"显示 %1 条 / 共 %2 条"_s.arg(GroupedCount(qint64(m_rows.shown().size())),
                                                   GroupedCount(qint64(m_rows.records().size()))));
    const size_t fixed = m_rows.corrected().size();
    corrected->setText(u"已改正 %1 条"_s.arg(GroupedCount(qint64(fixed))));
    corrected->setVisible(fixed > 0);
    Q_EMIT countsChanged();
}

void TRegisterBar::scheduleRefill()
{
    // A small register follows at once; a large one once the typing pauses.
    if (m_rows.records().size() <= 20000) {
        m_refill.stop();
        refill();
    } else {
        m_refill.start();
    }
}

// Writes the sheet first and signals last, so that listeners find the sheet, m_inSheet and m_rows
// in agreement. The timer must not be running here, or recordAtRow would answer null to those
// listeners.
void TRegisterBar::refill()
{
    const QString words = filterWords();
    FillRegister(m_cell.model(), m_rows.store(), &m_rows.shown(), words, m_titleNote);
    m_inSheet = m_rows.shown();
    m_cell.setOutputNote(words);
    // Uses the numbering of headingClicked: 问题描述 gives 2, 上级单位 gives columns() + 1. An order
    // without a column of its own, such as Natural or OrgName, leaves 0.
    int mark = 0;
    for (int c = 0; c < 4; ++c)
        if (kColumns[c] == m_rows.sortColumn())
            mark = c + 1;
    for (int c = 0; c < m_cell.asideCount(); ++c)
        if (kAside[c] == m_rows.sortColumn())
            mark = m_cell.model().columns() + c;
    m_cell.setSortMark(mark, m_rows.descending());
    // OrgName has no heading to carry the mark, so the pressed button shows that order instead.
    byOrganization->setDown(m_rows.sortColumn() == RegisterColumn::OrgName);
    // The position that was current may now hold another Finding.
    m_cell.setCurrentCell({-1, -1});
    // Other rows: from the first again (the columns scrolled to stay).
    m_cell.scrollToRow(1);
    Q_EMIT shownChanged();
}
