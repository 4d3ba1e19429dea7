/*
 * Turns findings into the text rows of the detail sheet and works out which unit each finding is
 * counted under. Headings and texts are separate lists matched by position alone, so a column
 * added to one needs the same place in the other. Grouping asks the organization hierarchy once
 * per code and keeps the answer until the scope changes.
 */
#include "FindingRecords.h"

#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

QStringList FindingDetailHeadings()
{
    return {u"单位代码"_s, u"单位名称"_s, u"上级单位"_s, u"表号"_s, u"来源"_s,
            u"规则"_s,     u"左值"_s,     u"右值"_s,     u"类别"_s, u"问题描述"_s};
}

namespace {

struct DetailFacts
{
    // References into the caller's record, good only for the duration of the call; rule is held by
    // value because ruleText() may return a temporary.
    const QString &orgCode, &orgName, &parentName, &table, &source;
    QString rule;
    const QString &left, &right, &numerator, &denominator, &category, &description;
};

QStringList detailTexts(const DetailFacts &r)
{
    // A share has no sides: its numerator and denominator stand in the two value columns.
    const bool share = r.left.isEmpty() && r.right.isEmpty() && !r.numerator.isEmpty();
    // With both sides empty, numerator 30 and denominator 120, 左值 shows 30 and 右值 120.
    return {r.orgCode,
            r.orgName,
            r.parentName,
            r.table,
            r.source,
            r.rule,
            share ? r.numerator : r.left,
            share ? r.denominator : r.right,
            r.category,
            r.description};
}

} // namespace

QStringList FindingDetailTexts(const FindingRecord &r)
{
    return detailTexts({r.orgCode, r.orgName, r.parentName, r.table, r.source, r.ruleText(), r.left, r.right,
                        r.numerator, r.denominator, r.category, r.description});
}

std::vector<QStringList> FindingDetailRows(const FindingStore &records, const std::vector<int> *shown)
{
    std::vector<QStringList> rows;
    const size_t n = shown ? shown->size() : records.size();
    rows.reserve(n);
    for (size_t k = 0; k < n; ++k)
        rows.push_back(FindingDetailTexts(records[shown ? size_t((*shown)[k]) : k]));
    return rows;
}

// A null hierarchy is replaced by an empty one, so the other methods use m_orgs unchecked.
ScopeGroups::ScopeGroups(std::shared_ptr<const OrgHierarchy> organizations, const QStringList &scope)
    : m_orgs(organizations ? std::move(organizations) : std::make_shared<OrgHierarchy>())
{
    setScope(scope);
}

ScopeGroups::ScopeGroups(const std::vector<Organization> &organizations, const QStringList &scope)
    : ScopeGroups(std::make_shared<OrgHierarchy>(organizations), scope)
{
}

void ScopeGroups::setScope(const QStringList &scope)
{
    m_tops = m_orgs->topsOf(scope);
    // Remembered groups depend on m_tops and would be stale under the new scope.
    m_groupOf.clear();
}

QString ScopeGroups::groupOf(const QString &orgCode) const
{
    const auto known = m_groupOf.constFind(orgCode);
    if (known != m_groupOf.cend())
        return *known;
    const QString group = m_orgs->unitOf(orgCode, m_tops, 1);
    m_groupOf.insert(orgCode, group);
    return group;
}
