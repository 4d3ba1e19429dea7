#include "SheetExport.h"

#include "AppError.h"
#include "RegisterForm.h"
#include "SheetModel.h"
#include "SheetPages.h"
#include "Version.h"
#include "XlsWriter.h"
#include "XlsxWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr int kXlsRows = 65536;
constexpr int kXlsxRows = 1048576;
// A cell's cost in the writers, against one in the layout (see ExportMeter).
constexpr double kXlsCellCost = 4, kXlsxCellCost = 3, kXlsxCloseCost = 8;
using RegisterForm::kHeadingRow;
constexpr int kFirstBodyRow = RegisterForm::kFirstFindingRow;

// The cell whose text and format a cell shows: itself, or the first visible cell of its join.
struct Source
{
    int c, r;
    bool first; // the cell that carries the text
};

Source sourceOf(const SheetModel &sheet, int c, int r)
{
    if (const SheetModel::Range *j = sheet.joinAt(c, r)) {
        const int fc = std::max(j->c1, 1), fr = std::max(j->r1, 1);
        return {fc, fr, fc == c && fr == r};
    }
    return {c, r, true};
}

CellStyle styleOf(const SheetModel &sheet, int c, int r, const Source &src)
{
    CellStyle st;
    st.fontPoints = sheet.effectiveFontSize(src.c, src.r);
    st.bold = !(sheet.cellStyle(src.c, src.r) & SheetModel::Regular);
    const int a = sheet.align(src.c, src.r);
    st.hAlign = (a & SheetModel::AlignCentre)  ? CellStyle::Center
                : (a & SheetModel::AlignRight) ? CellStyle::Right
                                               : CellStyle::Left;
    st.vAlign = (a & SheetModel::AlignMiddle)   ? CellStyle::Middle
                : (a & SheetModel::AlignTop)    ? CellStyle::Top
                : (a & SheetModel::AlignBottom) ? CellStyle::Bottom
                                                : CellStyle::Middle;
    st.wrap = sheet.textMode(src.c, src.r) == SheetModel::WrapText;
    st.left = sheet.ruled(c, r, SheetModel::Left);
    st.right = sheet.ruled(c, r, SheetModel::Right);
    st.top = sheet.ruled(c, r, SheetModel::Top);
    st.bottom = sheet.ruled(c, r, SheetModel::Bottom);
    return st;
}

// The sheet rows each worksheet shows, in order: all of them, or, when the body does not fit
// on one worksheet, the title and heading rows again atop each slice of it.
QList<QList<int>> worksheetRows(const SheetModel &sheet, int rowsPerSheet)
{
    const int lastRow = sheet.rows() - 1;
    const bool hasHeading = lastRow >= kHeadingRow;
    const int headCount = hasHeading ? kHeadingRow : std::max(0, lastRow);
    const int bodyRows = std::max(0, lastRow - headCount);
    const int perSheet = std::max(1, rowsPerSheet - headCount);

    QList<QList<int>> out;
    const auto add = [&](int first, int last) {
        QList<int> rows;
        rows.reserve(headCount + std::max(0, last - first + 1));
        for (int r = 1; r <= headCount; ++r)
            rows.append(r);
        for (int r = first; r <= last; ++r)
            rows.append(r);
        out.append(std::move(rows));
    };
    if (!hasHeading || bodyRows <= perSheet) {
        add(headCount + 1, lastRow);
    } else {
        for (int first = kFirstBodyRow; first <= lastRow; first += perSheet)
            add(first, std::min(lastRow, first + perSheet - 1));
    }
    return out;
}

// Every cell that shows something (a text or a line), with its style entered in the workbook.
void addCells(LayoutSheet &ls, const SheetModel &sheet, const QList<int> &rows, WorkbookLayout &wb,
              ExportMeter *meter)
{
    const int cols = sheet.columns();
    ls.cells.reserve(rows.size() * std::max(0, cols - 1));
    for (int i = 0; i < rows.size(); ++i) {
        const int r = rows.at(i);
        ls.rowHeights.append(sheet.rowHeight(r) * 72.0 / 254.0);
        for (int c = 1; c < cols; ++c) {
            const Source from = sourceOf(sheet, c, r);
            const CellStyle st = styleOf(sheet, c, r, from);
            const QString text = from.first ? sheet.text(c, r) : QString();
            const bool lined = st.left || st.right || st.top || st.bottom;
            if (text.isEmpty() && !lined && from.first)
                continue;
            ls.cells.append({i, c - 1, text, wb.styleIndex(st)});
        }
        if (meter)
            meter->add(cols - 1);
    }
}

