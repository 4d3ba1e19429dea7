#include "ReportCells.h"

#include "AppError.h"
#include "Database.h"
#include "Describe.h"
#include "FreeMemory.h"
#include "OdbcRows.h"
#include "RowReader.h"
#include "SqlLiteral.h"

#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

QString kindKey(const QString &temid, const QString &begin, const QString &end)
{
    return temid + QChar(0x1f) + begin + QChar(0x1f) + end;
}

// SUBSTR(code, 1, 11) and LENGTH(code) count characters, not UTF-16 units.
void codeFacts(const QString &code, QByteArray &head, int &length)
{
    qsizetype units = 0;
    int chars = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code[i].isHighSurrogate() && i + 1 < code.size() && code[i + 1].isLowSurrogate())
            ++i;
        ++chars;
        if (chars == 11)
            units = i + 1;
    }
    head = (chars <= 11 ? code : code.left(units)).toUtf8();
    length = chars;
}

// Report ids that the cell query of a small choice names.
constexpr qsizetype kIdsPerQuery = 500;
constexpr qsizetype kReportsForIdQueries = 20000;
constexpr qsizetype kReportsPerRange = 1000;

} // namespace

int ReportCells::kindOf(const QString &temid, const QString &begin, const QString &end)
{
    const QString key = kindKey(temid, begin, end);
    const auto it = m_kindIndex.constFind(key);
    if (it != m_kindIndex.cend())
        return it.value();
    m_kinds.push_back({temid, begin, end});
    m_grids.emplace_back();
    m_kindIndex.insert(key, int(m_kinds.size() - 1));
    return int(m_kinds.size() - 1);
}

int ReportCells::slotAt(int kind, qint64 row, qint64 col) const
{
    const Grid &g = m_grids[kind];
    if (row < 0 || col < 0 || row > g.maxRow || col > g.maxCol)
        return -1;
    return g.slots[size_t(row * (g.maxCol + 1) + col)];
}

int ReportCells::slotOf(int kind, qint64 row, qint64 col)
{
    if (const int s = slotAt(kind, row, col); s >= 0)
        return s;
    // Cell numbers beyond these are no cells of a report: such a term reads nothing.
    if (row < 0 || col < 0 || row > 100000 || col > 1000)
        return -1;
    if (m_slots.size() >= 0xFFFF)
        throw AppError(u"校核规则引用的单元格过多"_s);
    Grid &g = m_grids[kind];
    if (row > g.maxRow || col > g.maxCol) {
        Grid n;
        n.maxRow = int(std::max<qint64>(g.maxRow, row));
        n.maxCol = int(std::max<qint64>(g.maxCol, col));
        n.slots.assign(size_t(n.maxRow + 1) * size_t(n.maxCol + 1), -1);
        for (int r = 0; r <= g.maxRow; ++r)
            for (int c = 0; c <= g.maxCol; ++c)
                n.slots[size_t(r * (n.maxCol + 1) + c)] = g.slots[size_t(r * (g.maxCol + 1) + c)];
        g = std::move(n);
    }
    m_slots.push_back({kind, int(row), int(col)});
    const int s = int(m_slots.size() - 1);
    g.slots[size_t(row * (g.maxCol + 1) + col)] = s;
    return s;
}

bool ReportCells::load(TConnection &conn, const QStringList &codes, const Progress &progress)
{
    readOrgs(conn, codes);
    readReports(conn, progress);
    std::vector<QByteArray>().swap(m_orgCodes);
    if ((progress.cancelled && progress.cancelled()) || !readCells(conn, !codes.isEmpty(), progress))
        return false;
    arrange(progress);
    return true;
}

