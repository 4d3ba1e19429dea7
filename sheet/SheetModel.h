#pragma once

#include "SheetFonts.h"

#include <QFont>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <optional>
#include <vector>

// The register's spreadsheet as data: the Sheet* operations with which the register is set up
// and filled, and readers for everything they leave behind. The widget (TCell), the export,
// the printer and the batch tool all work from this one object, so what the window shows is
// what is exported and printed.
//
// Addressing: column c, row r, sheet s (only sheet 0 exists; other sheet numbers are an
// error). A sheet with n rows has rows 0 .. n-1. Row 0 and column 0 form a hidden header
// strip: they hold state like any other cell, but the widget, the print and the export leave
// them out. The register therefore writes from row 1 and column 1.
//
// Units: widths and heights are in 0.1 mm (350 = 35 mm). The screen shows the sheet at
// 96 pixels per inch (1 unit = 96 / 254 px), and font sizes are points at that resolution,
// so what SheetFitHeight measures is what the widget draws. Default column width 250,
// default row height 60, default font size 10.5 pt.
//
// Placement (SheetAlign) is a set of Align bits, one across and one down (AlignCentre |
// AlignMiddle centres both ways). No bit across means left; no bit down means centred.
//
// Text mode (SheetTextMode): OneLine (the default) or WrapText, which wraps at the column
// edge (word breaks, and between any two CJK characters); other values read as OneLine.
//
// Cell style (SheetCellStyle) is a set of bits of which only Regular changes the look: it
// draws the text in regular weight, without it the text is bold (the register's title and
// headings keep style 0). Other bits are kept and read back but draw nothing different.
//
// Ruled lines (SheetRuleRange c1, r1, c2, r2, which, line, colour):
//   which  0 every side of every cell of the range (a grid), 1 the outline of the range,
//          2 the inner lines only;
//   line   0 none (clears), 1 thin (hairline), 2 solid one-pixel line, 3 thick;
//   colour -1 black, otherwise 0xRRGGBB.
// The range is clipped to the cells that exist; rows added later start without lines.
//
// Clear edge (SheetClearEdge c1, r1, c2, r2, side) removes one side of every cell of the
// range: 0 all four, 1 top, 2 left, 3 right, 4 the inner lines of the range, 5 bottom.
// A line belongs to both cells beside it, so clearing it clears it for the neighbour too.
//
// Joins (SheetJoinCells) are kept exactly as given; a new join that overlaps older ones
// replaces them. A join shows the text and format of its first visible cell (its top-left
// cell, moved off the header strip).
//
// A new sheet has DefaultColumns columns and DefaultRows empty rows, so a set-up can write its
// first rows before it sets the row count.
//
// Keeping: rows share their cells' formats (a row names one set of formats, kept once however
// many rows have it), and a run of rows may read its texts through a RowSource instead of
// holding them (appendSourceRows), so a register of millions of Findings costs the sheet a few
// bytes per row. Every reader gives the same answers whichever way a row is kept.
//
// Errors: calls with out-of-range arguments raise AppError with the call and the value;
// nothing is changed then. Not thread-safe; lives on the GUI thread.
class SheetModel : public QObject
{
    Q_OBJECT
public:
    enum Side
    {
        Left = 0,
        Top = 1,
        Right = 2,
        Bottom = 3
    };

    enum Align : int
    {
        AlignLeft = 1,
        AlignRight = 2,
        AlignCentre = 4, // across
        AlignTop = 8,
        AlignBottom = 16,
        AlignMiddle = 32, // down
    };
    enum TextMode : int
    {
        OneLine = 0,
        WrapText = 2
    };
    enum CellStyleBit : int
    {
        Regular = 4 // regular weight; without it bold
    };

    struct Range
    {
        int c1 = 0, r1 = 0, c2 = 0, r2 = 0;
        bool contains(int c, int r) const { return c >= c1 && c <= c2 && r >= r1 && r <= r2; }
        bool operator==(const Range &o) const = default;
    };

    static constexpr int DefaultColumns = 10;
    static constexpr int DefaultRows = 40;
    static constexpr int DefaultColumnWidth = 250;
    static constexpr int DefaultRowHeight = 60;
    static constexpr float DefaultFontSize = 10.5f;
    static constexpr int MaxColumns = 256;
    static constexpr int MaxRows = 10000000;
    // Cells in all (rows x columns), so a bad row or column count fails with a message instead
    // of exhausting memory. A register of MaxRows Findings in its five columns fits.
    static constexpr long long MaxCells = 5LL * MaxRows;
    static constexpr int MaxExtent = 100000; // widest column or tallest row, in 0.1 mm

    explicit SheetModel(QObject *parent = nullptr);
    ~SheetModel() override;

    // ---- Operations, with their arguments in the order the register passes them ----
    void SheetLanguage(int languageId); // kept and read back; texts are Unicode anyway
    void SheetColumns(int n, int s);
    void SheetRows(int n, int s);
    // Room for n rows made at once, so that a fill adding its rows one by one does not move
    // every cell each time the room runs out; the row count stays as it is.
    void reserveRows(int n);
    int SheetRowTotal(int s) const;

