/*
 * Turns a Finding's texts into a stable 128-bit identity, packs sets of item ids into short byte
 * strings, and runs prepared statements straight on Qt's SQLite handle. Texts are hashed first;
 * numbering then leaves the first of equal texts with that hash and rehashes each later one with
 * its repeat number. Id sets are held as sorted inclusive runs and encoded as gaps and lengths
 * behind a version byte. Hashes and encodings outlive the program, so a change to seeds,
 * separators or layout breaks the match with stored data. Damaged encodings and SQLite errors
 * surface as AppError.
 */
#include "HistoryStore.h"

#include "AppError.h"
#include "Database.h"

#include <QDir>
#include <QSqlDriver>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <sqlite3.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// MurmurHash3's 128-bit variant for x64: fast, well mixed, and ours to keep stable.
inline quint64 rotl(quint64 x, int r)
{
    return (x << r) | (x >> (64 - r));
}

inline quint64 fmix(quint64 k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

// Mixes whole 16-byte blocks into h1 and h2, then the remaining bytes, then the length. Both
// halves start from the same seed, and callers use different seeds to keep their kinds of input
// apart.
FindingHash murmur(const void *key, size_t len, quint64 seed)
{
    const auto *data = static_cast<const unsigned char *>(key);
    const size_t blocks = len / 16;
    quint64 h1 = seed, h2 = seed;
    const quint64 c1 = 0x87c37b91114253d5ULL, c2 = 0x4cf5ad432745937fULL;
    for (size_t i = 0; i < blocks; ++i) {
        quint64 k1, k2;
        std::memcpy(&k1, data + i * 16, 8);
        std::memcpy(&k2, data + i * 16 + 8, 8);
        k1 = qFromLittleEndian(k1);
        k2 = qFromLittleEndian(k2);
        k1 *= c1;
        k1 = rotl(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl(h1, 27);
        h1 += h2;
        h1 = h1 * 5 + 0x52dce729;
        k2 *= c2;
        k2 = rotl(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = rotl(h2, 31);
        h2 += h1;
        h2 = h2 * 5 + 0x38495ab5;
    }
    const unsigned char *tail = data + blocks * 16;
    quint64 k1 = 0, k2 = 0;
    // The cases fall through from the last leftover byte down to the first. For the 24 bytes
    // WithOccurrence hashes, one block is consumed above and case 8 is entered, so only k1 is
    // filled.
    switch (len & 15) {
    case 15:
        k2 ^= quint64(tail[14]) << 48;
        [[fallthrough]];
    case 14:
        k2 ^= quint64(tail[13]) << 40;
        [[fallthrough]];
    case 13:
        k2 ^= quint64(tail[12]) << 32;
        [[fallthrough]];
    case 12:
        k2 ^= quint64(tail[11]) << 24;
        [[fallthrough]];
    case 11:
        k2 ^= quint64(tail[10]) << 16;
        [[fallthrough]];
    case 10:
        k2 ^= quint64(tail[9]) << 8;
        [[fallthrough]];
    case 9:
        k2 ^= quint64(tail[8]);
        k2 *= c2;
        k2 = rotl(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        [[fallthrough]];
    case 8:
        k1 ^= quint64(tail[7]) << 56;
        [[fallthrough]];
    case 7:
        k1 ^= quint64(tail[6]) << 48;
        [[fallthrough]];
    case 6:
        k1 ^= quint64(tail[5]) << 40;
        [[fallthrough]];
    case 5:
        k1 ^= quint64(tail[4]) << 32;
        [[fallthrough]];
    case 4:
        k1 ^= quint64(tail[3]) << 24;
        [[fallthrough]];
    case 3:
        k1 ^= quint64(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k1 ^= quint64(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k1 ^= quint64(tail[0]);
        k1 *= c1;
        k1 = rotl(k1, 31);
        k1 *= c2;
        h1 ^= k1;
    }
    // Leftover zero bytes change nothing in k1 or k2; mixing in the length is what separates
    // inputs that differ only by trailing zeros.
    h1 ^= len;
    h2 ^= len;
    h1 += h2;
    h2 += h1;
    h1 = fmix(h1);
    h2 = fmix(h2);
    h1 += h2;
    h2 += h1;
    return {h1, h2};
}

// Writes seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes
// 0xAC 0x02.
void appendVarint(QByteArray &out, quint64 v)
{
    while (v >= 0x80) {
        out.append(char(0x80 | (v & 0x7f)));
        v >>= 7;
    }
    out.append(char(v));
}

// Leaves pos just past the number read, so calls can follow one another. Input that ends in
// mid-number throws, and so does a tenth byte that still has its high bit set, which bounds the
// loop on damaged data.
quint64 readVarint(const QByteArray &in, qsizetype &pos)
{
    quint64 v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (pos >= in.size())
            throw AppError(u"校核历史文件已损坏：问题集合的编码不完整"_s);
        const auto byte = quint8(in[pos++]);
        v |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return v;
    }
    throw AppError(u"校核历史文件已损坏：问题集合的编码有误"_s);
}

constexpr char kRunsVersion = 1;

} // namespace

FindingHash HashFindingTexts(QStringView key, QStringView caption, QStringView description,
                             QStringView category)
{
    QString buffer;
    return HashFindingTexts(buffer, key, caption, description, category);
}

// The separator makes field boundaries part of the hash: "ab" then "c" differs from "a" then "bc".
// Resizing to 0 rather than clearing keeps the buffer's memory for the next call. The length is
// doubled because murmur counts bytes, not UTF-16 units.
FindingHash HashFindingTexts(QString &buffer, QStringView key, QStringView caption, QStringView description,
                             QStringView category)
{
    buffer.resize(0);
    const QChar sep(0x1e);
    buffer.append(key)
        .append(sep)
        .append(caption)
        .append(sep)
        .append(description)
        .append(sep)
        .append(category);
    return murmur(buffer.utf16(), size_t(buffer.size()) * 2, 0x5265706f7274ULL);
}

// Occurrence 0 returns the text hash unchanged, so a Finding without repeats has the same identity
// whether or not it was numbered.
FindingHash WithOccurrence(const FindingHash &texts, quint32 occurrence)
{
    if (occurrence == 0)
        return texts;
    const quint64 words[3] = {qToLittleEndian(texts.a), qToLittleEndian(texts.b),
                              qToLittleEndian(quint64(occurrence))};
    return murmur(words, sizeof words, 0x4f6363ULL);
}

std::vector<FindingHash> FindingIdentities(const std::vector<FindingHash> &texts)
{
    IdentityNumbering numbering;
    std::vector<FindingHash> out;
    out.reserve(texts.size());
    for (const FindingHash &h : texts)
        out.push_back(numbering.next(h));
    return out;
}

IdentityNumbering::IdentityNumbering() = default;
IdentityNumbering::~IdentityNumbering() = default;

// Giving the same texts three times yields the hash itself, then occurrences 1 and 2. The results
// depend on call order, and repeat() advances the same counters.
FindingHash IdentityNumbering::next(const FindingHash &texts)
{
    // Keeps at least a quarter of the slots free, so the probe below reaches an empty one. It also
    // allocates the first table: with no slots, 4 > 0 holds. At 4096 slots, the 3073rd distinct
    // text triggers growth.
    if ((m_count + 1) * 4 > m_slots.size() * 3)
        grow();
    size_t at = slotOf(texts);
    // A slot holds a text's number plus one, with 0 meaning empty. Different texts may share a
    // starting slot, so the full hash is compared before a repeat is counted.
    for (; m_slots[at]; at = (at + 1) & (m_slots.size() - 1))
        if (textsAt(m_slots[at] - 1) == texts)
            return WithOccurrence(texts, ++m_repeats[texts]);
    if (m_count % kBlock == 0)
        m_blocks.push_back(std::make_unique<FindingHash[]>(kBlock));
    m_blocks.back()[m_count % kBlock] = texts;
    m_slots[at] = quint32(++m_count);
    return texts;
}

// Slot positions depend on the table size, so every number is placed anew. Sizes start at 4096 and
// double, staying powers of two as the mask in slotOf() requires. The stored texts are distinct,
// so no comparison is needed here.
void IdentityNumbering::grow()
{
    m_slots.assign(std::max<size_t>(m_slots.size() * 2, 4096), 0);
    for (size_t k = 0; k < m_count; ++k) {
        size_t at = slotOf(textsAt(k));
        while (m_slots[at])
            at = (at + 1) & (m_slots.size() - 1);
        m_slots[at] = quint32(k + 1);
    }
}

// Ranges are disjoint but run at the same time, so work must not share unguarded writable state
// between them. With eight hardware threads, 20000 items give 20000 / 8192 = 2 parts of 10000. An
// n of 0 still calls work(0, 0).
void InParallel(size_t n, const std::function<void(size_t, size_t)> &work)
{
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    const size_t parts = std::min(threads, std::max<size_t>(1, n / 8192));
    if (parts <= 1) {
        work(0, n);
        return;
    }
    const size_t step = (n + parts - 1) / parts;
    std::vector<std::thread> pool;
    for (size_t p = 1; p < parts; ++p)
        pool.emplace_back([&work, n, step, p] { work(std::min(n, p * step), std::min(n, (p + 1) * step)); });
    // The calling thread takes the first range itself. The joins must come before returning,
    // because the other threads hold a reference to work.
    work(0, std::min(n, step));
    for (std::thread &t : pool)
        t.join();
}

// Ids 5, 3, 4, 4, 9 sort to 3, 4, 4, 5, 9 and become [3,5] and [9,9]: an id at most one past the
// last run's end extends it, which absorbs duplicates too.
IdRuns IdRuns::fromIds(std::vector<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    IdRuns r;
    for (const qint64 id : ids) {
        if (!r.m_runs.empty() && id <= r.m_runs.back().second + 1)
            r.m_runs.back().second = std::max(r.m_runs.back().second, id);
        else
            r.m_runs.push_back({id, id});
    }
    return r;
}

// Reverses encode(), rebuilding each run from the end of the one before. Empty bytes are the empty
// set and carry no version byte.
IdRuns IdRuns::decode(const QByteArray &bytes)
{
    IdRuns r;
    if (bytes.isEmpty())
        return r;
    if (bytes[0] != kRunsVersion)
        throw AppError(u"校核历史文件来自更新的版本，无法读取其中的问题集合"_s);
    qsizetype pos = 1;
    qint64 end = 0; // one past the last run
    while (pos < bytes.size()) {
        const qint64 first = end + qint64(readVarint(bytes, pos));
        const qint64 last = first + qint64(readVarint(bytes, pos));
        r.m_runs.push_back({first, last});
        end = last + 1;
    }
    return r;
}

// Each run is stored as its gap from one past the previous run, then its length less one: [3,5]
// and [9,9] give the bytes 1, 3, 2, 3, 0, the first being the version.
QByteArray IdRuns::encode() const
{
    QByteArray out;
    if (m_runs.empty())
        return out;
    out.append(kRunsVersion);
    qint64 end = 0;
    for (const auto &[first, last] : m_runs) {
        appendVarint(out, quint64(first - end));
        appendVarint(out, quint64(last - first));
        end = last + 1;
    }
    return out;
}

qint64 IdRuns::count() const
{
    qint64 n = 0;
    for (const auto &[first, last] : m_runs)
        n += last - first + 1;
    return n;
}

// The only run that can hold id is the last one starting at or before it. With [3,5] and [9,9], 7
// lands on [3,5] and fails the end test. This relies on the runs being sorted and disjoint.
bool IdRuns::contains(qint64 id) const
{
    const auto it =
        std::upper_bound(m_runs.begin(), m_runs.end(), id,
                         [](qint64 v, const std::pair<qint64, qint64> &run) { return v < run.first; });
    return it != m_runs.begin() && id <= std::prev(it)->second;
}

std::vector<qint64> IdRuns::ids() const
{
    std::vector<qint64> out;
    out.reserve(size_t(count()));
    for (const auto &[first, last] : m_runs)
        for (qint64 id = first; id <= last; ++id)
            out.push_back(id);
    return out;
}

// Overlapping and touching runs merge: [3,5] with [6,8] gives [3,8]. The max matters when one run
// lies inside another, as [2,3] in [1,10], where the end must stay 10.
IdRuns IdRuns::united(const IdRuns &other) const
{
    std::vector<std::pair<qint64, qint64>> all = m_runs;
    all.insert(all.end(), other.m_runs.begin(), other.m_runs.end());
    std::sort(all.begin(), all.end());
    IdRuns r;
    for (const auto &run : all) {
        if (!r.m_runs.empty() && run.first <= r.m_runs.back().second + 1)
            r.m_runs.back().second = std::max(r.m_runs.back().second, run.second);
        else
            r.m_runs.push_back(run);
    }
    return r;
}

// Borrows the handle of the open Qt connection, so the statement must go before that connection
// closes; the destructor frees only the statement. The type name is checked first because
// constData() is an untyped pointer.
HistoryStatement::HistoryStatement(TConnection &history, const char *sql)
{
    const QVariant v = history.database().driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw AppError(u"校核历史文件不是 SQLite 数据库"_s);
    m_db = *static_cast<sqlite3 *const *>(v.constData());
    if (sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        fail();
}

HistoryStatement::~HistoryStatement()
{
    sqlite3_finalize(m_stmt);
}

// Reads the connection's most recent error, so call it before any other SQLite call on that
// connection can replace it.
void HistoryStatement::fail() const
{
    const QString reason = QString::fromUtf8(sqlite3_errmsg(m_db));
    const char *file = sqlite3_db_filename(m_db, "main");
    const QString shown = file ? QDir::toNativeSeparators(QString::fromUtf8(file)) : QString();
    // The mask reduces extended result codes to their primary code, so a variant such as 267 is
    // handled as SQLITE_CORRUPT, 11.
    switch (sqlite3_errcode(m_db) & 0xff) {
    case SQLITE_FULL:
        throw AppError(u"磁盘空间不足，无法写入校核历史 %1（%2）"_s.arg(shown, reason));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        throw AppError(u"校核历史文件 %1 已损坏（%2）：请把它改名或移到别处保存（其中的记录和回复可由技术人员"
                       "找回），下次校核会新建校核历史"_s.arg(shown, reason));
    default:
        throw AppError(u"校核历史 %1 无法读写：%2"_s.arg(shown, reason));
    }
}

// Parameters count from 1, while result columns count from 0. SQLite refuses binds on a statement
// in mid-result, so step to the end first; bound values survive the reset until replaced.
HistoryStatement &HistoryStatement::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        fail();
    return *this;
}

HistoryStatement &HistoryStatement::bind(int index, const QString &text)
{
    // SQLITE_TRANSIENT: the statement keeps its own copy.
    if (sqlite3_bind_text16(m_stmt, index,
                            text.isNull() ? static_cast<const void *>(u"")
                                          : static_cast<const void *>(text.utf16()),
                            int(text.size() * 2), SQLITE_TRANSIENT) != SQLITE_OK)
        fail();
    return *this;
}

HistoryStatement &HistoryStatement::bindBlob(int index, const QByteArray &bytes)
{
    if (sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail();
    return *this;
}

// An empty view may have a null pointer, which SQLite would bind as NULL; passing "" stores an
// empty text instead.
HistoryStatement &HistoryStatement::bindUtf8(int index, const char *bytes, int size)
{
    if (sqlite3_bind_text(m_stmt, index, size ? bytes : "", size, SQLITE_STATIC) != SQLITE_OK)
        fail();
    return *this;
}

HistoryStatement &HistoryStatement::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        fail();
    return *this;
}

bool HistoryStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // Resetting also ends the statement's hold on the file. After a failed step, sqlite3_reset
    // reports that same error again, so fail() below still finds it.
    sqlite3_reset(m_stmt);
    if (rc != SQLITE_DONE)
        fail();
    return false;
}

void HistoryStatement::run()
{
    while (step()) {
    }
}

qint64 HistoryStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

// The text must be fetched before its byte count, since fetching may convert the value to UTF-8.
// SQL NULL comes back as an empty string; isNull() tells the two apart.
QString HistoryStatement::text(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString(u""_s);
}

// SQLite gives a null pointer for a zero-length blob as well as for NULL, so both return empty
// bytes, which IdRuns::decode() reads as the empty set.
QByteArray HistoryStatement::blob(int column) const
{
    const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return p ? QByteArray(p, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

QByteArrayView HistoryStatement::utf8(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QByteArrayView(p, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
}

// Ask this before reading the column in another type, since SQLite leaves the reported type
// undefined after a conversion.
bool HistoryStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}
