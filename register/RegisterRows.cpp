/*
 * Filters, sorts and counts the register's rows without moving the records: everything works on
 * row indexes into a shared store. Loading turns each filterable text into a small integer id, so
 * that a filter pass compares integers. Every change of filter, sort, records or organizations
 * ends in refresh(), which walks the cached sort order once and rebuilds both the shown rows and
 * the counts beside each choice. Sort orders, column ranks, text matches and the subtree mask are
 * caches, and whatever changes the texts beneath them has to drop them first.
 */
#include "RegisterRows.h"

#include <QCollator>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// Gives equal texts one id, numbered from 0 in order of first appearance: A, B, A become 0, 1, 0.
// The id is also the text's index in values, so values and ids must start empty together and grow
// only here.
int intern(const QString &value, QStringList &values, QHash<QString, int> &ids)
{
    auto it = ids.constFind(value);
    if (it != ids.constEnd())
        return *it;
    const int id = int(values.size());
    values.append(value);
    ids.insert(value, id);
    return id;
}

// Whether the record's organization name or code or its description holds the text (case
// folded): read from the store, no folded copy of every record kept beside it.
bool holds(const FindingStore &s, size_t i, const QString &folded)
{
    return s.description(i).contains(folded, Qt::CaseInsensitive) ||
           s.orgName(i).contains(folded, Qt::CaseInsensitive) ||
           s.orgCode(i).contains(folded, Qt::CaseInsensitive);
}

QString columnText(const FindingStore &s, size_t i, RegisterColumn c)
{
    switch (c) {
    case RegisterColumn::Table:
        return s.table(i);
    case RegisterColumn::Description:
        return s.description(i).toString();
    case RegisterColumn::Category:
        return s.category(i);
    case RegisterColumn::Reply:
        return s.reply(i);
    case RegisterColumn::OrgCode:
        return s.orgCode(i);
    case RegisterColumn::OrgName:
        return s.orgName(i);
    case RegisterColumn::Parent:
        return s.parentName(i);
    case RegisterColumn::Source:
        return s.source(i);
    case RegisterColumn::Status:
        return s.status(i);
    case RegisterColumn::Natural:
        break;
    }
    // Natural has no text of its own; order() returns before asking for its ranks.
    return {};
}

// Ranks of a column's texts in Chinese order with numbers compared as numbers ("第2表"
// before "第10表"), codes as they are written (so that a unit's subtree stays together); the
// distinct texts are sorted once, the rows then by their rank.
std::vector<int> ranks(const FindingStore &records, RegisterColumn c)
{
    QHash<QString, int> ids;
    QStringList values;
    std::vector<int> id(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        id[i] = intern(columnText(records, i, c), values, ids);
    std::vector<int> byKey(size_t(values.size()));
    std::iota(byKey.begin(), byKey.end(), 0);
    if (c == RegisterColumn::OrgCode) {
        std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return values[a] < values[b]; });
    } else {
        QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
        collator.setNumericMode(true);
        // Sort keys are made once per distinct text, which is cheaper than a full collation in
        // every comparison.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(values.size()));
        for (const QString &v : values)
            keys.push_back(collator.sortKey(v));
        std::sort(byKey.begin(), byKey.end(), [&](int a, int b) {
            const int k = keys[size_t(a)].compare(keys[size_t(b)]);
            // Different texts the collator holds equal are told apart by plain string order, so
            // the ranks do not depend on how the sort happens to leave them.
            return k != 0 ? k < 0 : values[a] < values[b];
        });
    }
    // Inverts the sorted list. For values C, A, B, byKey is 1, 2, 0 and rank becomes 2, 0, 1: C,
    // value 0, comes last.
    std::vector<int> rank(byKey.size());
    for (size_t i = 0; i < byKey.size(); ++i)
        rank[size_t(byKey[i])] = int(i);
    // Each row's value id is replaced by that value's rank, so equal texts share one rank and
    // count as ties.
    for (int &x : id)
        x = rank[size_t(x)];
    return id;
}

} // namespace

bool RegisterFilter::active() const
{
    // Text of spaces alone does not count, matching refresh(), which trims it as well.
    return !text.trimmed().isEmpty() || !category.isEmpty() || !table.isEmpty() || !source.isEmpty() ||
           !status.isEmpty() || !orgCode.isEmpty() || hideShares;
}

