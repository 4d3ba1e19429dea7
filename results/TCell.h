#pragma once

#include "SheetExport.h"
#include "SheetModel.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QSet>
#include <QVariantMap>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QPainter;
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

    // Writes the sheet as an Excel workbook, with options' 明细 sheet and properties; result
    // ignored by the register. Raises AppError.
    int SheetExportWorkbook(const QString &fileName, const ExportOptions &options = {});
    // What printing asks of its caller and tells it.
    struct PrintHooks
    {
        // More than MaxPreviewPages pages: the preview is skipped, told the page count.
        std::function<void(int pages)> previewSkipped;
        // 打印为 PDF: the file to write, empty when the user cancelled; none: not offered.
        std::function<QString()> askPdfPath;
        std::function<void(const QString &path, int pages)> pdfWritten;
    };
    // Prints the sheet on a printer the user picks: through the preview, or for a register of
    // more than MaxPreviewPages pages straight through the print dialog. The preview opens
    // without a printer too, offering 打印为 PDF and saying "没有可用的打印机"; a long register
    // without a printer goes to a PDF at once. Raises AppError on any failure.
    void SheetPrint(int a, int b, bool c, const std::function<void(int pages)> &previewSkipped = {});
    void SheetPrint(int a, int b, bool c, const PrintHooks &hooks);
    // The same on a printer set up by the caller (tests give a PDF printer).
    void printOn(QPrinter &printer, const std::function<void(int pages)> &previewSkipped = {});
    void printOn(QPrinter &printer, const PrintHooks &hooks, bool printerAvailable);
    // The printed pages as a PDF file; their count. Raises AppError when it cannot be written.
    int printToPdf(const QString &path) const;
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
    // The current cell: set by a click, moved by the arrow keys (read-only sheets still let
    // the user copy a text); (-1, -1) when none.
    QPoint currentCell() const { return m_current; }
    void setCurrentCell(const QPoint &cell);
    // The selected range, columns and rows of the sheet from the current cell to the anchor
    // (Shift+arrows, dragging, Ctrl+A); empty without a current cell.
    QRect selection() const;
    void selectAll();
    // The selection as tab-separated lines, as a spreadsheet pastes it into cells; a text
    // with a tab, line break or quote is quoted.
    QString selectionText() const;

    // The row that stays at the top while the rows below scroll (0: none).
    void setHeadingRow(int r);
    int headingRow() const { return m_headingRow; }
    // A mark in the heading cell of the column the rows are sorted by (0: none); on screen only.
    void setSortMark(int column, bool descending);
    // ---- Columns of the window only ----
    // Columns drawn after the form's last column, and a gutter of row numbers before its
    // first: help for working through the register that is no part of the form. The sheet
    // does not hold them, so the export, the print and the workbook never see them. In the
    // widget's addressing aside column i is column model().columns() + i: cellAt, the
    // selection and its copy, headingClicked and cellActivated take it like a sheet column.
    struct AsideColumn
    {
        QString heading;
        int width = 300; // 0.1 mm, like the sheet's widths
    };
    // The text of aside column i in a sheet row below the heading row; nullopt where the row
    // has no such cell (the title and signature rows).
    using AsideText = std::function<std::optional<QString>(int column, int row)>;
    void setAsideColumns(const QVector<AsideColumn> &columns, AsideText text);
    int asideCount() const { return int(m_aside.size()); }
    // The sheet's columns and the aside ones.
    int totalColumns() const { return m_model.columns() + asideCount(); }
    // Aside column i's text in a sheet row: its heading in the heading row.
    std::optional<QString> asideText(int column, int row) const;
    // The gutter's text of a sheet row (a Finding's number), empty for none; no function: no gutter.
    void setRowLabels(std::function<QString(int row)> label);
    QString rowLabel(int row) const { return m_rowLabel ? m_rowLabel(row) : QString(); }
    // A cell's text, of the sheet or of an aside column.
    QString shownText(int c, int r) const;
    // The owner's texts changed: repaint.
    void asideChanged();

    // ---- The window's view of the columns ----
    // Widths on screen and hidden columns, for the sheet's columns and the aside ones alike.
    // They never reach the sheet: the print, the export and the workbook keep its widths.
    // Kept by the column's heading text, so that they survive a refill and a new register.
    // Dragging a heading border resizes (a click elsewhere on a heading still sorts).
    int shownWidth(int c) const; // 0.1 mm; 0 when hidden
    void setShownWidth(int c, int units);
    void setColumnHidden(int c, bool hidden);
    bool isColumnHidden(int c) const;
    // The heading row's text of column c (empty without a heading row).
    QString columnHeading(int c) const;
    // Widths and hidden columns, for the user's settings; restore takes what state gave.
    QVariantMap columnState() const;
    void restoreColumnState(const QVariantMap &state);
    // Back to the first row and the form's left edge (a refilled register starts there).
    void scrollHome();
    // Whether the row numbers and the first column stand still at the left (scrolled right).
    bool firstColumnFrozen() const;
    static constexpr int MinColumnWidth = 80; // 0.1 mm, about two characters
    static constexpr int ResizeMargin = 4;    // pixels either side of a border that drags
    // The heading border (the column left of it) under a viewport position, 0: none.
    int resizeBorderAt(const QPoint &viewportPos) const;
    // One checkable action per column (unticking hides it, the last shown one stays) and
    // 恢复默认列宽, for the heading's context menu.
    void addColumnActions(QMenu &menu);
    // Every column back to the sheet's widths (or the defaults given), none hidden.
    void resetColumns();
    // The width a heading's column is shown at before the user sets one (0.1 mm).
    void setDefaultShownWidth(const QString &heading, int units);

    // Said by the print preview's title (e.g. the filter in words); empty: nothing.
    void setOutputNote(const QString &note) { m_outputNote = note; }
    const QString &outputNote() const { return m_outputNote; }

    enum class Activation
    {
        DoubleClick,
        Key,
    };
    Q_ENUM(Activation)

    // The one column whose cells below the heading row the user may edit (the register's
    // 回复情况): a double-click or F2 opens an editor over the cell where canEdit allows it;
    // Enter (or leaving the editor) keeps the text and emits cellEdited, Esc drops it;
    // Shift+Enter starts a new line. Its double-click does not activate the cell. 0: none.
    void setEditableColumn(int column, std::function<bool(const QPoint &cell)> canEdit);
    // Opens the editor over a cell of the editable column; false when it may not be edited.
    bool editCell(const QPoint &cell);
    // Closes an open editor: keep emits cellEdited with its text.
    void finishEdit(bool keep);
    // The open editor, null when none (tests type into it).
    QWidget *cellEditor() const;

