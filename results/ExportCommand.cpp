#include "ExportCommand.h"

#include "AppError.h"
#include "Prompt.h"
#include "TCell.h"

#include <QFileInfo>
#include <exception>

namespace {

const QString kXlsFilter = u"报表校核情况(.xls) (*.xls)"_s;
const QString kXlsxFilter = u"报表校核情况 Excel 2007 及以上(.xlsx) (*.xlsx)"_s;

} // namespace

QString ExportTargetPath(const QString &path, const QString &selectedFilter)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"xls"_s || suffix == u"xlsx"_s)
        return path;
    // Any other name, dotted or not, gets the extension of the chosen filter.
    return path + (selectedFilter == kXlsxFilter ? u".xlsx"_s : u".xls"_s);
}

void RunExportCommand(Prompter &prompt, TCell &cell)
{
    const Prompter::SaveAnswer answer = prompt.askSaveFile({kXlsFilter, kXlsxFilter}, u"xls"_s);
    if (answer.path.isEmpty())
        return;
    try {
        cell.SheetExportWorkbook(ExportTargetPath(answer.path, answer.selectedFilter));
    } catch (...) {
        prompt.showError(ErrorMessage(std::current_exception()));
        return;
    }
    prompt.showPrompt(u"导出完成！"_s, u"提示"_s);
}

// No toolbar needs preparing before printing: the preview and the print dialog are Qt's own.
void RunPrintCommand(Prompter &prompt, TCell &cell)
{
    try {
        cell.SheetPrint(0, 0, false);
    } catch (...) {
        prompt.showPrompt(u"打印出现异常，请检查打印机是否正常"_s, u"提示"_s);
    }
}
