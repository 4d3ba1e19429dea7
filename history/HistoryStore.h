#pragma once

// The history file's own encodings, shared by the check record and the replies: a Finding's
// identity as a 128-bit hash of its texts, the sets of Findings a check saw as runs of item
// ids, and statements over the file's sqlite3 handle (a province's register is a million rows:
// Qt SQL's per-value variants cost more than the work).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <compare>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class TConnection;

// A Finding's identity in the history: its key, table, description and category, and which of
// the Findings of exactly those texts in one check it is (0 for the first). Stable across
// versions and machines: it is stored.
struct FindingHash
{
    quint64 a = 0, b = 0;
    auto operator<=>(const FindingHash &) const = default;
};
FindingHash HashFindingTexts(QStringView key, QStringView caption, QStringView description,
                             QStringView category);
// The same in a buffer of the caller's, for a million Findings in a row.
FindingHash HashFindingTexts(QString &buffer, QStringView key, QStringView caption, QStringView description,
                             QStringView category);
FindingHash WithOccurrence(const FindingHash &texts, quint32 occurrence);
// For each of a check's Findings (by its text hash) its identity: equal texts are numbered in
// the order given.
std::vector<FindingHash> FindingIdentities(const std::vector<FindingHash> &texts);

// The same numbering a Finding at a time, for Findings that come while the check runs. Each
// text met is kept once, by its hash, in blocks that never move; an open table of their numbers
// (4 bytes a slot) finds them. The rare repeats are counted beside it.
class IdentityNumbering
{
public:
    IdentityNumbering();
    ~IdentityNumbering();
    IdentityNumbering(const IdentityNumbering &) = delete;
    IdentityNumbering &operator=(const IdentityNumbering &) = delete;

    // The identity of the next Finding, of these texts.
    FindingHash next(const FindingHash &texts);
    // The same for texts the caller knows were met before and never gives next(): their
    // repeats are counted alone.
    FindingHash repeat(const FindingHash &texts) { return WithOccurrence(texts, ++m_repeats[texts]); }

private:
    static constexpr size_t kBlock = 65536;
    const FindingHash &textsAt(size_t k) const { return m_blocks[k / kBlock][k % kBlock]; }
    size_t slotOf(const FindingHash &h) const { return size_t(h.a) & (m_slots.size() - 1); }
    void grow();

    std::vector<std::unique_ptr<FindingHash[]>> m_blocks;
    std::vector<quint32> m_slots;
    size_t m_count = 0;
    std::map<FindingHash, quint32> m_repeats;
};

// Runs work(first, last) over [0, n) on a few threads (one when n is small): hashing, encoding
// and keying a million Findings are most of the history's own work. work must not throw.
void InParallel(size_t n, const std::function<void(size_t, size_t)> &work);

// A set of item ids as runs [first, last]: the Findings of a check that changed little since
// the one before are a few runs, whatever their number.
class IdRuns
{
public:
    IdRuns() = default;
    // ids need not be sorted; duplicates are dropped.
    static IdRuns fromIds(std::vector<qint64> ids);
    // Throws AppError on a damaged encoding.
    static IdRuns decode(const QByteArray &bytes);
    QByteArray encode() const;

    const std::vector<std::pair<qint64, qint64>> &runs() const { return m_runs; }
    qint64 count() const;
    bool contains(qint64 id) const;
    bool isEmpty() const { return m_runs.empty(); }
    std::vector<qint64> ids() const;
    IdRuns united(const IdRuns &other) const;

private:
    std::vector<std::pair<qint64, qint64>> m_runs; // sorted, disjoint, not adjacent
};

// One prepared statement on the history file's connection. Throws AppError with the file's
// message; text binds copy.
class HistoryStatement
{
public:
    HistoryStatement(TConnection &history, const char *sql);
    ~HistoryStatement();
    HistoryStatement(const HistoryStatement &) = delete;
    HistoryStatement &operator=(const HistoryStatement &) = delete;

    HistoryStatement &bind(int index, qint64 value);
    HistoryStatement &bind(int index, const QString &text); // a null text is bound as ''
    HistoryStatement &bindBlob(int index, const QByteArray &bytes);
    // UTF-8 bytes bound without a copy: they must stay until the statement has run.
    HistoryStatement &bindUtf8(int index, const char *bytes, int size);
    HistoryStatement &bindNull(int index);
    // true while there is a row; resets itself after the last one.
    bool step();
    // Runs a statement that returns no rows, then resets it for new values.
    void run();

    qint64 integer(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    // A text's UTF-8 bytes as SQLite holds them, until the next step.
    QByteArrayView utf8(int column) const;
    bool isNull(int column) const;

private:
    [[noreturn]] void fail() const;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};