void ReportCells::readOrgs(TConnection &conn, const QStringList &codes)
{
    // The statements' filter: one code, or the IN list with its dummy '1' at the end.
    QSet<QString> chosen(codes.begin(), codes.end());
    if (codes.size() > 1)
        chosen.insert(u"1"_s);
    std::vector<QByteArray> utf8Codes; // beside m_orgs
    RowReader r(conn, u"SELECT D0107, D0101 FROM D01"_s);
    while (r.next()) {
        if (r.isNull(0))
            continue; // a NULL code meets no rule and no report
        Org o;
        o.code = r.text(0);
        if (!chosen.isEmpty() && !chosen.contains(o.code))
            continue;
        o.name = r.text(1);
        codeFacts(o.code, o.head, o.length);
        m_orgs.push_back(std::move(o));
        utf8Codes.push_back(r.utf8(0));
    }
    // ORDER BY D0107: the code's bytes.
    std::vector<std::uint32_t> order(m_orgs.size());
    for (size_t i = 0; i < m_orgs.size(); ++i)
        order[i] = std::uint32_t(i);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return utf8Codes[a] < utf8Codes[b]; });
    std::vector<Org> sorted;
    sorted.reserve(m_orgs.size());
    m_orgCodes.clear();
    m_orgCodes.reserve(m_orgs.size());
    for (std::uint32_t i : order) {
        sorted.push_back(std::move(m_orgs[i]));
        m_orgCodes.push_back(std::move(utf8Codes[i]));
    }
    m_orgs = std::move(sorted);
}

void ReportCells::readReports(TConnection &conn, const Progress &progress)
{
    // Keys in the bytes the database holds, so that a row is matched without a conversion.
    std::unordered_map<std::string_view, std::uint32_t> orgIndex;
    orgIndex.reserve(m_orgCodes.size());
    for (size_t i = 0; i < m_orgCodes.size(); ++i)
        orgIndex[std::string_view(m_orgCodes[i].constData(), size_t(m_orgCodes[i].size()))] =
            std::uint32_t(i);
    std::unordered_map<std::string, std::uint32_t> kindIndex;
    std::string key;
    const auto keyOf = [&key](QByteArrayView temid, QByteArrayView begin,
                              QByteArrayView end) -> const std::string & {
        key.assign(temid.data(), size_t(temid.size()));
        key.push_back('\x1f');
        key.append(begin.data(), size_t(begin.size()));
        key.push_back('\x1f');
        key.append(end.data(), size_t(end.size()));
        return key;
    };
    QStringList begins;
    for (size_t k = 0; k < m_kinds.size(); ++k) {
        const Kind &kind = m_kinds[k];
        kindIndex.emplace(keyOf(kind.temid.toUtf8(), kind.begin.toUtf8(), kind.end.toUtf8()),
                          std::uint32_t(k));
        if (!begins.contains(SqlLiteral(kind.begin)))
            begins << SqlLiteral(kind.begin);
    }
    if (begins.isEmpty() || m_orgs.empty())
        return;
    RowReader r(conn,
                u"SELECT REPORTID, TEMID, ORGID, TIMEBEGIN, TIMEEND FROM RPTREPORT WHERE TIMEBEGIN IN ("_s +
                    begins.join(u',') + u')');
    qint64 rows = 0;
    bool textIds = false;
    while (r.next()) {
        if (++rows % 16384 == 0) {
            if (progress.cancelled && progress.cancelled())
                return;
            if (progress.rowsRead)
                progress.rowsRead(rows);
        }
        if (r.isNull(0) || r.isNull(1) || r.isNull(2) || r.isNull(3) || r.isNull(4))
            continue;
        const auto kind = kindIndex.find(keyOf(r.utf8View(1), r.utf8View(3), r.utf8View(4)));
        if (kind == kindIndex.end())
            continue;
        const QByteArrayView code = r.utf8View(2);
        const auto org = orgIndex.find(std::string_view(code.data(), size_t(code.size())));
        if (org == orgIndex.end())
            continue;
        const std::optional<qint64> id = r.integer(0);
        if (!id && !textIds) {
            // Not an integer key: every report is found by its id's text from here on.
            textIds = true;
            for (const qint64 v : m_reportIds)
                m_reportTextIds.push_back(QByteArray::number(v));
        }
        if (textIds)
            m_reportTextIds.push_back(r.utf8(0));
        else
            m_reportIds.push_back(*id);
        m_reports.push_back({org->second, kind->second, 0, 0});
    }
    if (textIds)
        m_reportIds.clear();
}

