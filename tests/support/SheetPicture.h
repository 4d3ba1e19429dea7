#pragma once

// The register's widget as a picture: the checks read the form's geometry off the ruled lines
// a user sees, rather than recomputing it from the set-up's widths.
#include "TCell.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <algorithm>

namespace TestSupport {

inline bool dark(const QImage &img, int x, int y)
{
    return qGray(img.pixel(x, y)) < 128;
}

// Any dark pixel in the rectangle (the part of it inside the picture).
inline bool inked(const QImage &img, const QRect &r)
{
    for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), img.height() - 1); ++y)
        for (int x = std::max(r.left(), 0); x <= std::min(r.right(), img.width() - 1); ++x)
            if (dark(img, x, y))
                return true;
    return false;
}

// The ruled lines of a picture: a horizontal line is a run of dark pixels far longer than any
// character's stroke; a vertical line within a band between two horizontal lines is dark
// from the band's top to its bottom, which no text is (a cell keeps its text off its lines).
inline QList<int> horizontalLines(const QImage &img)
{
    QList<int> ys;
    for (int y = 0; y < img.height(); ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < img.width(); ++x) {
            run = dark(img, x, y) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= 100 && (ys.isEmpty() || ys.last() != y - 1))
            ys.append(y);
    }
    return ys;
}

inline QList<int> verticalLines(const QImage &img, int top, int bottom)
{
    QList<int> xs;
    for (int x = 0; x < img.width(); ++x) {
        bool all = true;
        for (int y = top + 1; y < bottom && all; ++y)
            all = dark(img, x, y);
        if (all && (xs.isEmpty() || xs.last() != x - 1))
            xs.append(x);
    }
    return xs;
}

// What the widget shows now, with its ruled lines: the horizontal ones, and the vertical ones
// of the band between horizontal lines band and band + 1 (none when there is no such band).
struct Picture
{
    QImage img;
    QList<int> ys, xs;
};

inline Picture picture(TCell &cell, int band = 0)
{
    Picture p{cell.viewport()->grab().toImage(), {}, {}};
    p.ys = horizontalLines(p.img);
    if (band + 1 < p.ys.size())
        p.xs = verticalLines(p.img, p.ys[band], p.ys[band + 1]);
    return p;
}

} // namespace TestSupport
