/*
 * Carries out the export, export by unit and print commands: each asks through the Prompter, does
 * the job and reports the outcome the same way. The two exports split into a work part, which may
 * run on another thread, and a done part, which shows messages and saves the choices for next
 * time. What both parts need travels in their captures, since the command itself may have returned
 * by then. Objects captured by reference (prompt, settings, the sheet or the rows) must outlive
 * the done call.
 */
#include "ExportCommand.h"

#include "Progress.h"

#include "AppError.h"
#include "BackgroundWork.h"
#include "NumberText.h"
#include "Prompt.h"
#include "RegisterForm.h"
#include "TCell.h"
#include "UnitExport.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// These keys carry the clerk's last choices from one export to the next; under a changed key the
// stored choice is no longer found. The export by unit keeps its own folder and type.
const QString kFolderKey = u"Export/Folder"_s;
const QString kTypeKey = u"Export/Type"_s;
const QString kUnitFolderKey = u"Export/UnitFolder"_s;
const QString kUnitLevelKey = u"Export/UnitLevel"_s;
const QString kUnitTypeKey = u"Export/UnitType"_s;

QString suffixOf(const QString &selectedFilter)
{
    // Compares the whole filter text, so the dialog must return it exactly as offered; anything
    // else counts as xls.
    return selectedFilter == ExportXlsxFilter() ? u"xlsx"_s : u"xls"_s;
}

