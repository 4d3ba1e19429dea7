#pragma once

#include <QStringList>

// The batch check: the window's check command without a window, for scheduled runs and
// machines without a display; with --rules-only, rule preparation and its load report alone.
// Returns the exit status.
//   0  every rule source loaded whole and the check completed
//   1  it completed only in part: a formula or rule file left out, a built-in check failed,
//      or the run stopped (what was found is still written to every output)
//   2  a usage or configuration error, a database that cannot be reached, an output that
//      cannot be written
int RunBatch(const QStringList &arguments);
