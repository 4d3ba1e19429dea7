#include "Database.h"

#include "AppError.h"
#include "CheckLock.h"
#include "OdbcHeaders.h"
#include "OdbcRows.h"
#include "Settings.h"
#include "SqlDialect.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <atomic>
#include <optional>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

std::atomic<int> g_connectionCounter{0};

// Driver texts can echo parts of the connection string; the password never leaves here.
QString scrub(QString text, const QString &password)
{
    if (password.isEmpty())
        return text;
    text.replace(ConnectionStringValue(password), u"****"_s);
    text.replace(password, u"****"_s);
    return text;
}

QString errorText(const QSqlError &e)
{
    QString t = e.databaseText().trimmed();
    const QString d = e.driverText().trimmed();
    if (t.isEmpty())
        t = d;
    else if (!d.isEmpty() && !t.contains(d))
        t = d + u": "_s + t;
    return t.isEmpty() ? u"未知的数据库错误"_s : t;
}

// SQLite counts every allocation of every connection under one global lock unless told not to
// before its first connection; nothing here reads those counts, and a check's threads all
// allocate through it.
[[maybe_unused]] const int kSqliteMemoryStatusOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// A value as text, as the program has always read it: integers in decimal, reals at their
// shortest exact form, NULL as a null string.
QString sqliteText(sqlite3_stmt *s, int i)
{
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
        return QString::number(sqlite3_column_double(s, i), 'g', QLocale::FloatingPointShortest);
    default: {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
        return QString::fromUtf8(p, sqlite3_column_bytes(s, i));
    }
    }
}

QString statementHead(const QString &sql)
{
    QString s = sql.simplified();
    if (s.size() > 300)
        s = s.left(300) + u" …"_s;
    return s;
}

// SQLite's primary result code of an error, 0 for other engines' errors.
int sqliteCode(const QSqlError &e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : 0;
}

// On a server one failed statement ends the whole transaction: inside a result view each
// statement runs under a savepoint of its own, given back when it fails.
class StatementSavepoint
{
public:
    explicit StatementSavepoint(TConnection &c) : m_db(c.database()), m_on(c.inResultView() && !c.isSqlite())
    {
        if (m_on)
            QSqlQuery(m_db).exec(u"SAVEPOINT rc_statement"_s);
    }
    ~StatementSavepoint()
    {
        if (!m_on)
            return;
        if (!m_done)
            QSqlQuery(m_db).exec(u"ROLLBACK TO SAVEPOINT rc_statement"_s);
        QSqlQuery(m_db).exec(u"RELEASE SAVEPOINT rc_statement"_s);
    }
    void done() { m_done = true; }

private:
    QSqlDatabase &m_db;
    bool m_on;
    bool m_done = false;
};

} // namespace

// What a failed SQLite call means for the user: another program's lock on the file (a write,
// an open read, an exclusive lock) past the busy timeout, a full disk, or else the engine's
// message after prefix.
std::exception_ptr TConnection::sqliteFailure(int code, const QString &reason, const QString &prefix,
                                              const QString &suffix) const
{
    const QString file = QDir::toNativeSeparators(m_sqlitePath);
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return std::make_exception_ptr(
            DatabaseBusyError(u"数据库正被其他程序使用，请稍后再试：%1"_s.arg(file)));
    case SQLITE_FULL:
        return std::make_exception_ptr(
            AppError(u"磁盘空间不足，无法写入数据库 %1（%2）"_s.arg(file, reason)));
    default:
        return std::make_exception_ptr(AppError(prefix + reason + suffix));
    }
}

void TConnection::throwFailure(const QSqlError &error, const QString &prefix, const QString &suffix) const
{
    if (isSqlite())
        std::rethrow_exception(sqliteFailure(sqliteCode(error), errorText(error), prefix, suffix));
    throw AppError(prefix + errorText(error) + suffix);
}

TConnection::TConnection() : m_name(u"rc-connection-%1"_s.arg(++g_connectionCounter)) {}

TConnection::~TConnection()
{
    close();
}

void TConnection::open(const DatabaseSettings &settings, const QString &directory)
{
    if (settings.isSqlite()) {
        // SQLite takes an empty file for an empty database and would fill it with the work
        // tables; a statistics database is never empty.
        const QString path = SqliteDatabasePath(settings, directory);
        const QFileInfo fi(path);
        if (fi.isFile() && fi.size() == 0)
            throw AppError(u"不是有效的数据库文件 %1：文件是空的"_s.arg(QDir::toNativeSeparators(path)));
        openSqlite(path);
        return;
    }
    try {
        openOdbc(BuildConnectionString(settings));
    } catch (const AppError &e) {
        throw AppError(scrub(e.message(), settings.Password));
    }
}