// The joins whose first visible row is on this worksheet, clipped to it.
void addMerges(LayoutSheet &ls, const SheetModel &sheet, const QList<int> &rows)
{
    const int cols = sheet.columns(), lastRow = sheet.rows() - 1;
    for (const SheetModel::Range &j : sheet.joins()) {
        const int c1 = std::max(j.c1, 1), r1 = std::max(j.r1, 1);
        const int c2 = std::min(j.c2, cols - 1), r2 = std::min(j.r2, lastRow);
        if (c1 > c2 || r1 > r2 || (c1 == c2 && r1 == r2))
            continue;
        const qsizetype at = rows.indexOf(r1);
        if (at < 0)
            continue;
        const int last = int(std::min<qsizetype>(rows.size() - 1, at + (r2 - r1)));
        if (c1 == c2 && last == at)
            continue;
        ls.merges.append({int(at), c1 - 1, last, c2 - 1});
    }
}

// One worksheet showing these sheet rows.
LayoutSheet layoutWorksheet(const SheetModel &sheet, const QList<int> &rows, WorkbookLayout &wb,
                            ExportMeter *meter)
{
    LayoutSheet ls;
    for (int c = 1; c < sheet.columns(); ++c)
        ls.colWidths.append(SheetModel::unitsToPixels(sheet.columnWidth(c)));
    if (sheet.rows() - 1 >= kHeadingRow) {
        ls.repeatFirst = kHeadingRow - 1; // worksheet rows count from 0
        ls.repeatLast = kHeadingRow - 1;
    }
    addCells(ls, sheet, rows, wb, meter);
    addMerges(ls, sheet, rows);
    return ls;
}

// Written a few thousand rows at a time: a province's register is some 400 MB of text.
void writeCsv(QIODevice &file, const QString &path, const SheetModel &sheet, ExportMeter *meter)
{
    QString out = u"\uFEFF表号,问题描述,类别\r\n"_s;
    const auto flush = [&] {
        const QByteArray bytes = out.toUtf8();
        if (file.write(bytes) != bytes.size())
            throw FileWriteError(path, file.errorString());
        out.clear();
    };
    for (int r = kFirstBodyRow; r < sheet.rows(); ++r) {
        if (sheet.joinAt(RegisterForm::kTableColumn, r))
            continue; // the signature line
        QStringList f;
        for (int c :
             {RegisterForm::kTableColumn, RegisterForm::kDescriptionColumn, RegisterForm::kCategoryColumn})
            f << CsvField(c < sheet.columns() ? sheet.text(c, r) : QString());
        out += f.join(u',') + u"\r\n"_s;
        meter->add(std::max(0, sheet.columns() - 1));
        if (out.size() > (1 << 20))
            flush();
    }
    flush();
}

void commitOrThrow(QSaveFile &file, const QString &path)
{
    // commit() does not notice when flushing the last buffered bytes fails (a disk that filled
    // up): they are flushed here first. A write cut short gives no reason; flushing the rest
    // once more gives the system's.
    if (!file.flush()) {
        file.flush();
        throw FileWriteError(path, file.errorString());
    }
    if (!file.commit())
        throw FileWriteError(path, file.errorString());
}

} // namespace

QString CsvField(QString s)
{
    // A leading formula character would make a spreadsheet run the text as a formula; a plain
    // number (a negative value) is no formula and stays a number.
    static const QRegularExpression number(u"^[+-]?[0-9]+(\\.[0-9]+)?$"_s);
    if (!s.isEmpty() && QStringView(u"=+-@").contains(s.front()) && !number.match(s).hasMatch())
        s.prepend(u'\'');
    if (s.contains(u'"') || s.contains(u',') || s.contains(u'\n') || s.contains(u'\r')) {
        s.replace(u"\""_s, u"\"\""_s);
        s = u'"' + s + u'"';
    }
    return s;
}

