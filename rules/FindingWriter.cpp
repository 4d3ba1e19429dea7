#include "FindingWriter.h"

#include "AppError.h"
#include "Database.h"
#include "OdbcRows.h"
#include "SqlDialect.h"
#include "SqlLiteral.h"
#include "WorkTables.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QVariant>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kInsertHead =
    u"insert into TMP_CONTENT (id,RPTID,RPTSCR,CONTENTSCR,CONTENTTYPE,CONTENTREVERT) values "_s;

const QString kDetailHead =
    u"insert into TMP_CONTENTDETAIL (id,D0107,RULESOURCE,RULEFILE,RULETEMPLATE,RULECHECKID,RULEFORMULAID,"
    "BUILTINNO,S_FID,LEFTVALUE,RIGHTVALUE,NUMERATOR,DENOMINATOR) values "_s;

// Refused rows in a row after which the table is taken to refuse every row.
constexpr int kRefusedInARowLimit = 20;

QString sqlErrorText(const QSqlError &e)
{
    QString t = e.databaseText().simplified();
    if (t.isEmpty())
        t = e.driverText().simplified();
    return t.isEmpty() ? u"未知的数据库错误"_s : t;
}

QString rowValues(const QString &id, const FindingWriter::Finding &f)
{
    return u'(' + SqlLiteral(id) + u',' + SqlLiteral(f.rptId) + u',' + SqlLiteral(f.rptScr) + u',' +
           SqlLiteral(f.contentScr) + u',' + SqlLiteral(f.contentType) + u",'')"_s;
}

// The detail's values in column order; a null text is NULL.
QVariantList detailValues(const QString &id, const FindingDetail &d)
{
    const auto text = [](const QString &s) { return s.isNull() ? QVariant() : QVariant(s); };
    return {id,
            text(d.orgCode),
            text(d.source),
            text(d.ruleFile),
            text(d.ruleTemplate),
            text(d.checkId),
            text(d.formulaId),
            d.builtinNumber > 0 ? QVariant(d.builtinNumber) : QVariant(),
            text(d.fid),
            text(d.left),
            text(d.right),
            text(d.numerator),
            text(d.denominator)};
}

QString detailRowValues(const QString &id, const FindingDetail &d)
{
    QString out(u'(');
    const QVariantList values = detailValues(id, d);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += u',';
        const QVariant &v = values[i];
        if (v.isNull())
            out += u"NULL"_s;
        else if (v.typeId() == QMetaType::Int)
            out += QString::number(v.toInt());
        else
            out += SqlLiteral(v.toString());
    }
    return out + u')';
}

QString head(const QString &text)
{
    constexpr int kShown = 40;
    return text.size() > kShown ? text.left(kShown) + u'…' : text;
}

// Cut to width characters, the last of them "…", never inside a surrogate pair.
QString shortened(const QString &text, int width)
{
    qsizetype keep = width - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + u'…';
}

} // namespace

// The writer's statements on the embedded engine, straight on its handle: rows go in batches of
// batchRows() through one multi-row INSERT per table (the engine opens its cursors once per
// batch, not per row), their texts bound as the UTF-8 a Batch holds, without a copy. A batch
// the engine refuses goes again row by row, so that a refused row costs only itself.
class FindingWriter::SqliteStatements
{
public:
    // A row held: its batch, its place there and its id's bytes.
    struct Ref
    {
        const Batch *batch;
        size_t row;
        const char *id;
    };

