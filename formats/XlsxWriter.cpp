#include "XlsxWriter.h"

#include "AppError.h"
#include "ExportMeter.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxCellChars = 32767; // what Excel keeps of a cell's text

// A text that reads like OOXML's escape of a character (_xHHHH_) has its underscore escaped,
// so that every reader (ours, Excel, LibreOffice) gives the text back as written; libxlsxwriter
// escapes only the control characters.
QByteArray cellText(const QString &text)
{
    static const QRegularExpression looksEscaped(u"_(?=x[0-9A-Fa-f]{4}_)"_s);
    QString t = text.left(kMaxCellChars);
    if (t.contains(u"_x"_s))
        t.replace(looksEscaped, u"_x005F_"_s);
    return t.toUtf8();
}

struct WorkbookCloser
{
    void operator()(lxw_workbook *wb) const
    {
        // A workbook abandoned after an error or a stop is freed without being written (closing
        // would write the whole file first).
        if (wb)
            lxw_workbook_free(wb);
    }
};

lxw_format *makeFormat(lxw_workbook *wb, const CellStyle &st, const QByteArray &fontName)
{
    lxw_format *f = workbook_add_format(wb);
    format_set_font_name(f, fontName.constData());
    format_set_font_size(f, st.fontPoints);
    if (st.bold)
        format_set_bold(f);
    switch (st.hAlign) {
    case CellStyle::Left:
        format_set_align(f, LXW_ALIGN_LEFT);
        break;
    case CellStyle::Center:
        format_set_align(f, LXW_ALIGN_CENTER);
        break;
    case CellStyle::Right:
        format_set_align(f, LXW_ALIGN_RIGHT);
        break;
    case CellStyle::General:
        break;
    }
    switch (st.vAlign) {
    case CellStyle::Top:
        format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        break;
    case CellStyle::Middle:
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        break;
    case CellStyle::Bottom:
        format_set_align(f, LXW_ALIGN_VERTICAL_BOTTOM);
        break;
    }
    if (st.wrap)
        format_set_text_wrap(f);
    if (st.left)
        format_set_left(f, LXW_BORDER_THIN);
    if (st.right)
        format_set_right(f, LXW_BORDER_THIN);
    if (st.top)
        format_set_top(f, LXW_BORDER_THIN);
    if (st.bottom)
        format_set_bottom(f, LXW_BORDER_THIN);
    return f;
}

// The page setup and the footer; returns the footer's error, if any.
lxw_error applyPageSetup(lxw_worksheet *ws, const PageSetup &page, const QByteArray &footerCode)
{
    worksheet_set_paper(ws, PageSetup::kExcelPaperA4);
    if (page.landscape)
        worksheet_set_landscape(ws);
    if (page.fitToPageWidth)
        worksheet_fit_to_pages(ws, 1, 0);
    if (page.centredAcross)
        worksheet_center_horizontally(ws);
    worksheet_set_margins(ws, page.left, page.right, page.top, page.bottom);
    // libxlsxwriter sets the header margin only together with a header; the register has none.
    ws->margin_header = page.header;
    if (footerCode.isEmpty())
        return LXW_NO_ERROR;
    lxw_header_footer_options opt{};
    opt.margin = page.footer;
    return worksheet_set_footer_opt(ws, footerCode.constData(), &opt);
}

// libxlsxwriter takes widths as the characters Excel shows, 7 px each after 5 px padding.
double charsForPixels(double pixels)
{
    const double px = WorkbookSizes::columnPixels(pixels);
    return px >= 12 ? (px - 5) / 7.0 : px / 12.0;
}

// Turns libxlsxwriter's errors into AppError naming the file.
struct Failure
{
    QString path;
    AppError operator()(const QString &why) const
    {
        return AppError(u"无法写入文件“%1”：%2"_s.arg(QDir::toNativeSeparators(path), why));
    }
    void check(lxw_error e) const
    {
        if (e == LXW_NO_ERROR)
            return;
        // The zip and file errors keep the system's reason in errno, a full disk among them.
        if (errno == ENOSPC)
            throw(*this)(u"磁盘空间不足（%1）"_s.arg(QString::fromLocal8Bit(std::strerror(ENOSPC))));
        throw(*this)(QString::fromUtf8(lxw_strerror(e)));
    }
};

void writeColumns(lxw_worksheet *ws, const LayoutSheet &sh, const Failure &fail)
{
    for (int c = 0; c < sh.colWidths.size(); ++c)
        fail.check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), charsForPixels(sh.colWidths.at(c)),
                                        nullptr));
    worksheet_set_default_row(ws, WorkbookSizes::kDefaultRowPoints, LXW_FALSE);
}

