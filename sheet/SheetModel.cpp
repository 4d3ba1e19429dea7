/*
 * Holds the contents of a single sheet and measures how high its rows must be. Rows do not own
 * their formats: each holds the id of a shared, interned row of CellFormat, and a format change
 * moves the row to another id. Texts live in a per-row slot once written; until then a row of the
 * appended run reads them from its RowSource. Changes pass through touch, touchRow or touchAll,
 * which raise the generation and record which heights may be out of date, so that rowsToRefitSince
 * can answer a caller that remembers an earlier generation.
 */
#include "SheetModel.h"

#include "AppError.h"
#include "LineBreak.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

QString callName(const char *call)
{
    return QString::fromLatin1(call);
}

} // namespace

namespace {
// Slots of the cache through which setFormat finds the result of a change it has made before.
constexpr size_t kTransitions = 64;
// Past this many entries the log is dropped, and readers with an older generation refit
// everything.
constexpr size_t kRefitLogLimit = 512;
} // namespace

SheetModel::SheetModel(QObject *parent) : QObject(parent)
{
    // Columns come first: SheetColumns creates format row 0, the all-default one that the rows
    // added next refer to.
    SheetColumns(DefaultColumns, 0);
    SheetRows(DefaultRows, 0);
}

SheetModel::~SheetModel() = default;

int SheetModel::pixelsToUnits(double px)
{
    // 96 pixels are 254 units, so a unit is a tenth of a millimetre. Rounding up keeps the last
    // line from being cut: 20 pixels are 52.9 units and give 53. The small subtraction stops
    // floating-point residue from adding a unit to an exact result.
    return int(std::ceil(px * 254.0 / 96.0 - 1e-6));
}