// The folder the dialog opens in: the one used last while it still exists, else Documents.
QString startFolder(const QSettings &settings)
{
    const QString last = settings.value(kFolderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home directory is the last resort when there is no Documents folder.
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

QString ExportXlsFilter()
{
    return u"Excel 97-2003 工作簿 (*.xls)"_s;
}

QString ExportXlsxFilter()
{
    return u"Excel 工作簿 (*.xlsx)"_s;
}

QString ExportSuggestedName(const QDate &date, const QString &suffix, bool filtered)
{
    return RegisterForm::title() + u'_' + date.toString(u"yyyyMMdd"_s) +
           (filtered ? u"（已筛选）"_s : QString()) + u'.' + suffix;
}

QString ExportDoneText(int findings, const QString &path)
{
    return u"导出完成！共 %1 条问题，已保存为 %2"_s.arg(GroupedCount(findings), QFileInfo(path).fileName());
}

QString ExportFilteredCaption(const QString &filterWords)
{
    return u"导出Excel（已筛选：%1；只导出显示的行）"_s.arg(filterWords);
}

QString ExportTargetPath(const QString &path, const QString &selectedFilter)
{
    // An Excel extension typed by the clerk wins over the chosen filter, in upper case too:
    // "a.XLS" stays. "report.v2" with the xlsx filter becomes "report.v2.xlsx".
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"xls"_s || suffix == u"xlsx"_s)
        return path;
    // Any other name, dotted or not, gets the extension of the chosen filter.
    return path + u'.' + suffixOf(selectedFilter);
}

void RunExportCommand(Prompter &prompt, TCell &cell, QSettings &settings,
                      const std::function<ExportOptions()> &options, BackgroundWork *background)
{
    Prompter::SaveRequest request;
    request.filters = {ExportXlsFilter(), ExportXlsxFilter()};
    // Without a stored type the old xls format is offered.
    const bool xlsx = settings.value(kTypeKey).toString() == u"xlsx"_s;
    request.selectedFilter = xlsx ? ExportXlsxFilter() : ExportXlsFilter();
    request.directory = startFolder(settings);
    // A non-empty note means that rows are filtered out; both the file name and the caption then
    // say so.
    const bool filtered = !cell.outputNote().isEmpty();
    request.fileName = ExportSuggestedName(QDate::currentDate(), xlsx ? u"xlsx"_s : u"xls"_s, filtered);
    if (filtered)
        request.caption = ExportFilteredCaption(cell.outputNote());
    const Prompter::SaveAnswer answer = prompt.askSaveFile(request);
    // An empty path means no file was chosen; nothing is written or remembered.
    if (answer.path.isEmpty())
        return;
    const QString target = ExportTargetPath(answer.path, answer.selectedFilter);
    const SheetModel &sheet = cell.model();
    const int findings = RegisterFindingRows(sheet);
    // The sheet is captured by reference, not copied, so it must not change while the work runs.
    // The count and the target are captured by value because they are locals of this function.
    BackgroundWork::Work work = [&sheet, target, options, findings](ProgressSink &progress,
                                                                    const std::atomic_bool &cancel) {
        progress.setText(
            u"正在导出 %1 条问题到 %2"_s.arg(GroupedCount(findings), QFileInfo(target).fileName()));
        // options is called inside the work, so building the detail rows can run off the GUI
        // thread and must not touch widgets. An empty function gives default options.
        ExportSheet(sheet, target, options ? options() : ExportOptions{}, &progress, &cancel);
    };
    BackgroundWork::Done done = [&prompt, &settings, target, findings](std::exception_ptr error) {
        if (error) {
            // Rethrown to tell a cancel from a real error by its type; only the latter is shown.
            try {
                std::rethrow_exception(error);
            } catch (const ExportCancelled &) {
                // What the clerk asked for; the progress window going away says it.
            } catch (...) {
                prompt.showError(ErrorMessage(std::current_exception()));
            }
            return;
        }
        const QFileInfo written(target);
        // Reached only after success, so a folder that failed is not offered next time. The type
        // is taken from the file written, not from the filter.
        settings.setValue(kFolderKey, written.absolutePath());
        settings.setValue(kTypeKey, written.suffix().toLower());
        prompt.showFileWritten(ExportDoneText(findings, target),
                               QDir::toNativeSeparators(written.absoluteFilePath()));
    };
    // A local object is enough, because InlineWork calls done before run returns.
    InlineWork here;
    (background ? *background : here).run(u"导出"_s, std::move(work), std::move(done));
}

namespace {

// What 按单位导出 wrote, or why it did not.
void ReportUnitExport(Prompter &prompt, QSettings &settings, const Prompter::UnitExportAnswer &answer,
                      const UnitExportResult &result)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(answer.folder).absoluteFilePath());
    // After a cancel the choices are not stored, even if some files were written.
    if (result.cancelled)
        prompt.showPrompt(
            result.written.isEmpty()
                ? u"按单位导出已取消，没有写出文件。"_s
                : u"按单位导出已取消：已写出的 %1 个文件保存在 %2"_s.arg(result.written.size()).arg(folder),
            u"提示"_s, QString());
    if (!result.written.isEmpty() && !result.cancelled) {
        settings.setValue(kUnitFolderKey, QFileInfo(answer.folder).absoluteFilePath());
        settings.setValue(kUnitLevelKey, answer.level);
        settings.setValue(kUnitTypeKey, answer.suffix);
        QStringList names;
        for (const QString &path : result.written)
            names << QFileInfo(path).fileName();
        prompt.showPrompt(u"按单位导出完成！共 %1 个文件，保存在 %2"_s.arg(result.written.size()).arg(folder),
                          u"提示"_s, names.join(u'\n'));
    }
    // Stands apart from the branches above: failures are also listed after a cancel or a partly
    // successful run.
    if (!result.failures.isEmpty())
        prompt.showError(u"按单位导出：%1 个文件未能写出\n"_s.arg(result.failures.size()) +
                         result.failures.join(u'\n'));
}

} // namespace

