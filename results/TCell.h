#pragma once

#include "SheetModel.h"

#include <QAbstractScrollArea>
#include <functional>
#include <vector>

class QPrinter;
class QPrintPreviewDialog;

// The register's spreadsheet widget (Cell1 of the main window): a scroll area that paints the
// visible part of its SheetModel, never a widget per cell, so 200,000 rows scroll smoothly.
// Every Sheet* call delegates to the model; model() gives the state for reading back, for the
// export and for the batch tool's off-screen sheet. Row 0 and column 0 are not shown.
// GUI thread only.
class TCell : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TCell(QWidget *parent = nullptr);
    ~TCell() override;

    SheetModel &model() { return m_model; }
    const SheetModel &model() const { return m_model; }

    void SheetLanguage(int languageId) { m_model.SheetLanguage(languageId); }
    void SheetColumns(int n, int s) { m_model.SheetColumns(n, s); }
    void SheetRows(int n, int s) { m_model.SheetRows(n, s); }
    int SheetRowTotal(int s) const { return m_model.SheetRowTotal(s); }
    void SheetPutString(int c, int r, int s, const QString &t) { m_model.SheetPutString(c, r, s, t); }
    void SheetPutText(int c, int r, int s, const QString &t) { m_model.SheetPutText(c, r, s, t); }
    void SheetAlign(int c, int r, int s, int code) { m_model.SheetAlign(c, r, s, code); }
    void SheetTextMode(int c, int r, int s, int mode) { m_model.SheetTextMode(c, r, s, mode); }
    void SheetCellStyle(int c, int r, int s, int style) { m_model.SheetCellStyle(c, r, s, style); }
    void SheetFontSize(int c, int r, int s, float points) { m_model.SheetFontSize(c, r, s, points); }
    void SheetRowHeight(int mode, int h, int r, int s) { m_model.SheetRowHeight(mode, h, r, s); }
    void SheetColumnWidth(int mode, int w, int c, int s) { m_model.SheetColumnWidth(mode, w, c, s); }
    int SheetFitHeight(int r) const { return m_model.SheetFitHeight(r); }
    void SheetJoinCells(int c1, int r1, int c2, int r2) { m_model.SheetJoinCells(c1, r1, c2, r2); }
    void SheetRuleRange(int c1, int r1, int c2, int r2, int which, int line, int colour)
    {
        m_model.SheetRuleRange(c1, r1, c2, r2, which, line, colour);
    }
    void SheetClearEdge(int c1, int r1, int c2, int r2, int side)
    {
        m_model.SheetClearEdge(c1, r1, c2, r2, side);
    }
    void SheetPageText(const QString &a, const QString &b, const QString &c)
    {
        m_model.SheetPageText(a, b, c);
    }
    void setWorkbookReadonly(bool readOnly) { m_model.setWorkbookReadonly(readOnly); }
    void SheetFurtherCall(int code, const QVector<int> &args = {}) { m_model.SheetFurtherCall(code, args); }

    // Writes the sheet as an Excel workbook; result ignored by the register. Raises AppError.
    int SheetExportWorkbook(const QString &fileName);
    // Prints the sheet on a printer the user picks: through the preview, or for a register of
    // more than MaxPreviewPages pages straight through the print dialog, after previewSkipped
    // has been told the page count. Raises AppError on any failure, also without a printer.
    void SheetPrint(int a, int b, bool c, const std::function<void(int pages)> &previewSkipped = {});
    // The same on a printer set up by the caller (tests give a PDF printer).
    void printOn(QPrinter &printer, const std::function<void(int pages)> &previewSkipped = {});
    // The preview keeps every page in memory; past this many pages it is skipped.
    static constexpr int MaxPreviewPages = 300;
    // The preview's set-up: fitted to the page width, its print button first in the toolbar
    // so that a narrow screen never hides it (exposed for tests).
    static void arrangePreview(QPrintPreviewDialog &preview);

    // Sheet row shown at the top of the viewport (for tests and the screenshot tool).
    int firstVisibleRow() const;
    // Scrolls so that sheet row r is visible.
    void scrollToRow(int r);
    // The sheet cell (column, row) under a viewport position, the shown cell of a join;
    // (-1, -1) outside the form.
    QPoint cellAt(const QPoint &viewportPos) const;
    // The cell the user clicked last (read-only sheets still let the user copy a text);
    // (-1, -1) when none.
    QPoint currentCell() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void sync();
    void rebuildOffsets();
    int rowAtY(double y) const;
    double formLeft() const;
    QRectF cellRect(int c, int r) const;

    SheetModel m_model;
    std::vector<double> m_rowTop;      // pixel top of sheet rows 1.., plus the end; size rows
    std::vector<long long> m_unitsTop; // the same in 0.1 mm
    double m_contentWidth = 0;
    QPoint m_current{-1, -1};
    quint64 m_seenGeneration = ~quint64(0);
};