void TConnection::openOdbc(const QString &connectionString)
{
    close();
    m_db = QSqlDatabase::addDatabase(u"QODBC"_s, m_name);
    if (!m_db.isValid())
        throw AppError(u"无法加载 ODBC 数据库驱动"_s);
    m_db.setDatabaseName(connectionString);
    // A server that drops packets would otherwise hold the start-up for the TCP timeout.
    m_db.setConnectOptions(u"SQL_ATTR_LOGIN_TIMEOUT=20"_s);
    if (!m_db.open()) {
        const QString reason = errorText(m_db.lastError());
        close();
        throw AppError(u"无法连接数据库：%1"_s.arg(reason));
    }
    m_connectionString = connectionString;
    attachDialect();
}

std::unique_ptr<TConnection> TConnection::openAnother()
{
    if (!isOpen() || isSqlite() || m_connectionString.isEmpty())
        return nullptr;
    auto other = std::make_unique<TConnection>();
    try {
        other->openOdbc(m_connectionString);
    } catch (const AppError &) {
        return nullptr; // a server at its connection limit: the work stays on this one
    }
    return other;
}

std::function<std::unique_ptr<TConnection>()> TConnection::anotherOpener() const
{
    if (!isOpen() || isSqlite() || m_connectionString.isEmpty())
        return {};
    return [connectionString = m_connectionString]() -> std::unique_ptr<TConnection> {
        auto other = std::make_unique<TConnection>();
        try {
            other->openOdbc(connectionString);
        } catch (const AppError &) {
            return nullptr; // a server at its connection limit
        }
        return other;
    };
}

void TConnection::openSqlite(const QString &path)
{
    close();
    const QFileInfo fi(path);
    if (!fi.exists())
        throw AppError(u"数据库文件不存在：%1"_s.arg(QDir::toNativeSeparators(path)));
    if (!fi.isFile() || !fi.isReadable())
        throw AppError(u"数据库文件无法读取：%1"_s.arg(QDir::toNativeSeparators(path)));
    if (!fi.isWritable() || !QFileInfo(fi.absolutePath()).isWritable())
        throw AppError(u"数据库文件或其所在文件夹不可写：%1"_s.arg(QDir::toNativeSeparators(path)));
    m_db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
    if (!m_db.isValid())
        throw AppError(u"无法加载 SQLite 数据库驱动"_s);
    m_db.setDatabaseName(fi.absoluteFilePath());
    m_db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    if (!m_db.open()) {
        const QString reason = errorText(m_db.lastError());
        close();
        throw AppError(u"无法打开数据库文件 %1：%2"_s.arg(QDir::toNativeSeparators(path), reason));
    }
    // Opening succeeds on any file; reading the schema tells a database from other files.
    QSqlQuery probe(m_db);
    if (!probe.exec(u"SELECT count(*) FROM sqlite_master"_s)) {
        const QSqlError error = probe.lastError();
        probe = QSqlQuery();
        close();
        // SQLITE_BUSY, SQLITE_LOCKED: another program holds the file past the busy timeout.
        const QString code = error.nativeErrorCode();
        if (code == u"5"_s || code == u"6"_s)
            throw DatabaseBusyError(
                u"数据库正被其他程序使用，请稍后再试：%1"_s.arg(QDir::toNativeSeparators(path)));
        throw AppError(
            u"不是有效的数据库文件 %1：%2"_s.arg(QDir::toNativeSeparators(path), errorText(error)));
    }
    probe = QSqlQuery();
    m_sqlitePath = fi.absoluteFilePath();
    attachDialect();
    setHandles();
}

void TConnection::setHandles()
{
    std::lock_guard lock(m_handleMutex);
    m_sqliteHandle = nullptr;
    if (!isSqlite())
        return;
    const QVariant v = m_db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        m_sqliteHandle = *static_cast<sqlite3 *const *>(v.constData());
}

