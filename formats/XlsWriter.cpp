#include "XlsWriter.h"

#include "AppError.h"
#include "CompoundFile.h"
#include "ExportMeter.h"

#include <QHash>
#include <QPoint>
#include <QtEndian>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxRecordData = 8224;
constexpr int kMaxRows = 65536;
constexpr int kMaxCols = 256;
constexpr int kMaxCellChars = 32767;
constexpr quint16 kBlackColor = 8;
// Cell formats follow the 15 style formats and the default cell format.
constexpr int kFirstCellXf = 16;
constexpr quint16 kBofGlobals = 0x0005;
constexpr quint16 kBofWorksheet = 0x0010;

// The BIFF8 record types this writer emits.
namespace Rec {
enum : quint16
{
    Eof = 0x000A,
    Header = 0x0014,
    Footer = 0x0015,
    ExternSheet = 0x0017,
    Name = 0x0018,
    Date1904 = 0x0022,
    LeftMargin = 0x0026, // then RightMargin, TopMargin, BottomMargin
    PrintHeaders = 0x002A,
    PrintGridlines = 0x002B,
    Font = 0x0031,
    Continue = 0x003C,
    Window1 = 0x003D,
    CodePage = 0x0042,
    DefColWidth = 0x0055,
    ColInfo = 0x007D,
    WsBool = 0x0081,
    GridSet = 0x0082,
    HCenter = 0x0083,
    VCenter = 0x0084,
    BoundSheet = 0x0085,
    Country = 0x008C,
    AutoFilterInfo = 0x009D,
    Pane = 0x0041,
    Setup = 0x00A1,
    Xf = 0x00E0,
    MergeCells = 0x00E5,
    Sst = 0x00FC,
    LabelSst = 0x00FD,
    ExtSst = 0x00FF,
    SupBook = 0x01AE,
    Dimensions = 0x0200,
    Blank = 0x0201,
    Number = 0x0203,
    Row = 0x0208,
    DefaultRowHeight = 0x0225,
    Window2 = 0x023E,
    Style = 0x0293,
    Bof = 0x0809,
};
} // namespace Rec

// A growing little-endian byte buffer; records are appended whole.
class Bytes
{
public:
    void u8(quint8 v) { m_b.append(char(v)); }
    void u16(quint16 v)
    {
        char t[2];
        qToLittleEndian(v, t);
        m_b.append(t, 2);
    }
    void u32(quint32 v)
    {
        char t[4];
        qToLittleEndian(v, t);
        m_b.append(t, 4);
    }
    void f64(double v)
    {
        char t[8];
        qToLittleEndian(v, t);
        m_b.append(t, 8);
    }
    void raw(const QByteArray &a) { m_b.append(a); }
    void zeros(int n) { m_b.append(n, '\0'); }
    int size() const { return int(m_b.size()); }
    const QByteArray &data() const { return m_b; }
    QByteArray &data() { return m_b; }
    void clear() { m_b.clear(); }

private:
    QByteArray m_b;
};

bool needsUtf16(const QString &s)
{
    return std::any_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() > 0xFF; });
}

// Characters of a string as stored: one byte each when all fit, else UTF-16LE.
QByteArray storedChars(const QString &s, bool wide)
{
    QByteArray out;
    out.reserve(s.size() * (wide ? 2 : 1));
    for (QChar c : s) {
        if (wide) {
            out.append(char(c.unicode() & 0xFF));
            out.append(char(c.unicode() >> 8));
        } else {
            out.append(char(c.unicode()));
        }
    }
    return out;
}

// XLUnicodeString (16-bit length) and ShortXLUnicodeString (8-bit length).
void putString(Bytes &b, const QString &s, bool shortLength)
{
    const bool wide = needsUtf16(s);
    if (shortLength)
        b.u8(quint8(s.size()));
    else
        b.u16(quint16(s.size()));
    b.u8(wide ? 1 : 0);
    b.raw(storedChars(s, wide));
}