void ReportCells::warn(std::uint32_t report, const SlotDef &slot, const QString &text)
{
    if (++m_warningCount > kListedWarnings)
        return;
    const Org &o = m_orgs[m_reports[report].org];
    QString table = m_kinds[size_t(slot.kind)].temid;
    try {
        table = TableCaption(table);
    } catch (const AppError &) {
        // A template code without a table number: named as it stands.
    }
    m_warnings << u"单位%1（%2）%3%4%5的值“%6”不是数字，按 0 计"_s
                      .arg(o.name, o.code, table, ColumnName(slot.col))
                      .arg(slot.row)
                      .arg(text);
}

// What one scan of cell rows keeps, in the order read.
struct ReportCells::Part
{
    struct Warning
    {
        std::uint32_t report;
        int slot;
        QString text;
    };
    std::vector<Cell> entries;
    std::vector<Int128> bigs;
    std::vector<Warning> warnings; // the first kListedWarnings
    qint64 warningCount = 0;
};

namespace {

// Report id -> index: a dense table for compact integer ids, else a hash. Read-only once
// built, so that several readers may share it.
class ReportIndex
{
public:
    ReportIndex(const std::vector<qint64> &ids, const std::vector<QByteArray> &textIds)
    {
        if (!textIds.empty()) {
            for (size_t i = 0; i < textIds.size(); ++i)
                m_byText.insert(textIds[i], std::int32_t(i));
            return;
        }
        const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
        m_minId = *lo;
        const quint64 span = quint64(*hi) - quint64(*lo) + 1;
        if (span <= 4 * ids.size() + 1000000) {
            m_dense.assign(size_t(span), -1);
            for (size_t i = 0; i < ids.size(); ++i)
                m_dense[size_t(ids[i] - m_minId)] = std::int32_t(i);
        } else {
            for (size_t i = 0; i < ids.size(); ++i)
                m_sparse.insert(ids[i], std::int32_t(i));
        }
    }
    std::int32_t of(const RowReader &r) const
    {
        if (!m_byText.isEmpty())
            return r.isNull(0) ? -1 : m_byText.value(r.utf8(0), -1);
        const std::optional<qint64> id = r.integer(0);
        if (!id)
            return -1;
        if (!m_dense.empty()) {
            const quint64 off = quint64(*id) - quint64(m_minId);
            return off < m_dense.size() ? m_dense[size_t(off)] : -1;
        }
        return m_sparse.value(*id, -1);
    }

private:
    std::vector<std::int32_t> m_dense;
    qint64 m_minId = 0;
    QHash<qint64, std::int32_t> m_sparse;
    QHash<QByteArray, std::int32_t> m_byText;
};

constexpr int kMaxReaders = 4;
// A server's driver spends its time per value in the client: more connections pay.
constexpr int kMaxServerReaders = 6;
constexpr qint64 kRowsPerProgress = 16384;

} // namespace

