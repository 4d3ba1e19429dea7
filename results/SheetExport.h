#pragma once

#include "WorkbookLayout.h"

#include <QString>

class SheetModel;

// Files written from the register's sheet, without widgets (the batch tool uses them too).

// The sheet as a workbook: visible rows and columns (row 0 and column 0 are the header strip
// and are left out), joins, widths, heights, fonts, placement, wrapping and lines as the sheet
// shows them, the page text as the footer. rowsPerSheet caps each worksheet; a longer register
// continues on further worksheets, each starting with the title and heading rows again.
WorkbookLayout workbookLayout(const SheetModel &sheet, int rowsPerSheet);

// Excel's footer code for one part of the page text: &P stays the page number, &S (the page
// count of the sheet's page text) becomes &N, any other '&' is a literal ampersand.
QString footerCodeFromPageText(const QString &pageText);

// Writes the sheet to path; the extension picks the format: .xls (BIFF8, at most 65,536 rows
// per worksheet), .xlsx, .csv (UTF-8 with BOM: 表号, 问题描述, 类别 of every finding in
// register order) or .pdf (the printed form). The file is written under a temporary name in
// the target folder and renamed into place, so a failure never leaves a damaged file under
// the chosen name and an existing file stays as it was. Throws AppError naming the file and
// the reason.
void ExportSheet(const SheetModel &sheet, const QString &path);
