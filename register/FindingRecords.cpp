#include "FindingRecords.h"

#include "Database.h"
#include "RegisterRows.h"

#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kSelect = QStringLiteral(
    "SELECT C.id AS R_ID, C.RPTID AS R_RPTID, C.RPTSCR AS R_RPTSCR, C.CONTENTSCR AS R_SCR, C.CONTENTTYPE AS "
    "R_TYPE, C.CONTENTREVERT AS R_REVERT, D.D0107 AS R_ORG, O.D0101 AS R_ORGNAME, O.D0127 AS R_PARENT, "
    "P.D0101 AS R_PARENTNAME, D.RULESOURCE AS R_SOURCE, D.RULEFILE AS R_FILE, D.RULETEMPLATE AS R_TEMPLATE, "
    "D.RULECHECKID AS R_CHECKID, D.RULEFORMULAID AS R_FORMULAID, D.BUILTINNO AS R_BUILTIN, D.S_FID AS R_FID, "
    "D.LEFTVALUE AS R_LEFT, D.RIGHTVALUE AS R_RIGHT, D.NUMERATOR AS R_NUM, D.DENOMINATOR AS R_DEN FROM "
    "TMP_CONTENT C LEFT JOIN TMP_CONTENTDETAIL D ON D.id = C.id LEFT JOIN D01 O ON O.D0107 = D.D0107 LEFT "
    "JOIN D01 P ON P.D0107 = O.D0127 ORDER BY C.rptid, C.CONTENTTYPE, C.CONTENTSCR");

} // namespace

QString FindingRecord::ruleText() const
{
    if (source == u"内置校核"_s)
        return u"内置校核第%1项"_s.arg(builtinNumber);
    if (source == u"规则文件"_s)
        return formulaId.isEmpty() ? ruleFile : u"%1 公式“%2”"_s.arg(ruleFile, formulaId);
    if (!ruleTemplate.isEmpty())
        return u"%1 规则%2 公式%3"_s.arg(ruleTemplate, checkId, formulaId);
    return formulaId;
}

QVector<FindingRecord> ReadFindingDetails(TQuery &q)
{
    QVector<FindingRecord> out;
    ReadFindingDetails(q, [&out](FindingRecord &&r) { out.append(std::move(r)); });
    return out;
}

void ReadFindingDetails(TQuery &q, const std::function<void(FindingRecord &&)> &each)
{
    q.close();
    q.setSql(kSelect);
    q.open();
    const auto f = [&q](const QString &name) { return q.fieldAsText(name); };
    for (; !q.eof(); q.next()) {
        FindingRecord r;
        r.id = f(u"R_ID"_s);
        r.rptId = f(u"R_RPTID"_s);
        r.rptScr = f(u"R_RPTSCR"_s);
        r.contentScr = f(u"R_SCR"_s);
        r.contentType = f(u"R_TYPE"_s);
        r.contentRevert = f(u"R_REVERT"_s);
        r.orgCode = f(u"R_ORG"_s);
        r.orgName = f(u"R_ORGNAME"_s);
        r.parentCode = f(u"R_PARENT"_s);
        r.parentName = f(u"R_PARENTNAME"_s);
        r.source = f(u"R_SOURCE"_s);
        r.ruleFile = f(u"R_FILE"_s);
        r.ruleTemplate = f(u"R_TEMPLATE"_s);
        r.checkId = f(u"R_CHECKID"_s);
        r.formulaId = f(u"R_FORMULAID"_s);
        r.builtinNumber = f(u"R_BUILTIN"_s).toInt();
        r.fid = f(u"R_FID"_s);
        r.left = f(u"R_LEFT"_s);
        r.right = f(u"R_RIGHT"_s);
        r.numerator = f(u"R_NUM"_s);
        r.denominator = f(u"R_DEN"_s);
        each(std::move(r));
    }
    q.close();
}

QStringList FindingDetailHeadings()
{
    return {u"单位代码"_s, u"单位名称"_s, u"上级单位"_s, u"表号"_s, u"来源"_s,
            u"规则"_s,     u"左值"_s,     u"右值"_s,     u"类别"_s, u"问题描述"_s};
}

