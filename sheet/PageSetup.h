#pragma once

#include <QtGlobal>

// How the register goes onto paper, decided here once for the printer, the PDF and both
// workbook formats: A4, fitted to one page across and centred, landscape when the columns are
// wider than A4 portrait less the printed form's margins.
struct PageSetup
{
    static constexpr double kA4WidthMm = 210.0;
    static constexpr quint16 kExcelPaperA4 = 9; // Excel's code for A4
    // The printed form (printer and PDF) keeps this margin on every side.
    static constexpr double kPrintMarginMm = 15.0;

    static bool landscapeFor(double sheetWidthPx)
    {
        return sheetWidthPx * 25.4 / 96.0 > kA4WidthMm - 2 * kPrintMarginMm;
    }

    bool landscape = false;
    bool fitToPageWidth = true;
    bool centredAcross = true;
    // The workbook's margins in inches as Excel's page setup shows them; the bottom one
    // leaves room for the footer, which stands `footer` above the paper's edge.
    double left = 0.5, right = 0.5, top = 0.6, bottom = 0.8, header = 0.3, footer = 0.4;
};