void RunUnitExportCommand(Prompter &prompt, const RegisterRows &rows, const QStringList &scope,
                          const QString &filterWords, QSettings &settings, const ExportOptions &options,
                          ProgressFactory *progress, BackgroundWork *background)
{
    Prompter::UnitExportRequest request;
    const QString last = settings.value(kUnitFolderKey).toString();
    // Tries the last unit folder, then the folder of the plain export, then Documents.
    request.directory = !last.isEmpty() && QFileInfo(last).isDir() ? last : startFolder(settings);
    // Text that is no number reads as 0 and is raised to 1, the lowest level.
    request.level = std::max(1, settings.value(kUnitLevelKey, 1).toInt());
    // Unlike the plain export, this one falls back to xlsx when nothing is stored.
    request.suffix = settings.value(kUnitTypeKey).toString() == u"xls"_s ? u"xls"_s : u"xlsx"_s;
    if (!filterWords.isEmpty())
        request.caption = u"按单位导出（已筛选：%1；只导出显示的行）"_s.arg(filterWords);
    const Prompter::UnitExportAnswer answer = prompt.askUnitExport(request);
    if (answer.folder.isEmpty())
        return;
    // Split before the work starts, so that an empty register is reported without starting it. The
    // shared pointer keeps the parts alive after this function returns and spares copying them
    // with the work.
    auto parts = std::make_shared<std::vector<UnitPart>>(SplitByUnit(rows, scope, answer.level));
    if (parts->empty()) {
        prompt.showPrompt(u"登记表中没有问题，没有写出文件。"_s, u"提示"_s);
        return;
    }
    // Shared by the two callbacks: work fills it and done reads it afterwards.
    auto result = std::make_shared<UnitExportResult>();
    // rows is captured by reference and the parts index into its records, so it must stay alive
    // and unchanged until the work ends.
    BackgroundWork::Work work = [&rows, parts, answer, filterWords, options,
                                 result](ProgressSink &sink, const std::atomic_bool &cancel) {
        *result =
            ExportByUnit(rows, *parts, answer.folder, answer.suffix, filterWords, options, &sink, &cancel);
    };
    BackgroundWork::Done done = [&prompt, &settings, answer, result](std::exception_ptr error) {
        // When the work threw, result was never assigned, so only the error is shown.
        if (error)
            prompt.showError(ErrorMessage(error));
        else
            ReportUnitExport(prompt, settings, answer, *result);
    };
    // Used only without a background; progress then supplies the sink, and a null one means silent
    // work.
    InlineWork here(progress);
    (background ? *background : here).run(u"按单位导出"_s, std::move(work), std::move(done));
}

// No toolbar needs preparing before printing: the preview and the print dialog are Qt's own.
void RunPrintCommand(Prompter &prompt, TCell &cell)
{
    // These callbacks pass questions and messages from printing on to prompt, which they hold by
    // reference.
    TCell::PrintHooks hooks;
    hooks.previewSkipped = [&prompt](int pages) {
        prompt.showPrompt(u"共 %1 页，预览已跳过"_s.arg(pages), u"提示"_s);
    };
    hooks.askPdfPath = [&prompt] {
        Prompter::SaveRequest request;
        request.filters = {u"PDF 文件 (*.pdf)"_s};
        request.selectedFilter = request.filters.first();
        request.directory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        request.fileName = u"报表审核情况.pdf"_s;
        request.caption = u"打印为 PDF"_s;
        QString path = prompt.askSaveFile(request).path;
        // An empty path is returned unchanged, so a dismissed dialog does not turn into a file
        // called ".pdf". "a.PDF" is kept, while "a.xls" becomes "a.xls.pdf".
        if (!path.isEmpty() && !path.endsWith(u".pdf"_s, Qt::CaseInsensitive))
            path += u".pdf"_s;
        return path;
    };
    hooks.pdfWritten = [&prompt](const QString &path, int pages) {
        prompt.showPrompt(u"已打印为 PDF：%1（共 %2 页）"_s.arg(QDir::toNativeSeparators(path)).arg(pages),
                          u"提示"_s);
    };
    try {
        cell.SheetPrint(0, 0, false, hooks);
    } catch (...) {
        // The reason under the usual words: without it nobody knows what to fix.
        prompt.showPrompt(u"打印出现异常，请检查打印机是否正常\n原因："_s +
                              ErrorMessage(std::current_exception()),
                          u"提示"_s);
    }
}