// Lists only the parts that are set, and falls back to the organization's code when no name is
// given.
QString RegisterFilter::describe(const QString &orgName) const
{
    QStringList parts;
    if (!orgCode.isEmpty())
        parts << u"本单位及下级：%1"_s.arg(orgName.isEmpty() ? orgCode : orgName);
    if (!table.isEmpty())
        parts << u"表号：%1"_s.arg(table);
    if (!category.isEmpty())
        parts << u"类别：%1"_s.arg(category);
    if (!source.isEmpty())
        parts << u"来源：%1"_s.arg(source);
    if (!status.isEmpty())
        parts << u"状态：%1"_s.arg(status);
    if (hideShares)
        parts << u"不含比重审核"_s;
    if (!text.trimmed().isEmpty())
        parts << u"搜索“%1”"_s.arg(text.trimmed());
    return parts.join(u"；"_s);
}

const QString &RegisterRows::bigShare()
{
    static const QString s = u"比重大的要审核"_s;
    return s;
}

const QString &RegisterRows::smallShare()
{
    static const QString s = u"比重小的要审核"_s;
    return s;
}

void RegisterRows::setRecords(std::vector<FindingRecord> records)
{
    setRecords(std::make_shared<FindingStore>(std::move(records)));
}

// Takes over a new store and rebuilds all that is derived from it; null becomes an empty store.
// Filter and sort stay in force for the new rows. The corrected list is cleared and the
// organizations are not applied to the new records, so setOrganizations() and setCorrected()
// belong after this call.
void RegisterRows::setRecords(std::shared_ptr<FindingStore> records)
{
    // The counter is shared by all instances, so two loads never get the same generation, even in
    // different objects.
    static std::atomic<quint64> generations{0};
    m_generation = ++generations;
    m_records = records ? std::move(records) : std::make_shared<FindingStore>();
    const FindingStore &store = *m_records;
    const size_t n = store.size();
    m_categoryId.assign(n, 0);
    m_tableId.assign(n, 0);
    m_sourceId.assign(n, 0);
    m_statusId.assign(n, 0);
    // -1 marks a row without an organization code; such a row fails every organization filter.
    m_orgIndex.assign(n, -1);
    m_categories.clear();
    m_tables.clear();
    m_sources.clear();
    m_statuses.clear();
    m_orgCodes.clear();
    m_corrected.clear();
    m_hasStatus = false;
    QHash<QString, int> cat, tab, src, sta, org;
    for (size_t i = 0; i < n; ++i) {
        m_categoryId[i] = intern(store.category(i), m_categories, cat);
        m_tableId[i] = intern(store.table(i), m_tables, tab);
        m_sourceId[i] = intern(store.source(i), m_sources, src);
        m_statusId[i] = intern(store.status(i), m_statuses, sta);
        m_hasStatus = m_hasStatus || !store.status(i).isEmpty();
        if (!store.orgCode(i).isEmpty())
            m_orgIndex[i] = intern(store.orgCode(i), m_orgCodes, org);
    }
    // An absent category gives -1, which no row's id equals, so hideShares then hides nothing for
    // it.
    m_bigId = int(m_categories.indexOf(bigShare()));
    m_smallId = int(m_categories.indexOf(smallShare()));
    m_orders.clear();
    m_ranks.clear();
    // The text matches must go even when the new store has as many rows as the old: refresh()
    // would otherwise reuse them on the strength of the size.
    m_textFor.clear();
    m_textPass.clear();
    m_subtreeFor.clear();
    m_subtreePass.clear();
    refresh();
}

// Stores a reply and drops only the ranks and the two orders built on the reply column. There is
// no refresh(), so the edited row keeps its place until the next one. The text search does not
// look at replies, so its matches stay right. An index past the end is ignored.
void RegisterRows::setReply(size_t index, const QString &reply)
{
    if (index >= m_records->size())
        return;
    m_records->setReply(index, reply);
    m_ranks.erase(int(RegisterColumn::Reply));
    // The same key as in order(), for both directions.
    for (const bool desc : {false, true})
        m_orders.erase((int(RegisterColumn::Reply) + 1) * 2 + (desc ? 1 : 0));
}

void RegisterRows::setOrganizations(const std::vector<Organization> &organizations)
{
    setOrganizations(std::make_shared<OrgHierarchy>(organizations));
}

