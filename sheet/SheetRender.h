#pragma once

class QPainter;
class SheetModel;

// Paints sheet rows [firstRow, lastRow] (columns 1..) with the painter's origin at the top-left
// of firstRow, in pixels at 96 dpi (scale the painter for other devices). The widget and the
// print share it, so both show the same texts, joins and lines.
// unitsAbove is the height of the rows above firstRow (0.1 mm) when the painted rows are part
// of a longer strip, so row borders round to the same pixels as in the whole strip.
void paintSheetRows(QPainter &painter, const SheetModel &sheet, int firstRow, int lastRow,
                    long long unitsAbove = 0);
