#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <vector>

struct RegisterRecord;

class TQuery;
struct RegisterOrganization;

// One Finding of TMP_CONTENT with its facts from TMP_CONTENTDETAIL and its organization from
// D01: what the detail sheet, the batch tool's detail file and the window read. A text is null
// where the Finding has no such fact (a rule without sides, an organization no longer in D01,
// a Finding written without detail).
struct FindingRecord
{
    QString id;
    QString rptId, rptScr, contentScr, contentType, contentRevert; // TMP_CONTENT
    QString orgCode, orgName, parentCode, parentName;              // D0107, D0101, D0127, its D0101
    QString source;                                                // 规则表, 规则文件 or 内置校核
    QString ruleFile, ruleTemplate, checkId, formulaId, fid;
    int builtinNumber = 0;
    QString left, right, numerator, denominator;

    // The rule in a few words: "15000700 规则12 公式3", "checkRuler_12.xml 公式“F3”", "内置校核第13项".
    QString ruleText() const;
};

// Every Finding in the register's order (table, category, description). Throws AppError from
// the database.
QVector<FindingRecord> ReadFindingDetails(TQuery &q);
// The same, one record at a time: on an error those read before it have been handed on.
void ReadFindingDetails(TQuery &q, const std::function<void(FindingRecord &&)> &each);

// The columns of the detail sheet and the batch tool's detail file, in order, and one record's
// texts under them.
QStringList FindingDetailHeadings();
QStringList FindingDetailTexts(const FindingRecord &r);
QStringList FindingDetailTexts(const RegisterRecord &r);
// The register's record of a Finding read with its facts (status, left to the caller, stays empty).
RegisterRecord RegisterRecordOf(const FindingRecord &f);
// The detail rows of the records shown (all when shown is null), in that order.
std::vector<QStringList> FindingDetailRows(const std::vector<RegisterRecord> &records,
                                           const std::vector<int> *shown);

// The organizations one level below a check's scope, under which a summary counts the
// Findings: the scope's top organizations (those whose superior is not in it) are split into
// their direct subordinates; a Finding of a top organization itself counts under that one.
class ScopeGroups
{
public:
    // Reads D01 (D0107, D0127, D0101). scope: the codes checked; empty: every organization.
    ScopeGroups(TQuery &q, const QStringList &scope);
    // The same over D01 as the window holds it.
    ScopeGroups(const std::vector<RegisterOrganization> &organizations, const QStringList &scope);
    // Groups under another scope over the same D01; a scope of one organization splits it into
    // its direct subordinates.
    void setScope(const QStringList &scope);
    // The group of an organization; the organization itself when it lies outside the scope.
    QString groupOf(const QString &orgCode) const;
    QString nameOf(const QString &orgCode) const { return m_orgs.value(orgCode).name; }
    QString parentOf(const QString &orgCode) const { return m_orgs.value(orgCode).parent; }

private:
    struct Org
    {
        QString parent, name;
    };
    QHash<QString, Org> m_orgs;
    QSet<QString> m_tops;
    mutable QHash<QString, QString> m_groupOf;
};