void TConnection::interrupt()
{
    std::lock_guard lock(m_handleMutex);
    // A stream may stay open while rows are written; SQLite keeps an interrupt pending until
    // every statement of the connection has ended, so it would hit those writes too.
    if (m_sqliteHandle && m_readsRunning > 0 && m_streamsOpen == 0)
        sqlite3_interrupt(static_cast<sqlite3 *>(m_sqliteHandle));
    if (m_runningStatement)
        SQLCancel(static_cast<SQLHSTMT>(m_runningStatement));
}

TConnection::ReadScope::ReadScope(TConnection &c, QSqlQuery *query, void *odbcStatement) : m_conn(c)
{
    std::lock_guard lock(c.m_handleMutex);
    ++c.m_readsRunning;
    if (odbcStatement)
        c.m_runningStatement = odbcStatement;
    if (query && !c.isSqlite()) {
        // The ODBC driver hands out its statement handle as a void* (SQLHANDLE).
        const QVariant h = query->result() ? query->result()->handle() : QVariant();
        if (h.isValid() && (qstrcmp(h.typeName(), "SQLHANDLE") == 0 || qstrcmp(h.typeName(), "void*") == 0))
            c.m_runningStatement = *static_cast<SQLHANDLE const *>(h.constData());
    }
}

TConnection::ReadScope::~ReadScope()
{
    std::lock_guard lock(m_conn.m_handleMutex);
    --m_conn.m_readsRunning;
    m_conn.m_runningStatement = nullptr;
}

void TConnection::attachDialect()
{
    SqlEngine engine = SqlEngine::Other;
    if (m_db.driverName() == u"QSQLITE"_s) {
        engine = SqlEngine::Sqlite;
    } else {
        QString version;
        {
            QSqlQuery q(m_db);
            if (q.exec(u"SELECT version()"_s) && q.next())
                version = q.value(0).toString();
        }
        if (version.contains(u"PostgreSQL"_s, Qt::CaseInsensitive) ||
            version.contains(u"Kingbase"_s, Qt::CaseInsensitive))
            engine = SqlEngine::Postgres;
    }
    m_dialect = MakeSqlDialect(engine);
    m_dialect->attach(m_db);
}