    ~SqliteStatements()
    {
        for (sqlite3_stmt *s : {m_content, m_detail, m_contents, m_details, m_undo})
            sqlite3_finalize(s);
        if (m_oldCache != 0 && m_db) {
            const QByteArray sql = "PRAGMA cache_size=" + QByteArray::number(m_oldCache);
            sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr);
        }
    }

    bool prepare(sqlite3 *db, bool details)
    {
        m_db = db;
        m_withDetails = details;
        if (!db)
            return false;
        // As many rows to a statement as the engine's limit on parameters allows, up to
        // kBatchRows.
        m_batchRows = std::clamp(sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1) / 13, 1, kBatchRows);
        const auto make = [db](const QString &head, const QString &row, int rows, sqlite3_stmt **out) {
            QString sql = head;
            for (int i = 0; i < rows; ++i)
                sql += (i ? u","_s : QString()) + row;
            const QByteArray text = sql.toUtf8();
            return sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, out,
                                      nullptr) == SQLITE_OK;
        };
        const QString content = u"(?,?,?,?,?,'')"_s, detail = u"(?,?,?,?,?,?,?,?,?,?,?,?,?)"_s;
        if (!make(kInsertHead, content, 1, &m_content) ||
            !make(kInsertHead, content, m_batchRows, &m_contents))
            return false;
        return !details || (make(kDetailHead, detail, 1, &m_detail) &&
                            make(kDetailHead, detail, m_batchRows, &m_details) &&
                            make(u"delete from TMP_CONTENT where id = "_s, u"?"_s, 1, &m_undo));
    }

    int batchRows() const { return m_batchRows; }

    // A page cache that holds the rows of a check between spills rather than the default 2 MB,
    // whose pages would go to the file and come back many times over within the transaction.
    void growCache()
    {
        sqlite3_stmt *q = nullptr;
        if (sqlite3_prepare_v2(m_db, "PRAGMA cache_size", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW)
            m_oldCache = sqlite3_column_int64(q, 0);
        sqlite3_finalize(q);
        if (m_oldCache == 0 || (m_oldCache < 0 && -m_oldCache >= kCacheKb))
            return;
        const QByteArray sql = "PRAGMA cache_size=-" + QByteArray::number(kCacheKb);
        if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            m_oldCache = 0;
    }

    // A whole batch of batchRows() rows, Findings and details, or (false) none of them.
    bool insertBatch(const Ref *rows)
    {
        QString error;
        for (int i = 0; i < m_batchRows; ++i)
            bindContent(m_contents, 5 * i, rows[i]);
        if (!step(m_contents, &error))
            return false;
        if (!m_withDetails)
            return true;
        for (int i = 0; i < m_batchRows; ++i)
            bindDetail(m_details, 13 * i, rows[i]);
        if (step(m_details, &error))
            return true;
        for (int i = 0; i < m_batchRows; ++i)
            undo(rows[i].id);
        return false;
    }

    bool insert(const Ref &row, QString *error)
    {
        bindContent(m_content, 0, row);
        if (!step(m_content, error))
            return false;
        if (!m_detail)
            return true;
        bindDetail(m_detail, 0, row);
        if (step(m_detail, error))
            return true;
        // Inside the run's transaction: the Finding goes again with its detail.
        undo(row.id);
        return false;
    }

    // False once an undo of a Finding whose detail was refused did not go through.
    bool undone = true;

private:
    static constexpr int kBatchRows = 256;
    // The rows go in in key order, so few pages are touched twice: 8 MB wrote as fast as 64 MB,
    // which held more of the check's memory at its peak.
    static constexpr qint64 kCacheKb = 8 * 1024;

    // Parameter n (from 1) to text t of the row; a null text NULL where the column keeps NULLs.
    static void bindText(sqlite3_stmt *s, int n, const Ref &r, int t, bool nullable)
    {
        if (nullable && r.batch->isNull(r.row, t)) {
            sqlite3_bind_null(s, n);
            return;
        }
        const int length = r.batch->length(r.row, t);
        sqlite3_bind_text(s, n, length > 0 ? r.batch->text(r.row, t) : "", length, SQLITE_STATIC);
    }
    static void bindContent(sqlite3_stmt *s, int base, const Ref &r)
    {
        sqlite3_bind_text(s, base + 1, r.id, int(kRecordIdLength), SQLITE_STATIC);
        for (int t = 0; t < 4; ++t)
            bindText(s, base + 2 + t, r, t, false);
    }
    static void bindDetail(sqlite3_stmt *s, int base, const Ref &r)
    {
        sqlite3_bind_text(s, base + 1, r.id, int(kRecordIdLength), SQLITE_STATIC);
        for (int t = 4; t < 10; ++t) // D0107 … RULEFORMULAID
            bindText(s, base + t - 2, r, t, true);
        const int number = r.batch->m_findings[r.row].detail.builtinNumber;
        if (number > 0)
            sqlite3_bind_int(s, base + 8, number);
        else
            sqlite3_bind_null(s, base + 8);
        for (int t = 10; t < 15; ++t) // S_FID … DENOMINATOR
            bindText(s, base + t - 1, r, t, true);
    }
    void undo(const char *id)
    {
        sqlite3_bind_text(m_undo, 1, id, int(kRecordIdLength), SQLITE_STATIC);
        QString ignored;
        if (!step(m_undo, &ignored))
            undone = false;
    }
    bool step(sqlite3_stmt *s, QString *error)
    {
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE)
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(s);
        return rc == SQLITE_DONE;
    }

    sqlite3 *m_db = nullptr;
    bool m_withDetails = false;
    int m_batchRows = 1;
    sqlite3_stmt *m_content = nullptr, *m_detail = nullptr, *m_undo = nullptr;
    sqlite3_stmt *m_contents = nullptr, *m_details = nullptr; // batchRows() rows each
    qint64 m_oldCache = 0;
};

void FindingWriter::Batch::add(Finding finding)
{
    const auto fit = [&](QString &text, const QString &what) {
        if (text.size() <= kTextColumnWidth)
            return;
        m_notes.emplace_back(m_findings.size(), u"%1 %2 的%3长 %4 个字符，超过 %5 个字符，已截短写入：%6"_s
                                                    .arg(finding.rptId, finding.rptScr, what)
                                                    .arg(text.size())
                                                    .arg(kTextColumnWidth)
                                                    .arg(head(text)));
        text = shortened(text, kTextColumnWidth);
    };
    for (QString *t : {&finding.rptId, &finding.rptScr, &finding.contentScr, &finding.contentType})
        if (t->isNull())
            *t = u""_s;
    fit(finding.rptScr, u"表名"_s);
    fit(finding.contentScr, u"问题描述"_s);
    fit(finding.contentType, u"类别"_s);
    m_findings.push_back(std::move(finding));
    if (m_encoded)
        encode(m_findings.size() - 1);
}

