#include "SheetModel.h"

#include "AppError.h"
#include "LineBreak.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString callName(const char *call)
{
    return QString::fromLatin1(call);
}

} // namespace

SheetModel::SheetModel(QObject *parent) : QObject(parent)
{
    SheetColumns(DefaultColumns, 0);
    SheetRows(DefaultRows, 0);
}

SheetModel::~SheetModel() = default;

int SheetModel::pixelsToUnits(double px)
{
    return int(std::ceil(px * 254.0 / 96.0 - 1e-6));
}

void SheetModel::touch()
{
    ++m_generation;
    if (m_notifyQueued)
        return;
    m_notifyQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_notifyQueued = false;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

void SheetModel::swapContent(SheetModel &other)
{
    std::swap(m_columns, other.m_columns);
    std::swap(m_rows, other.m_rows);
    std::swap(m_language, other.m_language);
    std::swap(m_readOnly, other.m_readOnly);
    m_cells.swap(other.m_cells);
    m_colWidths.swap(other.m_colWidths);
    m_rowHeights.swap(other.m_rowHeights);
    m_joins.swap(other.m_joins);
    m_pageLeft.swap(other.m_pageLeft);
    m_pageCentre.swap(other.m_pageCentre);
    m_pageRight.swap(other.m_pageRight);
    touch();
    other.touch();
}

void SheetModel::checkSheet(int s, const char *call) const
{
    if (s != 0)
        throw AppError(u"%1：表页 %2 不存在（只有表页 0）"_s.arg(callName(call)).arg(s));
}

void SheetModel::checkCell(int c, int r, const char *call) const
{
    if (c < 0 || r < 0 || c >= m_columns || r >= m_rows)
        throw AppError(u"%1：单元格（列 %2，行 %3）不在表格内（%4 列，%5 行）"_s.arg(callName(call))
                           .arg(c)
                           .arg(r)
                           .arg(m_columns)
                           .arg(m_rows));
}

void SheetModel::checkRange(int c1, int r1, int c2, int r2, const char *call) const
{
    if (c1 < 0 || r1 < 0 || c2 < c1 || r2 < r1 || c1 >= MaxColumns || r1 >= MaxRows)
        throw AppError(
            u"%1：区域（%2, %3）-（%4, %5）无效"_s.arg(callName(call)).arg(c1).arg(r1).arg(c2).arg(r2));
}

void SheetModel::SheetLanguage(int languageId)
{
    m_language = languageId;
    touch();
}

void SheetModel::SheetColumns(int n, int s)
{
    checkSheet(s, "SheetColumns");
    if (n < 0 || n > MaxColumns)
        throw AppError(u"SheetColumns：列数 %1 无效（0 到 %2）"_s.arg(n).arg(MaxColumns));
    if ((long long)n * m_rows > MaxCells)
        throw AppError(
            u"SheetColumns：%1 列 × %2 行超出表格容量（%3 个单元格）"_s.arg(n).arg(m_rows).arg(MaxCells));
    if (n == m_columns)
        return;
    std::vector<Cell> cells(size_t(m_rows) * size_t(n));
    const int keep = std::min(n, m_columns);
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < keep; ++c)
            cells[size_t(r) * size_t(n) + size_t(c)] = std::move(cell(c, r));
    m_cells = std::move(cells);
    m_colWidths.resize(size_t(n), DefaultColumnWidth);
    m_columns = n;
    QVector<Range> joins;
    for (Range j : std::as_const(m_joins)) {
        if (j.c1 >= n)
            continue;
        j.c2 = std::min(j.c2, n - 1);
        if (j.c1 != j.c2 || j.r1 != j.r2)
            joins.append(j);
    }
    m_joins = joins;
    touch();
}

void SheetModel::SheetRows(int n, int s)
{
    checkSheet(s, "SheetRows");
    if (n < 0 || n > MaxRows)
        throw AppError(u"SheetRows：行数 %1 无效（0 到 %2）"_s.arg(n).arg(MaxRows));
    if ((long long)n * m_columns > MaxCells)
        throw AppError(
            u"SheetRows：%1 行 × %2 列超出表格容量（%3 个单元格）"_s.arg(n).arg(m_columns).arg(MaxCells));
    if (n == m_rows)
        return;
    if (n < m_rows) {
        QVector<Range> joins;
        for (Range j : std::as_const(m_joins)) {
            if (j.r1 >= n)
                continue;
            j.r2 = std::min(j.r2, n - 1);
            if (j.c1 != j.c2 || j.r1 != j.r2)
                joins.append(j);
        }
        m_joins = joins;
    }
    // Shrinking destroys the dropped cells, so rows added later start empty.
    m_cells.resize(size_t(n) * size_t(m_columns));
    m_rowHeights.resize(size_t(n), DefaultRowHeight);
    m_rows = n;
    touch();
}

