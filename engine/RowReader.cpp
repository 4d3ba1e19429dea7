#include "RowReader.h"

#include "AppError.h"
#include "Database.h"
#include "OdbcRows.h"

#include <QSqlDriver>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

RowReader::RowReader(TConnection &connection, const QString &sql) : m_conn(connection), m_sql(sql)
{
    if (connection.isSqlite()) {
        const QVariant v = connection.database().driver()->handle();
        if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0) {
            sqlite3 *db = *static_cast<sqlite3 *const *>(v.constData());
            const QByteArray s = sql.toUtf8();
            if (sqlite3_prepare_v2(db, s.constData(), int(s.size()), &m_stmt, nullptr) != SQLITE_OK) {
                const QString reason = QString::fromUtf8(sqlite3_errmsg(db));
                if (m_stmt)
                    sqlite3_finalize(m_stmt);
                m_stmt = nullptr;
                throw AppError(u"数据库查询出错：%1\n语句：%2"_s.arg(reason, sql));
            }
            return;
        }
    }
    m_odbc = std::make_unique<OdbcRows>(connection, sql);
}

RowReader::~RowReader()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

bool RowReader::next()
{
    if (m_stmt) {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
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
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    return m_odbc->isNull(column);
}

std::optional<qint64> RowReader::integer(int column) const
{
    if (m_stmt) {
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(m_stmt, column);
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
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return {};
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column));
    }
    return m_odbc->text(column);
}

QByteArray RowReader::utf8(int column) const
{
    if (m_stmt) {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return {};
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QByteArray(p, sqlite3_column_bytes(m_stmt, column));
    }
    return m_odbc->utf8(column);
}

CellValue RowReader::cellValue(int column) const
{
    if (m_stmt) {
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER: {
            CellValue v;
            v.kind = CellValue::Kind::Integer;
            v.wide = sqlite3_column_int64(m_stmt, column);
            return v;
        }
        case SQLITE_FLOAT: {
            CellValue v;
            v.kind = CellValue::Kind::Real;
            v.real = sqlite3_column_double(m_stmt, column);
            return v;
        }
        default: {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
            return ParseCellText(p, sqlite3_column_bytes(m_stmt, column));
        }
        }
    }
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
    const QByteArray text = m_odbc->utf8(column);
    return ParseCellText(text.constData(), text.size());
}