void FindingWriter::Batch::encode(size_t row)
{
    const Finding &f = m_findings[row];
    const FindingDetail &d = f.detail;
    const QString *texts[kTexts] = {&f.rptId,  &f.rptScr,   &f.contentScr,   &f.contentType, &d.orgCode,
                                    &d.source, &d.ruleFile, &d.ruleTemplate, &d.checkId,     &d.formulaId,
                                    &d.fid,    &d.left,     &d.right,        &d.numerator,   &d.denominator};
    if (m_offsets.empty())
        m_offsets.push_back(0);
    size_t need = 0;
    for (const QString *t : texts)
        need += size_t(t->size()) * 3 + 1;
    size_t at = m_offsets.back();
    if (m_bytes.size() < at + need)
        m_bytes.resize(std::max(at + need, m_bytes.size() * 2));
    quint16 nulls = 0;
    for (int t = 0; t < kTexts; ++t) {
        const QString &text = *texts[t];
        if (text.isNull())
            nulls |= quint16(1u << t);
        // UTF-16 to UTF-8 by hand: the texts are short and mostly plain or CJK, and a
        // converter's setup would cost more than the work. A text with a surrogate goes
        // through Qt's converter, as a lone one has always been written.
        const char16_t *p = reinterpret_cast<const char16_t *>(text.constData()), *end = p + text.size();
        char *const start = m_bytes.data() + at;
        char *out = start;
        for (; p != end; ++p) {
            const char16_t c = *p;
            if (c < 0x80) {
                *out++ = char(c);
            } else if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isSurrogate(c)) {
                QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
                out = utf8.appendToBuffer(start, text);
                break;
            } else {
                *out++ = char(0xE0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            }
        }
        at = size_t(out - m_bytes.data());
        m_offsets.push_back(quint32(at));
    }
    m_nulls.push_back(nulls);
}

// The writer's statements on PostgreSQL. Once the statements have taken a unit on the writer's
// connection, further units go to a few other connections to the server, each unit one
// transaction on one of them, so that the server inserts several units at once and the texts of
// one are made while another is inserted; the writer tells the units in the order written. A
// unit a lane's connection refuses comes back to the writer's connection, to be halved there.
// Lanes are not used while the writer's connection is inside a transaction (another
// connection's insert could wait on its locks, and would not see its tables).
class FindingWriter::ArrayStatements
{
public:
    ArrayStatements(TConnection &c, bool details);
    ~ArrayStatements();

    // The rows' Findings, then their details, on the writer's connection; false at the first
    // statement refused.
    bool insert(const Row *rows, qsizetype count, QString *error);

    // Opens the lanes, once; none where the server refuses further connections.
    void startLanes(TConnection &c, bool transactions);
    int lanes() const { return int(m_lanes.size()); }
    int inFlight();
    void submit(QVector<Row> unit);
    struct Done
    {
        QVector<Row> rows;
        bool ok = false;
        bool exact = true; // false: a commit failed, whether the rows stay is the server's to say
    };
    // The oldest unit submitted once its lane is done with it; without wait, nullopt while it
    // is not.
    std::optional<Done> takeOldest(bool wait);

private:
    class Tables;
    struct Job
    {
        Done done;
        bool finished = false;
    };
    struct Lane
    {
        std::unique_ptr<TConnection> conn;
        std::unique_ptr<Tables> tables;
        std::unique_ptr<OdbcTransactions> transactions;
        std::thread thread;
    };
    void work(Lane &lane);
    void stopLanes();

    bool m_details;
    std::unique_ptr<Tables> m_main;
    bool m_lanesTried = false, m_transactions = true;
    std::vector<std::unique_ptr<Lane>> m_lanes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Job>> m_jobs;    // submitted, not yet taken back, oldest first
    std::deque<std::shared_ptr<Job>> m_pending; // not yet taken by a lane
    bool m_stop = false;
};

// The statements on one connection: per table one INSERT … SELECT FROM unnest() of one
// parameter per column holding the unit's values, so that a unit of thousands of rows is one
// execution of a statement prepared once. Each column goes as its texts joined by U+001F (a
// missing text U+001E), split by the server's string_to_array: the server's array parser
// costs several times the insert itself. A unit with a text holding either character goes as
// arrays in the server's text form instead, every text quoted. Used on one thread at a time.
class FindingWriter::ArrayStatements::Tables
{
public:
    Tables(TConnection &c, bool details)
    {
        const QString text = u"string_to_array(?::text, chr(31))"_s,
                      nullable = u"string_to_array(?::text, chr(31), chr(30))"_s;
        m_content = {contentStatement(c, text), contentStatement(c, u"?::text[]"_s)};
        if (details)
            m_detail = {detailStatement(c, text, nullable, nullable + u"::integer[]"_s),
                        detailStatement(c, u"?::text[]"_s, u"?::text[]"_s, u"?::integer[]"_s)};
    }