void SheetModel::reserveRows(int n)
{
    if (n <= m_rows || n > MaxRows || (long long)n * m_columns > MaxCells)
        return;
    m_cells.reserve(size_t(n) * size_t(m_columns));
    m_rowHeights.reserve(size_t(n));
}

int SheetModel::SheetRowTotal(int s) const
{
    checkSheet(s, "SheetRowTotal");
    return m_rows;
}

void SheetModel::SheetPutString(int c, int r, int s, const QString &text)
{
    checkSheet(s, "SheetPutString");
    checkCell(c, r, "SheetPutString");
    cell(c, r).text = text;
    touch();
}

void SheetModel::SheetPutText(int c, int r, int s, const QString &text)
{
    checkSheet(s, "SheetPutText");
    checkCell(c, r, "SheetPutText");
    cell(c, r).text = text;
    touch();
}

void SheetModel::SheetAlign(int c, int r, int s, int code)
{
    checkSheet(s, "SheetAlign");
    checkCell(c, r, "SheetAlign");
    if (code < 0 || code > 63)
        throw AppError(u"SheetAlign：对齐代码 %1 无效"_s.arg(code));
    cell(c, r).align = quint8(code);
    touch();
}

void SheetModel::SheetTextMode(int c, int r, int s, int mode)
{
    checkSheet(s, "SheetTextMode");
    checkCell(c, r, "SheetTextMode");
    if (mode < 0 || mode > 255)
        throw AppError(u"SheetTextMode：文本方式 %1 无效"_s.arg(mode));
    cell(c, r).textMode = quint8(mode);
    touch();
}

void SheetModel::SheetCellStyle(int c, int r, int s, int style)
{
    checkSheet(s, "SheetCellStyle");
    checkCell(c, r, "SheetCellStyle");
    if (style < 0 || style > 255)
        throw AppError(u"SheetCellStyle：样式 %1 无效"_s.arg(style));
    cell(c, r).style = quint8(style);
    touch();
}

void SheetModel::SheetFontSize(int c, int r, int s, float points)
{
    checkSheet(s, "SheetFontSize");
    checkCell(c, r, "SheetFontSize");
    if (!(points >= 1.f && points <= 400.f))
        throw AppError(u"SheetFontSize：字号 %1 无效"_s.arg(double(points)));
    cell(c, r).fontSize = points;
    touch();
}

void SheetModel::SheetRowHeight(int mode, int height, int r, int s)
{
    checkSheet(s, "SheetRowHeight");
    if (mode != 0 && mode != 1)
        throw AppError(u"SheetRowHeight：方式 %1 无效"_s.arg(mode));
    if (r < 0 || r >= m_rows)
        throw AppError(u"SheetRowHeight：行 %1 不在表格内（%2 行）"_s.arg(r).arg(m_rows));
    if (height < 0 || height > MaxExtent)
        throw AppError(u"SheetRowHeight：行高 %1 无效"_s.arg(height));
    m_rowHeights[size_t(r)] = height;
    touch();
}

void SheetModel::SheetColumnWidth(int mode, int width, int c, int s)
{
    checkSheet(s, "SheetColumnWidth");
    if (mode != 0 && mode != 1)
        throw AppError(u"SheetColumnWidth：方式 %1 无效"_s.arg(mode));
    if (c < 0 || c >= m_columns)
        throw AppError(u"SheetColumnWidth：列 %1 不在表格内（%2 列）"_s.arg(c).arg(m_columns));
    if (width < 0 || width > MaxExtent)
        throw AppError(u"SheetColumnWidth：列宽 %1 无效"_s.arg(width));
    m_colWidths[size_t(c)] = width;
    touch();
}

void SheetModel::SheetJoinCells(int c1, int r1, int c2, int r2)
{
    checkRange(c1, r1, c2, r2, "SheetJoinCells");
    if (c2 >= m_columns || r2 >= m_rows)
        throw AppError(u"SheetJoinCells：区域（%1, %2）-（%3, %4）超出表格（%5 列，%6 行）"_s.arg(c1)
                           .arg(r1)
                           .arg(c2)
                           .arg(r2)
                           .arg(m_columns)
                           .arg(m_rows));
    const Range j{c1, r1, c2, r2};
    m_joins.removeIf(
        [&](const Range &o) { return o.c1 <= j.c2 && j.c1 <= o.c2 && o.r1 <= j.r2 && j.r1 <= o.r2; });
    if (c1 != c2 || r1 != r2)
        m_joins.append(j);
    touch();
}

