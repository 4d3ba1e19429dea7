/*
 * Turns the rows of D01 into two hash tables, code to name and superior, and superior to
 * subordinates, and answers questions by climbing from superior to superior. read() collects the
 * rows for the constructor, which fills both tables; the const methods only look things up.
 * topsOf() yields the set at which unitOf() stops climbing, so it has to run first.
 */
#include "OrgHierarchy.h"

#include "Database.h"

using namespace Qt::StringLiterals;

OrgHierarchy::OrgHierarchy(const std::vector<Organization> &organizations)
{
    m_orgs.reserve(qsizetype(organizations.size()));
    for (const Organization &o : organizations) {
        m_orgs.insert(o.code, {o.name, o.parentCode});
        // An empty superior's code files the organization under the empty key here, so the second
        // loop skips it and does not list it twice.
        m_children[o.parentCode].append(o.code);
    }
    // A superior's code that names no organization makes its subordinates top ones.
    for (const Organization &o : organizations)
        if (!o.parentCode.isEmpty() && !m_orgs.contains(o.parentCode))
            m_children[QString()].append(o.code);
}

OrgHierarchy OrgHierarchy::read(TConnection &statistics)
{
    std::vector<Organization> organizations;
    TQuery q(statistics, TQuery::Cursor::ForwardOnly);
    q.setSql(u"select D0107,D0101,D0127 from D01"_s);
    q.open();
    for (; !q.eof(); q.next())
        organizations.push_back(
            {q.fieldAsText(u"D0107"_s), q.fieldAsText(u"D0101"_s), q.fieldAsText(u"D0127"_s)});
    return OrgHierarchy(organizations);
}

std::vector<Organization>
OrgHierarchy::pathVia(const QString &code,
                      const std::function<std::optional<Organization>(const QString &)> &lookup)
{
    std::vector<Organization> chain;
    QSet<QString> seen;
    for (QString c = code; !c.isEmpty() && !seen.contains(c);) {
        seen.insert(c);
        std::optional<Organization> o = lookup(c);
        if (!o)
            break;
        // Taken before the move below empties o. With A under B and B under A, the walk from A
        // gives A, B and stops.
        c = o->parentCode;
        chain.push_back(std::move(*o));
    }
    return chain;
}

std::vector<Organization> OrgHierarchy::path(const QString &code) const
{
    return pathVia(code, [this](const QString &c) -> std::optional<Organization> {
        const auto it = m_orgs.constFind(c);
        if (it == m_orgs.cend())
            return std::nullopt;
        return Organization{c, it->name, it->parent};
    });
}

QSet<QString> OrgHierarchy::topsOf(const QStringList &scope) const
{
    QSet<QString> tops;
    if (scope.isEmpty()) {
        for (auto it = m_orgs.cbegin(); it != m_orgs.cend(); ++it)
            if (!m_orgs.contains(it->parent))
                tops.insert(it.key());
        return tops;
    }
    const QSet<QString> chosen(scope.begin(), scope.end());
    // An unknown code has an empty superior here, so it normally counts as a top one.
    for (const QString &code : chosen)
        if (!chosen.contains(m_orgs.value(code).parent))
            tops.insert(code);
    return tops;
}

QString OrgHierarchy::unitOf(const QString &code, const QSet<QString> &tops, int level) const
{
    // Up the superiors to a top organization; the chain is cut at D01's size, so a loop ends.
    QStringList chain{code};
    QString c = code;
    for (qsizetype steps = 0; !tops.contains(c); ++steps) {
        const auto it = m_orgs.constFind(c);
        if (it == m_orgs.cend() || steps > m_orgs.size())
            return code;
        c = it->parent;
        chain.append(c);
    }
    // For C under B under top A the chain is C, B, A and depth 2: level 1 gives B, level 2 gives
    // C, level 3 falls back to C.
    const qsizetype depth = chain.size() - 1;
    const int n = std::max(1, level);
    return depth >= n ? chain.at(depth - n) : code;
}