bool ReportCells::scanRows(RowReader &r, const void *index, Part &part,
                           const std::function<bool(qint64)> &every) const
{
    const auto &reports = *static_cast<const ReportIndex *>(index);
    qint64 rows = 0;
    while (r.next()) {
        if (++rows % kRowsPerProgress == 0 && !every(kRowsPerProgress))
            return false;
        const std::int32_t rep = reports.of(r);
        if (rep < 0)
            continue;
        const std::optional<qint64> row = r.integer(1), col = r.integer(2);
        if (!row || !col)
            continue;
        const int slot = slotAt(int(m_reports[size_t(rep)].kind), *row, *col);
        if (slot < 0)
            continue;
        const CellValue v = r.cellValue(3);
        if (v.notANumber) {
            if (part.warnings.size() < size_t(kListedWarnings))
                part.warnings.push_back({std::uint32_t(rep), slot, r.text(3)});
            ++part.warningCount;
        }
        Cell e{};
        e.report = std::uint32_t(rep);
        e.slot = std::uint16_t(slot);
        e.kind = std::uint8_t(v.kind);
        if (v.kind == CellValue::Kind::Real) {
            e.value.real = v.real;
        } else if (v.wide >= INT64_MIN && v.wide <= INT64_MAX) {
            e.value.integer = std::int64_t(v.wide);
        } else {
            e.big = 1;
            e.value.index = part.bigs.size();
            part.bigs.push_back(v.wide);
        }
        part.entries.push_back(e);
    }
    return every(rows % kRowsPerProgress);
}

void ReportCells::adopt(std::vector<Part> &&parts)
{
    // Each part's rows stay where they are, one run of m_cells: copying them into one vector
    // would hold every cell twice for a moment.
    for (Part &part : parts) {
        if (const std::uint64_t bigBase = m_bigs.size(); bigBase > 0)
            for (Cell &e : part.entries)
                if (e.big)
                    e.value.index += bigBase;
        m_bigs.insert(m_bigs.end(), part.bigs.begin(), part.bigs.end());
        std::vector<Int128>().swap(part.bigs);
        if (!part.entries.empty())
            m_cells.push_back(std::move(part.entries));
        for (const Part::Warning &w : part.warnings)
            warn(w.report, m_slots[size_t(w.slot)], w.text);
        m_warningCount += part.warningCount - qint64(part.warnings.size());
    }
    std::vector<Part>().swap(parts);
}

void ReportCells::joinRuns()
{
    if (m_cells.size() < 2)
        return;
    size_t count = 0;
    for (const std::vector<Cell> &run : m_cells)
        count += run.size();
    std::vector<Cell> all;
    all.reserve(count);
    for (std::vector<Cell> &run : m_cells) {
        all.insert(all.end(), run.begin(), run.end());
        std::vector<Cell>().swap(run);
    }
    m_cells.clear();
    m_cells.push_back(std::move(all));
}

