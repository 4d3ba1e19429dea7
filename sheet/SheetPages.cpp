/*
 * Splits a sheet into printed pages and paints them on a paged device. All measuring is in 96-dpi
 * pixels: paginateSheet turns the sheet's sizes into a scale and a list of first rows, and
 * paintSheetPages converts the device to the same pixels, paints each page's rows from that list
 * and adds the page text below. Nothing is kept between calls, so the sheet must not change while
 * it is painted.
 */
#include "SheetPages.h"

#include "AppError.h"
#include "PageSetup.h"
#include "RegisterForm.h"
#include "SheetModel.h"
#include "SheetRender.h"

#include <QFontMetricsF>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr double kFooterPx = 36.0; // room for the page text under the rows, 96-dpi pixels
using RegisterForm::kHeadingRow;
using RegisterForm::kTitleRow;

double rowPx(const SheetModel &sheet, int r)
{
    return SheetModel::unitsToPixels(sheet.rowHeight(r));
}

} // namespace

double sheetWidthPx(const SheetModel &sheet)
{
    // Column 0 belongs to the hidden header strip, so the sum starts at column 1; a sheet without
    // visible columns gives 0.
    double w = 0;
    for (int c = 1; c < sheet.columns(); ++c)
        w += SheetModel::unitsToPixels(sheet.columnWidth(c));
    return w;
}

QPageLayout suggestedPageLayout(const SheetModel &sheet)
{
    constexpr double m = PageSetup::kPrintMarginMm;
    return QPageLayout(QPageSize(QPageSize::A4),
                       PageSetup::landscapeFor(sheetWidthPx(sheet)) ? QPageLayout::Landscape
                                                                    : QPageLayout::Portrait,
                       QMarginsF(m, m, m, m), QPageLayout::Millimeter);
}

SheetPagination paginateSheet(const SheetModel &sheet, double pageWidthPx, double pageHeightPx)
{
    SheetPagination p;
    p.lastRow = sheet.rows() - 1;
    const double width = sheetWidthPx(sheet);
    // Only shrinks, never enlarges: a sheet 1000 px wide on an 800 px page gets 0.8, a 600 px one
    // stays at 1.
    p.scale = width > pageWidthPx && width > 0 ? pageWidthPx / width : 1.0;
    // With no visible row pageFirstRow stays empty, which the painter must allow for.
    if (p.lastRow < kTitleRow)
        return p;
    p.headingRow = p.lastRow >= kHeadingRow ? kHeadingRow : -1;
    // The footer is not scaled but the rows are, so the room is counted in sheet pixels: a 1036 px
    // page at scale 0.5 leaves (1036 - 36) / 0.5 = 2000.
    const double room = (pageHeightPx - kFooterPx) / p.scale;
    const double headingPx = p.headingRow > 0 ? rowPx(sheet, p.headingRow) : 0.0;

    p.pageFirstRow.append(kTitleRow);
    double y = 0;
    int rowsOnPage = 0;
    for (int r = kTitleRow; r <= p.lastRow; ++r) {
        const double h = rowPx(sheet, r);
        // A row that does not fit starts the next page, unless it is alone there already.
        if (rowsOnPage > 0 && y + h > room && r > p.headingRow) {
            p.pageFirstRow.append(r);
            y = headingPx;
            rowsOnPage = 0;
        }
        y += h;
        ++rowsOnPage;
    }
    return p;
}

QString expandPageText(const QString &pageText, QStringView pageNumber, QStringView pageCount,
                       QStringView ampersand)
{
    QString out;
    out.reserve(pageText.size() + 8);
    for (qsizetype i = 0; i < pageText.size(); ++i) {
        const QChar c = pageText.at(i);
        if (c != u'&') {
            out += c;
            continue;
        }
        // Either letter case works. An ampersand before any other character, or at the end, is
        // kept and the next character is read normally; "&&P" gives an ampersand and a plain P.
        const QChar code = i + 1 < pageText.size() ? pageText.at(i + 1).toUpper() : QChar();
        if (code == u'P' || code == u'S' || code == u'&')
            ++i;
        out += code == u'P' ? pageNumber : code == u'S' ? pageCount : ampersand;
    }
    return out;
}

QString pageTextFor(const QString &pageText, int page, int pageCount)
{
    return expandPageText(pageText, QString::number(page), QString::number(pageCount), u"&");
}

int paintSheetPages(QPagedPaintDevice &device, const SheetModel &sheet)
{
    QPainter painter;
    if (!painter.begin(&device))
        throw AppError(u"无法在打印设备上绘制（打印机或文件不可用）"_s);

    const double toDevice = device.logicalDpiX() / 96.0;
    const double pageW = device.width() / toDevice;
    const double pageH = device.height() / toDevice;
    const SheetPagination pages = paginateSheet(sheet, pageW, pageH);
    // A sheet without visible rows still prints one page, with just the page text.
    const int pageCount = std::max<int>(1, int(pages.pageFirstRow.size()));
    const double width = sheetWidthPx(sheet) * pages.scale;
    const QStringList parts = sheet.pageText();

    QFont footerFont;
    if (sheet.columns() > 0 && sheet.rows() > 0)
        footerFont = sheet.cellFont(std::min(1, sheet.columns() - 1), std::min(1, sheet.rows() - 1));
    footerFont.setPixelSize(14); // 10.5 pt at 96 dpi
    footerFont.setBold(false);

    for (int page = 0; page < pageCount; ++page) {
        // begin() has already opened the first page, so newPage() is called from the second on.
        if (page > 0 && !device.newPage()) {
            painter.end();
            throw AppError(u"打印设备拒绝新的一页"_s);
        }
        painter.save();
        painter.scale(toDevice, toDevice);
        if (!pages.pageFirstRow.isEmpty()) {
            const int first = pages.pageFirstRow.at(page);
            const int last =
                page + 1 < pages.pageFirstRow.size() ? pages.pageFirstRow.at(page + 1) - 1 : pages.lastRow;
            // Centring and shrinking apply to the rows alone; the restore below puts the footer
            // back in plain page pixels.
            painter.save();
            painter.translate(std::max(0.0, (pageW - width) / 2), 0);
            painter.scale(pages.scale, pages.scale);
            if (page > 0 && pages.headingRow > 0) {
                paintSheetRows(painter, sheet, pages.headingRow, pages.headingRow);
                // Moves down by the same height that paginateSheet reserved for the repeated
                // heading.
                painter.translate(0, rowPx(sheet, pages.headingRow));
            }
            paintSheetRows(painter, sheet, first, last);
            painter.restore();
        }
        painter.setFont(footerFont);
        painter.setPen(Qt::black);
        const QRectF foot(0, pageH - kFooterPx + 8, pageW, kFooterPx - 8);
        const Qt::Alignment where[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
        for (int i = 0; i < 3 && i < parts.size(); ++i)
            if (!parts.at(i).isEmpty())
                painter.drawText(foot, int(where[i] | Qt::AlignVCenter),
                                 pageTextFor(parts.at(i), page + 1, pageCount));
        painter.restore();
    }
    if (!painter.end())
        throw AppError(u"打印未能完成"_s);
    return pageCount;
}