    // The rows' Findings, then their details; false at the first statement refused.
    bool insert(const Row *rows, qsizetype count, QString *error)
    {
        static const std::vector<Column> content = {
            {[](const Row &r) -> const QString & { return r.id; }, false},
            {[](const Row &r) -> const QString & { return r.f.rptId; }, false},
            {[](const Row &r) -> const QString & { return r.f.rptScr; }, false},
            {[](const Row &r) -> const QString & { return r.f.contentScr; }, false},
            {[](const Row &r) -> const QString & { return r.f.contentType; }, false}};
        static const std::vector<Column> detail = {
            {[](const Row &r) -> const QString & { return r.id; }, false},
            {[](const Row &r) -> const QString & { return r.f.detail.orgCode; }, true},
            {[](const Row &r) -> const QString & { return r.f.detail.source; }, true},
            {[](const Row &r) -> const QString & { return r.f.detail.ruleFile; }, true},
            {[](const Row &r) -> const QString & { return r.f.detail.ruleTemplate; }, true},
            {[](const Row &r) -> const QString & { return r.f.detail.checkId; }, true},
            {[](const Row &r) -> const QString & { return r.f.detail.formulaId; }, true},
            {nullptr, true}, // BUILTINNO
            {[](const Row &r) -> const QString & { return r.f.detail.fid; }, true},
            {[](const Row &r) -> const QString & { return r.f.detail.left; }, true},
            {[](const Row &r) -> const QString & { return r.f.detail.right; }, true},
            {[](const Row &r) -> const QString & { return r.f.detail.numerator; }, true},
            {[](const Row &r) -> const QString & { return r.f.detail.denominator; }, true}};
        if (!run(m_content, content, rows, count, error))
            return false;
        return !m_detail.joined || run(m_detail, detail, rows, count, error);
    }

private:
    static constexpr QChar kSeparator = QChar(0x1F), kMissing = QChar(0x1E);

    struct Column
    {
        const QString &(*value)(const Row &); // null: the built-in check's number
        bool nullable;
    };
    struct Forms
    {
        std::unique_ptr<OdbcStatement> joined, quoted;
    };

    static std::unique_ptr<OdbcStatement> contentStatement(TConnection &c, const QString &text)
    {
        return std::make_unique<OdbcStatement>(
            c, u"insert into TMP_CONTENT (id,RPTID,RPTSCR,CONTENTSCR,CONTENTTYPE,CONTENTREVERT) "
               "select u.a, u.b, u.c, u.d, u.e, '' from unnest(%1, %1, %1, %1, %1) as u(a, b, c, d, e)"_s.arg(
                   text));
    }
    static std::unique_ptr<OdbcStatement> detailStatement(TConnection &c, const QString &text,
                                                          const QString &nullable, const QString &integer)
    {
        return std::make_unique<OdbcStatement>(
            c, u"insert into TMP_CONTENTDETAIL (id,D0107,RULESOURCE,RULEFILE,RULETEMPLATE,RULECHECKID,"
               "RULEFORMULAID,BUILTINNO,S_FID,LEFTVALUE,RIGHTVALUE,NUMERATOR,DENOMINATOR) "
               "select u.a, u.b, u.c, u.d, u.e, u.f, u.g, u.h, u.i, u.j, u.k, u.l, u.m from "
               "unnest(%1, %2, %2, %2, %2, %2, %2, %3, %2, %2, %2, %2, %2) "
               "as u(a, b, c, d, e, f, g, h, i, j, k, l, m)"_s.arg(text, nullable, integer));
    }

    // One table's rows: every column joined where its texts allow (a single empty text would be
    // split into none), else every column quoted.
    bool run(const Forms &forms, const std::vector<Column> &columns, const Row *rows, qsizetype count,
             QString *error)
    {
        m_values.clear();
        bool joined = count > 1;
        for (const Column &c : columns) {
            if (!joined)
                break;
            QString out;
            out.reserve(count * 24);
            for (qsizetype i = 0; i < count && joined; ++i) {
                if (i > 0)
                    out += kSeparator;
                joined = append(out, valueOf(c, rows[i]), c.nullable);
            }
            m_values << out;
        }
        if (!joined) {
            m_values.clear();
            for (const Column &c : columns) {
                QString out(u'{');
                for (qsizetype i = 0; i < count; ++i) {
                    if (i > 0)
                        out += u',';
                    quoted(out, valueOf(c, rows[i]), c.nullable);
                }
                m_values << out + u'}';
            }
        }
        return (joined ? forms.joined : forms.quoted)->execute(m_values, error);
    }