// Counts the change and queues one changed() signal, however many changes happen before the event
// loop runs. By itself it marks no row for refitting.
void SheetModel::touch()
{
    ++m_generation;
    if (m_notifyQueued)
        return;
    m_notifyQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the signal, so that a change made by a listener queues a signal of its
            // own.
            m_notifyQueued = false;
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

// Records that the height of row r may no longer fit. Repeated changes to the same row, as when
// its cells are filled one after another, share one log entry that carries the latest generation.
void SheetModel::touchRow(int r)
{
    touch();
    if (m_refitLog.size() >= kRefitLogLimit) {
        m_refitLog.clear();
        // touch has already raised the generation, so whoever remembers an earlier one lies below
        // the floor and is told to refit all rows.
        m_logFloor = m_generation;
        return;
    }
    if (m_refitLog.empty() || m_refitLog.back().second != r)
        m_refitLog.emplace_back(m_generation, r);
    else
        m_refitLog.back().first = m_generation;
}

// For changes that may alter the height of many rows: the log is emptied and the floor raised to
// the present generation.
void SheetModel::touchAll()
{
    touch();
    m_refitLog.clear();
    m_logFloor = m_generation;
}

// The rows changed after generation g, sorted and without duplicates. An empty list means that no
// row needs refitting; nullopt means that the log cannot tell and all rows do. With floor 5 and
// log entries (6, row 3) and (8, row 4), g = 6 gives row 4 and g = 4 gives nullopt.
std::optional<std::vector<int>> SheetModel::rowsToRefitSince(quint64 g) const
{
    if (g < m_logFloor || g > m_generation)
        return std::nullopt;
    std::vector<int> rows;
    for (const auto &[generation, r] : m_refitLog)
        if (generation > g && r < m_rows)
            rows.push_back(r);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Transitions hold format ids and pending edits hold rows of the old column count, so both must go
// whenever ids or columns are replaced wholesale.
void SheetModel::clearFormCaches()
{
    m_transitions.assign(kTransitions, Transition());
    m_editing.clear();
}

// Exchanges everything the two sheets hold without copying cells. Generation, log and queued
// signal stay with each object, and both get touchAll, because generations remembered for either
// one say nothing about its new content.
void SheetModel::swapContent(SheetModel &other)
{
    std::swap(m_columns, other.m_columns);
    std::swap(m_rows, other.m_rows);
    std::swap(m_language, other.m_language);
    std::swap(m_readOnly, other.m_readOnly);
    m_formCells.swap(other.m_formCells);
    m_formIds.swap(other.m_formIds);
    std::swap(m_compactAt, other.m_compactAt);
    m_rowForm.swap(other.m_rowForm);
    m_rowTexts.swap(other.m_rowTexts);
    m_textSlots.swap(other.m_textSlots);
    m_freeSlots.swap(other.m_freeSlots);
    std::swap(m_runFirst, other.m_runFirst);
    std::swap(m_runCount, other.m_runCount);
    std::swap(m_runColumns, other.m_runColumns);
    m_run.swap(other.m_run);
    m_colWidths.swap(other.m_colWidths);
    m_rowHeights.swap(other.m_rowHeights);
    m_joins.swap(other.m_joins);
    m_pageLeft.swap(other.m_pageLeft);
    m_pageCentre.swap(other.m_pageCentre);
    m_pageRight.swap(other.m_pageRight);
    clearFormCaches();
    other.clearFormCaches();
    touchAll();
    other.touchAll();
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

// Only the first corner is held to the sheet's limits. The second may lie beyond the last cell, so
// callers must clip it or reject it themselves.
void SheetModel::checkRange(int c1, int r1, int c2, int r2, const char *call) const
{
    if (c1 < 0 || r1 < 0 || c2 < c1 || r2 < r1 || c1 >= MaxColumns || r1 >= MaxRows)
        throw AppError(
            u"%1：区域（%2, %3）-（%4, %5）无效"_s.arg(callName(call)).arg(c1).arg(r1).arg(c2).arg(r2));
}

void SheetModel::checkSize(long long rows, long long columns, const char *call) const
{
    // Multiplied as 64-bit numbers, so that large counts cannot wrap around and pass the check.
    if (rows * columns > MaxCells)
        throw AppError(u"%1：%2 行 × %3 列超出表格容量（%4 个单元格）"_s.arg(callName(call))
                           .arg(rows)
                           .arg(columns)
                           .arg(MaxCells));
}

// ---- Keeping formats and texts ----

quint32 SheetModel::intern(const CellFormat *cells)
{
    // Format rows are compared byte by byte over the full column count. cells must not point into
    // m_formCells, since the insertion below may move that storage.
    const qsizetype bytes = qsizetype(sizeof(CellFormat)) * m_columns;
    // This key borrows the caller's memory for the lookup only; the one stored in the hash further
    // down is a copy.
    const QByteArray key = QByteArray::fromRawData(reinterpret_cast<const char *>(cells), bytes);
    if (const auto it = m_formIds.constFind(key); it != m_formIds.cend())
        return *it;
    // The id is the position of the format row in m_formCells: with 4 columns and 12 cells kept,
    // the next id is 3.
    const quint32 id = quint32(m_formCells.size() / size_t(std::max(m_columns, 1)));
    m_formCells.insert(m_formCells.end(), cells, cells + m_columns);
    m_formIds.insert(QByteArray(reinterpret_cast<const char *>(cells), bytes), id);
    return id;
}

void SheetModel::compactForms()
{
    // Rows given many different looks one by one leave formats no row has any more.
    const size_t columns = size_t(std::max(m_columns, 1));
    // Marks the format rows still in use, interns those again in their old order and renumbers the
    // sheet's rows.
    const size_t count = m_formCells.size() / columns;
    std::vector<char> used(count, 0);
    // Form 0 is kept even when unused, because rows added by SheetRows start with it. Being
    // interned first, it stays 0.
    used[0] = 1;
    for (quint32 f : m_rowForm)
        used[f] = 1;
    std::vector<CellFormat> old;
    old.swap(m_formCells);
    m_formIds.clear();
    std::vector<quint32> newId(count, 0);
    for (size_t f = 0; f < count; ++f)
        if (used[f])
            newId[f] = intern(old.data() + f * columns);
    for (quint32 &f : m_rowForm)
        f = newId[f];
    // The cached transitions name the old ids.
    m_transitions.assign(kTransitions, Transition());
    // The next compaction waits until the count has doubled, and for at least 4096 forms: 3000
    // survivors give 6000, 1000 give 4096. Otherwise a sheet with many forms really in use would
    // be compacted at almost every change.
    m_compactAt = std::max<size_t>(4096, 2 * (m_formCells.size() / columns));
}

// A row's own texts win over the run's source; a cell with neither is empty.
QString SheetModel::textAt(int c, int r) const
{
    if (const quint32 slot = m_rowTexts[size_t(r)])
        return m_textSlots[slot][size_t(c)];
    if (inRun(r) && c < m_runColumns)
        return m_run->text(r - m_runFirst, c);
    return {};
}

// Like textAt but without copying a kept text. scratch is handed to the source for its use, so it
// must outlive the view and not be reused while the view is.
QStringView SheetModel::textViewAt(int c, int r, QString &scratch) const
{
    if (const quint32 slot = m_rowTexts[size_t(r)])
        return m_textSlots[slot][size_t(c)];
    if (inRun(r) && c < m_runColumns)
        return m_run->textView(r - m_runFirst, c, scratch);
    return {};
}

// Gives row r texts of its own and returns them, one QString per column. For a row of the run the
// source's texts are copied first; without that, writing one cell would blank the others, since
// textAt no longer asks the source once a slot exists.
QString *SheetModel::ownTexts(int r)
{
    quint32 &slot = m_rowTexts[size_t(r)];
    if (slot)
        return m_textSlots[slot].get();
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        if (m_textSlots.empty())
            m_textSlots.emplace_back(); // slot 0: none
        slot = quint32(m_textSlots.size());
        m_textSlots.emplace_back();
    }
    m_textSlots[slot] = std::make_unique<QString[]>(size_t(m_columns));
    QString *texts = m_textSlots[slot].get();
    if (inRun(r))
        for (int c = 0; c < std::min(m_columns, m_runColumns); ++c)
            texts[c] = m_run->text(r - m_runFirst, c);
    return texts;
}

// Gives the row's slot back for reuse by ownTexts. The row then reads as a row without texts of
// its own.
void SheetModel::dropTexts(int r)
{
    quint32 &slot = m_rowTexts[size_t(r)];
    if (!slot)
        return;
    m_textSlots[slot].reset();
    m_freeSlots.push_back(slot);
    slot = 0;
}

// Changes one field of one cell by moving the whole row to another format id; other rows with the
// old id are untouched. The same change made to row after row of equal format finds its result in
// m_transitions and copies nothing.
void SheetModel::setFormat(int c, int r, Field field, quint32 value)
{
    const quint32 from = m_rowForm[size_t(r)];
    const size_t h = (size_t(from) * 31 + size_t(c) * 7 + size_t(field) + size_t(value) * 131) % kTransitions;
    Transition &t = m_transitions[h];
    // Different changes can fall into one slot, so all four parts are compared and not just the
    // hash.
    if (t.from == from && t.column == c && t.field == field && t.value == value) {
        m_rowForm[size_t(r)] = t.to;
        return;
    }
    const CellFormat *cells = formOf(r);
    m_scratch.assign(cells, cells + m_columns);
    CellFormat &x = m_scratch[size_t(c)];
    switch (field) {
    case FieldAlign:
        x.align = quint8(value);
        break;
    case FieldTextMode:
        x.textMode = quint8(value);
        break;
    case FieldStyle:
        x.style = quint8(value);
        break;
    case FieldFontSize:
        // A font size arrives as the bit pattern of its float, packed by SheetFontSize.
        std::memcpy(&x.fontSize, &value, sizeof value);
        break;
    }
    // Compacting comes before interning: the new format belongs to no row yet and would be thrown
    // away.
    if (m_formCells.size() / size_t(std::max(m_columns, 1)) >= m_compactAt)
        compactForms();
    const quint32 to = intern(m_scratch.data());
    // The row's id is read again, because compactForms may have renumbered it since the start.
    m_transitions[h] = {m_rowForm[size_t(r)], to, value, c, field};
    m_rowForm[size_t(r)] = to;
}

// The pending copy of a cell's format, made for the whole row on first use. Several edges can then
// change before the row is interned once. What is written here is not seen by format() until
// commitEdits runs.
SheetModel::CellFormat &SheetModel::edit(int c, int r)
{
    for (EditRow &e : m_editing)
        if (e.r == r)
            return e.cells[size_t(c)];
    const CellFormat *cells = formOf(r);
    m_editing.push_back({r, std::vector<CellFormat>(cells, cells + m_columns)});
    return m_editing.back().cells[size_t(c)];
}

// Interns the pending rows above belowRow and keeps the rest, moved to the front in their order.
// Pending rows hold formats and not ids, so a compaction on the way does not disturb them.
void SheetModel::commitEdits(int belowRow)
{
    size_t keep = 0;
    for (size_t i = 0; i < m_editing.size(); ++i) {
        EditRow &e = m_editing[i];
        if (e.r >= belowRow) {
            if (keep != i)
                m_editing[keep] = std::move(e);
            ++keep;
            continue;
        }
        const CellFormat *now = formOf(e.r);
        // An edit that ends where it began creates no lookup and leaves the id alone.
        if (std::memcmp(now, e.cells.data(), sizeof(CellFormat) * size_t(m_columns)) != 0) {
            if (m_formCells.size() / size_t(std::max(m_columns, 1)) >= m_compactAt)
                compactForms();
            m_rowForm[size_t(e.r)] = intern(e.cells.data());
        }
    }
    m_editing.resize(keep);
}

// ---- Operations ----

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
    // The second condition lets the constructor through, which needs form 0 even if the count
    // already matches.
    if (n == m_columns && !m_formCells.empty())
        return;
    const int keep = std::min(n, m_columns);
    // Every row of formats cut or widened, then kept once again.
    const size_t oldColumns = size_t(std::max(m_columns, 1));
    // Counts at least one form, so that a sheet coming from zero columns still has a form 0 to map
    // its rows from.
    const size_t count = std::max<size_t>(1, m_formCells.size() / oldColumns);
    std::vector<CellFormat> old;
    old.swap(m_formCells);
    old.resize(count * oldColumns);
    m_formIds.clear();
    m_columns = n;
    std::vector<CellFormat> cells(static_cast<size_t>(n));
    // Interned before the others, so that the default look gets id 0 again.
    intern(cells.data()); // 0: all default
    std::vector<quint32> newId(count, 0);
    for (size_t f = 0; f < count; ++f) {
        cells.assign(size_t(n), CellFormat());
        std::copy_n(old.data() + f * oldColumns, size_t(keep), cells.begin());
        // Narrowing can make forms equal: two that differ only in column 3 share one id after a
        // cut to two columns.
        newId[f] = intern(cells.data());
    }
    for (quint32 &f : m_rowForm)
        f = newId[f];
    for (auto &slot : m_textSlots)
        if (slot) {
            // Text arrays are exactly m_columns long, so each is rebuilt at the new length and the
            // texts that remain are moved over.
            auto texts = std::make_unique<QString[]>(size_t(n));
            for (int c = 0; c < keep; ++c)
                texts[size_t(c)] = std::move(slot[size_t(c)]);
            slot = std::move(texts);
        }
    // Only ever shrinks here: columns cut and later added again come back empty and do not show
    // the source's texts.
    m_runColumns = std::min(m_runColumns, n);
    clearFormCaches();
    m_colWidths.resize(size_t(n), DefaultColumnWidth);
    QVector<Range> joins;
    for (Range j : std::as_const(m_joins)) {
        if (j.c1 >= n)
            continue;
        // A join that shrinks to one cell is dropped. Columns 1 to 4 of a single row, cut to two
        // columns, become column 1 alone.
        j.c2 = std::min(j.c2, n - 1);
        if (j.c1 != j.c2 || j.r1 != j.r2)
            joins.append(j);
    }
    m_joins = joins;
    touchAll();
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
        // Dropped rows are gone, so rows added later start empty.
        for (int r = n; r < m_rows; ++r)
            dropTexts(r);
        // A run of 10 rows from row 3 keeps 5 when the sheet is cut to 8 rows, and none when it is
        // cut to 2. With no row left the source is released, and another run may be appended.
        m_runCount = std::clamp(n - m_runFirst, 0, m_runCount);
        if (m_runCount == 0)
            m_run.reset();
        // Pending edits could name rows that no longer exist.
        m_editing.clear();
    }
    m_rowForm.resize(size_t(n), 0);
    m_rowTexts.resize(size_t(n), 0);
    m_rowHeights.resize(size_t(n), DefaultRowHeight);
    m_rows = n;
    // Slot 0 is never handed out, so all slots are free when the free list is one shorter than the
    // slots. Both lists are then released.
    if (m_textSlots.size() > 1 && m_freeSlots.size() + 1 == m_textSlots.size()) {
        m_textSlots.clear();
        m_freeSlots.clear();
    }
    touchAll();
}