class Stream
{
public:
    void record(quint16 id, const Bytes &body) { record(id, body.data()); }
    void record(quint16 id, const QByteArray &body)
    {
        Q_ASSERT(body.size() <= kMaxRecordData);
        m_out.u16(id);
        m_out.u16(quint16(body.size()));
        m_out.raw(body);
    }
    int pos() const { return m_out.size(); }
    QByteArray &bytes() { return m_out.data(); }

private:
    Bytes m_out;
};

void u16Record(Stream &s, quint16 id, quint16 value)
{
    Bytes b;
    b.u16(value);
    s.record(id, b);
}

void bof(Stream &s, quint16 type)
{
    Bytes b;
    b.u16(0x0600); // BIFF8
    b.u16(type);
    b.u16(0x0DBB);     // build
    b.u16(0x07CC);     // year
    b.u32(0x000100C1); // file history
    b.u32(0x00000406); // lowest version that may read it: BIFF8
    s.record(Rec::Bof, b);
}

quint16 defaultRowTwips()
{
    return quint16(std::lround(WorkbookSizes::kDefaultRowPoints * 20));
}

void eof(Stream &s)
{
    s.record(Rec::Eof, QByteArray());
}

void font(Stream &s, const QString &name, double points, bool bold)
{
    Bytes b;
    b.u16(quint16(std::lround(points * 20)));
    b.u16(bold ? 1 : 0); // the old bold flag, which some readers still use
    b.u16(0x7FFF);       // automatic colour
    b.u16(bold ? 700 : 400);
    b.u16(0);                         // no super-/subscript
    b.u8(0);                          // no underline
    b.u8(0);                          // family
    b.u8(needsUtf16(name) ? 134 : 0); // GB2312 character set for a Chinese face
    b.u8(0);
    putString(b, name, true);
    s.record(Rec::Font, b);
}

void styleXf(Stream &s, bool cell)
{
    Bytes b;
    b.u16(0);
    b.u16(0);
    b.u16(cell ? 0x0001 : 0xFFF5);
    b.u8(0x20); // bottom aligned
    b.u8(0);
    b.u8(0);
    b.u8(cell ? 0 : 0xF4);
    b.u32(0);
    b.u32(0);
    b.u16(0x20C0); // automatic pattern colours
    s.record(Rec::Xf, b);
}

void cellXf(Stream &s, const CellStyle &st, quint16 fontIndex)
{
    Bytes b;
    b.u16(fontIndex);
    b.u16(0);      // General number format
    b.u16(0x0001); // locked, parent XF 0
    const quint8 h = st.hAlign == CellStyle::Left     ? 1
                     : st.hAlign == CellStyle::Center ? 2
                     : st.hAlign == CellStyle::Right  ? 3
                                                      : 0;
    const quint8 v = st.vAlign == CellStyle::Top ? 0 : st.vAlign == CellStyle::Middle ? 1 : 2;
    b.u8(quint8(h | (st.wrap ? 0x08 : 0) | (v << 4)));
    b.u8(0);
    b.u8(0);
    b.u8(0xF8); // font, alignment, border, pattern, protection are this XF's own
    quint32 lines = 0;
    if (st.left)
        lines |= 1u | (quint32(kBlackColor) << 16);
    if (st.right)
        lines |= (1u << 4) | (quint32(kBlackColor) << 23);
    if (st.top)
        lines |= 1u << 8;
    if (st.bottom)
        lines |= 1u << 12;
    b.u32(lines);
    quint32 more = 0;
    if (st.top)
        more |= kBlackColor;
    if (st.bottom)
        more |= quint32(kBlackColor) << 7;
    b.u32(more);
    b.u16(0x20C0);
    s.record(Rec::Xf, b);
}

