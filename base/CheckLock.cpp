#include "CheckLock.h"

#include "Database.h"
#include "SqlDialect.h"
#include "SqlLiteral.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>
#include <QUuid>
#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// The advisory lock's key; advisory locks are per database, so one key serves every database.
constexpr qint64 kServerLockKey = 0x7263686b; // "rchk"

const QString kCreateLockTable = u"CREATE TABLE TMP_CHECKLOCK(S_COMPUTER VARCHAR(200),S_USER VARCHAR(200),"
                                 "S_STARTED VARCHAR(30),S_TOKEN VARCHAR(100))"_s;

QString userName()
{
    for (const char *name : {"USER", "USERNAME", "LOGNAME"})
        if (const QString u = qEnvironmentVariable(name); !u.isEmpty())
            return u;
#ifdef Q_OS_UNIX
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
#endif
    return u"（未知用户）"_s;
}

QString sideFilePath(const QString &database)
{
    // One lock for every way of naming the file (a relative path, a link).
    const QFileInfo fi(database);
    const QString canonical = fi.canonicalFilePath();
    return (canonical.isEmpty() ? fi.absoluteFilePath() : canonical) + u".checklock"_s;
}

bool isTrue(const QString &v)
{
    const QString t = v.trimmed().toLower();
    return t == u"1"_s || t == u"t"_s || t == u"true"_s;
}

} // namespace

QString CheckBusyMessage(const CheckLockHolder &h)
{
    const auto or_ = [](const QString &v, const QString &unknown) { return v.isEmpty() ? unknown : v; };
    return u"另一个校核正在进行：%1，%2，开始于 %3，请稍后再试"_s.arg(or_(h.computer, u"（未知计算机）"_s),
                                                                      or_(h.user, u"（未知用户）"_s),
                                                                      or_(h.started, u"（未知时间）"_s));
}

CheckLock::CheckLock(TConnection &connection) : m_conn(connection) {}

CheckLock::~CheckLock()
{
    release();
}

bool CheckLock::trySqlite()
{
    const QString path = sideFilePath(m_conn.sqliteFilePath());
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        const QString reason = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::number(opened);
        sqlite3_close(db);
        throw AppError(u"无法打开校核锁文件 %1：%2"_s.arg(QDir::toNativeSeparators(path), reason));
    }
    sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        m_conn.checkLockState().side = db;
        return true;
    }
    const QString reason = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        return false;
    throw AppError(u"无法锁定校核锁文件 %1：%2"_s.arg(QDir::toNativeSeparators(path), reason));
}

bool CheckLock::tryServer()
{
    if (!m_sessionTuned && m_conn.dialect().engine() == SqlEngine::Postgres) {
        m_sessionTuned = true;
        // A holder whose machine went off leaves its connection open on the server until TCP
        // gives up (two hours by default); these settings end it, and its lock, within about a
        // minute and a half. A server that does not know one of them keeps its default.
        for (const QString &set :
             {u"SET tcp_keepalives_idle = 30"_s, u"SET tcp_keepalives_interval = 10"_s,
              u"SET tcp_keepalives_count = 6"_s, u"SET client_connection_check_interval = 10000"_s}) {
            try {
                m_conn.execute(set);
            } catch (const AppError &) {
            }
        }
    }
    TQuery q(m_conn);
    q.setSql(u"SELECT pg_try_advisory_lock(%1) AS L"_s.arg(kServerLockKey));
    try {
        q.open();
    } catch (const AppError &) {
        if (m_conn.dialect().engine() == SqlEngine::Postgres)
            throw;
        // A server without advisory locks: nothing to keep two checks apart with.
        m_conn.checkLockState().unsupported = true;
        return true;
    }
    return isTrue(q.fieldAsText(u"L"_s));
}

void CheckLock::writeHolder()
{
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_conn.checkLockState().token = token;
    if (!TableExists(m_conn, u"TMP_CHECKLOCK"_s))
        m_conn.execute(kCreateLockTable);
    m_holder = {QSysInfo::machineHostName(), userName(),
                QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s)};
    // One change, so that a reader never finds the table empty between the two.
    m_conn.beginTransaction();
    try {
        m_conn.execute(u"DELETE FROM TMP_CHECKLOCK"_s);
        m_conn.execute(
            u"INSERT INTO TMP_CHECKLOCK (S_COMPUTER,S_USER,S_STARTED,S_TOKEN) VALUES (%1,%2,%3,%4)"_s.arg(
                SqlLiteral(m_holder.computer), SqlLiteral(m_holder.user), SqlLiteral(m_holder.started),
                SqlLiteral(token)));
        m_conn.commit();
    } catch (...) {
        m_conn.rollback();
        throw;
    }
}

void CheckLock::readHolder()
{
    m_holder = {};
    try {
        TQuery q(m_conn);
        q.setSql(u"SELECT S_COMPUTER, S_USER, S_STARTED FROM TMP_CHECKLOCK"_s);
        q.open();
        if (!q.eof())
            m_holder = {q.fieldAsText(u"S_COMPUTER"_s), q.fieldAsText(u"S_USER"_s),
                        q.fieldAsText(u"S_STARTED"_s)};
    } catch (const AppError &) {
        // The holder has not written its row yet: the message says the holder is unknown.
    }
}

bool CheckLock::unsupported() const
{
    return m_held && m_conn.checkLockState().unsupported;
}

bool CheckLock::tryAcquire()
{
    if (m_held)
        return true;
    TConnection::CheckLockState &state = m_conn.checkLockState();
    if (state.holders > 0) {
        ++state.holders;
        m_held = true;
        return true;
    }
    // The holder writes its row right after it takes the lock: while the row is missing, a
    // moment more names the holder (or the lock is free again).
    const QDeadlineTimer rowDue(5000);
    while (!(m_conn.isSqlite() ? trySqlite() : tryServer())) {
        readHolder();
        if (!m_holder.computer.isEmpty() || rowDue.hasExpired())
            return false;
        QThread::msleep(50);
    }
    state.holders = 1;
    m_held = true;
    if (state.unsupported)
        return true;
    try {
        writeHolder();
    } catch (...) {
        release();
        throw;
    }
    return true;
}

void CheckLock::acquire(qint64 waitMs, const std::function<bool()> &stop)
{
    QDeadlineTimer deadline(waitMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(waitMs));
    while (!tryAcquire()) {
        if (deadline.hasExpired() || (stop && stop()))
            throw DatabaseBusyError(CheckBusyMessage(m_holder));
        QThread::msleep(200);
    }
}

void CheckLock::release()
{
    if (!m_held)
        return;
    m_held = false;
    TConnection::CheckLockState &state = m_conn.checkLockState();
    // Closing the connection ended it already; another holder on the connection keeps it.
    if (state.holders == 0 || --state.holders > 0)
        return;
    const bool unsupported = state.unsupported;
    if (!unsupported && m_conn.isOpen() && !state.token.isEmpty()) {
        try {
            m_conn.execute(u"DELETE FROM TMP_CHECKLOCK WHERE S_TOKEN = "_s + SqlLiteral(state.token));
        } catch (const AppError &) {
            // The row only names the holder; the next one overwrites it.
        }
    }
    if (state.side) {
        sqlite3 *db = static_cast<sqlite3 *>(state.side);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    } else if (!unsupported && m_conn.isOpen()) {
        try {
            TQuery q(m_conn);
            q.setSql(u"SELECT pg_advisory_unlock(%1) AS L"_s.arg(kServerLockKey));
            q.open();
        } catch (const AppError &) {
            // The lock ends with the connection.
        }
    }
    state = {};
}