// Only a hint to spare reallocations: a count that is too small or out of range is ignored, and
// the sheet's size does not change.
void SheetModel::reserveRows(int n)
{
    if (n <= m_rows || n > MaxRows || (long long)n * m_columns > MaxCells)
        return;
    m_rowForm.reserve(size_t(n));
    m_rowTexts.reserve(size_t(n));
    m_rowHeights.reserve(size_t(n));
}

// Adds count rows at the end whose texts are read from source when asked for, so no text is copied
// here. A sheet holds one such run at a time, and all its rows begin with one shared format made
// from looks. The arguments are checked before anything changes.
void SheetModel::appendSourceRows(int count, std::shared_ptr<const RowSource> source,
                                  const std::vector<CellLook> &looks)
{
    if (count < 0 || (long long)m_rows + count > MaxRows)
        throw AppError(u"appendSourceRows：行数 %1 无效（表格最多 %2 行）"_s.arg(count).arg(MaxRows));
    checkSize((long long)m_rows + count, m_columns, "appendSourceRows");
    if (m_runCount > 0)
        throw AppError(u"appendSourceRows：第 %1 行起已有 %2 行读自别处"_s.arg(m_runFirst).arg(m_runCount));
    if (!source && count > 0)
        throw AppError(u"appendSourceRows：没有行的来源"_s);
    // Looks beyond the last column are ignored, and columns without one get the default. Font size
    // 0 means none set; the negated test also turns away a NaN.
    for (size_t c = 0; c < looks.size() && c < size_t(m_columns); ++c) {
        const CellLook &l = looks[c];
        if (l.align < 0 || l.align > 63 || l.textMode < 0 || l.textMode > 255 || l.style < 0 ||
            l.style > 255 || !(l.fontSize == 0.f || (l.fontSize >= 1.f && l.fontSize <= 400.f)))
            throw AppError(u"appendSourceRows：第 %1 列的格式无效"_s.arg(c));
    }
    std::vector<CellFormat> cells(static_cast<size_t>(m_columns));
    for (size_t c = 0; c < looks.size() && c < cells.size(); ++c) {
        cells[c].align = quint8(looks[c].align);
        cells[c].textMode = quint8(looks[c].textMode);
        cells[c].style = quint8(looks[c].style);
        cells[c].fontSize = looks[c].fontSize;
    }
    const quint32 form = m_columns > 0 ? intern(cells.data()) : 0;
    const int first = m_rows;
    // Room for a few rows after the run (the register's signature line) without moving it all.
    reserveRows(int(std::min<long long>((long long)first + count + 8, MaxRows)));
    m_rowForm.resize(size_t(first + count), form);
    m_rowTexts.resize(size_t(first + count), 0);
    m_rowHeights.resize(size_t(first + count), DefaultRowHeight);
    m_rows = first + count;
    m_runFirst = first;
    m_runCount = count;
    m_runColumns = m_columns;
    m_run = count > 0 ? std::move(source) : nullptr;
    touchAll();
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
    // On a row of the run this first copies the source's texts of the whole row.
    ownTexts(r)[c] = text;
    touchRow(r);
}