ReportCells::Parallel ReportCells::readInParallel(TConnection &conn, const void *index,
                                                  const Progress &progress, int readers)
{
    // Other connections see what is committed: not while this one holds changes of its own.
    sqlite3 *db = conn.sqlite();
    const QString path = conn.sqliteFilePath();
    if (!db || path.isEmpty() || path == u":memory:"_s || sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE)
        return Parallel::NotTried;
    qint64 lo = 0, hi = -1;
    try {
        // Each alone, so that SQLite finds it at an end of the table rather than by a scan.
        const auto end = [db](const QString &sql) -> std::optional<qint64> {
            RowReader r(db, sql);
            return r.next() ? r.integer(0) : std::nullopt;
        };
        const std::optional<qint64> first = end(u"SELECT MIN(rowid) FROM RPTREPORTDATA"_s),
                                    last = end(u"SELECT MAX(rowid) FROM RPTREPORTDATA"_s);
        if (!first || !last)
            return Parallel::NotTried;
        lo = *first;
        hi = *last;
    } catch (const AppError &) {
        return Parallel::NotTried; // no rowid to split by
    }
    if (hi < lo || hi - lo + 1 < m_parallelFrom)
        return Parallel::NotTried;

    // Ranges of rowid, each read on a connection of its own; put together in range order they
    // are the rows of one scan in its order.
    std::vector<Part> parts(static_cast<size_t>(readers));
    std::atomic<qint64> rows{0};
    std::atomic<bool> stop{false}, failed{false};
    std::atomic<int> running{readers};
    std::mutex m;
    std::condition_variable finished;
    std::vector<std::thread> threads;
    const qint64 span = (hi - lo) / readers + 1;
    const QByteArray file = path.toUtf8(); // SQLite's file names are UTF-8 everywhere
    for (int k = 0; k < readers; ++k) {
        const qint64 from = lo + k * span, to = std::min(hi, from + span - 1);
        const auto readRange = [&, k, from, to] {
            sqlite3 *own = nullptr;
            try {
                if (sqlite3_open_v2(file.constData(), &own, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                    nullptr) != SQLITE_OK)
                    throw AppError(QString());
                RowReader r(
                    own,
                    u"SELECT REPORTID, ROW, COL, VAL FROM RPTREPORTDATA WHERE rowid >= %1 AND rowid <= %2"_s
                        .arg(from)
                        .arg(to));
                scanRows(r, index, parts[size_t(k)], [&](qint64 n) {
                    rows += n;
                    return !stop;
                });
            } catch (...) {
                failed = true;
                stop = true;
            }
            sqlite3_close(own);
            {
                std::lock_guard lock(m);
                --running;
            }
            finished.notify_all();
        };
        try {
            threads.emplace_back(readRange);
        } catch (const std::system_error &) {
            // No thread to be had: those started stop, and this connection reads alone.
            std::lock_guard lock(m);
            failed = true;
            stop = true;
            running -= readers - k;
            break;
        }
    }
    bool cancelled = false;
    std::exception_ptr thrown;
    {
        std::unique_lock lock(m);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(50));
            lock.unlock();
            try {
                if (progress.rowsRead && !thrown)
                    progress.rowsRead(rows);
                if (!cancelled && !thrown && progress.cancelled && progress.cancelled()) {
                    cancelled = true;
                    stop = true;
                }
            } catch (...) {
                thrown = std::current_exception(); // once the readers are gone
                stop = true;
            }
            lock.lock();
        }
    }
    for (std::thread &t : threads)
        t.join();
    if (thrown)
        std::rethrow_exception(thrown);
    if (cancelled)
        return Parallel::Cancelled;
    if (failed)
        return Parallel::NotTried; // read on this connection instead, which says what is wrong
    adopt(std::move(parts));
    if (progress.rowsRead)
        progress.rowsRead(rows);
    return Parallel::Done;
}

