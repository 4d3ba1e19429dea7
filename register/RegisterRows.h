#pragma once

#include "FindingRecord.h"
#include "OrgHierarchy.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

// The register of the last check as records, with the window's filter and sort. The printed
// and exported form is filled from shown(). The records are a check result's store, shared
// (not copied) with it: besides the replies, they never change after setRecords. Pure logic,
// no widgets; one thread.

enum class RegisterColumn
{
    Natural = -1, // the order read: table, category, description
    Table,
    Description,
    Category,
    Reply,
    OrgCode,
    OrgName, // groups each unit's rows: by name, then by code
    Parent,
    Source,
    Status,
};

struct RegisterFilter
{
    QString text;            // part of the organization's name or code or of the description
    QString category;        // empty: every category
    QString table;           // 表号; empty: every table
    QString source;          // empty: every source
    QString status;          // 新发现 or 仍存在; empty: every status
    QString orgCode;         // "本单位及下级": this organization and every one below; empty: all
    bool hideShares = false; // hides 比重大的要审核 and 比重小的要审核

    bool active() const;
    // The filter in words for the title row and the dialogs, e.g. "类别：逻辑错误；搜索“党委”".
    // orgName names the subtree's root.
    QString describe(const QString &orgName = QString()) const;
    bool operator==(const RegisterFilter &) const = default;
};

class RegisterRows
{
public:
    // The two advisory categories the share checks write.
    static const QString &bigShare();
    static const QString &smallShare();

    void setRecords(std::shared_ptr<FindingStore> records);
    void setRecords(std::vector<FindingRecord> records);
    // A reply typed into the register: the one field that changes after setRecords. The rows
    // shown stay where they are; a sort by 回复情况 takes it at the next sort.
    void setReply(size_t index, const QString &reply);
    // D01: fills each record's organization name (where the record has none) and parent name
    // from its code and lets the subtree filter find the organizations below. Call after
    // setRecords.
    void setOrganizations(std::shared_ptr<const OrgHierarchy> organizations);
    void setOrganizations(const std::vector<Organization> &organizations);
    const FindingStore &records() const { return *m_records; }
    // The same store, for whoever shares it (a summary, the check result).
    const std::shared_ptr<FindingStore> &store() const { return m_records; }
    const std::shared_ptr<const OrgHierarchy> &organizations() const { return m_orgs; }

    void setFilter(const RegisterFilter &filter);
    const RegisterFilter &filter() const { return m_filter; }

    // By a column; the same column again reverses. Natural gives the order read.
    void sortBy(RegisterColumn column);
    void setSort(RegisterColumn column, bool descending);
    RegisterColumn sortColumn() const { return m_sortColumn; }
    bool descending() const { return m_descending; }

    // Indices into records() of the rows shown, in the order shown.
    const std::vector<int> &shown() const { return m_shown; }

    struct Count
    {
        QString value;
        int count = 0;
        bool operator==(const Count &) const = default;
    };
    // Each choice counted under every other part of the filter (so a choice shows how many
    // rows it would give), in the order first met in the records; choices with no row are
    // left out, except the one chosen.
    QVector<Count> categoryCounts() const { return counts(m_categories, m_categoryCount, m_filter.category); }
    QVector<Count> tableCounts() const { return counts(m_tables, m_tableCount, m_filter.table); }
    QVector<Count> sourceCounts() const { return counts(m_sources, m_sourceCount, m_filter.source); }
    // 新发现 and 仍存在 (records without a status count under an empty value).
    QVector<Count> statusCounts() const { return counts(m_statuses, m_statusCount, m_filter.status); }

    // The Findings of the last check of the same scope that this check no longer finds
    // (已改正), with table, description, category and, where known, organization code. They
    // are not among records() and no filter applies to them; setRecords empties them. With
    // statusCounts() they give the three counts of a comparison: new, open, fixed.
    void setCorrected(std::vector<FindingRecord> corrected) { m_corrected = std::move(corrected); }
    const std::vector<FindingRecord> &corrected() const { return m_corrected; }
    // Whether the records carry a status (the check was compared with the check history).
    bool hasStatus() const { return m_hasStatus; }
    // Changes with every setRecords, across all instances: what a cache of per-record facts
    // is keyed by.
    quint64 generation() const { return m_generation; }

    // Name of an organization of D01, empty when unknown.
    QString organizationName(const QString &code) const { return m_orgs->nameOf(code); }
    // Names from the organization up to the top of D01, the organization first.
    QStringList organizationPath(const QString &code) const
    {
        QStringList names;
        for (const Organization &o : m_orgs->path(code))
            names << o.name;
        return names;
    }
    // The organizations whose parent is code (the top ones for an empty code).
    QStringList children(const QString &code) const { return m_orgs->children(code); }
    // Whether D01 holds the organization, and its superior's code (D0127).
    bool knowsOrganization(const QString &code) const { return m_orgs->contains(code); }
    QString parentOf(const QString &code) const { return m_orgs->parentOf(code); }

private:
    static QVector<Count> counts(const QStringList &values, const std::vector<int> &n, const QString &chosen);
    void refresh();
    const std::vector<int> &order();
    const std::vector<int> &columnRanks(RegisterColumn column);
    std::vector<char> subtreeMask(const QString &root) const;

    std::shared_ptr<FindingStore> m_records = std::make_shared<FindingStore>();
    // Per record: small numbers for the choices.
    std::vector<int> m_categoryId, m_tableId, m_sourceId, m_statusId;
    std::vector<int> m_orgIndex; // index into m_orgCodes, -1 when no code
    QStringList m_categories, m_tables, m_sources, m_statuses, m_orgCodes;
    std::vector<FindingRecord> m_corrected;
    bool m_hasStatus = false;
    quint64 m_generation = 0;
    int m_bigId = -1, m_smallId = -1;
    std::shared_ptr<const OrgHierarchy> m_orgs = std::make_shared<OrgHierarchy>();

    RegisterFilter m_filter;
    RegisterColumn m_sortColumn = RegisterColumn::Natural;
    bool m_descending = false;
    // Sorted orders, cached per column and direction.
    std::map<int, std::vector<int>> m_orders;
    std::map<int, std::vector<int>> m_ranks; // per column: each record's place in its order
    // The text filter's result, reused while the text only grows.
    QString m_textFor;
    std::vector<char> m_textPass;
    QString m_subtreeFor;
    std::vector<char> m_subtreePass;

    std::vector<int> m_shown;
    std::vector<int> m_categoryCount, m_tableCount, m_sourceCount, m_statusCount;
};
