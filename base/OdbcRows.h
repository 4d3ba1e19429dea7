#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TConnection;

// Streams the rows of one SELECT from an ODBC server in row arrays: the columns are bound once
// and each fetch fills a block of rows (SQL_ATTR_ROW_ARRAY_SIZE, column-wise), where a call per
// row and value through Qt's driver costs many times the driver's own work. Integers arrive as
// 64-bit numbers, texts as UTF-8 where the driver is seen to hand its texts over unchanged
// (psqlODBC does), else as UTF-16. A value longer than its bound width is read whole with
// SQLGetData. A driver that refuses arrays or block reads gets one row per fetch; one that
// cannot read a bound column again gets SQLGetData for every value, as Qt does.
//
// The statement is sent as given, without the dialect's rewrites. While it executes,
// TConnection::interrupt() can cancel it. Not thread-safe; one reader per connection at a time.
class OdbcRows
{
public:
    struct Options
    {
        // Rows per fetch: 0 sizes the block by the row's width; 1 reads row by row (the path of
        // a driver that refuses arrays).
        int arrayRows = 0;
        // false: no bound columns, every value by SQLGetData (the path of a driver that cannot
        // read a bound column again).
        bool bind = true;
        // Floating-point columns as the driver's text rather than a double (a query's sums
        // exactly as the server computed them).
        bool floatsAsText = false;
    };
    enum class Kind
    {
        Integer,
        Real,
        Text
    };

    // Executes sql. Throws AppError with the driver's message.
    OdbcRows(TConnection &connection, const QString &sql, const Options &options);
    OdbcRows(TConnection &connection, const QString &sql) : OdbcRows(connection, sql, Options{}) {}
    ~OdbcRows();
    OdbcRows(const OdbcRows &) = delete;
    OdbcRows &operator=(const OdbcRows &) = delete;

    // Moves to the next row; false at the end. Throws AppError on a driver error.
    bool next();

    int columnCount() const;
    const QStringList &columnNames() const { return m_names; }
    Kind kind(int column) const;

    bool isNull(int column) const;
    QString text(int column) const; // NULL: a null QString
    // The column as an integer; nullopt for NULL or a value that is no integer.
    std::optional<qint64> integer(int column) const;
    // A Real column's value (0 for any other).
    double real(int column) const;
    // The value as UTF-8 (NULL: a null QByteArray).
    QByteArray utf8(int column) const;
    // A text's UTF-8 bytes where the driver hands them over so, without a copy, valid until
    // next(); a null view for NULL, and *ok false where the value must be converted (utf8()).
    QByteArrayView utf8View(int column, bool *ok) const;

    // What the reader settled on, for the tests: rows per fetch and whether columns are bound.
    int arrayRows() const { return m_arrayRows; }
    bool bound() const { return m_bound; }

private:
    struct Column;
    void execute(const QString &sql);
    void describe(const Options &options);
    void bindColumns();
    bool fetchBlock();
    void readLongValues();
    void readUnbound();
    QString diagnostics() const;
    const char *valueBytes(int column, qsizetype *size) const; // texts: the encoded bytes

    TConnection &m_conn;
    QString m_sql;
    void *m_stmt = nullptr; // SQLHSTMT
    bool m_utf8 = false;    // texts as SQL_C_CHAR in UTF-8, else SQL_C_WCHAR
    bool m_bound = true;
    int m_arrayRows = 1;
    std::vector<Column> m_columns;
    QStringList m_names;
    std::vector<unsigned short> m_status;
    std::uint64_t m_fetched = 0; // rows in the block
    std::uint64_t m_row = 0;     // current row in the block
    bool m_started = false, m_done = false;
    // Values longer than their bound width, read whole for the current block.
    struct Long
    {
        std::uint64_t row;
        int column;
        QByteArray bytes; // encoded as the column is
    };
    std::vector<Long> m_long;
};

// One statement prepared once on an ODBC server and executed many times with its parameters
// bound afresh each time as UTF-16 texts (a null QString binds NULL): a bulk write sends a few
// long values per execution instead of a statement text to be parsed per row. The statement is
// sent as given, without the dialect's rewrites. Not thread-safe.
class OdbcStatement
{
public:
    // Prepares sql. Throws AppError with the driver's message.
    OdbcStatement(TConnection &connection, const QString &sql);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement &) = delete;
    OdbcStatement &operator=(const OdbcStatement &) = delete;

    // Executes with values for the parameters in order; false with the driver's message in
    // *error. The values need only live for the call.
    bool execute(const QStringList &values, QString *error);

private:
    TConnection &m_conn;
    QString m_sql;
    void *m_stmt = nullptr; // SQLHSTMT
    std::vector<std::int64_t> m_lengths;
};

// The transactions of an ODBC connection driven through its handle alone, so that a connection
// opened on one thread can do its units of work on another (Qt's database object belongs to
// the thread that opened it). Make it on the connection's thread; then use it on one thread.
class OdbcTransactions
{
public:
    // Throws AppError when the connection is no ODBC connection.
    explicit OdbcTransactions(TConnection &connection);
    // Whether a transaction is open on the connection now (its statements not committed one by
    // one): what another connection writes may then wait on this one's locks.
    bool open() const;
    // Starts a transaction; false with the driver's message.
    bool begin(QString *error);
    // Commits (or rolls back) the transaction begun and returns to committing each statement.
    bool end(bool commit, QString *error);

private:
    void *m_dbc = nullptr; // SQLHDBC
};
