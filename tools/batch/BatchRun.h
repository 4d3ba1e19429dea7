#pragma once

#include <QStringList>

// The batch check: the window's check command without a window, for scheduled runs and
// machines without a display. Returns the exit status.
//   0  the check completed
//   1  it stopped before its end (what was found is still written to every output)
//   2  a usage or configuration error, or a database that cannot be reached
int RunBatch(const QStringList &arguments);
