#include "TCell.h"

#include "AppError.h"
#include "SheetExport.h"
#include "SheetPages.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

int TCell::SheetExportWorkbook(const QString &fileName, const ExportOptions &options)
{
    ExportSheet(m_model, fileName, options);
    return 1;
}

// The preview shows the pages as they will print; its print button opens the print dialog,
// where the user picks the printer. Painting runs inside the dialog's signal, so an error
// there is kept and raised once the dialog has closed.
void TCell::SheetPrint(int, int, bool, const std::function<void(int pages)> &previewSkipped)
{
    if (QPrinterInfo::availablePrinters().isEmpty())
        throw AppError(u"没有可用的打印机"_s);
    QPrinter printer(QPrinter::HighResolution);
    printOn(printer, previewSkipped);
}

void TCell::printOn(QPrinter &printer, const std::function<void(int pages)> &previewSkipped)
{
    printer.setPageLayout(suggestedPageLayout(m_model));
    printer.setDocName(u"报表审核情况"_s);

    const QRect area = printer.pageLayout().paintRectPixels(96);
    const int pages =
        std::max<int>(1, int(paginateSheet(m_model, area.width(), area.height()).pageFirstRow.size()));
    if (pages > MaxPreviewPages) {
        if (previewSkipped)
            previewSkipped(pages);
        QPrintDialog dialog(&printer, window());
        dialog.setObjectName(u"printDialog"_s);
        dialog.setWindowTitle(u"打印（共 %1 页）"_s.arg(pages));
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
    preview.setWindowTitle(u"打印预览（共 %1 页）"_s.arg(pages) +
                           (m_outputNote.isEmpty() ? QString() : u"（已筛选：%1）"_s.arg(m_outputNote)));
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter *target) {
        try {
            paintSheetPages(*target, m_model);
            if (target->printerState() == QPrinter::Error)
                failure.emplace(u"打印机报告错误"_s);
        } catch (const AppError &e) {
            failure.emplace(e);
        }
    });
    arrangePreview(preview);
    preview.exec();
    if (failure)
        throw *failure;
}

void TCell::arrangePreview(QPrintPreviewDialog &preview)
{
    if (const QScreen *screen = preview.screen())
        preview.resize(screen->availableSize() * 0.9);
    auto *bar = preview.findChild<QToolBar *>();
    if (!bar)
        return;
    QList<QAction *> actions = bar->actions();
    // The toolbar starts with 适合宽度 and ends with 打印.
    while (!actions.isEmpty() && actions.last()->isSeparator())
        actions.removeLast();
    if (actions.isEmpty())
        return;
    QAction *fitWidth = actions.first();
    QAction *print = actions.last();
    print->setObjectName(u"printAction"_s);
    bar->insertAction(fitWidth, print);
    bar->insertSeparator(fitWidth);
    if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(print))) {
        button->setObjectName(u"printButton"_s);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    // The dialog's own action, so that its zoom box agrees with the page.
    if (fitWidth->isCheckable() && !fitWidth->isChecked())
        fitWidth->trigger();
    else if (auto *view = preview.findChild<QPrintPreviewWidget *>())
        view->fitToWidth();
}