void TConnection::close()
{
    if (m_checkLock.side) {
        sqlite3 *side = static_cast<sqlite3 *>(m_checkLock.side);
        sqlite3_exec(side, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(side);
    }
    m_checkLock = {};
    if (m_resultView && m_db.isOpen())
        m_db.rollback(); // an ODBC driver refuses to disconnect inside a transaction
    m_resultView = false;
    m_savepoints = 0;
    {
        std::lock_guard lock(m_handleMutex);
        m_sqliteHandle = nullptr;
        m_runningStatement = nullptr;
    }
    m_odbcTextsUtf8 = -1;
    m_dialect.reset();
    m_sqlitePath.clear();
    m_connectionString.clear();
    if (m_db.isValid()) {
        if (m_db.isOpen())
            m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool TConnection::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

bool TConnection::isSqlite() const
{
    return m_db.isValid() && m_db.driverName() == u"QSQLITE"_s;
}

QSqlDatabase &TConnection::database()
{
    return m_db;
}

sqlite3 *TConnection::sqlite() const
{
    std::lock_guard lock(m_handleMutex);
    return static_cast<sqlite3 *>(m_sqliteHandle);
}

SqlDialect &TConnection::dialect()
{
    if (!m_dialect)
        throw AppError(u"数据库未连接"_s);
    return *m_dialect;
}

QString TConnection::rewrite(const QString &sql)
{
    return dialect().rewrite(sql);
}

void TConnection::execute(const QString &sql)
{
    if (!isOpen())
        throw AppError(u"数据库未连接"_s);
    StatementSavepoint savepoint(*this);
    QSqlQuery q(m_db);
    if (!q.exec(rewrite(sql)))
        throwFailure(q.lastError(), u"数据库执行出错："_s, u"\n语句："_s + statementHead(sql));
    savepoint.done();
}

void TConnection::beginTransaction()
{
    if (m_resultView) {
        QSqlQuery q(m_db);
        if (!q.exec(u"SAVEPOINT rc_nested"_s))
            throwFailure(q.lastError(), u"无法开始事务："_s);
        ++m_savepoints;
        return;
    }
    if (!m_db.transaction())
        throwFailure(m_db.lastError(), u"无法开始事务："_s);
}

void TConnection::commit()
{
    if (m_resultView && m_savepoints > 0) {
        --m_savepoints;
        QSqlQuery q(m_db);
        if (!q.exec(u"RELEASE SAVEPOINT rc_nested"_s))
            throwFailure(q.lastError(), u"无法提交事务："_s);
        return;
    }
    if (!m_db.commit())
        throwFailure(m_db.lastError(), u"无法提交事务："_s);
}

void TConnection::rollback()
{
    if (m_resultView && m_savepoints > 0) {
        --m_savepoints;
        QSqlQuery(m_db).exec(u"ROLLBACK TO SAVEPOINT rc_nested"_s);
        QSqlQuery(m_db).exec(u"RELEASE SAVEPOINT rc_nested"_s);
        return;
    }
    m_db.rollback();
}

void TConnection::beginResultView()
{
    if (m_resultView || !isOpen() || !m_dialect || m_dialect->engine() == SqlEngine::Other)
        return;
    // A transaction still open (none should be) keeps the reads as they were.
    if (!m_db.transaction())
        return;
    const bool server = !isSqlite();
    QSqlQuery q(m_db);
    // The first read takes the view: the server's snapshot, SQLite's shared lock.
    bool ok = !server || q.exec(u"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"_s);
    ok = ok && q.exec(server ? u"SELECT 1"_s : u"SELECT COUNT(*) FROM sqlite_master"_s);
    if (ok)
        while (q.next()) {
        }
    q.finish();
    if (!ok) {
        m_db.rollback();
        return;
    }
    m_resultView = true;
    m_savepoints = 0;
}

void TConnection::endResultView()
{
    if (!m_resultView)
        return;
    m_resultView = false;
    m_savepoints = 0;
    if (m_db.commit())
        return;
    const QSqlError error = m_db.lastError();
    m_db.rollback();
    throwFailure(error, u"无法提交事务："_s);
}

// ---------------------------------------------------------------------------------------

TQuery::TQuery(TConnection &connection, Cursor cursor) : m_conn(connection), m_cursor(cursor) {}

TQuery::~TQuery()
{
    close();
}

void TQuery::close()
{
    if (m_sqliteStream || m_odbc) {
        sqlite3_finalize(m_sqliteStream);
        m_sqliteStream = nullptr;
        m_odbc.reset();
        std::lock_guard lock(m_conn.m_handleMutex);
        --m_conn.m_streamsOpen;
    }
    m_open = false;
    m_columns.clear();
    m_cells.clear();
    m_cells.squeeze();
    m_rowCount = 0;
    m_row = 0;
    m_current.clear();
    m_streamEof = true;
}

void TQuery::setSql(const QString &sql)
{
    m_sql = sql;
}

void TQuery::open()
{
    close();
    if (!m_conn.isOpen())
        throw AppError(u"数据库未连接"_s);
    const QString sql = m_conn.rewrite(m_sql);
    if (!m_conn.isSqlite()) {
        // A server's NUMERIC sums may pass 2^53: read them as the digits it sends, not as a double.
        OdbcRows::Options options;
        options.floatsAsText = true;
        StatementSavepoint savepoint(m_conn);
        auto rows = std::make_unique<OdbcRows>(m_conn, sql, options);
        savepoint.done();
        m_columns = rows->columnNames();
        if (m_cursor == Cursor::ForwardOnly) {
            m_odbc = std::move(rows);
            {
                std::lock_guard lock(m_conn.m_handleMutex);
                ++m_conn.m_streamsOpen;
            }
            m_open = true;
            fetchStreaming();
            return;
        }
        const int n = int(m_columns.size());
        while (rows->next()) {
            for (int i = 0; i < n; ++i)
                m_cells.append(rows->text(i));
            ++m_rowCount;
        }
        m_open = true;
        return;
    }
    // SQLite: the statement on the engine's own handle, values to text without a variant each.
    sqlite3 *db = m_conn.sqlite();
    if (!db)
        throw AppError(u"数据库未连接"_s);
    const auto failed = [this, db] {
        return m_conn.sqliteFailure(sqlite3_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)),
                                    u"数据库查询出错："_s, u"\n语句："_s + statementHead(m_sql));
    };
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, &tail) != SQLITE_OK) {
        const std::exception_ptr e = failed();
        sqlite3_finalize(stmt);
        std::rethrow_exception(e);
    }
    if (!stmt) // nothing but blanks or comments
        throw AppError(u"数据库查询出错：语句为空\n语句：%1"_s.arg(statementHead(m_sql)));
    if (tail && !QByteArrayView(tail, text.constData() + text.size() - tail).trimmed().isEmpty()) {
        sqlite3_finalize(stmt);
        throw AppError(u"数据库查询出错：一次只能执行一条语句\n语句：%1"_s.arg(statementHead(m_sql)));
    }
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i)
        m_columns << QString::fromUtf8(sqlite3_column_name(stmt, i));
    if (m_cursor == Cursor::ForwardOnly) {
        // A stream stays open beside the writes of its rows.
        m_sqliteStream = stmt;
        {
            std::lock_guard lock(m_conn.m_handleMutex);
            ++m_conn.m_streamsOpen;
        }
        m_open = true;
        fetchStreaming();
        return;
    }
    {
        // What interrupt() may stop on SQLite: a read that is walked to its end here, the
        // statement ended before the scope, so that no interrupt can outlive the read.
        TConnection::ReadScope scope(m_conn, nullptr);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int i = 0; i < n; ++i)
                m_cells.append(sqliteText(stmt, i));
            ++m_rowCount;
        }
        if (rc != SQLITE_DONE) {
            const std::exception_ptr e = failed();
            sqlite3_finalize(stmt);
            m_columns.clear();
            m_cells.clear();
            m_rowCount = 0;
            std::rethrow_exception(e);
        }
        sqlite3_finalize(stmt);
    }
    m_open = true;
}

