#pragma once

#include "FindingDetail.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QSqlQuery;
class TConnection;

// Writes a check's Findings into TMP_CONTENT in bulk, each row with a new record id and an
// empty reply, as ValuetoDate writes one, and its detail into TMP_CONTENTDETAIL under the same
// id. A Finding and its detail land together or not at all (a database without
// TMP_CONTENTDETAIL gets the Findings alone).
//
// How rows reach the engine: SQLite, multi-row INSERTs of up to 256 rows prepared once and
// re-bound with the UTF-8 of batches made ready elsewhere (Batch), ids made a statement's
// worth at a time in key order, inside one transaction of the run and with a page cache of
// 64 MB meanwhile;
// PostgreSQL, units of unitRows() rows, each one INSERT … SELECT FROM unnest() per table
// prepared once, its columns sent as one array parameter each, and each unit its own
// transaction (the server aborts a transaction at its first error, which would lose the rows
// before it), with the wait for each commit's flush switched off for the session, and from the
// second unit on spread over a few further connections of the writer's own (not while the
// caller's connection is inside a transaction); any other ODBC server, multi-row INSERTs while
// it takes them, else one row at a time.
//
// A Finding is never dropped for its length: a description, caption or category longer than
// its column is written shortened with "…" and noted. A unit the database rejects is written
// again row by row, so that only the rows it refuses are lost, each noted with its table and
// description (on a server the unit is halved first, so that a refused row costs a few
// statements, not a unit's worth); every row written before stays. When the table refuses every row (it does
// not exist, the connection is gone), write() throws AppError: that is the run's error.
//
// Not thread-safe: one writer on the thread of its connection.
class FindingWriter
{
public:
    struct Finding
    {
        QString rptId;       // RPTID, the report table's code
        QString rptScr;      // RPTSCR, the table's caption
        QString contentScr;  // CONTENTSCR, the description
        QString contentType; // CONTENTTYPE, the category
        FindingDetail detail;
    };

    // Findings made ready for writing on any thread, so that the writer's thread only gives
    // them ids and hands them to the engine: each fitted to its columns (the notes of those
    // shortened made here) and, where the writer binds them so (encoded()), its texts as the
    // engine's UTF-8 side by side in one buffer.
    class Batch
    {
    public:
        explicit Batch(bool encoded = false) : m_encoded(encoded) {}
        void add(Finding finding);
        size_t size() const { return m_findings.size(); }
        bool empty() const { return m_findings.empty(); }
        // Gives back the room kept for more rows.
        void squeeze()
        {
            m_bytes.resize(m_offsets.empty() ? 0 : m_offsets.back());
            m_bytes.shrink_to_fit();
        }
        // Row i as fitted.
        const Finding &finding(size_t i) const { return m_findings[i]; }
        // In a batch told by setLandedBatches' hook: the id row i landed under, null where the
        // row did not land.
        QString landedId(size_t i) const;

    private:
        friend class FindingWriter;
        // The texts of a row in the order bound: the Finding's four, then its detail's.
        static constexpr int kTexts = 15;
        void encode(size_t row);
        const char *text(size_t row, int t) const { return m_bytes.data() + m_offsets[row * kTexts + t]; }
        int length(size_t row, int t) const
        {
            return int(m_offsets[row * kTexts + t + 1] - m_offsets[row * kTexts + t]);
        }
        bool isNull(size_t row, int t) const { return (m_nulls[row] >> t) & 1; }

        bool m_encoded;
        std::vector<Finding> m_findings;                 // fitted
        std::vector<std::pair<size_t, QString>> m_notes; // of shortened texts, by row
        size_t m_noted = 0;                              // of m_notes, those told
        std::vector<char> m_bytes;
        std::vector<quint32> m_offsets; // kTexts per row and the end: where each text starts
        std::vector<quint16> m_nulls;   // per row, a bit per null text
        std::vector<char> m_ids;        // per row, the id landed under; none: a NUL first
    };

    explicit FindingWriter(TConnection &connection);
    // Writes what is held and ends the transaction; errors are swallowed here, so call
    // finish() to learn of them.
    ~FindingWriter();
    FindingWriter(const FindingWriter &) = delete;
    FindingWriter &operator=(const FindingWriter &) = delete;

