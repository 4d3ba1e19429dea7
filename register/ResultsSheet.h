#pragma once

#include "RegisterRows.h"

#include <memory>
#include <vector>

class SheetModel;
class TQuery;

// The register of findings over the sheet, shared by the main window and the batch tool.

// The sheet set-up of the main window's first show: title, headings, widths, ruled heading
// row, read-only, language.
void SetupResultsSheet(SheetModel &sheet);

// Copies TMP_CONTENT (ordered by rptid, CONTENTTYPE, CONTENTSCR) through qry2 into the sheet
// from row 3, then fits the heights and writes the signature line and the page text.
// A database or sheet error ends it where it stands and propagates as AppError; the rows
// written so far stay, the signature line is then missing.
void Datetocell(TQuery &qry2, SheetModel &sheet);

// The register from row 3 refilled with the records shown (all when shown is null), in that
// order, with fitted heights, the signature line and the page text; the four printed columns
// and their texts are the same whatever is shown. A non-empty filterWords is added to the
// title as "（筛选：…）", after titleNote (kIncompleteNote for a check that did not complete).
// The sheet reads the Findings' texts from the shared store for as long as it shows them
// (replies change through the store's setReply and PutRegisterReply); from a store the
// caller keeps alone, it takes copies of the texts.
void FillRegister(SheetModel &sheet, std::shared_ptr<const FindingStore> records,
                  const std::vector<int> *shown, const QString &filterWords, const QString &titleNote = {});
void FillRegister(SheetModel &sheet, const FindingStore &records, const std::vector<int> *shown,
                  const QString &filterWords, const QString &titleNote = {});
// The 回复情况 cell of one Finding row, as FillRegister writes it, and the row's fitted height.
void PutRegisterReply(SheetModel &sheet, int row, const QString &reply);
// The title row alone, as FillRegister writes it.
void SetRegisterTitle(SheetModel &sheet, const QString &filterWords, const QString &titleNote = {});
// The title's note on a register of a check that did not complete, wherever it is shown,
// exported or printed.
inline const QString kIncompleteNote = QStringLiteral("（校核未完成）");