// The shared string table with its CONTINUE records; fills the EXTSST buckets.
void sst(Stream &s, const QList<QString> &strings, int totalRefs, Bytes &extsst)
{
    const int unique = int(strings.size());
    const int perBucket = std::max(8, (unique + 127) / 128);
    extsst.u16(quint16(perBucket));

    Bytes rec;
    quint16 recId = Rec::Sst;
    int recStart = s.pos(); // stream position of the current record's header
    rec.u32(quint32(totalRefs));
    rec.u32(quint32(unique));
    auto flush = [&] {
        s.record(recId, rec);
        rec.clear();
        recId = Rec::Continue;
        recStart = s.pos();
    };
    for (int i = 0; i < unique; ++i) {
        const QString &str = strings.at(i);
        const bool wide = needsUtf16(str);
        const int charSize = wide ? 2 : 1;
        // The 3-byte header and the first character stay together.
        if (rec.size() + 3 + (str.isEmpty() ? 0 : charSize) > kMaxRecordData)
            flush();
        if (i % perBucket == 0) {
            extsst.u32(quint32(recStart + 4 + rec.size()));
            extsst.u16(quint16(4 + rec.size()));
            extsst.u16(0);
        }
        rec.u16(quint16(str.size()));
        rec.u8(wide ? 1 : 0);
        const QByteArray chars = storedChars(str, wide);
        int done = 0;
        while (done < chars.size()) {
            const int room = (kMaxRecordData - rec.size()) / charSize * charSize;
            if (room == 0) {
                flush();
                rec.u8(wide ? 1 : 0); // a continued string repeats its option flags
                continue;
            }
            const int n = std::min(room, int(chars.size()) - done);
            rec.raw(chars.mid(done, n));
            done += n;
        }
    }
    flush();
}

QString safeSheetName(QString name, int index)
{
    static const QString bad = u"[]:*?/\\"_s;
    for (QChar &c : name)
        if (bad.contains(c))
            c = u'_';
    name = name.left(31);
    if (name.trimmed().isEmpty())
        name = u"Sheet%1"_s.arg(index + 1);
    return name;
}

// ---- One worksheet ----

// The last row and column a worksheet uses (0-based); throws when .xls cannot hold them.
QPoint usedExtent(const LayoutSheet &sh)
{
    int lastRow = int(sh.rowHeights.size()) - 1;
    int lastCol = int(sh.colWidths.size()) - 1;
    for (const LayoutCell &c : sh.cells) {
        lastRow = std::max(lastRow, c.row);
        lastCol = std::max(lastCol, c.col);
    }
    if (lastRow >= kMaxRows || lastCol >= kMaxCols)
        throw AppError(u"工作表“%1”超过 .xls 的行列上限（65536 行、256 列）"_s.arg(sh.name));
    return {lastCol, lastRow};
}

// How the worksheet prints: no headings or grid, the footer, the workbook's page setup.
void printSettings(Stream &s, const WorkbookLayout &wb, const LayoutSheet &sh)
{
    const PageSetup &page = wb.pageOf(sh);
    u16Record(s, Rec::PrintHeaders, 0);
    u16Record(s, Rec::PrintGridlines, 0);
    u16Record(s, Rec::GridSet, 1);
    Bytes b;
    b.u16(0);
    b.u16(defaultRowTwips());
    s.record(Rec::DefaultRowHeight, b);
    u16Record(s, Rec::WsBool, page.fitToPageWidth ? 0x05C1 : 0x04C1); // 0x0100: fit to pages

    s.record(Rec::Header, QByteArray()); // none
    const QString footer = wb.footerCode();
    b.clear();
    if (!footer.isEmpty())
        putString(b, footer, false);
    s.record(Rec::Footer, b);
    u16Record(s, Rec::HCenter, page.centredAcross ? 1 : 0);
    u16Record(s, Rec::VCenter, 0);
    const double margins[4] = {page.left, page.right, page.top, page.bottom};
    for (int i = 0; i < 4; ++i) {
        b.clear();
        b.f64(margins[i]);
        s.record(quint16(Rec::LeftMargin + i), b);
    }
    b.clear();
    b.u16(PageSetup::kExcelPaperA4);
    b.u16(100); // scale, %
    b.u16(1);   // first page number
    b.u16(1);   // one page wide
    b.u16(0);   // as many pages tall as needed
    b.u16(page.landscape ? 0x0000 : 0x0002);
    b.u16(600); // dpi across and down
    b.u16(600);
    b.f64(page.header);
    b.f64(page.footer);
    b.u16(1); // copies
    s.record(Rec::Setup, b);
}

