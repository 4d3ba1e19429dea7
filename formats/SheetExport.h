#pragma once

#include "ExportMeter.h"
#include "WorkbookLayout.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class ProgressSink;
class SheetModel;

// What a workbook carries beside the register.
struct ExportOptions
{
    // The 明细 sheet: its headings (the register's FindingDetailHeadings()) and one row per
    // Finding exported, in the register's order; no rows: no such sheet. An empty list of rows
    // gives the headings alone.
    QStringList detailHeadings;
    std::optional<std::vector<QStringList>> details;
    // Document properties the caller adds (e.g. which check the register came from).
    QString subject, keywords, comments;
};

// Files written from the register's sheet, without widgets (the batch tool uses them too).

// The sheet as a workbook: visible rows and columns (row 0 and column 0 are the header strip
// and are left out), joins, widths, heights, fonts, placement, wrapping and lines as the sheet
// shows them, the page text as the footer. rowsPerSheet caps each worksheet; a longer register
// continues on further worksheets, each starting with the title and heading rows again.
WorkbookLayout workbookLayout(const SheetModel &sheet, int rowsPerSheet, ExportMeter *meter = nullptr);

// The 明细 sheets after the register: the headings in row 1, frozen and with filter buttons,
// then the rows; more rows than rowsPerSheet continue on 明细2, 明细3, … each with the headings.
void appendDetailSheets(WorkbookLayout &workbook, const QStringList &headings,
                        const std::vector<QStringList> &rows, int rowsPerSheet, ExportMeter *meter = nullptr);

// The properties every exported workbook carries: the register's title and the program.
DocumentProperties registerProperties(const ExportOptions &options);

// One field of a .csv line: quoted when it holds a quote, comma or line break; a text that
// begins with = + - @ and is no number gets a leading ' so that a spreadsheet does not run it.
QString CsvField(QString s);

// A value the check wrote that a double holds exactly as shown: an integer or a decimal of at
// most 15 significant digits; larger sums stay text, so no digit is lost. The 明细 sheet and the
// .jsonl details store such values as numbers.
bool ExactNumber(const QString &text, double &value);

// Excel's footer code for one part of the page text: &P stays the page number, &S (the page
// count of the sheet's page text) becomes &N, any other '&' is a literal ampersand.
QString footerCodeFromPageText(const QString &pageText);

// Writes the sheet to path; the extension picks the format: .xls (BIFF8, at most 65,536 rows
// per worksheet), .xlsx, .csv (UTF-8 with BOM: 表号, 问题描述, 类别 of every finding in
// register order) or .pdf (the printed form). The file is written under a temporary name in
// the target folder and renamed into place, so a failure never leaves a damaged file under
// the chosen name and an existing file stays as it was. Throws AppError naming the file and
// the reason. The workbooks also get options' 明细 sheet and properties; .csv and .pdf
// take the register alone.
// progress, when given, goes from 0 to ExportMeter::kGaugeMaximum over the whole export; once
// cancel is set the export stops at its next step and throws ExportCancelled, leaving no file
// behind. The sheet and the options are only read, and may be read on another thread meanwhile.
void ExportSheet(const SheetModel &sheet, const QString &path, const ExportOptions &options = {},
                 ProgressSink *progress = nullptr, const std::atomic_bool *cancel = nullptr);