std::optional<SheetModel::CellSide> SheetModel::across(int c, int r, Side side) const
{
    switch (side) {
    case Left:
        return c > 0 ? std::optional<CellSide>({c - 1, r, Right}) : std::nullopt;
    case Right:
        return c + 1 < m_columns ? std::optional<CellSide>({c + 1, r, Left}) : std::nullopt;
    case Top:
        return r > 0 ? std::optional<CellSide>({c, r - 1, Bottom}) : std::nullopt;
    case Bottom:
        return r + 1 < m_rows ? std::optional<CellSide>({c, r + 1, Top}) : std::nullopt;
    }
    return std::nullopt;
}

void SheetModel::clearLine(int c, int r, Side side)
{
    cell(c, r).edges[side] = 0;
    if (const auto n = across(c, r, side))
        cell(n->c, n->r).edges[n->side] = 0;
}

void SheetModel::setEdge(int c, int r, Side side, int line, int colour)
{
    // Ruling with "none" removes the line, also where the neighbour holds it.
    if (line == 0) {
        clearLine(c, r, side);
        return;
    }
    Cell &x = cell(c, r);
    x.edges[side] = quint8(line);
    x.edgeColour = colour;
}

void SheetModel::SheetRuleRange(int c1, int r1, int c2, int r2, int which, int line, int colour)
{
    checkRange(c1, r1, c2, r2, "SheetRuleRange");
    if (which < 0 || which > 2)
        throw AppError(u"SheetRuleRange：画线范围 %1 无效（0、1、2）"_s.arg(which));
    if (line < 0 || line > 3)
        throw AppError(u"SheetRuleRange：线型 %1 无效（0 到 3）"_s.arg(line));
    if (colour < -1 || colour > 0xFFFFFF)
        throw AppError(u"SheetRuleRange：颜色 %1 无效"_s.arg(colour));
    // Clipped to the cells that exist; the outline keeps the caller's edges.
    const int cc2 = std::min(c2, m_columns - 1), rr2 = std::min(r2, m_rows - 1);
    for (int r = r1; r <= rr2; ++r)
        for (int c = c1; c <= cc2; ++c) {
            if (which == 0) {
                for (Side side : {Left, Top, Right, Bottom})
                    setEdge(c, r, side, line, colour);
            } else if (which == 1) {
                if (c == c1)
                    setEdge(c, r, Left, line, colour);
                if (c == c2)
                    setEdge(c, r, Right, line, colour);
                if (r == r1)
                    setEdge(c, r, Top, line, colour);
                if (r == r2)
                    setEdge(c, r, Bottom, line, colour);
            } else {
                if (c < c2) {
                    setEdge(c, r, Right, line, colour);
                    if (c + 1 <= cc2)
                        setEdge(c + 1, r, Left, line, colour);
                }
                if (r < r2) {
                    setEdge(c, r, Bottom, line, colour);
                    if (r + 1 <= rr2)
                        setEdge(c, r + 1, Top, line, colour);
                }
            }
        }
    touch();
}

void SheetModel::SheetClearEdge(int c1, int r1, int c2, int r2, int side)
{
    checkRange(c1, r1, c2, r2, "SheetClearEdge");
    if (side < 0 || side > 5)
        throw AppError(u"SheetClearEdge：边 %1 无效（0 到 5）"_s.arg(side));
    const int cc2 = std::min(c2, m_columns - 1), rr2 = std::min(r2, m_rows - 1);
    for (int r = r1; r <= rr2; ++r)
        for (int c = c1; c <= cc2; ++c) {
            switch (side) {
            case 0:
                for (Side s : {Left, Top, Right, Bottom})
                    clearLine(c, r, s);
                break;
            case 1:
                clearLine(c, r, Top);
                break;
            case 2:
                clearLine(c, r, Left);
                break;
            case 3:
                clearLine(c, r, Right);
                break;
            case 5:
                clearLine(c, r, Bottom);
                break;
            case 4:
                if (c < c2)
                    clearLine(c, r, Right);
                if (r < r2)
                    clearLine(c, r, Bottom);
                break;
            }
        }
    touch();
}

void SheetModel::SheetPageText(const QString &left, const QString &centre, const QString &right)
{
    m_pageLeft = left;
    m_pageCentre = centre;
    m_pageRight = right;
    touch();
}

void SheetModel::setWorkbookReadonly(bool readOnly)
{
    m_readOnly = readOnly;
    touch();
}

// ---- Reading back ----

QString SheetModel::text(int c, int r) const
{
    checkCell(c, r, "text");
    return cell(c, r).text;
}