void columns(Stream &s, const LayoutSheet &sh)
{
    u16Record(s, Rec::DefColWidth, 8);
    Bytes b;
    for (int c = 0; c < sh.colWidths.size(); ++c) {
        b.clear();
        b.u16(quint16(c));
        b.u16(quint16(c));
        // Stored in 1/256 of the default font's digit width, padding included.
        b.u16(quint16(WorkbookSizes::columnUnits(sh.colWidths.at(c))));
        b.u16(15);
        b.u16(0x0002); // custom width
        b.u16(0);
        s.record(Rec::ColInfo, b);
    }
}

void dimensions(Stream &s, QPoint extent)
{
    Bytes b;
    b.u32(0);
    b.u32(quint32(extent.y() + 1));
    b.u16(0);
    b.u16(quint16(extent.x() + 1));
    b.u16(0);
    s.record(Rec::Dimensions, b);
}

void rowRecord(Stream &s, int r, double heightPt, int columnCount)
{
    Bytes b;
    b.u16(quint16(r));
    b.u16(0);
    b.u16(quint16(columnCount));
    if (heightPt > 0) {
        b.u16(quint16(std::clamp(std::lround(WorkbookSizes::rowPoints(heightPt) * 20), 1L, 8191L)));
        b.u16(0);
        b.u16(0);
        b.u32(0x000F0140); // height set by hand
    } else {
        b.u16(0x8000 | defaultRowTwips()); // the default height
        b.u16(0);
        b.u16(0);
        b.u32(0x000F0100);
    }
    s.record(Rec::Row, b);
}

void cellRecord(Stream &s, const LayoutCell &c, const QHash<QString, int> &sstIndex)
{
    Bytes b;
    b.u16(quint16(c.row));
    b.u16(quint16(c.col));
    b.u16(quint16(kFirstCellXf + c.style));
    if (c.isNumber) {
        b.f64(c.number);
        s.record(Rec::Number, b);
    } else if (c.text.isEmpty()) {
        s.record(Rec::Blank, b);
    } else {
        b.u32(quint32(sstIndex.value(c.text.left(kMaxCellChars))));
        s.record(Rec::LabelSst, b);
    }
}

// Rows in blocks of 32: the block's ROW records, then its cells.
void rowsAndCells(Stream &s, const LayoutSheet &sh, QPoint extent, const QHash<QString, int> &sstIndex,
                  ExportMeter *meter)
{
    const int lastRow = extent.y();
    const int rowCount = int(sh.rowHeights.size());
    qsizetype next = 0;
    for (int blockStart = 0; blockStart <= lastRow; blockStart += 32) {
        const int blockEnd = std::min(lastRow, blockStart + 31);
        for (int r = blockStart; r <= blockEnd; ++r)
            rowRecord(s, r, r < rowCount ? sh.rowHeights.at(r) : 0.0, extent.x() + 1);
        for (; next < sh.cells.size() && sh.cells.at(next).row <= blockEnd; ++next) {
            cellRecord(s, sh.cells.at(next), sstIndex);
            if (meter)
                meter->add(1);
        }
    }
}

