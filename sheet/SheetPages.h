#pragma once

#include <QList>
#include <QPageLayout>
#include <QString>

class QPagedPaintDevice;
class QPainter;
class SheetModel;

// The printed form of the register, shared by the printer, the preview and the PDF export:
// the sheet's column widths, the title on the first page, the heading row atop every page,
// whole rows only (a row never splits across pages), and the page text at the foot of every
// page with &P and &S replaced by the page number and the page count.

// The width of the shown columns (1..), 96-dpi pixels.
double sheetWidthPx(const SheetModel &sheet);

// A4 with the printed form's margins, turned as PageSetup decides for the sheet's width.
QPageLayout suggestedPageLayout(const SheetModel &sheet);

// Page breaks for a printable area of the given size in 96-dpi pixels (after the width fit).
struct SheetPagination
{
    double scale = 1.0;      // applied to the sheet so that its columns fit across the page
    int headingRow = -1;     // repeated atop every page after the first; -1 none
    QList<int> pageFirstRow; // first sheet row of each page (page 1 starts at row 1)
    int lastRow = 0;
};
SheetPagination paginateSheet(const SheetModel &sheet, double pageWidthPx, double pageHeightPx);

// The one reader of the sheet's page text: &P (page number), &S (page count) and && (one
// ampersand), in either letter case, become the given replacements; any other '&' is a literal
// ampersand. The printed footer and the workbook's footer code both go through it.
QString expandPageText(const QString &pageText, QStringView pageNumber, QStringView pageCount,
                       QStringView ampersand);

// The page text of one page: &P and &S replaced, "&&" read as one ampersand.
QString pageTextFor(const QString &pageText, int page, int pageCount);

// Paints every page onto the device, which is already set up (page layout, resolution).
// Opens its own painter. Returns the number of pages. Throws AppError when the device
// cannot be painted on (no printer, unwritable file).
int paintSheetPages(QPagedPaintDevice &device, const SheetModel &sheet);