    // The texts of a run of rows kept elsewhere (a check's Findings): the sheet reads them
    // through this instead of holding copies, for as long as the rows are there. Called
    // wherever the sheet is read (an export reads it on a thread of its own while the window
    // holds the register still), so text() only reads.
    class RowSource
    {
    public:
        virtual ~RowSource() = default;
        // Column c's text in the source's row k (0-based); empty for a column it has none of.
        virtual QString text(int k, int c) const = 0;
        // The same text as a view, for measuring: valid until the source changes. A source
        // that keeps its texts as they are shown gives a view of them; the default copies the
        // text into scratch.
        virtual QStringView textView(int k, int c, QString &scratch) const
        {
            scratch = text(k, c);
            return scratch;
        }
    };
    // What the per-cell calls set, for many cells at once.
    struct CellLook
    {
        int align = 0;
        int textMode = 0;
        int style = 0;
        float fontSize = 0.f; // 0: never set
    };
    // Appends count rows whose texts are the source's rows 0 .. count-1; each cell takes its
    // column's look (looks[c]; columns beyond it none), default height, no lines. One run at a
    // time: while rows of an earlier run remain, AppError. A text put into one of these rows
    // later is held by the sheet for that row, as for any other row.
    void appendSourceRows(int count, std::shared_ptr<const RowSource> source,
                          const std::vector<CellLook> &looks);
    // Both put a cell's text; the register uses one for headings and the other for findings.
    void SheetPutString(int c, int r, int s, const QString &text);
    void SheetPutText(int c, int r, int s, const QString &text);
    void SheetAlign(int c, int r, int s, int code);
    void SheetTextMode(int c, int r, int s, int mode);
    void SheetCellStyle(int c, int r, int s, int style);
    void SheetFontSize(int c, int r, int s, float points);
    void SheetRowHeight(int mode, int height, int r, int s); // modes 0 and 1 both set it
    void SheetColumnWidth(int mode, int width, int c, int s);
    // The height row r's content needs (0.1 mm), as the widget and the print draw it. Needs a
    // QGuiApplication (fonts); without one it raises AppError instead of crashing.
    int SheetFitHeight(int r) const;
    // The same with other column widths (0.1 mm, indexed by column; 0: a column not shown).
    int fitHeight(int r, const std::vector<int> &widths) const;
    void SheetJoinCells(int c1, int r1, int c2, int r2);
    void SheetRuleRange(int c1, int r1, int c2, int r2, int which, int line, int colour);
    void SheetClearEdge(int c1, int r1, int c2, int r2, int side);
    // The footer of every printed page and of the exported workbook, left, centre and right;
    // &P stands for the page number, &S for the page count, && for one ampersand.
    void SheetPageText(const QString &left, const QString &centre, const QString &right);
    // Whether the user may edit cells; the register is always read-only.
    void setWorkbookReadonly(bool readOnly);

    // ---- Reading back ----
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    int language() const { return m_language; }
    bool workbookReadonly() const { return m_readOnly; }
    QString text(int c, int r) const;
    int align(int c, int r) const; // the code as set; 0 when never set
    int textMode(int c, int r) const;
    int cellStyle(int c, int r) const;
    float fontSize(int c, int r) const; // as set; 0 when never set (draws DefaultFontSize)
    float effectiveFontSize(int c, int r) const;
    int columnWidth(int c) const; // 0.1 mm
    int rowHeight(int r) const;   // 0.1 mm
    // Line style (0 none, 1..3) stored on one side of one cell, and its colour (-1 black).
    int edge(int c, int r, Side side) const;
    int edgeColour(int c, int r) const;
    // A ruled line between two cells belongs to both: it may be stored on either of them.
    struct Line
    {
        int style = 0; // 0 none, 1..3 as SheetRuleRange
        int colour = -1;
    };
    // The line that shows on that side: the cell's own, else the one of the neighbour facing it.
    Line lineOn(int c, int r, Side side) const;
    bool ruled(int c, int r, Side side) const { return lineOn(c, r, side).style != 0; }
    const QVector<Range> &joins() const { return m_joins; }
    // The join that covers (c, r), or nullptr.
    const Range *joinAt(int c, int r) const;
    QStringList pageText() const { return {m_pageLeft, m_pageCentre, m_pageRight}; }
    // Takes over the other sheet's whole content (cells, sizes, joins, page text) and leaves
    // it with this one's; the measured fonts stay with each. For a register filled
    // off-screen in another thread and handed over complete (the other sheet must no longer
    // be used there).
    void swapContent(SheetModel &other);

    // Goes up with every change; views compare it to know they are stale.
    quint64 generation() const { return m_generation; }
    // The rows whose fitted height may differ from what it was at generation g: their texts,
    // looks or set heights changed since (ruled lines change no height). nullopt when every
    // row's may: the rows, columns, widths or joins changed, or too many rows to list.
    std::optional<std::vector<int>> rowsToRefitSince(quint64 g) const;

    // The font a cell is drawn with (pixel size at 96 dpi). Needs a QGuiApplication.
    QFont cellFont(int c, int r) const;

