#pragma once

class SheetModel;
class TQuery;

// The register of findings over the sheet, shared by the main window and the batch tool.

// The sheet set-up of the main window's first show: title, headings, widths, ruled heading
// row, read-only, language.
void SetupResultsSheet(SheetModel &sheet);

// Copies TMP_CONTENT (ordered by rptid, CONTENTTYPE, CONTENTSCR) through qry2 into the sheet
// from row 3, then fits the heights and writes the signature line and the page text.
// A database or sheet error ends it where it stands and propagates as AppError; the rows
// written so far stay, the signature line is then missing. qry2 is left open.
void Datetocell(TQuery &qry2, SheetModel &sheet);

// The sheet as a check's register: emptied to its heading rows at the start, filled by
// Datetocell at the end. The sheet must outlive every check that uses it.
struct CheckRegister;
CheckRegister SheetRegister(SheetModel &sheet);
