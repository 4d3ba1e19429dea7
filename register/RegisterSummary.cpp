/*
 * Turns the state of a register under its filter into counts by category, table, source,
 * organization and status, and writes them as JSON. summarize takes all but the organizations from
 * the counts RegisterRows offers; for those it walks the rows shown and looks up each one's group.
 * The groups found are kept between calls in two assignments, one for the check's scope and one
 * for the last subtree, each good for a single generation of the records.
 */
#include "RegisterSummary.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Most first; stable, so ties keep the order the items came in (the register's).
void mostFirst(QVector<SummaryItem> &items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const SummaryItem &a, const SummaryItem &b) { return a.count > b.count; });
}

// The words in empty replace only the name; the key keeps the value as counted. Counts of A 2, B 5
// and an empty value 2 come out as B, A, then the empty one.
QVector<SummaryItem> items(const QVector<RegisterRows::Count> &counts, const QString &empty)
{
    QVector<SummaryItem> out;
    out.reserve(counts.size());
    for (const RegisterRows::Count &c : counts)
        out.append({c.value, c.value.isEmpty() ? empty : c.value, c.count});
    mostFirst(out);
    return out;
}

QJsonArray named(const QVector<SummaryItem> &items, bool withCode)
{
    QJsonArray a;
    for (const SummaryItem &i : items) {
        QJsonObject o;
        if (withCode)
            o.insert(u"code"_s, i.key);
        o.insert(u"name"_s, i.name);
        o.insert(u"count"_s, i.count);
        a.append(o);
    }
    return a;
}

} // namespace

// Falls back from the name to the code itself, so an organization the groups can't name is still
// told apart in the list.
QString SummaryOrganizationName(const ScopeGroups &groups, const QString &code)
{
    if (code.isEmpty())
        return u"（单位未知）"_s;
    const QString name = groups.nameOf(code);
    return name.isEmpty() ? code : name;
}

RegisterSummarizer::RegisterSummarizer(ScopeGroups groups) : m_groups(std::move(groups)) {}

RegisterSummary RegisterSummarizer::summarize(const RegisterRows &rows, std::optional<qint64> fixed)
{
    RegisterSummary s;
    s.shown = qint64(rows.shown().size());
    s.total = qint64(rows.records().size());
    s.categories = items(rows.categoryCounts(), u"（空）"_s);
    s.tables = items(rows.tableCounts(), u"（空）"_s);
    s.sources = items(rows.sourceCounts(), u"（未记录）"_s);

    s.groupRoot = rows.filter().orgCode;
    const bool subtree = !s.groupRoot.isEmpty();
    // A new root changes every record's group while the generation stays the same, so the
    // subtree's assignment has to be emptied here. The scope's own assignment is left alone and
    // serves again once the subtree filter is lifted.
    if (subtree && (!m_subtree || m_subtreeRoot != s.groupRoot)) {
        m_subtree = m_groups;
        m_subtree->setScope({s.groupRoot});
        m_subtreeRoot = s.groupRoot;
        m_subtreeAssignment = {};
    }
    const ScopeGroups &groups = subtree ? *m_subtree : m_groups;
    Assignment &a = subtree ? m_subtreeAssignment : m_scopeAssignment;
    if (a.generation != rows.generation()) {
        a = {};
        a.generation = rows.generation();
        a.groupOf.assign(rows.records().size(), -1);
    }
    // Indexed by group number, which may include groups numbered in earlier calls. If 0, 1 and 2
    // are known and the rows shown fall in 2, 0, 2, count is {1, 0, 2} and met is {2, 0}: group 1
    // has no row and is not listed.
    std::vector<qint64> count;
    std::vector<int> met; // the groups in the order first met
    for (const int i : rows.shown()) {
        const int g = groupOf(a, groups, rows.records()[size_t(i)], size_t(i));
        if (size_t(g) >= count.size())
            count.resize(size_t(g) + 1, 0);
        if (count[size_t(g)]++ == 0)
            met.push_back(g);
    }
    for (const int g : met)
        s.organizations.append({a.codes[g], SummaryOrganizationName(groups, a.codes[g]), count[size_t(g)]});
    mostFirst(s.organizations);
    // A fixed of 0 also means that a comparison was made.
    s.statusKnown = rows.hasStatus() || !rows.corrected().empty() || fixed.has_value();
    s.fixedCount = fixed ? *fixed : qint64(rows.corrected().size());
    for (const RegisterRows::Count &c : rows.statusCounts()) {
        if (c.value == u"新发现"_s)
            s.newCount = c.count;
        else if (c.value == u"仍存在"_s)
            s.openCount = c.count;
    }
    return s;
}

int RegisterSummarizer::groupOf(Assignment &a, const ScopeGroups &groups, const FindingRecord &r, size_t i)
{
    // The reference stays valid below: only codes and index grow, never groupOf.
    int &g = a.groupOf[i];
    if (g < 0) {
        const QString code = r.orgCode.isEmpty() ? QString() : groups.groupOf(r.orgCode);
        auto it = a.index.constFind(code);
        if (it == a.index.cend()) {
            // The number is the size of codes before the append, so codes[number] gives the code
            // back. Records without a code share one group under the empty code.
            it = a.index.insert(code, int(a.codes.size()));
            a.codes.append(code);
        }
        g = *it;
    }
    return g;
}

QByteArray SummaryJson(const RegisterSummary &summary, const QStringList &scope)
{
    QJsonObject o;
    // The rows shown, not summary.total, go out as total.
    o.insert(u"total"_s, summary.shown);
    o.insert(u"scope"_s, QJsonArray::fromStringList(scope));
    o.insert(u"categories"_s, named(summary.categories, false));
    o.insert(u"tables"_s, named(summary.tables, false));
    o.insert(u"sources"_s, named(summary.sources, false));
    o.insert(u"organizations"_s, named(summary.organizations, true));
    if (summary.statusKnown) {
        QJsonObject st;
        st.insert(u"新发现"_s, summary.newCount);
        st.insert(u"仍存在"_s, summary.openCount);
        st.insert(u"已改正"_s, summary.fixedCount);
        o.insert(u"status"_s, st);
    }
    // QJsonObject sorts its keys, so the order of the inserts above doesn't show; the lists are
    // arrays and stay most first.
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}