void TQuery::fetchStreaming()
{
    m_current.clear();
    const int n = int(m_columns.size());
    if (m_odbc) {
        if (m_odbc->next()) {
            for (int i = 0; i < n; ++i)
                m_current << m_odbc->text(i);
            m_streamEof = false;
            ++m_rowCount;
        } else {
            m_streamEof = true;
        }
        return;
    }
    const int rc = m_sqliteStream ? sqlite3_step(m_sqliteStream) : SQLITE_DONE;
    if (rc == SQLITE_ROW) {
        for (int i = 0; i < n; ++i)
            m_current << sqliteText(m_sqliteStream, i);
        m_streamEof = false;
        ++m_rowCount; // rows read so far; tells isEmpty() that there were some
    } else {
        m_streamEof = true;
        if (rc != SQLITE_DONE)
            std::rethrow_exception(
                m_conn.sqliteFailure(rc, QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_sqliteStream))),
                                     u"读取数据出错："_s));
    }
}

void TQuery::execute()
{
    close();
    m_conn.execute(m_sql);
}

bool TQuery::eof() const
{
    if (!m_open)
        return true;
    if (m_cursor == Cursor::ForwardOnly)
        return m_streamEof;
    return m_row >= m_rowCount;
}

void TQuery::next()
{
    if (eof())
        return;
    if (m_cursor == Cursor::ForwardOnly) {
        fetchStreaming();
    } else {
        ++m_row;
    }
}

bool TQuery::isEmpty() const
{
    if (!m_open)
        return true;
    return m_rowCount == 0;
}

int TQuery::recordCount() const
{
    if (!m_open)
        return 0;
    return m_cursor == Cursor::ForwardOnly ? -1 : m_rowCount;
}

int TQuery::columnIndex(const QString &name) const
{
    // A handful of columns, looked up for every row, mostly in their order: the one after the
    // last asked first, compared in place, no lower-case copies.
    const int guess = m_lastColumn + 1 < m_columns.size() ? m_lastColumn + 1 : 0;
    if (guess < m_columns.size() && m_columns[guess].compare(name, Qt::CaseInsensitive) == 0)
        return m_lastColumn = guess;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return m_lastColumn = i;
    throw AppError(u"查询结果中没有列 %1"_s.arg(name));
}

QString TQuery::fieldAsText(const QString &name) const
{
    const int i = columnIndex(name);
    if (eof())
        throw AppError(u"查询已到末尾，无法读取列 %1"_s.arg(name));
    if (m_cursor == Cursor::ForwardOnly)
        return m_current.value(i);
    return m_cells.at(qsizetype(m_row) * m_columns.size() + i);
}

bool TableExists(TConnection &connection, const QString &table)
{
    StatementSavepoint savepoint(connection);
    QSqlQuery q(connection.database());
    if (!q.exec(u"SELECT COUNT(*) FROM "_s + table + u" WHERE 1 = 0"_s))
        return false;
    savepoint.done();
    return true;
}