// Rows are written one after the other, each with its height before its cells: in
// libxlsxwriter's constant memory mode a row is written out once the next one is begun.
// Cells covered by a merge are written by the merge itself, with the first one's text.
void writeCells(lxw_worksheet *ws, const LayoutSheet &sh, const std::vector<lxw_format *> &formats,
                const Failure &fail, ExportMeter *meter)
{
    QHash<quint64, const LayoutMerge *> covered;
    for (const LayoutMerge &m : sh.merges)
        for (int r = m.firstRow; r <= m.lastRow; ++r)
            for (int col = m.firstCol; col <= m.lastCol; ++col)
                covered.insert(quint64(r) << 16 | quint64(col), &m);
    int sized = 0; // the rows before it have their height
    const auto sizeRowsUpTo = [&](int row) {
        for (; sized <= row && sized < sh.rowHeights.size(); ++sized)
            if (sh.rowHeights.at(sized) > 0)
                fail.check(worksheet_set_row(ws, lxw_row_t(sized),
                                             WorkbookSizes::rowPoints(sh.rowHeights.at(sized)), nullptr));
    };
    for (const LayoutCell &c : sh.cells) {
        sizeRowsUpTo(c.row);
        if (meter)
            meter->add(1);
        lxw_format *f = formats.at(size_t(c.style));
        if (const LayoutMerge *m = covered.value(quint64(c.row) << 16 | quint64(c.col))) {
            if (c.row == m->firstRow && c.col == m->firstCol)
                fail.check(worksheet_merge_range(ws, lxw_row_t(m->firstRow), lxw_col_t(m->firstCol),
                                                 lxw_row_t(m->lastRow), lxw_col_t(m->lastCol),
                                                 cellText(c.text).constData(), f));
            continue;
        }
        if (c.isNumber)
            fail.check(worksheet_write_number(ws, lxw_row_t(c.row), lxw_col_t(c.col), c.number, f));
        else if (c.text.isEmpty())
            fail.check(worksheet_write_blank(ws, lxw_row_t(c.row), lxw_col_t(c.col), f));
        else
            fail.check(worksheet_write_string(ws, lxw_row_t(c.row), lxw_col_t(c.col),
                                              cellText(c.text).constData(), f));
    }
    sizeRowsUpTo(int(sh.rowHeights.size()));
}

// Rows may be written out as they go (constant memory, no table of shared texts: a province's
// register held several gigabytes in libxlsxwriter otherwise) unless a merge spans rows, whose
// later rows it would write too early.
bool rowByRow(const WorkbookLayout &layout)
{
    for (const LayoutSheet &sh : layout.sheets)
        for (const LayoutMerge &m : sh.merges)
            if (m.lastRow != m.firstRow)
                return false;
    return true;
}

// docProps/core.xml takes the texts; app.xml names libxlsxwriter's fixed application, so the
// program's own name stands in a custom property 程序 (docProps/custom.xml).
void setProperties(lxw_workbook *wb, const DocumentProperties &p, const Failure &fail)
{
    const QByteArray title = p.title.toUtf8(), subject = p.subject.toUtf8(), author = p.author.toUtf8(),
                     keywords = p.keywords.toUtf8(), comments = p.comments.toUtf8();
    const auto text = [](const QByteArray &b) {
        return b.isEmpty() ? nullptr : const_cast<char *>(b.constData());
    };
    lxw_doc_properties props{};
    props.title = text(title);
    props.subject = text(subject);
    props.author = text(author);
    props.keywords = text(keywords);
    props.comments = text(comments);
    fail.check(workbook_set_properties(wb, &props));
    if (!p.application.isEmpty())
        fail.check(workbook_set_custom_property_string(wb, "程序", p.application.toUtf8().constData()));
}

} // namespace

void writeXlsx(const QString &path, const WorkbookLayout &layout, ExportMeter *meter)
{
    const Failure fail{path};
    const QByteArray file = QFile::encodeName(QDir::toNativeSeparators(path));
    lxw_workbook_options options{};
    options.constant_memory = rowByRow(layout) ? LXW_TRUE : LXW_FALSE;
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new_opt(file.constData(), &options));
    if (!wb)
        throw fail(u"无法创建工作簿"_s);

    setProperties(wb.get(), layout.properties, fail);

    const QByteArray fontName = layout.fontName.toUtf8();
    std::vector<lxw_format *> formats;
    for (const CellStyle &st : layout.styles)
        formats.push_back(makeFormat(wb.get(), st, fontName));
    const QByteArray footer = layout.footerCode().toUtf8();

    for (const LayoutSheet &sh : layout.sheets) {
        lxw_worksheet *ws = workbook_add_worksheet(wb.get(), sh.name.left(31).toUtf8().constData());
        if (!ws)
            throw fail(u"无法添加工作表“%1”"_s.arg(sh.name));
        worksheet_gridlines(ws, sh.gridlines ? LXW_SHOW_SCREEN_GRIDLINES : LXW_HIDE_ALL_GRIDLINES);
        fail.check(applyPageSetup(ws, layout.pageOf(sh), footer));
        if (sh.frozenRows > 0)
            worksheet_freeze_panes(ws, lxw_row_t(sh.frozenRows), 0);
        if (sh.hasFilter())
            fail.check(worksheet_autofilter(ws, lxw_row_t(sh.filterFirstRow), lxw_col_t(sh.filterFirstCol),
                                            lxw_row_t(sh.filterLastRow), lxw_col_t(sh.filterLastCol)));
        if (sh.repeatFirst >= 0)
            fail.check(worksheet_repeat_rows(ws, lxw_row_t(sh.repeatFirst),
                                             lxw_row_t(std::max(sh.repeatFirst, sh.repeatLast))));
        writeColumns(ws, sh, fail);
        writeCells(ws, sh, formats, fail, meter);
    }
    errno = 0;
    fail.check(workbook_close(wb.release()));
}
