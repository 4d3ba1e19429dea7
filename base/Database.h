#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVector>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class OdbcRows;
class QSqlError;
class SqlDialect;
struct DatabaseSettings;
struct sqlite3;
struct sqlite3_stmt;

// The connection to the statistics database (the main window's conMain).
// Provider=SQLite opens the embedded engine on an existing file; every other provider goes
// through ODBC with the connection string sent unchanged. Statements are rewritten by the
// engine's dialect just before they are sent, so callers build them as the rules give them.
// Not thread-safe: one connection lives on the thread that opened it; only interrupt() may
// be called from another.
class TConnection
{
public:
    TConnection();
    ~TConnection();
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;

    // Opens from settings; directory resolves a relative SQLite path. Throws AppError with
    // the driver's reason, never the password or the connection string.
    void open(const DatabaseSettings &settings, const QString &directory);
    // ODBC with a ready connection string (tests, tools).
    void openOdbc(const QString &connectionString);
    // Another connection to the same server, for work on another thread alongside this one:
    // null for SQLite or when the server refuses it. Its handle may be used on any one thread;
    // closing it belongs to the thread that opened it.
    std::unique_ptr<TConnection> openAnother();
    // What openAnother() does, as a call that any one thread may make, the connection then
    // belonging to that thread: for readers that each open, use and close one of their own, all
    // at once. Made on this connection's thread; null for SQLite.
    std::function<std::unique_ptr<TConnection>()> anotherOpener() const;
    // An existing SQLite file; a missing or unreadable one is an error, never a new file.
    void openSqlite(const QString &path);
    void close();
    bool isOpen() const;
    bool isSqlite() const;
    // The SQLite file opened (absolute), empty for a server.
    QString sqliteFilePath() const { return m_sqlitePath; }

    // Runs one statement that returns no rows. Throws AppError.
    void execute(const QString &sql);
    // Many statements inside one transaction where the engine allows it (bulk loads).
    void beginTransaction();
    void commit();
    void rollback();

    // A check's result read as the check left it: from beginResultView() to endResultView()
    // every read sees the work tables as they were when the view began, with this
    // connection's own writes, whatever another program writes meanwhile. SQLite: one read
    // transaction (another program's write waits until it ends); PostgreSQL: a REPEATABLE
    // READ transaction. Inside it a transaction begun is a savepoint, and on a server every
    // statement runs under one, so that a failed statement does not end the view. Another
    // kind of server reads as before.
    void beginResultView();
    // Commits what was written in the view (nothing of it stays when that fails: AppError).
    // Without a view, nothing.
    void endResultView();
    bool inResultView() const { return m_resultView; }

    QSqlDatabase &database();
    // The embedded engine's own handle, for bulk work past Qt's per-value interface; null on
    // ODBC. Owned by the connection.
    sqlite3 *sqlite() const;
    SqlDialect &dialect();
    QString rewrite(const QString &sql);

    // Stops the read running on this connection as soon as the engine allows, so that a
    // cancelled check does not wait for its longest statement: SQLite at once
    // (sqlite3_interrupt), an ODBC server through SQLCancel where its driver supports it, else
    // when the statement returns. The interrupted read fails with an AppError. Writes are
    // never interrupted: on SQLite that would roll back the Findings written so far.
    // Thread-safe: the one call another thread may make on a connection.
    void interrupt();

    // A read in flight, for interrupt(); TQuery marks its statements with it.
    class ReadScope
    {
    public:
        // query: a Qt statement whose ODBC handle is taken; odbcStatement: an ODBC handle (SQLHSTMT).
        ReadScope(TConnection &c, QSqlQuery *query, void *odbcStatement = nullptr);
        ~ReadScope();
        ReadScope(const ReadScope &) = delete;
        ReadScope &operator=(const ReadScope &) = delete;

    private:
        TConnection &m_conn;
    };