// How the sheet shows on screen. Only the first sheet is selected: several selected sheets
// open grouped, and an edit would then change all of them.
void window2(Stream &s, const LayoutSheet &sh, bool first)
{
    quint16 flags = 0x00B0; // headings, zeros, automatic grid colour, outline
    if (sh.gridlines)
        flags |= 0x0002 | 0x0004; // a sheet of data: grid lines, row and column headings
    if (sh.frozenRows > 0)
        flags |= 0x0008 | 0x0100; // frozen, without a split bar
    if (first)
        flags |= 0x0200 | 0x0400; // selected, shown
    Bytes b;
    b.u16(flags);
    b.u16(0);
    b.u16(0);
    b.u16(0x40);
    b.u16(0);
    b.u16(0);
    b.u16(0);
    b.u32(0);
    s.record(Rec::Window2, b);
    if (sh.frozenRows > 0) {
        b.clear();
        b.u16(0);                      // no columns frozen
        b.u16(quint16(sh.frozenRows)); // rows above the split
        b.u16(quint16(sh.frozenRows)); // first row shown below it
        b.u16(0);                      // first column shown
        b.u16(2);                      // the lower pane is the active one
        s.record(Rec::Pane, b);
    }
}

void merges(Stream &s, const LayoutSheet &sh)
{
    constexpr qsizetype perRecord = 1026; // what fits into one record
    Bytes b;
    for (qsizetype i = 0; i < sh.merges.size(); i += perRecord) {
        const qsizetype n = std::min<qsizetype>(perRecord, sh.merges.size() - i);
        b.clear();
        b.u16(quint16(n));
        for (qsizetype j = i; j < i + n; ++j) {
            const LayoutMerge &m = sh.merges.at(j);
            b.u16(quint16(m.firstRow));
            b.u16(quint16(m.lastRow));
            b.u16(quint16(m.firstCol));
            b.u16(quint16(m.lastCol));
        }
        s.record(Rec::MergeCells, b);
    }
}

void worksheet(Stream &s, const LayoutSheet &sh, const WorkbookLayout &wb,
               const QHash<QString, int> &sstIndex, bool first, ExportMeter *meter)
{
    const QPoint extent = usedExtent(sh);
    bof(s, kBofWorksheet);
    printSettings(s, wb, sh);
    columns(s, sh);
    if (sh.hasFilter()) // its range is the sheet's _FilterDatabase name
        u16Record(s, Rec::AutoFilterInfo, quint16(sh.filterLastCol - sh.filterFirstCol + 1));
    dimensions(s, extent);
    rowsAndCells(s, sh, extent, sstIndex, meter);
    window2(s, sh, first);
    merges(s, sh);
    eof(s);
}

// ---- The workbook globals ----

// The cell texts in order of first use, each once, and how many cells refer to one.
struct SharedStrings
{
    QList<QString> strings;
    QHash<QString, int> index;
    int refs = 0;
};

SharedStrings sharedStrings(const WorkbookLayout &wb, ExportMeter *meter)
{
    SharedStrings out;
    for (const LayoutSheet &sh : wb.sheets)
        for (const LayoutCell &c : sh.cells) {
            if (meter)
                meter->add(1);
            if (c.text.isEmpty() || c.isNumber)
                continue;
            ++out.refs;
            const QString t = c.text.left(kMaxCellChars);
            if (!out.index.contains(t)) {
                out.index.insert(t, int(out.strings.size()));
                out.strings.append(t);
            }
        }
    return out;
}

void window1(Stream &s)
{
    Bytes b;
    b.u16(0x0168); // position, size, tab bar
    b.u16(0x001E);
    b.u16(0x3A5C);
    b.u16(0x23BE);
    b.u16(0x0038);
    b.u16(0);
    b.u16(0);
    b.u16(1);
    b.u16(0x0258);
    s.record(Rec::Window1, b);
}