bool ReportCells::readServerRanges(TConnection &conn, const void *index, const QStringList &ranges,
                                   const Progress &progress)
{
    const int n = int(ranges.size());
    int readers = std::min(
        m_serverReaders > 0 ? m_serverReaders : std::min(kMaxServerReaders, QThread::idealThreadCount()), n);
    // Other connections see only what is committed: while the check's connection holds a
    // transaction of its own (or a result view's snapshot), the read stays on it.
    if (readers > 1 && (conn.inResultView() || OdbcTransactions(conn).open()))
        readers = 1;

    // Each range's rows go into a part of their own; the parts are put together in the order of
    // the ranges once all are read, so that the cells and the warnings come in the order one
    // connection reading the ranges one after another gives. Every range is its own
    // statement there too, each with a snapshot of its own: the check lock keeps the other
    // system from writing the reports meanwhile, so the ranges read on other connections see
    // the same data.
    std::vector<Part> parts(static_cast<size_t>(n));
    std::mutex m;
    std::condition_variable changed;
    int next = 0, complete = 0, failedAt = n, running = 0;
    bool cancelled = false;
    std::exception_ptr failure;
    std::atomic<qint64> rows{0};
    std::atomic<int> stopFrom{n};      // ranges from this one on are no longer read
    std::vector<TConnection *> others; // the readers' connections open now
    std::vector<std::thread> threads;

    // The next range to read, or -1.
    const auto take = [&]() -> int {
        std::lock_guard lock(m);
        return next < std::min(n, stopFrom.load()) ? next++ : -1;
    };
    const auto read = [&](TConnection &c, int q, const std::function<bool(qint64)> &every) {
        Part part;
        bool done = false;
        std::exception_ptr error;
        try {
            RowReader r(c, ranges[q]);
            done = scanRows(r, index, part, every);
        } catch (...) {
            error = std::current_exception();
        }
        if (done)
            part.entries.shrink_to_fit(); // the parts are held until all are read
        std::lock_guard lock(m);
        if (error && !cancelled && q < failedAt) {
            // The first range that fails in the ranges' order says why, as it would alone;
            // the ranges before it are still read, those after it no longer.
            failedAt = q;
            failure = error;
            stopFrom = std::min(stopFrom.load(), q + 1);
        } else if (done) {
            parts[size_t(q)] = std::move(part);
            ++complete;
        }
        changed.notify_all();
    };
    // A cancel stops every range and the statements running on the other connections (what
    // fails then is no failure of the read).
    const auto cancel = [&] {
        std::lock_guard lock(m);
        if (failure)
            return; // the read has failed already: that is what it says
        cancelled = true;
        stopFrom = 0;
        for (const auto &c : others)
            c->interrupt();
    };
    // On this thread only: the progress and the question whether to stop.
    const auto report = [&]() -> bool {
        if (progress.rowsRead)
            progress.rowsRead(rows);
        if (progress.cancelled && progress.cancelled()) {
            cancel();
            return false;
        }
        return true;
    };

    // Each reader opens its connection on its own thread, so that they open at once while this
    // one reads already, and closes it there.
    const auto open = conn.anotherOpener();
    std::atomic<int> opened{0};
    for (int k = 1; k < readers && open; ++k) {
        try {
            std::lock_guard lock(m);
            threads.emplace_back([&] {
                std::unique_ptr<TConnection> own = open(); // null: a server at its connection limit
                if (own) {
                    ++opened;
                    {
                        std::lock_guard lock(m);
                        others.push_back(own.get());
                        if (cancelled)
                            own->interrupt();
                    }
                    for (int q; (q = take()) >= 0;)
                        read(*own, q, [&, q](qint64 count) {
                            rows += count;
                            return q < stopFrom;
                        });
                    std::lock_guard lock(m);
                    others.erase(std::find(others.begin(), others.end(), own.get()));
                }
                own.reset();
                std::lock_guard lock(m);
                --running;
                changed.notify_all();
            });
            ++running;
        } catch (const std::system_error &) {
            break; // no thread to be had: the ranges go to those there are
        }
    }

    for (int q; (q = take()) >= 0;)
        read(conn, q, [&, q](qint64 count) {
            rows += count;
            return report() && q < stopFrom;
        });
    {
        std::unique_lock lock(m);
        while (running > 0) {
            changed.wait_for(lock, std::chrono::milliseconds(50));
            const bool ask = !cancelled && !failure;
            lock.unlock();
            try {
                if (ask)
                    report();
            } catch (...) {
                // A failing progress window: said once the readers are gone.
                lock.lock();
                if (!failure && !cancelled) {
                    failure = std::current_exception();
                    failedAt = -1;
                }
                stopFrom = 0;
                continue;
            }
            lock.lock();
        }
    }
    for (std::thread &t : threads)
        t.join();
    m_readersUsed = opened + 1;
    if (cancelled)
        return false;
    if (failure)
        std::rethrow_exception(failure);
    if (complete < n)
        return false; // stopped by the progress
    adopt(std::move(parts));
    // The drivers' results were held in the pools of the readers' threads, which would keep
    // that memory for the rest of the check.
    if (m_readersUsed > 1)
        ReturnFreeMemory();
    return true;
}