    // Drawing units: 0.1 mm to pixels at 96 dpi and back.
    static double unitsToPixels(int units) { return units * 96.0 / 254.0; }
    static int pixelsToUnits(double px);

    // Lines of a cell's text as drawn into the given width (pixels at 96 dpi) with the cell's
    // font and text mode. Shared by the fit, the widget and the print so they break alike.
    QStringList layoutLines(int c, int r, double widthPx) const;
    // Pixel height of one text line at that font size (96 dpi).
    double lineHeightPx(float points) const;
    // Inner padding of a cell on each side, pixels.
    static constexpr double PaddingPx = 5.0;

Q_SIGNALS:
    // Something changed. Emitted once per burst of calls (queued to the event loop) so that
    // filling 200,000 rows costs the widget one repaint, not millions.
    void changed();

private:
    // One cell's format; a row's formats are m_columns of these, kept once per distinct row.
    struct CellFormat
    {
        float fontSize = 0.f;
        qint32 edgeColour = -1;
        quint8 align = 0;
        quint8 textMode = 0;
        quint8 style = 0;
        quint8 edges[4] = {0, 0, 0, 0};
        quint8 unused = 0; // no padding: formats are compared and hashed as bytes
    };
    SheetFont &fontOf(int c, int r) const;
    void checkSheet(int s, const char *call) const;
    void checkCell(int c, int r, const char *call) const;
    void checkRange(int c1, int r1, int c2, int r2, const char *call) const;
    void checkSize(long long rows, long long columns, const char *call) const;
    const CellFormat *formOf(int r) const
    {
        return m_formCells.data() + size_t(m_rowForm[size_t(r)]) * size_t(m_columns);
    }
    const CellFormat &format(int c, int r) const { return formOf(r)[c]; }
    QString textAt(int c, int r) const;
    // The same as a view into where the text is kept (scratch where nowhere): for measuring.
    QStringView textViewAt(int c, int r, QString &scratch) const;
    // Row r's texts held here, taken from the run first where it reads through one.
    QString *ownTexts(int r);
    void dropTexts(int r);
    // The id of the row of formats cells (m_columns of them), added when new.
    quint32 intern(const CellFormat *cells);
    void compactForms();
    // Changes one format of one cell; the same change of the same row format is remembered.
    enum Field : quint8
    {
        FieldAlign,
        FieldTextMode,
        FieldStyle,
        FieldFontSize
    };
    void setFormat(int c, int r, Field field, quint32 value);
    // Formats of rows being edited by a range call, committed when it ends.
    CellFormat &edit(int c, int r);
    void commitEdits(int belowRow);
    struct CellSide
    {
        int c, r;
        Side side;
    };
    // The neighbour across that side and its side facing back; nullopt at the sheet's edge.
    std::optional<CellSide> across(int c, int r, Side side) const;
    void setEdge(int c, int r, Side side, int line, int colour);
    // Removes the line on that side, also where the neighbour holds it.
    void clearLine(int c, int r, Side side);
    void touch();
    // A change of row r's fit, or of every row's.
    void touchRow(int r);
    void touchAll();
    void clearFormCaches();
    bool inRun(int r) const { return r >= m_runFirst && r - m_runFirst < m_runCount; }

    int m_columns = 0;
    int m_rows = 0;
    int m_language = 0;
    bool m_readOnly = false;
    std::vector<CellFormat> m_formCells; // the distinct rows of formats, m_columns each; 0 is all default
    QHash<QByteArray, quint32> m_formIds;
    size_t m_compactAt = 4096;
    std::vector<quint32> m_rowForm;                      // m_rows: which row of formats
    std::vector<quint32> m_rowTexts;                     // m_rows: 0 none held, else a slot of m_textSlots
    std::vector<std::unique_ptr<QString[]>> m_textSlots; // m_columns texts each; slot 0 unused
    std::vector<quint32> m_freeSlots;
    int m_runFirst = 0, m_runCount = 0;
    int m_runColumns = 0; // columns read through the run: a column cut off since has no texts
    std::shared_ptr<const RowSource> m_run;
    struct Transition
    {
        quint32 from = ~0u, to = 0, value = 0;
        int column = -1;
        Field field = FieldAlign;
    };
    std::vector<Transition> m_transitions; // a small cache, by hash
    struct EditRow
    {
        int r;
        std::vector<CellFormat> cells;
    };
    std::vector<EditRow> m_editing;
    std::vector<CellFormat> m_scratch;
    // Rows whose fit changed after m_logFloor, each with the generation of the change.
    std::vector<std::pair<quint64, int>> m_refitLog;
    quint64 m_logFloor = 0;
    std::vector<qint32> m_colWidths;  // m_columns
    std::vector<qint32> m_rowHeights; // m_rows
    QVector<Range> m_joins;
    QString m_pageLeft, m_pageCentre, m_pageRight;
    mutable SheetFonts m_fonts; // a cache: measuring does not change the sheet
    bool m_notifyQueued = false;
    quint64 m_generation = 0;
};