void SheetModel::SheetPutText(int c, int r, int s, const QString &text)
{
    checkSheet(s, "SheetPutText");
    checkCell(c, r, "SheetPutText");
    ownTexts(r)[c] = text;
    touchRow(r);
}

void SheetModel::SheetAlign(int c, int r, int s, int code)
{
    checkSheet(s, "SheetAlign");
    checkCell(c, r, "SheetAlign");
    if (code < 0 || code > 63)
        throw AppError(u"SheetAlign：对齐代码 %1 无效"_s.arg(code));
    // The checks above matter for storage too: align, like text mode and style, is kept in eight
    // bits.
    setFormat(c, r, FieldAlign, quint32(code));
    touchRow(r);
}

void SheetModel::SheetTextMode(int c, int r, int s, int mode)
{
    checkSheet(s, "SheetTextMode");
    checkCell(c, r, "SheetTextMode");
    if (mode < 0 || mode > 255)
        throw AppError(u"SheetTextMode：文本方式 %1 无效"_s.arg(mode));
    setFormat(c, r, FieldTextMode, quint32(mode));
    touchRow(r);
}

void SheetModel::SheetCellStyle(int c, int r, int s, int style)
{
    checkSheet(s, "SheetCellStyle");
    checkCell(c, r, "SheetCellStyle");
    if (style < 0 || style > 255)
        throw AppError(u"SheetCellStyle：样式 %1 无效"_s.arg(style));
    setFormat(c, r, FieldStyle, quint32(style));
    touchRow(r);
}

