#pragma once

#include "WorkbookLayout.h"

// Writes a layout as an Excel 2007 workbook (.xlsx) through libxlsxwriter, with the same
// cells, merges, widths, heights, lines, print titles, footer, frozen rows, filter range and
// document properties as the .xls writer.
// Throws AppError naming the file and libxlsxwriter's reason.
void writeXlsx(const QString &path, const WorkbookLayout &workbook);