QString footerCodeFromPageText(const QString &pageText)
{
    return expandPageText(pageText, u"&P", u"&N", u"&&");
}

WorkbookLayout workbookLayout(const SheetModel &sheet, int rowsPerSheet, ExportMeter *meter)
{
    WorkbookLayout wb;
    const QStringList pt = sheet.pageText();
    wb.footerLeft = footerCodeFromPageText(pt.value(0));
    wb.footerCenter = footerCodeFromPageText(pt.value(1));
    wb.footerRight = footerCodeFromPageText(pt.value(2));
    wb.page.landscape = PageSetup::landscapeFor(sheetWidthPx(sheet));

    const QList<QList<int>> worksheets = worksheetRows(sheet, rowsPerSheet);
    for (qsizetype k = 0; k < worksheets.size(); ++k) {
        LayoutSheet ls = layoutWorksheet(sheet, worksheets.at(k), wb, meter);
        ls.name = worksheets.size() == 1 ? u"登记表"_s : u"登记表%1"_s.arg(k + 1);
        wb.sheets.append(std::move(ls));
    }
    return wb;
}

namespace {

// The 明细 columns' widths in pixels, by heading; others get kDetailWidth.
constexpr double kDetailWidth = 100;
double detailWidth(const QString &heading)
{
    static const QHash<QString, double> widths{
        {u"单位代码"_s, 120}, {u"单位名称"_s, 220}, {u"上级单位"_s, 220}, {u"表号"_s, 64},
        {u"来源"_s, 72},      {u"规则"_s, 200},     {u"左值"_s, 96},      {u"右值"_s, 96},
        {u"类别"_s, 110},     {u"问题描述"_s, 640}};
    return widths.value(heading, kDetailWidth);
}

// Pixels a text takes at 10.5 points: a wide (CJK) character about 14, another about 8.
double textPixels(const QString &text)
{
    double w = 0;
    for (const QChar c : text)
        w += c.unicode() >= 0x2E80 ? 14.0 : 8.0;
    return w;
}

// Each 明细 column as wide as its longest text needs (heading included), never narrower than
// its usual width and never wider than the description's, so that codes and categories show whole.
std::vector<double> detailWidths(const QStringList &headings, const std::vector<QStringList> &rows)
{
    constexpr double kPadding = 12, kMaxWidth = 640;
    std::vector<double> widths;
    for (const QString &h : headings)
        widths.push_back(std::max(detailWidth(h), textPixels(h) + kPadding));
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size() && c < qsizetype(widths.size()); ++c)
            widths[size_t(c)] =
                std::max(widths[size_t(c)], std::min(kMaxWidth, textPixels(row.at(c)) + kPadding));
    return widths;
}

} // namespace

bool ExactNumber(const QString &text, double &value)
{
    static const QRegularExpression plain(u"^-?(0|[1-9][0-9]*)(\\.[0-9]+)?$"_s);
    qsizetype digits = 0;
    for (const QChar c : text)
        digits += c.isDigit();
    if (digits > 15 || !plain.match(text).hasMatch())
        return false;
    bool ok = false;
    value = text.toDouble(&ok);
    return ok;
}