bool ReportCells::readCells(TConnection &conn, bool choice, const Progress &progress)
{
    m_readersUsed = 1;
    if (m_reports.empty())
        return true;
    const size_t n = m_reports.size();
    const ReportIndex index(m_reportIds, m_reportTextIds);
    qint64 rows = 0;
    const std::function<bool(qint64)> every = [&](qint64 count) {
        rows += count;
        if (progress.cancelled && progress.cancelled())
            return false;
        if (progress.rowsRead)
            progress.rowsRead(rows);
        return true;
    };
    const auto scan = [&](const QString &sql) -> bool {
        RowReader r(conn, sql);
        std::vector<Part> part(1);
        const bool done = scanRows(r, &index, part.front(), every);
        adopt(std::move(part));
        return done;
    };
    if (choice && n <= size_t(kReportsForIdQueries) && !m_reportIds.empty()) {
        // A small choice: its reports' cells through the index rather than a scan of all.
        for (size_t from = 0; from < n; from += size_t(kIdsPerQuery)) {
            QStringList ids;
            for (size_t i = from; i < std::min(n, from + size_t(kIdsPerQuery)); ++i)
                ids << QString::number(m_reportIds[i]);
            if (!scan(u"SELECT REPORTID, ROW, COL, VAL FROM RPTREPORTDATA WHERE REPORTID IN ("_s +
                      ids.join(u',') + u')'))
                return false;
        }
    } else if (!conn.isSqlite() && !m_reportIds.empty()) {
        // An ODBC driver holds a whole result in the client: ranges of report ids keep each one
        // about ten thousand rows (what the readers' threads keep of them stays small), and
        // several of them are read at once.
        std::vector<qint64> ids = m_reportIds;
        std::sort(ids.begin(), ids.end());
        const size_t per = size_t(m_reportsPerRange > 0 ? m_reportsPerRange : kReportsPerRange);
        QStringList ranges;
        for (size_t from = 0; from < ids.size(); from += per) {
            const size_t to = std::min(ids.size(), from + per) - 1;
            ranges
                << u"SELECT REPORTID, ROW, COL, VAL FROM RPTREPORTDATA WHERE REPORTID >= %1 AND REPORTID <= %2"_s
                       .arg(ids[from])
                       .arg(ids[to]);
        }
        if (!readServerRanges(conn, &index, ranges, progress))
            return false;
    } else {
        const int readers = m_reportIds.empty() ? 1 : std::min(kMaxReaders, QThread::idealThreadCount());
        const Parallel parallel =
            readers > 1 ? readInParallel(conn, &index, progress, readers) : Parallel::NotTried;
        if (parallel == Parallel::Done)
            m_readersUsed = readers;
        if (parallel == Parallel::Cancelled)
            return false;
        if (parallel == Parallel::NotTried && !scan(u"SELECT REPORTID, ROW, COL, VAL FROM RPTREPORTDATA"_s))
            return false;
    }
    // A report whose rows are not side by side (rows added later, a range read of ids) is
    // put together; the order inside each report stays. The runs stay apart while each holds
    // whole reports (a server's ranges of ids do).
    std::vector<std::uint8_t> seen(n, 0);
    bool fragmented = false, straddled = false;
    const Cell *last = nullptr;
    for (size_t k = 0; k < m_cells.size() && !fragmented; ++k) {
        for (size_t i = 0; i < m_cells[k].size() && !fragmented; ++i) {
            const Cell &c = m_cells[k][i];
            const bool same = last && last->report == c.report;
            last = &c;
            if (same) {
                straddled = straddled || i == 0;
                continue;
            }
            fragmented = seen[c.report] != 0;
            seen[c.report] = 1;
        }
    }
    if (fragmented || straddled)
        joinRuns();
    if (fragmented)
        std::stable_sort(m_cells.front().begin(), m_cells.front().end(),
                         [](const Cell &a, const Cell &b) { return a.report < b.report; });
    return true;
}

