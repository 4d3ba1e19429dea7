#pragma once

#include "WorkbookLayout.h"

#include <QIODevice>

class ExportMeter;

// Writes a layout as an Excel 97-2003 workbook: BIFF8 records in an OLE2 compound file.
// Texts go into the shared string table as UTF-16 where needed; each sheet carries its
// column widths, row heights, merges, print titles, footer, frozen rows and filter range;
// the document's properties go into the SummaryInformation stream beside the workbook. Each
// sheet must have at most 65,536 rows and 256 columns (the caller splits larger registers).
// Throws AppError when a limit is exceeded or the device refuses the bytes. meter, when given,
// counts each cell twice (its shared string, its record) and may stop the writing.
void writeXls(QIODevice &out, const WorkbookLayout &workbook, ExportMeter *meter = nullptr);

// The document's properties as the compound file's SummaryInformation property set (title,
// subject, author, keywords, comments, the program's name).
QByteArray buildSummaryInformation(const DocumentProperties &properties);

// The BIFF8 stream alone (the "Workbook" stream of the compound file).
QByteArray buildXlsStream(const WorkbookLayout &workbook, ExportMeter *meter = nullptr);