void appendDetailSheets(WorkbookLayout &wb, const QStringList &headings, const std::vector<QStringList> &rows,
                        int rowsPerSheet, ExportMeter *meter)
{
    CellStyle heading;
    heading.fontPoints = 10.5;
    heading.bold = true;
    heading.hAlign = CellStyle::Center;
    heading.vAlign = CellStyle::Middle;
    heading.left = heading.right = heading.top = heading.bottom = true;
    CellStyle body;
    body.fontPoints = 10.5;
    body.vAlign = CellStyle::Middle;
    const int headingStyle = wb.styleIndex(heading), bodyStyle = wb.styleIndex(body);

    const int cols = int(headings.size());
    std::vector<bool> numeric;
    for (const QString &h : headings)
        numeric.push_back(h == u"左值"_s || h == u"右值"_s);
    PageSetup page = wb.page;
    const std::vector<double> widths = detailWidths(headings, rows);
    double width = 0;
    for (const double w : widths)
        width += w;
    page.landscape = PageSetup::landscapeFor(width);

    const size_t perSheet = size_t(std::max(1, rowsPerSheet - 1));
    const size_t count = std::max<size_t>(1, (rows.size() + perSheet - 1) / perSheet);
    for (size_t k = 0; k < count; ++k) {
        LayoutSheet ls;
        ls.name = count == 1 ? u"明细"_s : u"明细%1"_s.arg(k + 1);
        for (const double w : widths)
            ls.colWidths.append(w);
        ls.rowHeights.append(0);
        for (int c = 0; c < cols; ++c)
            ls.cells.append({0, c, headings.at(c), headingStyle});
        const size_t first = k * perSheet, last = std::min(rows.size(), first + perSheet);
        for (size_t i = first; i < last; ++i) {
            const int r = int(i - first) + 1;
            const QStringList &texts = rows[i];
            for (int c = 0; c < cols && c < texts.size(); ++c) {
                if (texts.at(c).isEmpty())
                    continue;
                LayoutCell cell{r, c, texts.at(c), bodyStyle};
                if (numeric.at(c))
                    cell.isNumber = ExactNumber(cell.text, cell.number);
                ls.cells.append(cell);
            }
            if (meter)
                meter->add(cols);
        }
        ls.repeatFirst = ls.repeatLast = 0;
        ls.frozenRows = 1;
        ls.filterFirstRow = 0;
        ls.filterLastRow = int(last - first);
        ls.filterFirstCol = 0;
        ls.filterLastCol = cols - 1;
        ls.gridlines = true;
        ls.page = page;
        wb.sheets.append(std::move(ls));
    }
}

DocumentProperties registerProperties(const ExportOptions &options)
{
    DocumentProperties p;
    p.title = RegisterForm::title();
    p.subject = options.subject;
    p.keywords = options.keywords;
    p.comments = options.comments;
    p.application = u"报表校核系统单机版（reportcheck %1）"_s.arg(QString::fromLatin1(kReportCheckVersion));
    return p;
}

namespace {

// A workbook: the register, then the 明细 sheets when there are details.
WorkbookLayout exportLayout(const SheetModel &sheet, int rowsPerSheet, const ExportOptions &options,
                            ExportMeter &meter)
{
    WorkbookLayout wb = workbookLayout(sheet, rowsPerSheet, &meter);
    if (options.details)
        appendDetailSheets(wb, options.detailHeadings, *options.details, rowsPerSheet, &meter);
    wb.properties = registerProperties(options);
    return wb;
}

double layoutCellCount(const WorkbookLayout &wb)
{
    double n = 0;
    for (const LayoutSheet &ls : wb.sheets)
        n += double(ls.cells.size());
    return n;
}

// The .xlsx temporary beside the target: ".~NAME-XXXXXX.xlsx". An export locks its own for as
// long as it runs, so one that nobody locks was left by an export that was killed.
QString xlsxTemporaryPrefix(const QFileInfo &target)
{
    return u".~"_s + target.completeBaseName() + u'-';
}

void lockTemporary([[maybe_unused]] QTemporaryFile &tmp)
{
#ifdef Q_OS_UNIX
    ::flock(int(tmp.handle()), LOCK_EX | LOCK_NB);
#endif
}

bool isLockedTemporary([[maybe_unused]] const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true; // cannot tell: leave it
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
#else
    return false; // a file still open elsewhere cannot be removed there
#endif
}

void removeStaleTemporaries(const QFileInfo &target)
{
    const QString prefix = xlsxTemporaryPrefix(target);
    // Unsorted: a folder of thousands of workbooks (one per unit) is read once per export.
    for (QDirIterator it(target.absolutePath(), QDir::Files | QDir::Hidden); it.hasNext();) {
        const QString path = it.next();
        const QString name = it.fileName();
        const qsizetype middle = name.size() - prefix.size() - 5;
        if (middle != 6 || !name.startsWith(prefix) || !name.endsWith(u".xlsx"_s))
            continue;
        if (!isLockedTemporary(path))
            QFile::remove(path);
    }
}

} // namespace

