/*
 * Runs one SQL statement and hands out its rows one at a time, with typed access to the columns of
 * the current row. A statement prepared through SQLite's C API sits in m_stmt; otherwise m_odbc
 * does the work, and next() and each column reader choose between the two by testing m_stmt.
 * next() must have returned true before a column is read, and the columns count from 0. Failures
 * of SQLite to prepare or step are thrown as AppError with its message and the statement.
 */
#include "RowReader.h"

#include "AppError.h"
#include "Database.h"
#include "OdbcRows.h"

#include <QSqlDriver>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

RowReader::RowReader(TConnection &connection, const QString &sql) : m_sql(sql)
{
    if (connection.isSqlite()) {
        const QVariant v = connection.database().driver()->handle();
        // The variant holds the sqlite3 pointer itself, so constData() is the address of that
        // pointer and is dereferenced once. An SQLite connection whose driver gives another handle
        // type falls through to OdbcRows.
        if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0) {
            prepare(*static_cast<sqlite3 *const *>(v.constData()));
            return;
        }
    }
    m_odbc = std::make_unique<OdbcRows>(connection, sql);
}

RowReader::RowReader(sqlite3 *db, const QString &sql) : m_sql(sql)
{
    prepare(db);
}

void RowReader::prepare(sqlite3 *db)
{
    const QByteArray s = m_sql.toUtf8();
    if (sqlite3_prepare_v2(db, s.constData(), int(s.size()), &m_stmt, nullptr) != SQLITE_OK) {
        // The message is copied first, because later calls on the connection may replace it.
        const QString reason = QString::fromUtf8(sqlite3_errmsg(db));
        // This runs inside a constructor, and a throw from there skips the destructor, so a
        // statement must be released here.
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw AppError(u"数据库查询出错：%1\n语句：%2"_s.arg(reason, m_sql));
    }
}

// The values are read through sqlite3_column_value(): one call into the statement per value
// instead of one per question (type, then value, then length). That value is "unprotected"
// (read without the connection's mutex), which is sound here: a RowReader, like the
// connection it reads, is used on one thread only.

RowReader::~RowReader()
{
    // SQLite wants its statements finalized before their connection is closed, so a reader must go
    // before its connection does.
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

bool RowReader::next()
{
    if (m_stmt) {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        // The caller must stop at the first false: another sqlite3_step() would run the statement
        // again from its first row.
        if (rc == SQLITE_DONE)
            return false;
        throw AppError(u"读取数据出错：%1\n语句：%2"_s.arg(
            QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_stmt))), m_sql));
    }
    return m_odbc->next();
}

bool RowReader::isNull(int column) const
{
    if (m_stmt)
        return sqlite3_value_type(sqlite3_column_value(m_stmt, column)) == SQLITE_NULL;
    return m_odbc->isNull(column);
}

// An empty result means NULL or a value that is no whole number; isNull() tells them apart. A
// stored text " 42 " gives 42, while a real 12.5 is read as the text "12.5" and gives nothing.
std::optional<qint64> RowReader::integer(int column) const
{
    if (m_stmt) {
        sqlite3_value *v = sqlite3_column_value(m_stmt, column);
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return sqlite3_value_int64(v);
        case SQLITE_NULL:
            return std::nullopt;
        default: {
            bool ok = false;
            const qint64 v = utf8(column).trimmed().toLongLong(&ok);
            return ok ? std::optional<qint64>(v) : std::nullopt;
        }
        }
    }
    return m_odbc->integer(column);
}

QString RowReader::text(int column) const
{
    if (m_stmt) {
        sqlite3_value *v = sqlite3_column_value(m_stmt, column);
        if (sqlite3_value_type(v) == SQLITE_NULL)
            return {};
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        return QString::fromUtf8(p, sqlite3_value_bytes(v));
    }
    return m_odbc->text(column);
}

QByteArray RowReader::utf8(int column) const
{
    if (m_stmt) {
        sqlite3_value *v = sqlite3_column_value(m_stmt, column);
        if (sqlite3_value_type(v) == SQLITE_NULL)
            return {};
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        // The bytes are copied, so the result outlives the row. An empty text stays non-null,
        // unlike NULL.
        return QByteArray(p, sqlite3_value_bytes(v));
    }
    return m_odbc->utf8(column);
}

// The view is borrowed: on SQLite it ends with the next step at the latest, and a text kept in
// m_held is replaced when the same column is viewed again.
QByteArrayView RowReader::utf8View(int column) const
{
    if (m_stmt) {
        // The text first, then its length: the length of the converted form.
        sqlite3_value *v = sqlite3_column_value(m_stmt, column);
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        return p ? QByteArrayView(p, sqlite3_value_bytes(v)) : QByteArrayView();
    }
    bool direct = false;
    if (const QByteArrayView v = m_odbc->utf8View(column, &direct); direct)
        return v;
    if (size_t(column) >= m_held.size())
        m_held.resize(size_t(column) + 1); // a move keeps each held text where it is
    // One buffer per column lets the views of several columns of a row be used together.
    QByteArray &held = m_held[size_t(column)];
    held = m_odbc->utf8(column);
    return held.isNull() ? QByteArrayView() : QByteArrayView(held);
}

CellValue RowReader::cellValue(int column) const
{
    if (m_stmt) {
        sqlite3_value *value = sqlite3_column_value(m_stmt, column);
        switch (sqlite3_value_type(value)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER: {
            CellValue v;
            v.kind = CellValue::Kind::Integer;
            v.wide = sqlite3_value_int64(value);
            return v;
        }
        case SQLITE_FLOAT: {
            CellValue v;
            v.kind = CellValue::Kind::Real;
            v.real = sqlite3_value_double(value);
            return v;
        }
        default: {
            const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(value));
            return ParseCellText(p, sqlite3_value_bytes(value));
        }
        }
    }
    // The NULL test has to come first, since the integer case below dereferences its optional
    // unchecked.
    if (m_odbc->isNull(column))
        return {};
    switch (m_odbc->kind(column)) {
    case OdbcRows::Kind::Integer: {
        CellValue v;
        v.kind = CellValue::Kind::Integer;
        v.wide = *m_odbc->integer(column);
        return v;
    }
    case OdbcRows::Kind::Real: {
        CellValue v;
        v.kind = CellValue::Kind::Real;
        v.real = m_odbc->real(column);
        return v;
    }
    case OdbcRows::Kind::Text:
        break;
    }
    // Text that OdbcRows can show in place is parsed there, without a copy.
    bool direct = false;
    if (const QByteArrayView v = m_odbc->utf8View(column, &direct); direct)
        return ParseCellText(v.data(), v.size());
    const QByteArray text = m_odbc->utf8(column);
    return ParseCellText(text.constData(), text.size());
}
