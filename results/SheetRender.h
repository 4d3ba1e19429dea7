#pragma once

class QPainter;
class SheetModel;

// Paints sheet rows [firstRow, lastRow] (columns 1..) with the painter's origin at the top-left
// of firstRow, in pixels at 96 dpi (scale the painter for other devices). The widget and the
// print share it, so both show the same texts, joins and lines.
void paintSheetRows(QPainter &painter, const SheetModel &sheet, int firstRow, int lastRow);