Q_SIGNALS:
    // A press on a cell of the heading row.
    void headingClicked(int column);
    // A double-click or Enter on a cell below the heading row; how tells which, so that a
    // cell may edit on a double-click while Enter still opens its row.
    void cellActivated(const QPoint &cell, TCell::Activation how);
    // The text kept from the editor of a cell of the editable column.
    void cellEdited(const QPoint &cell, const QString &text);
    // The user resized or hid a column (its state is for the settings).
    void columnsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void sync();
    void rebuildOffsets();
    int rowAtY(double y) const;
    static double unitsToPx(long long units) { return std::round(double(units) * 96.0 / 254.0); }
    // Pixel top of sheet row r (r = rows: the bottom of the last row).
    double rowTop(size_t r) const { return unitsToPx(m_unitsTop[r]); }
    double formLeft() const;
    // Whether the heading row is drawn over the top of the viewport, and its height there.
    double pinnedHeight() const;
    double columnLeft(int c) const; // content x of a column's left edge
    void moveCurrent(int dc, int dr, bool extend);
    void scrollToCell(const QPoint &cell);
    QRectF cellRect(int c, int r) const;
    double totalWidth() const { return m_gutter + m_asideX.back(); }
    int baseWidth(int c) const;
    // Rows fitted again to the shown widths where they are not the sheet's (rows with a join,
    // the title and the signature, keep their height); kept until the sheet or widths change.
    void fitRows(bool ownWidths);
    int shownHeight(int r) const { return m_rowH.empty() ? m_model.rowHeight(r) : m_rowH[size_t(r)]; }
    const std::vector<int> *shownHeights() const { return m_rowH.empty() ? nullptr : &m_rowH; }
    // Viewport x of a column's left edge in row r, the frozen strip taken into account.
    double viewX(int c, int r) const;
    double frozenRight() const; // viewport x where the frozen strip ends (0: none)
    bool inFrozenRows(int r) const;
    void paintFrozen(QPainter &p, int first, int last, double y0);
    void paintAside(QPainter &p, int first, int last) const;
    void paintRowLabels(QPainter &p, int first, int last) const;
    QFont asideFont(bool heading) const;

    void placeEditor();
    void dropEditor();

    // The cell editor (TCellEdit.cpp).
    int m_editableColumn = 0;
    std::function<bool(const QPoint &)> m_canEdit;
    class CellEditor *m_editor = nullptr;
    QPoint m_editing{-1, -1};
    SheetModel m_model;
    std::vector<long long> m_unitsTop; // top of sheet rows 1.. in 0.1 mm, plus the end; size rows + 1
    double m_contentWidth = 0;
    QPoint m_current{-1, -1};
    QPoint m_anchor{-1, -1};
    int m_headingRow = 0;
    int m_sortColumn = 0;
    bool m_sortDescending = false;
    QString m_outputNote;
    QVector<AsideColumn> m_aside;
    AsideText m_asideText;
    std::function<QString(int)> m_rowLabel;
    std::vector<double> m_asideX{0.0}; // content x of each aside column's left, plus the end
    double m_gutter = 0;
    std::vector<int> m_colW; // shown width of each column (0.1 mm), aside ones included
    std::vector<int> m_rowH; // shown height of each row (0.1 mm); empty: the sheet's
    std::vector<int> m_fitWidths;
    quint64 m_fitGeneration = ~quint64(0);
    QHash<QString, int> m_widthOf;
    QHash<QString, int> m_defaultWidthOf;
    QSet<QString> m_hidden;
    int m_resizing = 0; // the column being resized by a drag
    double m_resizeFrom = 0;
    int m_resizeStartWidth = 0;
    quint64 m_seenGeneration = ~quint64(0);
};