    const QString &valueOf(const Column &c, const Row &r)
    {
        if (c.value)
            return c.value(r);
        m_number = r.f.detail.builtinNumber > 0 ? QString::number(r.f.detail.builtinNumber) : QString();
        return m_number;
    }

    // A text joined; false when it holds the separator or the mark of a missing text.
    static bool append(QString &out, const QString &s, bool nullable)
    {
        if (s.isNull() && nullable) {
            out += kMissing;
            return true;
        }
        for (const QChar c : s)
            if (c == kSeparator || c == kMissing)
                return false;
        out += s;
        return true;
    }

    // An element of an array's text form: quoted, its quotes and backslashes escaped; a null
    // text NULL where the column keeps NULLs, else "".
    static void quoted(QString &out, const QString &s, bool nullable)
    {
        if (s.isNull() && nullable) {
            out += u"NULL"_s;
            return;
        }
        out += u'"';
        const QChar *p = s.constData(), *end = p + s.size(), *run = p;
        for (; p != end; ++p) {
            if (*p == u'"' || *p == u'\\') {
                out.append(run, p - run);
                out += u'\\';
                run = p;
            }
        }
        out.append(run, end - run);
        out += u'"';
    }

    Forms m_content, m_detail;
    QStringList m_values;
    QString m_number;
};

// Three lanes: the server's inserts of a unit take about twice what making its texts and the
// writer's own work on it take.
constexpr int kLanes = 3;

FindingWriter::ArrayStatements::ArrayStatements(TConnection &c, bool details)
    : m_details(details), m_main(std::make_unique<Tables>(c, details))
{
}

FindingWriter::ArrayStatements::~ArrayStatements()
{
    stopLanes();
}

bool FindingWriter::ArrayStatements::insert(const Row *rows, qsizetype count, QString *error)
{
    return m_main->insert(rows, count, error);
}

void FindingWriter::ArrayStatements::startLanes(TConnection &c, bool transactions)
{
    if (m_lanesTried)
        return;
    m_lanesTried = true;
    m_transactions = transactions;
    if (c.inResultView() || OdbcTransactions(c).open())
        return;
    for (int i = 0; i < kLanes; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->conn = c.openAnother();
        if (!lane->conn)
            break;
        try {
            lane->tables = std::make_unique<Tables>(*lane->conn, m_details);
            lane->transactions = std::make_unique<OdbcTransactions>(*lane->conn);
            lane->conn->execute(u"SET synchronous_commit TO OFF"_s);
        } catch (const AppError &) {
            if (!lane->tables || !lane->transactions)
                break;
            // synchronous_commit not permitted: the lane only waits for its flushes.
        }
        m_lanes.push_back(std::move(lane));
    }
    for (auto &lane : m_lanes)
        lane->thread = std::thread([this, l = lane.get()] { work(*l); });
}

void FindingWriter::ArrayStatements::stopLanes()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_pending.clear(); // never begun: nothing of them landed
    }
    m_changed.notify_all();
    for (auto &lane : m_lanes)
        if (lane->thread.joinable())
            lane->thread.join();
    // The statements go before their connections.
    for (auto &lane : m_lanes) {
        lane->tables.reset();
        lane->transactions.reset();
        lane->conn.reset();
    }
    m_lanes.clear();
}

int FindingWriter::ArrayStatements::inFlight()
{
    const std::lock_guard lock(m_mutex);
    return int(m_jobs.size());
}

void FindingWriter::ArrayStatements::submit(QVector<Row> unit)
{
    auto job = std::make_shared<Job>();
    job->done.rows = std::move(unit);
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(job);
        m_pending.push_back(job);
    }
    m_changed.notify_all();
}

std::optional<FindingWriter::ArrayStatements::Done> FindingWriter::ArrayStatements::takeOldest(bool wait)
{
    std::unique_lock lock(m_mutex);
    if (m_jobs.empty())
        return std::nullopt;
    if (wait)
        m_changed.wait(lock, [this] { return m_jobs.front()->finished; });
    else if (!m_jobs.front()->finished)
        return std::nullopt;
    Done done = std::move(m_jobs.front()->done);
    m_jobs.pop_front();
    return done;
}

void FindingWriter::ArrayStatements::work(Lane &lane)
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || !m_pending.empty(); });
            if (m_pending.empty())
                return;
            job = m_pending.front();
            m_pending.pop_front();
        }
        Done &d = job->done;
        QString error;
        bool ok = !m_transactions || lane.transactions->begin(&error);
        const bool began = ok && m_transactions;
        ok = ok && lane.tables->insert(d.rows.constData(), d.rows.size(), &error);
        if (began && !lane.transactions->end(ok, &error) && ok) {
            ok = false;
            d.exact = false;
        }
        d.ok = ok;
        {
            const std::lock_guard lock(m_mutex);
            job->finished = true;
        }
        m_changed.notify_all();
    }
}