// Fills in names and superiors from the hierarchy, writing to the store that others may share.
// Records without a code, or with one the hierarchy does not know, are left alone.
void RegisterRows::setOrganizations(std::shared_ptr<const OrgHierarchy> organizations)
{
    m_orgs = organizations ? std::move(organizations) : std::make_shared<OrgHierarchy>();
    FindingStore &store = *m_records;
    bool changed = false;
    for (size_t i = 0; i < store.size(); ++i) {
        const QString &code = store.orgCode(i);
        if (code.isEmpty() || !m_orgs->contains(code))
            continue;
        const QString parent = m_orgs->parentOf(code);
        // A name already in the record wins over the hierarchy's; the superior is always taken
        // from the hierarchy.
        const QString name = store.orgName(i).isEmpty() ? m_orgs->nameOf(code) : store.orgName(i);
        const QString parentName = m_orgs->nameOf(parent);
        if (name == store.orgName(i) && parent == store.parentCode(i) && parentName == store.parentName(i))
            continue;
        store.setOrganization(i, name, parent, parentName);
        changed = true;
    }
    // Organization names are both sorted and searched, so a change outdates the orders, the ranks
    // and the text matches. An empty m_textFor makes refresh() search all rows again.
    if (changed) {
        m_orders.clear();
        m_ranks.clear();
        m_textFor.clear();
    }
    // Cleared even when no record changed, since the new hierarchy may place other units below the
    // filtered one.
    m_subtreeFor.clear();
    refresh();
}

void RegisterRows::setFilter(const RegisterFilter &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    refresh();
}

void RegisterRows::sortBy(RegisterColumn column)
{
    // Choosing the current column again flips its direction; another column starts ascending.
    // Natural never flips.
    if (column == m_sortColumn && column != RegisterColumn::Natural)
        setSort(column, !m_descending);
    else
        setSort(column, false);
}

void RegisterRows::setSort(RegisterColumn column, bool descending)
{
    m_sortColumn = column;
    m_descending = column != RegisterColumn::Natural && descending;
    refresh();
}

// Returns the row indexes in the current sort, worked out once per column and direction. The
// reference points into the cache, so it is good only until that entry is dropped.
const std::vector<int> &RegisterRows::order()
{
    // Each column gets two neighbouring slots: value 3 gives 8 ascending and 9 descending.
    const int slot = (int(m_sortColumn) + 1) * 2 + (m_descending ? 1 : 0);
    auto found = m_orders.find(slot);
    if (found != m_orders.end())
        return found->second;
    std::vector<int> &o = m_orders[slot];
    o.resize(m_records->size());
    std::iota(o.begin(), o.end(), 0);
    if (m_sortColumn == RegisterColumn::Natural)
        return o;
    const std::vector<int> &primary = columnRanks(m_sortColumn);
    // Grouping by unit: two units of one name stay apart, ordered by code.
    static const std::vector<int> none;
    // The second columnRanks() call may insert into m_ranks while primary still refers to an
    // element there, so the container must keep such references valid.
    const std::vector<int> &secondary =
        m_sortColumn == RegisterColumn::OrgName ? columnRanks(RegisterColumn::OrgCode) : none;
    const bool desc = m_descending;
    // Ties keep the order read in both directions.
    std::stable_sort(o.begin(), o.end(), [&](int a, int b) {
        const auto ka = std::pair(primary[size_t(a)], secondary.empty() ? 0 : secondary[size_t(a)]);
        const auto kb = std::pair(primary[size_t(b)], secondary.empty() ? 0 : secondary[size_t(b)]);
        // Descending swaps the operands instead of reversing the result, which would turn ties
        // round as well.
        return desc ? kb < ka : ka < kb;
    });
    return o;
}

const std::vector<int> &RegisterRows::columnRanks(RegisterColumn column)
{
    auto it = m_ranks.find(int(column));
    if (it == m_ranks.end())
        it = m_ranks.emplace(int(column), ranks(*m_records, column)).first;
    return it->second;
}

// Marks which distinct codes in m_orgCodes lie at or below root; the mask is indexed by m_orgIndex
// values, not by rows. The root counts even when the hierarchy does not know it.
std::vector<char> RegisterRows::subtreeMask(const QString &root) const
{
    QSet<QString> below;
    QStringList queue{root};
    while (!queue.isEmpty()) {
        const QString c = queue.takeLast();
        // Codes already visited are skipped, so a loop of superiors in the data cannot keep the
        // walk going forever.
        if (below.contains(c))
            continue;
        below.insert(c);
        queue << m_orgs->children(c);
    }
    std::vector<char> mask(size_t(m_orgCodes.size()), 0);
    for (qsizetype i = 0; i < m_orgCodes.size(); ++i)
        mask[size_t(i)] = below.contains(m_orgCodes[i]);
    return mask;
}