void SheetModel::SheetFontSize(int c, int r, int s, float points)
{
    checkSheet(s, "SheetFontSize");
    checkCell(c, r, "SheetFontSize");
    // Written as a negation so that a NaN, which fails both comparisons, is rejected.
    if (!(points >= 1.f && points <= 400.f))
        throw AppError(u"SheetFontSize：字号 %1 无效"_s.arg(double(points)));
    quint32 bits;
    std::memcpy(&bits, &points, sizeof bits);
    setFormat(c, r, FieldFontSize, bits);
    touchRow(r);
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
    touchRow(r);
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
    // Widths decide where texts wrap, so the fitted height of every row may change.
    touchAll();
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
    // Joins that share a cell with the new one are removed, so joins never overlap. Columns 0 to 2
    // of row 0 give way to columns 2 to 3 of rows 0 to 1, as both hold column 2 of row 0. Joining
    // a single cell thus only undoes the join it lies in.
    m_joins.removeIf(
        [&](const Range &o) { return o.c1 <= j.c2 && j.c1 <= o.c2 && o.r1 <= j.r2 && j.r1 <= o.r2; });
    if (c1 != c2 || r1 != r2)
        m_joins.append(j);
    touchAll();
}

// The neighbouring cell that shares this line, with the side on which it sees it, or nullopt at
// the sheet's border. The right side of column 2 is the left side of column 3.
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