    void write(const Finding &finding);
    void write(const QString &rptId, const QString &rptScr, const QString &contentScr,
               const QString &contentType)
    {
        write(Finding{rptId, rptScr, contentScr, contentType, {}});
    }
    // The batch's Findings in order, as write() would write each.
    void write(Batch &&batch);
    // Whether batches for this writer are best made encoded: true where its engine binds their
    // bytes. Read it before handing the making of batches to other threads.
    bool encodesBatches() const { return m_mode == Mode::Prepared; }
    // Writes every row held and makes them durable. Throws AppError.
    void finish();

    // Rows in TMP_CONTENT from this writer so far (held rows not counted).
    qint64 written() const { return m_written; }
    // Findings shortened or refused, one line each, in the order met.
    const QStringList &notes() const { return m_notes; }

    // Told of each row as it lands in TMP_CONTENT (with its detail): the id it went under and
    // its texts as fitted. A refused row is never told; a unit undone is told only for the rows
    // that land again. On SQLite the rows are told inside the writer's transaction, which
    // finish() commits; rows written into a transaction of the caller's are the caller's to
    // keep or roll back.
    using Landed = std::function<void(const QString &id, const Finding &finding)>;
    void setLanded(Landed landed) { m_landed = std::move(landed); }
    // Where set, the rows written on SQLite (those of batches and of write(Finding) alike)
    // are told through this hook instead of the one above: each batch once all its rows are
    // through, in the order written, its rows' ids in it (Batch::landedId), for the hook to
    // keep or to read on another thread. The same rows, the same order, the same conditions.
    using LandedBatch = std::function<void(Batch &&batch)>;
    void setLandedBatches(LandedBatch landed) { m_landedBatch = std::move(landed); }
    // False once the table may hold other rows than those told: an undo of a half-written unit
    // or the commit failed. The tables are then the only account of what landed.
    bool landedExact() const { return m_landedExact; }

    // Rows per unit on PostgreSQL.
    static constexpr int unitRows() { return 4000; }
    // Rows per multi-row VALUES statement on another server.
    static constexpr int valuesRows() { return 250; }
    // The column widths of TMP_CONTENT that the writer fits texts into.
    static constexpr int kTextColumnWidth = 1000; // RPTSCR, CONTENTSCR, CONTENTTYPE

private:
    enum class Mode
    {
        Prepared,
        Arrays,
        MultiRow,
        SingleRow
    };
    struct Row
    {
        QString id;
        Finding f;
    };
    static Finding fitted(const Finding &f, QStringList *notes);
    void flushUnit();
    void writeAlone(const Row &row);
    bool insertOne(const Row &row, QString *error);
    void flushArrays();
    void writeArrays(const Row *rows, qsizetype count);
    bool execArrays(const Row *rows, qsizetype count, QString *error);
    bool execTogether(const QString &content, const QString &detail, QString *error);
    // Runs work as one unit: its own transaction where the unit needs one.
    bool inUnit(QString *error, const std::function<bool(QString *)> &work);
    void rejected(const Finding &f, const QString &error);
    void landed(const Row &row) { landed(row.id, row.f); }
    void landed(const QString &id, const Finding &f)
    {
        ++m_written;
        m_rejectedInARow = 0;
        if (m_landed)
            m_landed(id, f);
    }
    void writeFitted(const Finding &f);
    // The rows held in m_batches, up to rows of them, through the batch statements.
    void flushBatches(size_t rows);
    // The first batch held, all its rows through: off to the batch hook, or gone.
    void retire();

    TConnection &m_conn;
    Mode m_mode = Mode::SingleRow;
    bool m_transaction = false;
    bool m_asyncCommit = false;
    bool m_multiRowProven = false;
    bool m_arraysProven = false; // rows went through the array statements
    bool m_details = false;
    // On a server each unit is its own transaction, so that a Finding never lands without its detail.
    bool m_unitTransactions = false;
    class SqliteStatements;
    std::unique_ptr<SqliteStatements> m_sqlite;
    class ArrayStatements;
    std::unique_ptr<ArrayStatements> m_arrays;
    QVector<Row> m_unit;
    // SQLite: the batches of rows held, the first one's rows before m_firstRow written.
    std::deque<Batch> m_batches;
    size_t m_firstRow = 0, m_held = 0;
    qint64 m_written = 0;
    int m_rejectedInARow = 0;
    QStringList m_notes;
    Landed m_landed;
    LandedBatch m_landedBatch;
    bool m_landedExact = true;
};
