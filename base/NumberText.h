#pragma once

#include <QString>

// A count as every message shows it: digits grouped by thousands with a comma ("94,503"), the
// way the progress window, the filter bar, the summary and the batch tool's lines all print it.
QString GroupedCount(qint64 n);