void ExportSheet(const SheetModel &sheet, const QString &path, const ExportOptions &options,
                 ProgressSink *progress, const std::atomic_bool *cancel)
{
    const QFileInfo info(path);
    const QString ext = info.suffix().toLower();
    if (ext != u"xls"_s && ext != u"xlsx"_s && ext != u"csv"_s && ext != u"pdf"_s)
        throw FileWriteError(path,
                             u"不支持的文件类型“.%1”，可用 .xls、.xlsx、.csv、.pdf"_s.arg(info.suffix()));
    if (info.isDir())
        throw FileWriteError(path, u"这是一个文件夹"_s);

    ExportMeter meter(progress, cancel);
    const bool workbook = ext == u"xls"_s || ext == u"xlsx"_s;
    const double layoutCells =
        double(std::max(0, sheet.rows() - 1)) * std::max(0, sheet.columns() - 1) +
        (workbook && options.details ? double(options.details->size()) * double(options.detailHeadings.size())
                                     : 0.0);
    // What one cell costs in each step after the layout, measured on a province's register:
    // the .xlsx writer's close (formatting and zipping every sheet) is most of its time.
    const double writeCost = ext == u"xls"_s ? kXlsCellCost : kXlsxCellCost + kXlsxCloseCost;
    meter.expect(layoutCells * (1 + (workbook ? writeCost : 0)));

    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw FileWriteError(path, file.errorString());

    if (ext == u"xls"_s) {
        const WorkbookLayout layout = exportLayout(sheet, kXlsRows, options, meter);
        meter.expect(layoutCellCount(layout) * kXlsCellCost);
        meter.setUnitCost(kXlsCellCost / 2); // each cell twice: its shared string, its record
        writeXls(file, layout, &meter);
    } else if (ext == u"csv"_s) {
        meter.expect(layoutCells);
        writeCsv(file, path, sheet, &meter);
    } else if (ext == u"pdf"_s) {
        QPdfWriter pdf(&file);
        pdf.setCreator(u"报表审核系统"_s);
        pdf.setTitle(sheet.rows() > RegisterForm::kTitleRow && sheet.columns() > RegisterForm::kTableColumn
                         ? sheet.text(RegisterForm::kTableColumn, RegisterForm::kTitleRow)
                         : QString());
        pdf.setResolution(300);
        pdf.setPageLayout(suggestedPageLayout(sheet));
        paintSheetPages(pdf, sheet);
    } else {
        // libxlsxwriter writes by name: a temporary file beside the target, then copied
        // into the save file so the final step is the same rename as for the other formats.
        removeStaleTemporaries(info);
        QTemporaryFile tmp(info.absolutePath() + u'/' + xlsxTemporaryPrefix(info) + u"XXXXXX.xlsx"_s);
        if (!tmp.open())
            throw FileWriteError(path, tmp.errorString());
#ifdef Q_OS_UNIX
        lockTemporary(tmp); // kept open, so the lock lasts until the export ends
#else
        tmp.close();
#endif
        const WorkbookLayout layout = exportLayout(sheet, kXlsxRows, options, meter);
        const double cells = layoutCellCount(layout);
        meter.expect(cells * (kXlsxCellCost + kXlsxCloseCost));
        meter.setUnitCost(kXlsxCellCost);
        writeXlsx(tmp.fileName(), layout, &meter);
        // libxlsxwriter's close tells nothing until it is done.
        meter.setUnitCost(kXlsxCloseCost);
        meter.add(cells);
        QFile written(tmp.fileName());
        if (!written.open(QIODevice::ReadOnly))
            throw FileWriteError(path, written.errorString());
        while (!written.atEnd()) {
            const QByteArray chunk = written.read(1 << 20);
            if (chunk.isEmpty() && written.error() != QFileDevice::NoError)
                throw FileWriteError(path, written.errorString());
            if (file.write(chunk) != chunk.size())
                throw FileWriteError(path, file.errorString());
        }
    }
    // A stop asked for during the last step, or when the gauge showed it full, still keeps the
    // file from its name.
    meter.finish();
    meter.checkCancel();
    commitOrThrow(file, path);
}
