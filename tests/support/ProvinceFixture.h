#pragma once

// A province-sized D01 made in seconds, for the chooser's tests and benchmark: the shape and
// the kind of names of the demo (committees, cities, counties, towns, branches) without its
// reports. The same count always gives the same organizations.

#include <QString>

#include <vector>

class TConnection;

namespace TestSupport {

struct Organization
{
    QString code;   // D0107: 7 characters at the top, 4 more per level
    QString parent; // D0127: empty at the top
    QString name;   // D0101
    int level = 0;  // 0 the provincial committees … 4 the branches
};

// n organizations in code order (which is also the tree's order), five levels, every parent
// with about as many children as its neighbours.
std::vector<Organization> provinceOrganizations(qsizetype n);

// Writes them into D01, which must exist, in one transaction.
void fillD01(TConnection &c, const std::vector<Organization> &orgs);

// The organization count for tests: 200,000, or RC_PROVINCE_ORGS when that is set (the
// sanitizer build sets a smaller one).
qsizetype provinceSize();

} // namespace TestSupport