// Brings the text matches and the subtree mask up to date, then makes one pass over the sorted
// rows for m_shown and all counts.
void RegisterRows::refresh()
{
    const size_t n = m_records->size();
    const QString needle = m_filter.text.trimmed().toCaseFolded();
    if (needle.isEmpty()) {
        m_textPass.clear();
        // A full search is needed unless the new text contains the old one. Going from 2表 to 第2表
        // only rechecks the rows that matched; going back searches all again. An unchanged text
        // searches nothing.
        m_textFor.clear();
    } else if (m_textPass.size() != n || m_textFor.isEmpty() || !needle.contains(m_textFor)) {
        m_textPass.assign(n, 0);
        for (size_t i = 0; i < n; ++i)
            m_textPass[i] = holds(*m_records, i, needle);
        m_textFor = needle;
    } else if (needle != m_textFor) {
        // A longer text can only match rows the shorter one matched.
        for (size_t i = 0; i < n; ++i)
            if (m_textPass[i])
                m_textPass[i] = holds(*m_records, i, needle);
        m_textFor = needle;
    }
    if (m_filter.orgCode.isEmpty())
        m_subtreePass.clear();
    else if (m_subtreeFor != m_filter.orgCode || m_subtreePass.size() != size_t(m_orgCodes.size()))
        m_subtreePass = subtreeMask(m_filter.orgCode);
    m_subtreeFor = m_filter.orgCode;

    // -1 stands both for no choice and for a choice not found; the flags below tell the two apart.
    const int wantCategory = m_filter.category.isEmpty() ? -1 : int(m_categories.indexOf(m_filter.category));
    const int wantTable = m_filter.table.isEmpty() ? -1 : int(m_tables.indexOf(m_filter.table));
    const int wantSource = m_filter.source.isEmpty() ? -1 : int(m_sources.indexOf(m_filter.source));
    const int wantStatus = m_filter.status.isEmpty() ? -1 : int(m_statuses.indexOf(m_filter.status));
    // A choice that names no record's value shows nothing.
    const bool noCategory = !m_filter.category.isEmpty() && wantCategory < 0;
    const bool noTable = !m_filter.table.isEmpty() && wantTable < 0;
    const bool noSource = !m_filter.source.isEmpty() && wantSource < 0;
    const bool noStatus = !m_filter.status.isEmpty() && wantStatus < 0;

    m_categoryCount.assign(size_t(m_categories.size()), 0);
    m_tableCount.assign(size_t(m_tables.size()), 0);
    m_sourceCount.assign(size_t(m_sources.size()), 0);
    m_statusCount.assign(size_t(m_statuses.size()), 0);
    m_shown.clear();
    // Walking the rows in sort order leaves m_shown sorted without a sort of its own.
    const std::vector<int> &o = order();
    const bool useText = !m_textPass.empty();
    const bool useOrg = !m_filter.orgCode.isEmpty();
    for (const int i : o) {
        const size_t k = size_t(i);
        // Text, organization and hidden shares drop a row before any counting, so they narrow all
        // four sets of counts.
        if (useText && !m_textPass[k])
            continue;
        if (useOrg && (m_orgIndex[k] < 0 || !m_subtreePass[size_t(m_orgIndex[k])]))
            continue;
        const int cat = m_categoryId[k];
        if (m_filter.hideShares && (cat == m_bigId || cat == m_smallId))
            continue;
        const bool pc = !noCategory && (wantCategory < 0 || cat == wantCategory);
        const bool pt = !noTable && (wantTable < 0 || m_tableId[k] == wantTable);
        const bool ps = !noSource && (wantSource < 0 || m_sourceId[k] == wantSource);
        const bool pz = !noStatus && (wantStatus < 0 || m_statusId[k] == wantStatus);
        // Each choice counts the rows that pass every other part of the filter.
        if (pt && ps && pz)
            ++m_categoryCount[size_t(cat)];
        // With category A and table 1 chosen, a row of category B in table 1 adds to B's count but
        // not to any table's, and is not shown.
        if (pc && ps && pz)
            ++m_tableCount[size_t(m_tableId[k])];
        if (pc && pt && pz)
            ++m_sourceCount[size_t(m_sourceId[k])];
        if (pc && pt && ps) {
            ++m_statusCount[size_t(m_statusId[k])];
            // Only here have all four choices passed.
            if (pz)
                m_shown.push_back(i);
        }
    }
}

// Values no row would show are left out, except the chosen one, which stays listed with 0 so that
// the current choice remains visible. A chosen text that no record has is not in values and so is
// not listed.
QVector<RegisterRows::Count> RegisterRows::counts(const QStringList &values, const std::vector<int> &n,
                                                  const QString &chosen)
{
    QVector<Count> out;
    for (qsizetype i = 0; i < values.size(); ++i)
        if (n[size_t(i)] > 0 || values[i] == chosen)
            out.append({values[i], n[size_t(i)]});
    return out;
}
