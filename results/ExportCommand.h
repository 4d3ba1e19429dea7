#pragma once

#include <QDate>
#include <QString>
#include <functional>

class BackgroundWork;
struct ExportOptions;
class ProgressFactory;
class Prompter;
class RegisterRows;
class QSettings;
class TCell;

// The main window's export and print commands, kept out of the window so that tests drive
// them with a scripted prompt. The window's handlers call these in one line each.

// btnExportClick: the save dialog, opened in the folder used last (settings) with
// ExportSuggestedName for today and the type chosen last; .xls (Excel 97-2003) first, .xlsx
// beside it; asks before replacing. A name typed without .xls or .xlsx gets the chosen
// type's extension. A filtered register says so in the dialog's title and in the suggested
// name. Then the export and "导出完成！" with the Findings written and the file's name (its
// path under the details, with 打开所在文件夹). Cancel shows nothing. An export error goes to the default
// error report and "导出完成！" is not shown. The folder and the type are remembered only after a successful
// export. options, asked once a file is chosen, give the 明细 sheet and the properties.
// The writing (options included) runs in background when given, and the command returns once it
// has begun: the cell's sheet must stay as it is until it ends (the window holds the register
// still), and prompt and settings must outlive it. 取消 there leaves no file and shows nothing.
void RunExportCommand(Prompter &prompt, TCell &cell, QSettings &settings,
                      const std::function<ExportOptions()> &options = {},
                      BackgroundWork *background = nullptr);

// 按单位导出: asks for the folder, the level (1, or the one used last) and the type, then
// writes one workbook per unit with Findings among the rows shown (ExportByUnit; scope: the
// organizations the register's check covered) and says how many files it wrote and where,
// listing them under 显示详细信息. Files that could not be written are reported after them.
// The folder, level and type are remembered after an export that wrote something. options
// give every workbook's properties (the check's mark). The writing runs in background when
// given (rows must stay as they are until it ends), else here behind progress's window; a 取消
// there keeps the workbooks written until then and says how many they are.
void RunUnitExportCommand(Prompter &prompt, const RegisterRows &rows, const QStringList &scope,
                          const QString &filterWords, QSettings &settings, const ExportOptions &options,
                          ProgressFactory *progress = nullptr, BackgroundWork *background = nullptr);

// btnPrintClick: SheetPrint(0, 0, false); a register too long for the preview is announced
// ("共 N 页，预览已跳过") before the print dialog. 打印为 PDF asks for the file and names it
// once written. A failure shows "打印出现异常，请检查打印机是否正常" with its reason. A
// successful print shows nothing.
void RunPrintCommand(Prompter &prompt, TCell &cell);

// The file types of the save dialog, .xls first.
QString ExportXlsFilter();
QString ExportXlsxFilter();
// The suggested file name: the register's title (RegisterForm::title()), _<yyyyMMdd>, with
// "（已筛选）" for a filtered part so that it never looks like the whole, .<suffix>.
QString ExportSuggestedName(const QDate &date, const QString &suffix, bool filtered = false);

// "导出完成！共 94,503 条问题，已保存为 x.xls".
QString ExportDoneText(int findings, const QString &path);

// The save dialog's title when the register shows a filtered part (TCell::outputNote).
QString ExportFilteredCaption(const QString &filterWords);

// The save dialog's answer turned into the file to write (exposed for tests): a name without
// .xls or .xlsx gets the selected filter's extension (".xls" by default).
QString ExportTargetPath(const QString &path, const QString &selectedFilter);