// A line may be kept by either of the two cells it separates. Both sides are cleared, since lineOn
// would otherwise still find the neighbour's.
void SheetModel::clearLine(int c, int r, Side side)
{
    edit(c, r).edges[side] = 0;
    if (const auto n = across(c, r, side))
        edit(n->c, n->r).edges[n->side] = 0;
}

void SheetModel::setEdge(int c, int r, Side side, int line, int colour)
{
    // Ruling with "none" removes the line, also where the neighbour holds it.
    if (line == 0) {
        clearLine(c, r, side);
        return;
    }
    CellFormat &x = edit(c, r);
    x.edges[side] = quint8(line);
    // A cell has one colour for all its edges, so the side ruled last also recolours the other
    // three.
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
    // A grid drawn (not cleared) changes each row alone and alike: rows of the same formats
    // end with the same formats, found once.
    const bool alike = which == 0 && line != 0;
    quint32 seenFrom = ~0u, seenTo = 0;
    for (int r = r1; r <= rr2; ++r) {
        const quint32 from = m_rowForm[size_t(r)];
        if (alike && from == seenFrom) {
            m_rowForm[size_t(r)] = seenTo;
            continue;
        }
        // A row's edits reach the rows above and below it, never further.
        commitEdits(r - 1);
        for (int c = c1; c <= cc2; ++c) {
            if (which == 0) {
                for (Side side : {Left, Top, Right, Bottom})
                    setEdge(c, r, side, line, colour);
            } else if (which == 1) {
                // Compared with the caller's corner and not the clipped one: a range that runs
                // past the last column gets no right border at the sheet's edge.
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
                    // An inner line is written into both cells it separates, so that each reports
                    // it by itself.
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
        if (alike) {
            commitEdits(r + 1);
            seenFrom = from;
            seenTo = m_rowForm[size_t(r)];
        }
    }
    // No row number reaches this bound, so everything still pending is committed.
    commitEdits(std::numeric_limits<int>::max());
    // Lines do not enter fitHeight, so the change is announced without marking rows for refitting.
    touch();
}

// Removes lines in a range: side 0 all four of each cell, 1 top, 2 left, 3 right, 5 bottom, and 4
// the lines between cells. Sides 1 to 3 and 5 apply to every cell of the range, not just to its
// border.
void SheetModel::SheetClearEdge(int c1, int r1, int c2, int r2, int side)
{
    checkRange(c1, r1, c2, r2, "SheetClearEdge");
    if (side < 0 || side > 5)
        throw AppError(u"SheetClearEdge：边 %1 无效（0 到 5）"_s.arg(side));
    const int cc2 = std::min(c2, m_columns - 1), rr2 = std::min(r2, m_rows - 1);
    for (int r = r1; r <= rr2; ++r) {
        commitEdits(r - 1);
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
                // In a range of columns 0 to 2 this clears the right side of 0 and 1 and leaves
                // that of 2, which belongs to the outline.
                if (c < c2)
                    clearLine(c, r, Right);
                if (r < r2)
                    clearLine(c, r, Bottom);
                break;
            }
        }
    }
    commitEdits(std::numeric_limits<int>::max());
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
    return textAt(c, r);
}