FindingWriter::FindingWriter(TConnection &connection) : m_conn(connection)
{
    m_details = TableExists(connection, u"TMP_CONTENTDETAIL"_s);
    switch (connection.dialect().engine()) {
    case SqlEngine::Sqlite:
        try {
            connection.beginTransaction();
            m_transaction = true;
        } catch (const AppError &) {
            // A transaction of the caller's is open: the rows go into it.
        }
        m_sqlite = std::make_unique<SqliteStatements>();
        if (m_sqlite->prepare(connection.sqlite(), m_details)) {
            m_mode = Mode::Prepared;
            m_sqlite->growCache();
        } else {
            m_sqlite.reset();
        }
        break;
    case SqlEngine::Postgres:
        m_mode = Mode::MultiRow;
        m_multiRowProven = true;
        m_unitTransactions = m_details;
        try {
            m_arrays = std::make_unique<ArrayStatements>(connection, m_details);
            m_mode = Mode::Arrays;
        } catch (const AppError &) {
            // The statements are refused as written: multi-row VALUES instead.
        }
        try {
            connection.execute(u"SET synchronous_commit TO OFF"_s);
            m_asyncCommit = true;
        } catch (const AppError &) {
            // Not permitted here: the rows are written, only slower.
        }
        break;
    case SqlEngine::Other:
        m_mode = Mode::MultiRow;
        m_unitTransactions = m_details;
        break;
    }
}

FindingWriter::~FindingWriter()
{
    try {
        finish();
    } catch (...) {
    }
}

FindingWriter::Finding FindingWriter::fitted(const Finding &f, QStringList *notes)
{
    Batch one;
    one.add(f);
    for (auto &[row, note] : one.m_notes)
        *notes << note;
    return std::move(one.m_findings.front());
}

void FindingWriter::write(const Finding &finding)
{
    if (m_mode != Mode::Prepared) {
        writeFitted(fitted(finding, &m_notes));
        return;
    }
    if (m_batches.empty())
        m_batches.emplace_back(true);
    m_batches.back().add(finding);
    if (++m_held >= size_t(m_sqlite->batchRows()))
        flushBatches(m_held);
}

void FindingWriter::write(Batch &&batch)
{
    if (m_mode != Mode::Prepared) {
        auto note = batch.m_notes.cbegin();
        for (size_t i = 0; i < batch.size(); ++i) {
            for (; note != batch.m_notes.cend() && note->first == i; ++note)
                m_notes << note->second;
            writeFitted(batch.m_findings[i]);
        }
        return;
    }
    if (batch.empty())
        return;
    if (!batch.m_encoded) {
        batch.m_encoded = true;
        for (size_t i = 0; i < batch.size(); ++i)
            batch.encode(i);
    }
    m_held += batch.size();
    m_batches.push_back(std::move(batch));
    const size_t rows = size_t(m_sqlite->batchRows());
    if (m_held >= rows)
        flushBatches(m_held - m_held % rows);
}

void FindingWriter::writeFitted(const Finding &f)
{
    const Row row{NewRecordId(), f};
    switch (m_mode) {
    case Mode::Prepared:
        Q_UNREACHABLE();
        break;
    case Mode::Arrays:
        m_unit.append(row);
        if (m_unit.size() >= unitRows())
            flushArrays();
        break;
    case Mode::MultiRow:
        m_unit.append(row);
        if (m_unit.size() >= valuesRows())
            flushUnit();
        break;
    case Mode::SingleRow:
        writeAlone(row);
        break;
    }
}

void FindingWriter::retire()
{
    Batch done = std::move(m_batches.front());
    m_batches.pop_front();
    if (!m_landedBatch)
        return;
    done.m_bytes = {};
    done.m_offsets = {};
    done.m_nulls = {};
    m_landedBatch(std::move(done));
}

QString FindingWriter::Batch::landedId(size_t row) const
{
    if (m_ids.empty() || m_ids[row * size_t(kRecordIdLength)] == '\0')
        return {};
    return QString::fromLatin1(m_ids.data() + row * size_t(kRecordIdLength), kRecordIdLength);
}

