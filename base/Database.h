#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QElapsedTimer>
#include <QVector>
#include <functional>
#include <memory>

class SqlDialect;
struct DatabaseSettings;

// The connection to the statistics database (the main window's conMain).
// Provider=SQLite opens the embedded engine on an existing file; every other provider goes
// through ODBC with the connection string sent unchanged. Statements are rewritten by the
// engine's dialect just before they are sent, so callers build them as the rules give them.
// Not thread-safe: one connection lives on the thread that opened it.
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
    // An existing SQLite file; a missing or unreadable one is an error, never a new file.
    void openSqlite(const QString &path);
    void close();
    bool isOpen() const;
    bool isSqlite() const;

    // Runs one statement that returns no rows. Throws AppError.
    void execute(const QString &sql);
    // Many statements inside one transaction where the engine allows it (bulk loads).
    void beginTransaction();
    void commit();
    void rollback();

    QSqlDatabase &database();
    SqlDialect &dialect();
    QString rewrite(const QString &sql);

    // Runs about every 50 ms while a long SQLite statement executes, so that a window can
    // repaint and stay responsive during the check's big query. A statement started from
    // inside the hook is refused with an AppError: SQLite forbids using the connection there.
    // ODBC statements run to their end without it.
    void setWaitHook(std::function<void()> hook);
    // Throws when called from inside the wait hook.
    void ensureNotWaiting() const;

private:
    void attachDialect();
    void installWaitHook();
    static int sqliteProgress(void *connection);
    QString m_name;
    QSqlDatabase m_db;
    std::unique_ptr<SqlDialect> m_dialect;
    std::function<void()> m_waitHook;
    QElapsedTimer m_sinceHook;
    bool m_inWaitHook = false;
};

// A query on a connection: set the text, open (rows) or execute (no rows), read rows by
// column name as text. A client-side query (the default) reads the whole result when it is
// opened, so recordCount() is exact and the connection is free for other statements while
// the rows are walked; a forward-only query streams its rows.
class TQuery
{
public:
    enum class Cursor { ClientSide, ForwardOnly };
    explicit TQuery(TConnection &connection, Cursor cursor = Cursor::ClientSide);
    ~TQuery();
    TQuery(const TQuery &) = delete;
    TQuery &operator=(const TQuery &) = delete;

    void close();
    void setSql(const QString &sql);
    const QString &sql() const { return m_sql; }
    void open();    // row-returning statement; throws AppError
    void execute(); // any other statement; throws AppError

    bool eof() const;
    void next();
    bool isEmpty() const;   // no rows at all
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
    // Streaming state.
    std::unique_ptr<QSqlQuery> m_stream;
    QStringList m_current;
    bool m_streamEof = true;
};