// The fonts and formats: the workbook's default fonts and style formats, then one font per
// size and weight the styles use and one cell format per style (at kFirstCellXf on).
void formats(Stream &s, const WorkbookLayout &wb)
{
    // Fonts 0-3 are the workbook defaults (font index 4 does not exist in BIFF).
    for (int i = 0; i < 4; ++i)
        font(s, u"Calibri"_s, 11, false); // as the .xlsx writer's default: column widths count in its digits
    QList<QPair<double, bool>> fonts;
    QList<quint16> styleFont;
    for (const CellStyle &st : wb.styles) {
        const QPair<double, bool> key{st.fontPoints, st.bold};
        qsizetype i = fonts.indexOf(key);
        if (i < 0) {
            fonts.append(key);
            i = fonts.size() - 1;
            font(s, wb.fontName, key.first, key.second);
        }
        styleFont.append(quint16(5 + i));
    }

    for (int i = 0; i < kFirstCellXf - 1; ++i)
        styleXf(s, false);
    styleXf(s, true);
    for (qsizetype i = 0; i < wb.styles.size(); ++i)
        cellXf(s, wb.styles.at(i), styleFont.at(i));
    Bytes b;
    b.u16(0x8000); // built-in style "Normal" on XF 0
    b.u8(0);
    b.u8(0xFF);
    s.record(Rec::Style, b);
}

// One BOUNDSHEET per worksheet; returns where each one's stream offset is to be patched in.
QList<int> sheetDirectory(Stream &s, const WorkbookLayout &wb)
{
    QList<int> offsetAt;
    Bytes b;
    for (int i = 0; i < wb.sheets.size(); ++i) {
        b.clear();
        offsetAt.append(s.pos() + 4);
        b.u32(0); // patched once the sheet's position is known
        b.u8(0);
        b.u8(0);
        putString(b, safeSheetName(wb.sheets.at(i).name, i), true);
        s.record(Rec::BoundSheet, b);
    }
    return offsetAt;
}

// A built-in name (Print_Titles, _FilterDatabase) of sheet i over rows and columns.
void builtinName(Stream &s, quint8 code, bool hidden, int i, int firstRow, int lastRow, int firstCol,
                 int lastCol)
{
    Bytes formula;
    formula.u8(0x3B); // area with sheet reference
    formula.u16(quint16(i));
    formula.u16(quint16(firstRow));
    formula.u16(quint16(lastRow));
    formula.u16(quint16(firstCol));
    formula.u16(quint16(lastCol));
    Bytes b;
    b.u16(hidden ? 0x0021 : 0x0020); // built-in name
    b.u8(0);
    b.u8(1);
    b.u16(quint16(formula.size()));
    b.u16(0);
    b.u16(quint16(i + 1));
    b.u32(0);
    b.u8(0);
    b.u8(code);
    b.raw(formula.data());
    s.record(Rec::Name, b);
}

// Print titles and filter ranges are names, which need the internal reference tables.
// Excel's own order: the filter ranges first, then the print titles.
void definedNames(Stream &s, const WorkbookLayout &wb)
{
    const bool any = std::any_of(wb.sheets.cbegin(), wb.sheets.cend(),
                                 [](const LayoutSheet &sh) { return sh.repeatFirst >= 0 || sh.hasFilter(); });
    if (!any)
        return;
    const int n = int(wb.sheets.size());
    Bytes b;
    b.u16(quint16(n));
    b.u16(0x0401);
    s.record(Rec::SupBook, b); // this workbook
    b.clear();
    b.u16(quint16(n));
    for (int i = 0; i < n; ++i) {
        b.u16(0);
        b.u16(quint16(i));
        b.u16(quint16(i));
    }
    s.record(Rec::ExternSheet, b);
    for (int i = 0; i < n; ++i) {
        const LayoutSheet &sh = wb.sheets.at(i);
        if (sh.hasFilter())
            builtinName(s, 0x0D, true, i, sh.filterFirstRow, sh.filterLastRow, sh.filterFirstCol,
                        sh.filterLastCol);
    }
    for (int i = 0; i < n; ++i) {
        const LayoutSheet &sh = wb.sheets.at(i);
        if (sh.repeatFirst >= 0)
            builtinName(s, 0x07, false, i, sh.repeatFirst, std::max(sh.repeatFirst, sh.repeatLast), 0, 0xFF);
    }
}

} // namespace