void ReportCells::arrange(const Progress &progress)
{
    // Each report's rows are side by side in one run of m_cells now; find them.
    size_t count = 0, reports = 0;
    for (const std::vector<Cell> &run : m_cells)
        count += run.size();
    // Kept in half the space: the report is where the entry stands, and most values are
    // integers of 32 bits.
    m_entries.clear();
    m_entries.reserve(count);
    for (std::vector<Cell> &cells : m_cells) {
        const std::uint32_t base = std::uint32_t(m_entries.size());
        for (size_t i = 0; i < cells.size();) {
            // A province's millions of cells take a while: let the progress window run meanwhile.
            if (++reports % 65536 == 0 && progress.rowsRead)
                progress.rowsRead(qint64(count));
            size_t j = i;
            while (j < cells.size() && cells[j].report == cells[i].report)
                ++j;
            Report &r = m_reports[cells[i].report];
            r.firstEntry = base + std::uint32_t(i);
            r.entryCount = std::uint32_t(j - i);
            // Rows of one cell side by side (most reports come so already: no sort, no buffer).
            const auto bySlot = [](const Cell &a, const Cell &b) { return a.slot < b.slot; };
            if (!std::is_sorted(cells.begin() + qsizetype(i), cells.begin() + qsizetype(j), bySlot))
                std::stable_sort(cells.begin() + qsizetype(i), cells.begin() + qsizetype(j), bySlot);
            i = j;
        }
        for (const Cell &c : cells) {
            Entry e{};
            e.slot = c.slot;
            e.kind = c.kind;
            if (CellValue::Kind(c.kind) == CellValue::Kind::Real) {
                e.held = kReal;
                e.value.index = std::uint32_t(m_reals.size());
                m_reals.push_back(c.value.real);
            } else if (c.big) {
                e.held = kWide;
                e.value.index = std::uint32_t(m_wides.size());
                m_wides.push_back(m_bigs[size_t(c.value.index)]);
            } else if (c.value.integer >= INT32_MIN && c.value.integer <= INT32_MAX) {
                e.held = kInPlace;
                e.value.integer = std::int32_t(c.value.integer);
            } else {
                e.held = kWide;
                e.value.index = std::uint32_t(m_wides.size());
                m_wides.push_back(c.value.integer);
            }
            m_entries.push_back(e);
        }
        // Swapped, not assigned {}: that keeps the capacity.
        std::vector<Cell>().swap(cells);
    }
    m_cells.clear();
    m_cells.shrink_to_fit();
    std::vector<Int128>().swap(m_bigs);
    m_reals.shrink_to_fit();
    m_wides.shrink_to_fit();
    // Reports by organization, then kind; the cell order inside each stays.
    std::stable_sort(m_reports.begin(), m_reports.end(), [](const Report &a, const Report &b) {
        return a.org != b.org ? a.org < b.org : a.kind < b.kind;
    });
    m_reportIds.clear();
    m_reportIds.shrink_to_fit();
    m_reportTextIds.clear();
    m_reportTextIds.shrink_to_fit();
    for (size_t i = 0; i < m_reports.size();) {
        size_t j = i;
        while (j < m_reports.size() && m_reports[j].org == m_reports[i].org)
            ++j;
        Org &o = m_orgs[m_reports[i].org];
        o.firstReport = std::uint32_t(i);
        o.reportCount = std::uint32_t(j - i);
        i = j;
    }
}

CellValue ReportCells::value(const Entry &e) const
{
    CellValue v;
    v.kind = CellValue::Kind(e.kind);
    if (v.kind == CellValue::Kind::Real)
        v.real = m_reals[e.value.index];
    else if (v.kind == CellValue::Kind::Integer)
        v.wide = e.held == kInPlace ? Int128(e.value.integer) : m_wides[e.value.index];
    return v;
}

qint64 ReportCells::bytes() const
{
    size_t cellBytes = 0;
    for (const std::vector<Cell> &run : m_cells)
        cellBytes += run.capacity() * sizeof(Cell);
    return qint64(m_entries.capacity() * sizeof(Entry) + m_reports.capacity() * sizeof(Report) +
                  m_orgs.capacity() * (sizeof(Org) + 64) + m_wides.capacity() * sizeof(Int128) +
                  m_reals.capacity() * sizeof(double) + cellBytes + m_bigs.capacity() * sizeof(Int128));
}
