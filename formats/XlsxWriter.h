#pragma once

#include "WorkbookLayout.h"

class ExportMeter;

// Writes a layout as an Excel 2007 workbook (.xlsx) through libxlsxwriter, with the same
// cells, merges, widths, heights, lines, print titles, footer, frozen rows, filter range and
// document properties as the .xls writer.
// Throws AppError naming the file and libxlsxwriter's reason. meter, when given, counts each cell
// passed to libxlsxwriter; a stop asked for meanwhile abandons the workbook without writing it
// (ExportCancelled).
void writeXlsx(const QString &path, const WorkbookLayout &workbook, ExportMeter *meter = nullptr);