namespace {

struct DetailFacts
{
    const QString &orgCode, &orgName, &parentName, &table, &source;
    QString rule;
    const QString &left, &right, &numerator, &denominator, &category, &description;
};

QStringList detailTexts(const DetailFacts &r)
{
    // A share has no sides: its numerator and denominator stand in the two value columns.
    const bool share = r.left.isEmpty() && r.right.isEmpty() && !r.numerator.isEmpty();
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
    return detailTexts({r.orgCode, r.orgName, r.parentName, r.rptScr, r.source,
                        r.source.isEmpty() ? QString() : r.ruleText(), r.left, r.right, r.numerator,
                        r.denominator, r.contentType, r.contentScr});
}

QStringList FindingDetailTexts(const RegisterRecord &r)
{
    return detailTexts({r.orgCode, r.orgName, r.parentName, r.table, r.source, r.rule, r.left, r.right,
                        r.numerator, r.denominator, r.category, r.description});
}

std::vector<QStringList> FindingDetailRows(const std::vector<RegisterRecord> &records,
                                           const std::vector<int> *shown)
{
    std::vector<QStringList> rows;
    const size_t n = shown ? shown->size() : records.size();
    rows.reserve(n);
    for (size_t k = 0; k < n; ++k)
        rows.push_back(FindingDetailTexts(records[shown ? size_t((*shown)[k]) : k]));
    return rows;
}

ScopeGroups::ScopeGroups(TQuery &q, const QStringList &scope)
{
    q.close();
    q.setSql(u"SELECT D0107, D0127, D0101 FROM D01"_s);
    q.open();
    for (; !q.eof(); q.next())
        m_orgs.insert(q.fieldAsText(u"D0107"_s), Org{q.fieldAsText(u"D0127"_s), q.fieldAsText(u"D0101"_s)});
    q.close();
    setScope(scope);
}

ScopeGroups::ScopeGroups(const std::vector<RegisterOrganization> &organizations, const QStringList &scope)
{
    m_orgs.reserve(qsizetype(organizations.size()));
    for (const RegisterOrganization &o : organizations)
        m_orgs.insert(o.code, Org{o.parentCode, o.name});
    setScope(scope);
}

void ScopeGroups::setScope(const QStringList &scope)
{
    m_tops.clear();
    m_groupOf.clear();
    if (scope.isEmpty()) {
        for (auto it = m_orgs.cbegin(); it != m_orgs.cend(); ++it)
            if (!m_orgs.contains(it->parent))
                m_tops.insert(it.key());
        return;
    }
    const QSet<QString> inScope(scope.begin(), scope.end());
    for (const QString &code : inScope)
        if (!inScope.contains(m_orgs.value(code).parent))
            m_tops.insert(code);
}

QString ScopeGroups::groupOf(const QString &orgCode) const
{
    const auto known = m_groupOf.constFind(orgCode);
    if (known != m_groupOf.cend())
        return *known;
    // Up the chain to a top organization; the step below it is the group. The chain is cut
    // at D01's size, so a loop of superiors ends.
    QString group = orgCode, code = orgCode;
    bool found = m_tops.contains(code);
    for (qsizetype steps = 0; !found && steps <= m_orgs.size(); ++steps) {
        const auto it = m_orgs.constFind(code);
        if (it == m_orgs.cend())
            break;
        if (m_tops.contains(it->parent)) {
            group = code;
            found = true;
        }
        code = it->parent;
    }
    if (!found)
        group = orgCode;
    m_groupOf.insert(orgCode, group);
    return group;
}

RegisterRecord RegisterRecordOf(const FindingRecord &d)
{
    RegisterRecord r;
    r.id = d.id;
    r.rptId = d.rptId;
    r.table = d.rptScr;
    r.description = d.contentScr;
    r.category = d.contentType;
    r.reply = d.contentRevert;
    r.orgCode = d.orgCode;
    r.orgName = d.orgName;
    r.parentCode = d.parentCode;
    r.parentName = d.parentName;
    r.source = d.source;
    r.rule = d.source.isEmpty() ? QString() : d.ruleText();
    r.left = d.left;
    r.right = d.right;
    r.numerator = d.numerator;
    r.denominator = d.denominator;
    return r;
}