void FindingWriter::flushBatches(size_t rows)
{
    rows = std::min(rows, m_held);
    const size_t per = size_t(m_sqlite->batchRows());
    std::vector<SqliteStatements::Ref> refs;
    std::vector<char> ids;
    while (rows > 0) {
        // The next statement's rows, taken from the batches in order, with ids made in order.
        const size_t n = std::min(rows, per);
        refs.clear();
        ids.resize(n * size_t(kRecordIdLength));
        NewRecordIds(ids.data(), qsizetype(n));
        auto batch = m_batches.begin();
        size_t row = m_firstRow;
        for (size_t i = 0; i < n; ++i) {
            while (row >= batch->size()) {
                ++batch;
                row = 0;
            }
            // The notes of its shortened texts before those of the statement's refused rows.
            Batch &b = *batch;
            for (; b.m_noted < b.m_notes.size() && b.m_notes[b.m_noted].first == row; ++b.m_noted)
                m_notes << b.m_notes[b.m_noted].second;
            refs.push_back({&b, row++, ids.data() + i * size_t(kRecordIdLength)});
        }
        const auto told = [&](const SqliteStatements::Ref &r) {
            Batch &b = const_cast<Batch &>(*r.batch);
            if (!m_landedBatch) {
                landed(QString::fromLatin1(r.id, kRecordIdLength), b.m_findings[r.row]);
                return;
            }
            ++m_written;
            m_rejectedInARow = 0;
            if (b.m_ids.empty())
                b.m_ids.resize(b.size() * size_t(kRecordIdLength), '\0');
            std::copy_n(r.id, kRecordIdLength, b.m_ids.data() + r.row * size_t(kRecordIdLength));
        };
        const bool together = n == per && m_sqlite->insertBatch(refs.data());
        if (!m_sqlite->undone)
            m_landedExact = false;
        // Taken off the held rows before they are told: a refusal that ends the run (it throws)
        // leaves no row held twice.
        m_held -= n;
        rows -= n;
        const Batch *const last = &*batch;
        const auto drop = [&] {
            while (!m_batches.empty() && &m_batches.front() != last)
                retire();
            m_firstRow = row;
            if (!m_batches.empty() && m_firstRow >= m_batches.front().size()) {
                retire();
                m_firstRow = 0;
            }
        };
        if (together) {
            for (const SqliteStatements::Ref &r : refs)
                told(r);
            drop();
            continue;
        }
        // The rest of a run, or a batch the engine refused: row by row.
        for (const SqliteStatements::Ref &r : refs) {
            QString error;
            const bool ok = m_sqlite->insert(r, &error);
            if (!m_sqlite->undone)
                m_landedExact = false;
            if (ok) {
                told(r);
            } else {
                try {
                    rejected(r.batch->m_findings[r.row], error);
                } catch (...) {
                    drop();
                    throw;
                }
            }
        }
        drop();
    }
}

bool FindingWriter::execTogether(const QString &content, const QString &detail, QString *error)
{
    return inUnit(error, [&](QString *why) {
        QSqlQuery q(m_conn.database());
        if (!q.exec(content)) {
            *why = sqlErrorText(q.lastError());
            return false;
        }
        if (detail.isEmpty())
            return true;
        QSqlQuery d(m_conn.database());
        if (d.exec(detail))
            return true;
        *why = sqlErrorText(d.lastError());
        return false;
    });
}

bool FindingWriter::inUnit(QString *error, const std::function<bool(QString *)> &work)
{
    bool transaction = false;
    if (m_unitTransactions) {
        try {
            m_conn.beginTransaction();
            transaction = true;
        } catch (const AppError &) {
            m_unitTransactions = false;
        }
    }
    bool ok = work(error);
    if (transaction) {
        if (ok) {
            try {
                m_conn.commit();
            } catch (const AppError &e) {
                *error = e.message();
                ok = false;
            }
        }
        if (!ok) {
            try {
                m_conn.rollback();
            } catch (const AppError &) {
            }
        }
    }
    return ok;
}

void FindingWriter::flushArrays()
{
    // write() hands over only a full unit: a shorter one, or none, is finish()'s, the last.
    const bool last = m_unit.size() < unitRows();
    // The units back from the lanes, told in the order written; one a lane's connection refused
    // is written again on this one.
    const auto tellOldest = [this](bool wait) {
        std::optional<ArrayStatements::Done> done = m_arrays->takeOldest(wait);
        if (!done)
            return false;
        if (!done->exact)
            m_landedExact = false;
        if (done->ok) {
            for (const Row &row : done->rows)
                landed(row);
        } else {
            writeArrays(done->rows.constData(), done->rows.size());
        }
        return true;
    };
    try {
        if (!m_unit.isEmpty()) {
            QVector<Row> unit = std::move(m_unit);
            m_unit.clear();
            if (m_arrays->lanes() > 0) {
                while (m_arrays->inFlight() >= m_arrays->lanes())
                    tellOldest(true);
                m_arrays->submit(std::move(unit));
            } else {
                const qint64 before = m_written;
                writeArrays(unit.constData(), unit.size());
                if (!m_arraysProven && unit.size() > 1 && m_written - before == unit.size()) {
                    // A server that took every row alone but never the statements for many (one
                    // of PostgreSQL's kind without its array functions): multi-row VALUES from
                    // here on.
                    m_arrays.reset();
                    m_mode = Mode::MultiRow;
                    return;
                }
                if (m_arraysProven && !last && (!m_details || m_unitTransactions))
                    m_arrays->startLanes(m_conn, m_unitTransactions);
            }
        }
        while (tellOldest(last)) {
        }
    } catch (...) {
        // The units still with the lanes are told as they land, then the error.
        try {
            while (std::optional<ArrayStatements::Done> done =
                       m_arrays ? m_arrays->takeOldest(true) : std::nullopt) {
                if (!done->exact)
                    m_landedExact = false;
                if (done->ok)
                    for (const Row &row : done->rows)
                        landed(row);
            }
        } catch (...) {
            m_landedExact = false;
        }
        throw;
    }
}

