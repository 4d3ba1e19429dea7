#pragma once

#include "CellValue.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class RowReader;
class TConnection;

// The report cells a check needs, read once and held compactly: the organizations of D01 in
// the choice (sorted by code, as the statements order them), their reports of the periods and
// templates asked for, and of each report only the cells that some rule reads. A large
// SQLite file's cell rows are read in ranges on connections of their own, at once; a server's
// in ranges of report ids, several at once on connections opened for the read. What the
// check's connection holds uncommitted keeps the read on that connection.
class ReportCells
{
public:
    // A template and period of reports (S_TEMID/S_BTIME/S_ETIME of a term, or the 2013 annual
    // report of a built-in check).
    struct Kind
    {
        QString temid, begin, end;
    };
    struct Org
    {
        QString code, name;
        QByteArray head; // the first 11 characters of the code, UTF-8, for the scope tests
        int length = 0;  // characters of the code
        std::uint32_t firstReport = 0, reportCount = 0;
    };
    struct Report
    {
        std::uint32_t org = 0;
        std::uint32_t kind = 0;
        std::uint32_t firstEntry = 0, entryCount = 0;
    };
    // One cell row of RPTREPORTDATA; several rows of one cell in one report each count. Eight
    // bytes, for the millions of a province: an integer of 32 bits in place, any other number
    // in a table beside.
    struct Entry
    {
        std::uint16_t slot;
        std::uint8_t kind; // CellValue::Kind
        std::uint8_t held; // Held
        union {
            std::int32_t integer;
            std::uint32_t index;
        } value;
    };

    // A cell to keep; the same (kind, row, col) gives the same slot.
    int kindOf(const QString &temid, const QString &begin, const QString &end);
    int slotOf(int kind, qint64 row, qint64 col);
    int kindCount() const { return int(m_kinds.size()); }
    int slotCount() const { return int(m_slots.size()); }
    const Kind &kind(int k) const { return m_kinds[k]; }

    struct Progress
    {
        std::function<void(qint64 rows)> rowsRead; // called every few thousand rows
        std::function<bool()> cancelled;
    };
    // Reads D01, RPTREPORT and RPTREPORTDATA. codes: the choice (empty: every organization),
    // as the statements filter it. Throws AppError. Returns false when cancelled.
    bool load(TConnection &conn, const QStringList &codes, const Progress &progress);
    // An SQLite file of at least this many cell rows (by rowid) is read in ranges on several
    // connections at once.
    void setParallelFrom(qint64 rows) { m_parallelFrom = rows; }
    // A server's cells: ranges of this many reports, read on at most this many connections at
    // once (the check's included; 1: the check's alone). 0 keeps the default.
    void setServerRanges(int reportsPerRange, int readers)
    {
        m_reportsPerRange = reportsPerRange;
        m_serverReaders = readers;
    }
    // Connections the last read of the cells used.
    int readersUsed() const { return m_readersUsed; }

    const std::vector<Org> &orgs() const { return m_orgs; }
    const std::vector<Report> &reports() const { return m_reports; }
    const Entry *entries(const Report &r) const { return m_entries.data() + r.firstEntry; }
    CellValue value(const Entry &e) const;
    qint64 entryCount() const { return qint64(m_entries.size()); }
    // Bytes held, for the benchmark.
    qint64 bytes() const;

    // Texts that are no number, as data warnings: at most kListedWarnings, and the count.
    static constexpr int kListedWarnings = 300;
    const QStringList &warnings() const { return m_warnings; }
    qint64 warningCount() const { return m_warningCount; }

private:
    struct Grid
    {
        int maxRow = -1, maxCol = -1;
        std::vector<std::int32_t> slots; // (row * (maxCol + 1) + col) -> slot or -1
    };
    struct SlotDef
    {
        int kind, row, col;
    };
    enum Held : std::uint8_t
    {
        kInPlace, // value.integer
        kWide,    // m_wides[value.index]
        kReal,    // m_reals[value.index]
    };
    // A cell row as read, before the reports are put together.
    struct Cell
    {
        std::uint32_t report;
        std::uint16_t slot;
        std::uint8_t kind; // CellValue::Kind
        std::uint8_t big;  // 1: the integer is bigs[value.index]
        union {
            std::int64_t integer;
            double real;
            std::uint64_t index;
        } value;
    };
    void readOrgs(TConnection &conn, const QStringList &codes);
    void readReports(TConnection &conn, const Progress &progress);
    bool readCells(TConnection &conn, bool choice, const Progress &progress);
    void arrange(const Progress &progress);
    int slotAt(int kind, qint64 row, qint64 col) const;
    void warn(std::uint32_t report, const SlotDef &slot, const QString &text);
    struct Part;
    // Keeps the rows of r that are cells of a report; every(n) is told of each n rows read
    // and returns false to stop. index: the ReportIndex. Returns false when stopped.
    bool scanRows(RowReader &r, const void *index, Part &part,
                  const std::function<bool(qint64)> &every) const;
    // Appends what scans kept, in the order of the parts.
    void adopt(std::vector<Part> &&parts);
    // Makes m_cells one run.
    void joinRuns();
    enum class Parallel
    {
        Done,
        Cancelled,
        NotTried, // or given up: nothing kept
    };
    Parallel readInParallel(TConnection &conn, const void *index, const Progress &progress, int readers);
    // The ranges' rows, kept in the order of the ranges. Returns false when cancelled.
    bool readServerRanges(TConnection &conn, const void *index, const QStringList &ranges,
                          const Progress &progress);

    std::vector<Kind> m_kinds;
    QHash<QString, int> m_kindIndex; // temid \x1f begin \x1f end
    std::vector<SlotDef> m_slots;
    std::vector<Grid> m_grids;

    std::vector<Org> m_orgs;
    std::vector<QByteArray> m_orgCodes; // of m_orgs as UTF-8, until the reports are read
    std::vector<Report> m_reports;
    std::vector<qint64> m_reportIds;         // of m_reports, before arrange()
    std::vector<QByteArray> m_reportTextIds; // when REPORTID is not an integer
    std::vector<std::vector<Cell>> m_cells;  // runs in the order read, until arrange()
    std::vector<Int128> m_bigs;              // of m_cells
    std::vector<Entry> m_entries;
    std::vector<Int128> m_wides;
    std::vector<double> m_reals;
    QStringList m_warnings;
    qint64 m_warningCount = 0;
    qint64 m_parallelFrom = 250000;
    int m_reportsPerRange = 0, m_serverReaders = 0;
    int m_readersUsed = 0;
};
