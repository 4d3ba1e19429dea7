#pragma once

#include "FindingRecord.h"
#include "OrgHierarchy.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// The Findings' facts as the detail sheet and the batch tool's detail file show them, and the
// groups a summary counts them under.

// The columns of the detail sheet and the batch tool's detail file, in order, and one record's
// texts under them.
QStringList FindingDetailHeadings();
QStringList FindingDetailTexts(const FindingRecord &r);
// The detail rows of the records shown (all when shown is null), in that order.
std::vector<QStringList> FindingDetailRows(const FindingStore &records, const std::vector<int> *shown);

// The organizations one level below a check's scope, under which a summary counts the
// Findings: the scope's top organizations (those whose superior is not in it) are split into
// their direct subordinates; a Finding of a top organization itself counts under that one.
// The units of OrgHierarchy at level 1, remembered per organization.
class ScopeGroups
{
public:
    // scope: the codes checked; empty: every organization.
    ScopeGroups(std::shared_ptr<const OrgHierarchy> organizations, const QStringList &scope);
    ScopeGroups(const std::vector<Organization> &organizations, const QStringList &scope);
    // Groups under another scope over the same D01; a scope of one organization splits it into
    // its direct subordinates.
    void setScope(const QStringList &scope);
    // The group of an organization; the organization itself when it lies outside the scope.
    QString groupOf(const QString &orgCode) const;
    QString nameOf(const QString &orgCode) const { return m_orgs->nameOf(orgCode); }
    QString parentOf(const QString &orgCode) const { return m_orgs->parentOf(orgCode); }

private:
    std::shared_ptr<const OrgHierarchy> m_orgs;
    QSet<QString> m_tops;
    mutable QHash<QString, QString> m_groupOf;
};