int SheetModel::align(int c, int r) const
{
    checkCell(c, r, "align");
    return format(c, r).align;
}

int SheetModel::textMode(int c, int r) const
{
    checkCell(c, r, "textMode");
    return format(c, r).textMode;
}

int SheetModel::cellStyle(int c, int r) const
{
    checkCell(c, r, "cellStyle");
    return format(c, r).style;
}

float SheetModel::fontSize(int c, int r) const
{
    checkCell(c, r, "fontSize");
    return format(c, r).fontSize;
}

float SheetModel::effectiveFontSize(int c, int r) const
{
    const float f = fontSize(c, r);
    // A stored size of 0 means that none was set; fontSize returns that 0 as it is.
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
    return format(c, r).edges[side];
}

int SheetModel::edgeColour(int c, int r) const
{
    checkCell(c, r, "edgeColour");
    return format(c, r).edgeColour;
}

// The line to be seen on a side, whichever of the two cells holds it. The cell's own line wins
// over the neighbour's, and the colour comes from the cell that holds the line.
SheetModel::Line SheetModel::lineOn(int c, int r, Side side) const
{
    checkCell(c, r, "lineOn");
    const CellFormat &x = format(c, r);
    if (x.edges[side])
        return {x.edges[side], x.edgeColour};
    if (const auto n = across(c, r, side)) {
        const CellFormat &y = format(n->c, n->r);
        if (y.edges[n->side])
            return {y.edges[n->side], y.edgeColour};
    }
    return {};
}