    // The check lock (CheckLock) held through this connection: how many hold it and, on SQLite,
    // the handle of its side file. Closing the connection ends the lock.
    struct CheckLockState
    {
        int holders = 0;
        bool unsupported = false;
        void *side = nullptr; // sqlite3*
        QString token;        // of the holder row written
    };
    CheckLockState &checkLockState() { return m_checkLock; }

    // Throws the error of a failed statement: prefix, the driver's text, suffix; on SQLite what
    // a locked file (DatabaseBusyError) or a full disk means for the user.
    [[noreturn]] void throwFailure(const QSqlError &error, const QString &prefix,
                                   const QString &suffix = {}) const;
    // The same for an SQLite result code and the engine's message.
    std::exception_ptr sqliteFailure(int code, const QString &reason, const QString &prefix,
                                     const QString &suffix = {}) const;

private:
    void attachDialect();
    void setHandles();
    QString m_name;
    QString m_sqlitePath;
    QString m_connectionString; // ODBC; never shown (it holds the password)
    bool m_resultView = false;
    int m_savepoints = 0; // transactions begun inside the view
    CheckLockState m_checkLock;
    QSqlDatabase m_db;
    std::unique_ptr<SqlDialect> m_dialect;
    // Guards the handles and the read in flight against interrupt() from another thread.
    mutable std::mutex m_handleMutex;
    void *m_sqliteHandle = nullptr;     // sqlite3*
    void *m_runningStatement = nullptr; // ODBC HSTMT of the read in flight
    int m_readsRunning = 0;
    int m_streamsOpen = 0;
    // Whether the ODBC driver hands texts to SQL_C_CHAR as UTF-8; -1 until asked.
    int m_odbcTextsUtf8 = -1;
    friend class TQuery;
    friend class OdbcRows;
};

// A query on a connection: set the text, open (rows) or execute (no rows), read rows by
// column name as text. A client-side query (the default) reads the whole result when it is
// opened, so recordCount() is exact and the connection is free for other statements while
// the rows are walked; a forward-only query streams its rows. SQLite's rows come straight from
// its statement, a server's in row arrays (OdbcRows), its floating-point and NUMERIC values as
// the digits it sends.
class TQuery
{
public:
    enum class Cursor
    {
        ClientSide,
        ForwardOnly
    };
    explicit TQuery(TConnection &connection, Cursor cursor = Cursor::ClientSide);
    ~TQuery();
    TQuery(const TQuery &) = delete;
    TQuery &operator=(const TQuery &) = delete;

    void close();
    void setSql(const QString &sql);
    const QString &sql() const { return m_sql; }
    TConnection &connection() const { return m_conn; }
    void open();    // row-returning statement; throws AppError
    void execute(); // any other statement; throws AppError

    bool eof() const;
    void next();
    bool isEmpty() const;    // no rows at all
    int recordCount() const; // exact for client-side; -1 for forward-only
    // Column by name, letter case ignored; NULL reads as empty. Unknown column: AppError.
    QString fieldAsText(const QString &name) const;
    QStringList columnNames() const { return m_columns; }

private:
    int columnIndex(const QString &name) const;
    void fetchStreaming();
    TConnection &m_conn;
    Cursor m_cursor;
    QString m_sql;
    QStringList m_columns;
    QVector<QString> m_cells; // client-side: rows * columns, row-major
    int m_rowCount = 0;
    int m_row = 0;
    bool m_open = false;
    mutable int m_lastColumn = -1; // columnIndex()'s last answer
    // Streaming state: a SQLite statement, or a server's rows in row arrays.
    sqlite3_stmt *m_sqliteStream = nullptr;
    std::unique_ptr<OdbcRows> m_odbc;
    QStringList m_current;
    bool m_streamEof = true;
};

// Whether the connection's database has the table, a name of the program's own (never outside
// text): a database kept from an earlier version may lack a work table added since.
bool TableExists(TConnection &connection, const QString &table);
