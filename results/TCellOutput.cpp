#include "TCell.h"

#include "AppError.h"
#include "SheetExport.h"
#include "SheetPages.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <optional>

using namespace Qt::StringLiterals;

int TCell::SheetExportWorkbook(const QString &fileName)
{
    ExportSheet(m_model, fileName);
    return 1;
}

namespace {
// The preview keeps every page in memory; a province-sized register (thousands of pages)
// goes straight to the print dialog instead.
constexpr int kMaxPreviewPages = 300;
} // namespace

// The preview shows the pages as they will print; its print button opens the print dialog,
// where the user picks the printer. Painting runs inside the dialog's signal, so an error
// there is kept and raised once the dialog has closed.
void TCell::SheetPrint(int, int, bool)
{
    if (QPrinterInfo::availablePrinters().isEmpty())
        throw AppError(u"没有可用的打印机"_s);

    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(suggestedPageLayout(m_model));
    printer.setDocName(u"报表审核情况"_s);

    const QRect area = printer.pageLayout().paintRectPixels(96);
    const auto pages = paginateSheet(m_model, area.width(), area.height()).pageFirstRow.size();
    if (pages > kMaxPreviewPages) {
        QPrintDialog dialog(&printer, window());
        dialog.setObjectName(u"printDialog"_s);
        if (dialog.exec() != QDialog::Accepted)
            return;
        paintSheetPages(printer, m_model);
        if (printer.printerState() == QPrinter::Error)
            throw AppError(u"打印机报告错误"_s);
        return;
    }

    std::optional<AppError> failure;
    QPrintPreviewDialog preview(&printer, window());
    preview.setObjectName(u"printPreview"_s);
    preview.setWindowTitle(u"打印预览"_s);
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter *target) {
        try {
            paintSheetPages(*target, m_model);
            if (target->printerState() == QPrinter::Error)
                failure.emplace(u"打印机报告错误"_s);
        } catch (const AppError &e) {
            failure.emplace(e);
        }
    });
    preview.exec();
    if (failure)
        throw *failure;
}