// A unit the server refuses is halved until the halves are small, then written row by row:
// a refused row costs a few statements and only itself.
void FindingWriter::writeArrays(const Row *rows, qsizetype count)
{
    constexpr qsizetype kAloneBelow = 32;
    QString error;
    if (execArrays(rows, count, &error)) {
        m_arraysProven = true;
        for (qsizetype i = 0; i < count; ++i)
            landed(rows[i]);
        return;
    }
    if (count <= kAloneBelow) {
        for (qsizetype i = 0; i < count; ++i)
            writeAlone(rows[i]);
        return;
    }
    const qsizetype half = count / 2;
    writeArrays(rows, half);
    writeArrays(rows + half, count - half);
}

bool FindingWriter::execArrays(const Row *rows, qsizetype count, QString *error)
{
    if (inUnit(error, [&](QString *why) { return m_arrays->insert(rows, count, why); }))
        return true;
    // Without a transaction the Findings may stand without their details.
    if (m_details && !m_unitTransactions) {
        QStringList ids;
        for (qsizetype i = 0; i < count; ++i)
            ids << SqlLiteral(rows[i].id);
        QSqlQuery undo(m_conn.database());
        if (!undo.exec(u"delete from TMP_CONTENT where id in ("_s + ids.join(u',') + u')'))
            m_landedExact = false;
    }
    return false;
}

void FindingWriter::flushUnit()
{
    if (m_unit.isEmpty())
        return;
    const QVector<Row> unit = std::move(m_unit);
    m_unit.clear();
    QString sql = kInsertHead;
    QString detail = m_details ? kDetailHead : QString();
    sql.reserve(unit.size() * 200);
    for (qsizetype i = 0; i < unit.size(); ++i) {
        if (i > 0) {
            sql += u',';
            if (m_details)
                detail += u',';
        }
        sql += rowValues(unit[i].id, unit[i].f);
        if (m_details)
            detail += detailRowValues(unit[i].id, unit[i].f.detail);
    }
    QString error;
    if (execTogether(sql, detail, &error)) {
        for (const Row &r : unit)
            landed(r);
        m_multiRowProven = true;
        return;
    }
    // Without a transaction the unit's Findings may stand without their details.
    if (m_details && !m_unitTransactions) {
        QStringList ids;
        for (const Row &r : unit)
            ids << SqlLiteral(r.id);
        QSqlQuery undo(m_conn.database());
        if (!undo.exec(u"delete from TMP_CONTENT where id in ("_s + ids.join(u',') + u')'))
            m_landedExact = false;
    }
    const qint64 before = m_written;
    for (const Row &r : unit)
        writeAlone(r);
    // A server that took every row alone but not the unit does not take multi-row VALUES.
    if (!m_multiRowProven && unit.size() > 1 && m_written - before == unit.size())
        m_mode = Mode::SingleRow;
}

void FindingWriter::writeAlone(const Row &row)
{
    QString error;
    if (insertOne(row, &error))
        landed(row);
    else
        rejected(row.f, error);
}

bool FindingWriter::insertOne(const Row &row, QString *error)
{
    const QString detail = m_details ? kDetailHead + detailRowValues(row.id, row.f.detail) : QString();
    if (execTogether(kInsertHead + rowValues(row.id, row.f), detail, error))
        return true;
    if (m_details && !m_unitTransactions) {
        QSqlQuery undo(m_conn.database());
        if (!undo.exec(u"delete from TMP_CONTENT where id = "_s + SqlLiteral(row.id)))
            m_landedExact = false;
    }
    return false;
}

void FindingWriter::rejected(const Finding &f, const QString &error)
{
    if (++m_rejectedInARow >= kRefusedInARowLimit)
        throw AppError(u"写入问题出错：%1"_s.arg(error));
    m_notes << u"%1 %2 的问题未能写入（%3）：%4"_s.arg(f.rptId, f.rptScr, error, head(f.contentScr));
}

void FindingWriter::finish()
{
    if (m_mode == Mode::Prepared)
        flushBatches(m_held);
    else if (m_mode == Mode::Arrays)
        flushArrays();
    else
        flushUnit();
    if (m_sqlite) {
        // Statements ended before the commit; the cache back to what the connection had.
        m_sqlite.reset();
        if (m_mode == Mode::Prepared)
            m_mode = Mode::SingleRow;
    }
    if (m_transaction) {
        m_transaction = false;
        try {
            m_conn.commit();
        } catch (const AppError &) {
            // Whether the rows stay is the engine's to say now.
            m_landedExact = false;
            throw;
        }
    }
    // The prepared statements go before the connection is used for other work.
    m_arrays.reset();
    if (m_mode == Mode::Arrays)
        m_mode = Mode::SingleRow;
    if (m_asyncCommit) {
        m_asyncCommit = false;
        try {
            m_conn.execute(u"RESET synchronous_commit"_s);
        } catch (const AppError &) {
        }
    }
}