QByteArray buildXlsStream(const WorkbookLayout &wb, ExportMeter *meter)
{
    if (wb.sheets.isEmpty())
        throw AppError(u"工作簿没有工作表"_s);
    if (wb.styles.size() > 4000)
        throw AppError(u"工作簿的单元格格式过多"_s);
    const SharedStrings strings = sharedStrings(wb, meter);

    Stream s;
    bof(s, kBofGlobals);
    u16Record(s, Rec::CodePage, 1200); // texts are UTF-16
    u16Record(s, Rec::Date1904, 0);    // 1900 date system
    window1(s);
    formats(s, wb);
    const QList<int> sheetOffsetAt = sheetDirectory(s, wb);
    Bytes b;
    b.u16(86);
    b.u16(86);
    s.record(Rec::Country, b); // China
    definedNames(s, wb);
    Bytes extsst;
    sst(s, strings.strings, strings.refs, extsst);
    s.record(Rec::ExtSst, extsst);
    eof(s);

    for (int i = 0; i < wb.sheets.size(); ++i) {
        qToLittleEndian(quint32(s.pos()), s.bytes().data() + sheetOffsetAt.at(i));
        worksheet(s, wb.sheets.at(i), wb, strings.index, i == 0, meter);
    }
    return s.bytes();
}

namespace {

// A text property: a code-page string in UTF-16 (the set's code page is 1200), with its
// terminating zero, padded to four bytes.
void textProperty(Bytes &b, const QString &text)
{
    constexpr quint16 kLpstr = 0x001E;
    b.u16(kLpstr);
    b.u16(0);
    const QByteArray chars = storedChars(text, true) + QByteArray(2, '\0');
    b.u32(quint32(chars.size()));
    b.raw(chars);
    b.zeros((4 - chars.size() % 4) % 4);
}

} // namespace

QByteArray buildSummaryInformation(const DocumentProperties &p)
{
    // The property identifiers of the summary information set.
    constexpr quint32 kCodePage = 1, kTitle = 2, kSubject = 3, kAuthor = 4, kKeywords = 5, kComments = 6,
                      kAppName = 0x12;
    const QList<QPair<quint32, QString>> texts{{kTitle, p.title},       {kSubject, p.subject},
                                               {kAuthor, p.author},     {kKeywords, p.keywords},
                                               {kComments, p.comments}, {kAppName, p.application}};
    QList<QPair<quint32, QByteArray>> values;
    Bytes v;
    v.u16(0x0002); // VT_I2
    v.u16(0);
    v.u16(1200); // UTF-16
    v.u16(0);
    values.append({kCodePage, v.data()});
    for (const auto &[id, text] : texts) {
        if (text.isEmpty())
            continue;
        v.clear();
        textProperty(v, text);
        values.append({id, v.data()});
    }

    Bytes section;
    const quint32 headerSize = 8 + 8 * quint32(values.size());
    quint32 offset = headerSize;
    Bytes idOffsets, body;
    for (const auto &[id, value] : values) {
        idOffsets.u32(id);
        idOffsets.u32(offset);
        body.raw(value);
        offset += quint32(value.size());
    }
    section.u32(offset); // the section's size
    section.u32(quint32(values.size()));
    section.raw(idOffsets.data());
    section.raw(body.data());

    static const unsigned char kFmtId[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                             0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
    Bytes b;
    b.u16(0xFFFE); // byte order
    b.u16(0);      // version
    b.u32(0x00020006);
    b.zeros(16); // class id
    b.u32(1);    // one section
    b.raw(QByteArray(reinterpret_cast<const char *>(kFmtId), 16));
    b.u32(48); // where the section starts
    b.raw(section.data());
    return b.data();
}

void writeXls(QIODevice &out, const WorkbookLayout &workbook, ExportMeter *meter)
{
    writeCompoundFile(
        out, {CompoundStream{u"Workbook"_s, buildXlsStream(workbook, meter)},
              CompoundStream{u"\u0005SummaryInformation"_s, buildSummaryInformation(workbook.properties)}});
}
