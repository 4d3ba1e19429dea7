#pragma once

#include <QStringView>

#include <vector>

struct SheetFont;

// Breaks a cell's text into the lines it is drawn in, measured with the cell's font into
// widthPx (96-dpi pixels): the fit counts the lines, the widget and the print draw them, so all
// three break alike. Line feeds always break (a "\r\n" counts as one); with wrap a line also
// breaks where the next character would overflow, at the last break opportunity before it:
// anywhere except inside a run of Latin letters or digits, never before closing punctuation
// and never after opening punctuation. A run longer than the line is cut where it overflows;
// a line holds at least one character, so a too-narrow column cannot loop. Blanks that lead a
// wrapped line are dropped, as a word processor does.
// lines is cleared first; its views point into text.
void breakLines(SheetFont &font, QStringView text, bool wrap, double widthPx,
                std::vector<QStringView> &lines);
// How many lines breakLines makes of text; a text that fits its line is not broken up
// (most of a register's descriptions). lines is scratch space.
qsizetype lineCount(SheetFont &font, QStringView text, bool wrap, double widthPx,
                    std::vector<QStringView> &lines);
