#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TConnection;

// One organization of D01: code (D0107), name (D0101), superior's code (D0127).
struct Organization
{
    QString code, name, parentCode;
};

// The organizations of D01 as a tree, read once for a register: names, superiors, the path up
// to the top, the direct subordinates, and the unit an organization belongs to N levels below a
// check's scope. The summary's groups, the split by unit and "本单位及下级" all ask it, so they
// agree by construction. A loop of superiors (D0127 pointing back) ends every walk.
//
// Immutable once built; may be shared between threads.
class OrgHierarchy
{
public:
    OrgHierarchy() = default;
    explicit OrgHierarchy(const std::vector<Organization> &organizations);
    // D01 of the statistics database. Throws AppError.
    static OrgHierarchy read(TConnection &statistics);

    bool empty() const { return m_orgs.isEmpty(); }
    bool contains(const QString &code) const { return m_orgs.contains(code); }
    // Name and superior's code, empty when unknown.
    QString nameOf(const QString &code) const { return m_orgs.value(code).name; }
    QString parentOf(const QString &code) const { return m_orgs.value(code).parent; }
    // The organization and its superiors up to the top of D01, the organization first; empty
    // when D01 does not hold it.
    std::vector<Organization> path(const QString &code) const;
    // The same walk over D01 one organization at a time, for a caller that has not read the
    // tree (one Finding's explanation): lookup gives an organization's row, nullopt when D01
    // does not hold it, and the walk ends there. A loop of superiors ends where it closes.
    static std::vector<Organization>
    pathVia(const QString &code, const std::function<std::optional<Organization>(const QString &)> &lookup);
    // The organizations whose superior is code; for an empty code the top ones (no superior, or
    // one that names no organization).
    QStringList children(const QString &code) const { return m_children.value(code); }

    // The top organizations of a check's scope: those chosen whose superior was not chosen; for
    // an empty scope (every organization) those whose superior is not in D01.
    QSet<QString> topsOf(const QStringList &scope) const;
    // The unit of an organization: the one `level` steps below the top organization above it
    // (level < 1 counts as 1). An organization that is itself a top one or lies fewer levels
    // below, or has no top organization above it (unknown, outside the scope), is its own unit.
    QString unitOf(const QString &code, const QSet<QString> &tops, int level) const;

private:
    struct Org
    {
        QString name, parent;
    };
    QHash<QString, Org> m_orgs;
    QHash<QString, QStringList> m_children;
};
