#pragma once

#include <vector>

class QPainter;
class SheetModel;

// Paints sheet rows [firstRow, lastRow] (columns 1..) with the painter's origin at the top-left
// of firstRow, in pixels at 96 dpi (scale the painter for other devices). The widget and the
// print share it, so both show the same texts, joins and lines.
// unitsAbove is the height of the rows above firstRow (0.1 mm) when the painted rows are part
// of a longer strip, so row borders round to the same pixels as in the whole strip.
// columnWidths and rowHeights (0.1 mm, indexed by column and row; a width of 0 hides a column)
// stand in for the sheet's own: the window may show the columns wider, narrower or not at all,
// its rows fitted to them, while the print keeps the sheet's.
void paintSheetRows(QPainter &painter, const SheetModel &sheet, int firstRow, int lastRow,
                    long long unitsAbove = 0, const std::vector<int> *columnWidths = nullptr,
                    const std::vector<int> *rowHeights = nullptr);
