#include "TCell.h"

#include "AppError.h"
#include "SheetExport.h"
#include "SheetPages.h"

#include <QLabel>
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

namespace {
const QString kNoPrinter = u"没有可用的打印机"_s;
} // namespace

int TCell::SheetExportWorkbook(const QString &fileName, const ExportOptions &options)
{
    ExportSheet(m_model, fileName, options);
    return 1;
}

void TCell::SheetPrint(int a, int b, bool c, const std::function<void(int pages)> &previewSkipped)
{
    PrintHooks hooks;
    hooks.previewSkipped = previewSkipped;
    SheetPrint(a, b, c, hooks);
}

// The preview shows the pages as they will print; its print button opens the print dialog,
// where the user picks the printer, and 打印为 PDF writes them to a file. Without a printer the
// preview opens all the same (its pages laid out for a PDF) and says why it cannot print.
// Painting runs inside the dialog's signals, so an error there is kept and raised once the
// dialog has closed.
void TCell::SheetPrint(int, int, bool, const PrintHooks &hooks)
{
    const bool printers = !QPrinterInfo::availablePrinters().isEmpty();
    QPrinter printer(QPrinter::HighResolution);
    if (!printers)
        printer.setOutputFormat(QPrinter::PdfFormat);
    printOn(printer, hooks, printers);
}

void TCell::printOn(QPrinter &printer, const std::function<void(int pages)> &previewSkipped)
{
    PrintHooks hooks;
    hooks.previewSkipped = previewSkipped;
    printOn(printer, hooks, true);
}

int TCell::printToPdf(const QString &path) const
{
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(path);
    pdf.setPageLayout(suggestedPageLayout(m_model));
    pdf.setDocName(u"报表审核情况"_s);
    const int pages = paintSheetPages(pdf, m_model);
    if (pdf.printerState() == QPrinter::Error)
        throw AppError(u"PDF 文件未能写出：%1"_s.arg(path));
    return pages;
}

void TCell::printOn(QPrinter &printer, const PrintHooks &hooks, bool printerAvailable)
{
    printer.setPageLayout(suggestedPageLayout(m_model));
    printer.setDocName(u"报表审核情况"_s);

    const QRect area = printer.pageLayout().paintRectPixels(96);
    const int pages =
        std::max<int>(1, int(paginateSheet(m_model, area.width(), area.height()).pageFirstRow.size()));
    // 打印为 PDF: the file the user names, told once it is written.
    const auto toPdf = [&]() -> bool {
        const QString path = hooks.askPdfPath ? hooks.askPdfPath() : QString();
        if (path.isEmpty())
            return false;
        const int written = printToPdf(path);
        if (hooks.pdfWritten)
            hooks.pdfWritten(path, written);
        return true;
    };
    if (pages > MaxPreviewPages) {
        if (hooks.previewSkipped)
            hooks.previewSkipped(pages);
        if (!printerAvailable) {
            // Nothing to print on: a PDF is what can be made of it.
            if (!hooks.askPdfPath)
                throw AppError(kNoPrinter);
            toPdf();
            return;
        }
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
    if (auto *bar = preview.findChild<QToolBar *>()) {
        auto *pdf = new QAction(u"打印为 PDF…"_s, &preview);
        pdf->setObjectName(u"printPdfAction"_s);
        pdf->setToolTip(u"把这些页写成一个 PDF 文件"_s);
        pdf->setEnabled(bool(hooks.askPdfPath));
        const QList<QAction *> actions = bar->actions();
        bar->insertAction(actions.size() > 1 ? actions.at(1) : nullptr, pdf);
        if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(pdf)))
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(pdf, &QAction::triggered, &preview, [&] {
            try {
                toPdf();
            } catch (const AppError &e) {
                failure.emplace(e);
                preview.reject();
            }
        });
        if (!printerAvailable) {
            // The reason stands where the print button is: a click there could not work.
            if (QAction *print = preview.findChild<QAction *>(u"printAction"_s)) {
                print->setEnabled(false);
                print->setToolTip(kNoPrinter);
            }
            auto *reason = new QLabel(u"  %1，可以打印为 PDF  "_s.arg(kNoPrinter), bar);
            reason->setObjectName(u"noPrinter"_s);
            QPalette warn = reason->palette();
            warn.setColor(QPalette::WindowText, QColor(0xc0, 0x00, 0x00));
            reason->setPalette(warn);
            bar->insertWidget(actions.size() > 1 ? actions.at(1) : nullptr, reason);
        }
    }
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