int SheetModel::align(int c, int r) const
{
    checkCell(c, r, "align");
    return cell(c, r).align;
}

int SheetModel::textMode(int c, int r) const
{
    checkCell(c, r, "textMode");
    return cell(c, r).textMode;
}

int SheetModel::cellStyle(int c, int r) const
{
    checkCell(c, r, "cellStyle");
    return cell(c, r).style;
}

float SheetModel::fontSize(int c, int r) const
{
    checkCell(c, r, "fontSize");
    return cell(c, r).fontSize;
}

float SheetModel::effectiveFontSize(int c, int r) const
{
    const float f = fontSize(c, r);
    return f > 0 ? f : DefaultFontSize;
}

int SheetModel::columnWidth(int c) const
{
    if (c < 0 || c >= m_columns)
        throw AppError(u"columnWidth：列 %1 不在表格内"_s.arg(c));
    return m_colWidths[size_t(c)];
}

int SheetModel::rowHeight(int r) const
{
    if (r < 0 || r >= m_rows)
        throw AppError(u"rowHeight：行 %1 不在表格内"_s.arg(r));
    return m_rowHeights[size_t(r)];
}

int SheetModel::edge(int c, int r, Side side) const
{
    checkCell(c, r, "edge");
    return cell(c, r).edges[side];
}

int SheetModel::edgeColour(int c, int r) const
{
    checkCell(c, r, "edgeColour");
    return cell(c, r).edgeColour;
}

SheetModel::Line SheetModel::lineOn(int c, int r, Side side) const
{
    checkCell(c, r, "lineOn");
    const Cell &x = cell(c, r);
    if (x.edges[side])
        return {x.edges[side], x.edgeColour};
    if (const auto n = across(c, r, side)) {
        const Cell &y = cell(n->c, n->r);
        if (y.edges[n->side])
            return {y.edges[n->side], y.edgeColour};
    }
    return {};
}

const SheetModel::Range *SheetModel::joinAt(int c, int r) const
{
    for (const Range &j : m_joins)
        if (j.contains(c, r))
            return &j;
    return nullptr;
}

// ---- Measuring ----

QFont SheetModel::cellFont(int c, int r) const
{
    checkCell(c, r, "cellFont");
    return fontOf(c, r).font;
}

double SheetModel::lineHeightPx(float points) const
{
    return m_fonts.get(points, false).lineHeight;
}

SheetFont &SheetModel::fontOf(int c, int r) const
{
    const Cell &x = cell(c, r);
    return m_fonts.get(x.fontSize > 0 ? x.fontSize : DefaultFontSize, !(x.style & Regular));
}

QStringList SheetModel::layoutLines(int c, int r, double widthPx) const
{
    checkCell(c, r, "layoutLines");
    const Cell &x = cell(c, r);
    std::vector<QStringView> lines;
    breakLines(fontOf(c, r), x.text, x.textMode == WrapText, widthPx, lines);
    QStringList out;
    out.reserve(qsizetype(lines.size()));
    for (QStringView line : lines)
        out.append(line.toString());
    return out;
}

int SheetModel::SheetFitHeight(int r) const
{
    return fitHeight(r, {});
}

int SheetModel::fitHeight(int r, const std::vector<int> &widths) const
{
    if (r < 0 || r >= m_rows)
        throw AppError(u"SheetFitHeight：行 %1 不在表格内（%2 行）"_s.arg(r).arg(m_rows));
    const auto widthOf = [&](int c) {
        return size_t(c) < widths.size() ? widths[size_t(c)] : m_colWidths[size_t(c)];
    };
    double need = 0;
    std::vector<QStringView> lines;
    for (int c = 1; c < m_columns; ++c) {
        double widthUnits = widthOf(c);
        if (const Range *j = joinAt(c, r)) {
            // A join counts once, from its shown cell, and only when it lies in this row.
            const int ac = std::max(j->c1, 1), ar = std::max(j->r1, 1);
            if (c != ac || r != ar || j->r2 != j->r1)
                continue;
            widthUnits = 0;
            for (int k = ac; k <= j->c2; ++k)
                widthUnits += widthOf(k);
        }
        if (widthUnits <= 0)
            continue;
        const double inner = unitsToPixels(int(widthUnits)) - 2 * PaddingPx;
        SheetFont &font = fontOf(c, r);
        const Cell &x = cell(c, r);
        breakLines(font, x.text, x.textMode == WrapText, inner, lines);
        need = std::max(need, double(lines.size()) * font.lineHeight);
    }
    if (need <= 0)
        need = lineHeightPx(DefaultFontSize);
    return pixelsToUnits(need + 2 * PaddingPx);
}
