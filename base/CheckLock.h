#pragma once

#include "AppError.h"

#include <QString>
#include <functional>
#include <memory>

class TConnection;

// The database is held by someone else for longer than we wait: another check (CheckLock), or
// another program's lock on an SQLite file past the busy timeout. Its message says so; callers
// tell it apart from other failures (the batch tool exits 2, the window offers to wait).
class DatabaseBusyError : public AppError
{
public:
    using AppError::AppError;
};

// Who holds the check lock, from the holder row it wrote (empty fields when unknown).
struct CheckLockHolder
{
    QString computer, user, started;
};
// "另一个校核正在进行：<computer>，<user>，开始于 <time>，请稍后再试"
QString CheckBusyMessage(const CheckLockHolder &holder);

// One check at a time per statistics database. Every check (window and batch tool alike) takes
// it before rule preparation drops the work tables and keeps it until it has read what it
// found, so no other check's statements interleave with its own.
//
// The lock itself dies with its holder, so a check killed, a machine switched off or a
// connection dropped never leaves it taken:
// - SQLite: an exclusive transaction on the side file "<database>.checklock" (SQLite's own file
//   locking, which the operating system drops when the process ends, in-process connections
//   included);
// - a server: a session-level advisory lock (pg_try_advisory_lock), which ends with the
//   connection; keepalives are shortened so that a holder that vanished without closing its
//   connection is noticed within about a minute and a half.
// Beside it the holder writes one row into TMP_CHECKLOCK (computer, user, start), read only to
// tell the next check who holds the lock; a row left by a dead holder is overwritten by the
// next one and never blocks anything.
//
// Held through its connection: closing the connection ends it. A second CheckLock on a
// connection that holds one shares it (sessions one after another on one connection, whose
// statements cannot interleave); the lock ends when the last of them releases it.
//
// Lives on the thread of its connection.
class CheckLock
{
public:
    explicit CheckLock(TConnection &connection);
    ~CheckLock(); // releases
    CheckLock(const CheckLock &) = delete;
    CheckLock &operator=(const CheckLock &) = delete;

    // One attempt, no waiting: true when held now. When false, holder() says who holds it.
    // Throws AppError when the lock or its row cannot be handled at all (DatabaseBusyError when
    // another program keeps the database locked).
    bool tryAcquire();
    // Tries until taken, waitMs have passed (negative: no limit) or stop() returns true; then
    // throws DatabaseBusyError with the holder's message. Polls a few times a second.
    void acquire(qint64 waitMs, const std::function<bool()> &stop = {});
    bool held() const { return m_held; }
    void release();
    CheckLockHolder holder() const { return m_holder; }
    // The server offers no lock the program knows: checks are not kept apart.
    bool unsupported() const;

private:
    bool trySqlite();
    bool tryServer();
    void writeHolder();
    void readHolder();

    TConnection &m_conn;
    bool m_held = false;
    bool m_sessionTuned = false;
    CheckLockHolder m_holder;
};
