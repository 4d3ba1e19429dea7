#pragma once

#include <QString>

class Prompter;
class TCell;

// The main window's export and print commands, kept out of the window so that tests drive
// them with a scripted prompt. The window's handlers call these in one line each.

// btnExportClick: the save dialog (.xls first, .xlsx offered beside it; asks before
// replacing), ".xls" added to a name typed without extension, the chosen filter or typed
// extension deciding the format; then the export and "导出完成！". Cancel shows nothing.
// An export error goes to the default error report and "导出完成！" is not shown.
void RunExportCommand(Prompter &prompt, TCell &cell);

// btnPrintClick: SheetPrint(0, 0, false); any failure shows only
// "打印出现异常，请检查打印机是否正常". A successful print shows nothing.
void RunPrintCommand(Prompter &prompt, TCell &cell);

// The save dialog's answer turned into the file to write (exposed for tests): a name without
// .xls or .xlsx gets the selected filter's extension (".xls" by default).
QString ExportTargetPath(const QString &path, const QString &selectedFilter);