// The join that covers the cell, or null. At most one can, as SheetJoinCells removes overlapping
// ones. The pointer is good only until the joins change.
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
    // Measured in the regular weight, while cells without the Regular flag are bold.
    return m_fonts.get(points, false).lineHeight;
}

SheetFont &SheetModel::fontOf(int c, int r) const
{
    const CellFormat &x = format(c, r);
    // Bold is the default: a cell is regular only when its style carries the Regular flag.
    return m_fonts.get(x.fontSize > 0 ? x.fontSize : DefaultFontSize, !(x.style & Regular));
}

QStringList SheetModel::layoutLines(int c, int r, double widthPx) const
{
    checkCell(c, r, "layoutLines");
    // Held in a variable because the lines are views into it until they are copied out below.
    const QString text = textAt(c, r);
    std::vector<QStringView> lines;
    breakLines(fontOf(c, r), text, format(c, r).textMode == WrapText, widthPx, lines);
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

// The height in units that row r needs for its texts, computed but not stored. widths replaces the
// column widths from column 0 on; columns beyond its end use the sheet's own, so an empty vector
// measures the sheet as it stands.
int SheetModel::fitHeight(int r, const std::vector<int> &widths) const
{
    if (r < 0 || r >= m_rows)
        throw AppError(u"SheetFitHeight：行 %1 不在表格内（%2 行）"_s.arg(r).arg(m_rows));
    const auto widthOf = [&](int c) {
        return size_t(c) < widths.size() ? widths[size_t(c)] : m_colWidths[size_t(c)];
    };
    double need = 0;
    std::vector<QStringView> lines;
    QString scratch;
    // Column 0 is left out and never affects the height.
    for (int c = 1; c < m_columns; ++c) {
        double widthUnits = widthOf(c);
        if (const Range *j = joinAt(c, r)) {
            // A join counts once, from its shown cell, and only when it lies in this row.
            const int ac = std::max(j->c1, 1), ar = std::max(j->r1, 1);
            // The shown cell lies at column 1 and row 1 or later: a join of columns 0 to 3 in row
            // 5 is measured at column 1, with the widths of columns 1 to 3. A join over several
            // rows adds nothing to any of them.
            if (c != ac || r != ar || j->r2 != j->r1)
                continue;
            widthUnits = 0;
            for (int k = ac; k <= j->c2; ++k)
                widthUnits += widthOf(k);
        }
        // A column or join without width is skipped; wrapping into next to nothing would make the
        // row enormously high.
        if (widthUnits <= 0)
            continue;
        const double inner = unitsToPixels(int(widthUnits)) - 2 * PaddingPx;
        SheetFont &font = fontOf(c, r);
        // Measured where the text is kept: a copy of every text cost more than the measuring.
        const QStringView text = textViewAt(c, r, scratch);
        // An empty text still counts as one line, so an empty cell with a large font also raises
        // the row.
        const qsizetype count = lineCount(font, text, format(c, r).textMode == WrapText, inner, lines);
        need = std::max(need, double(count) * font.lineHeight);
    }
    // Reached when no cell was measured, for example when every column has width 0. The row then
    // gets one line of the default size.
    if (need <= 0)
        need = lineHeightPx(DefaultFontSize);
    return pixelsToUnits(need + 2 * PaddingPx);
}
