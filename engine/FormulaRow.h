#pragma once

#include "FindingWriter.h"

#include <QString>

// Turns a failed formula for one organization into its Finding's texts (out's detail is left
// alone; both check paths add it): the description with the
// organization's name and the value of the left side or the growth in per cent, and the
// category. left and right are the sums of the two sides as integer text. Returns false when
// the row gives no Finding (a growth against 0). Throws AppError where the texts cannot be
// read (a check type or template code that is no number, a formula that cannot be put into
// words).
bool FormulaRowFinding(const QString &checkType, const QString &describe, const QString &orgName,
                       const QString &templateCode, const QString &left, const QString &right,
                       FindingWriter::Finding &out);

// The note for a failed formula's row that cannot be put into words: that row is skipped and
// the check goes on.
QString SkippedFormulaRowNote(const QString &formulaId, const QString &orgCode, const QString &orgName,
                              const QString &error);
