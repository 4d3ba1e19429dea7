/*
 * Runs statements through the ODBC API on the handle of the connection Qt opened, and reads their
 * rows in blocks. Constructing an OdbcRows executes the statement, describes its columns and binds
 * a buffer to each; next() then steps through the fetched block and loads another when it is used
 * up, and the value readers decode the current row from those buffers. Texts longer than their
 * buffer are collected separately after each fetch. A driver that cannot support this gets one row
 * per fetch, read value by value into the same buffers. OdbcStatement runs a prepared statement
 * with text parameters, and OdbcTransactions brackets work by switching the connection's
 * autocommit.
 */
#include "OdbcRows.h"

#include "AppError.h"
#include "Database.h"
#include "OdbcHeaders.h"

#include <QLocale>
#include <QSqlDriver>
#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16");
// The driver writes the count of fetched rows through a pointer cast to SQLULEN, so the two widths
// must agree.
static_assert(sizeof(SQLULEN) == sizeof(std::uint64_t));

namespace {

// A block of rows takes about this much memory; the rows per fetch follow from the row's width.
constexpr qint64 kBlockBytes = 4 << 20;
// The cap takes effect for rows narrower than 1024 bytes, since 4 MiB / 4096 = 1024.
constexpr int kMaxArrayRows = 4096;
// A text wider than this is bound at this width; a longer value is read whole when met.
constexpr SQLULEN kMaxBoundChars = 1000;
// A column that names no width (an unbounded text, a computed value).
constexpr SQLULEN kUnknownChars = 255;

// Gives the connection's ODBC handle, or throws AppError when it is closed or SQLite. The variant
// holds the handle itself, so its data pointer is dereferenced; the type name is checked first
// because that cast is unchecked.
SQLHDBC connectionHandle(TConnection &c)
{
    if (!c.isOpen() || c.isSqlite())
        throw AppError(u"没有 ODBC 数据库连接"_s);
    const QVariant h = c.database().driver()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "SQLHANDLE") != 0 && qstrcmp(h.typeName(), "void*") != 0))
        throw AppError(u"ODBC 驱动未提供连接句柄"_s);
    return *static_cast<const SQLHDBC *>(h.constData());
}

// Joins up to five diagnostic records of a handle, a connection's as well as a statement's. Must
// run before the handle is freed or used for another call, which discards the records.
QString statementDiagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QStringList parts;
    for (SQLSMALLINT i = 1; i <= 5; ++i) {
        SQLWCHAR state[6] = {}, message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, message, 1024, &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        // The length reported is that of the whole message even when the buffer cut it, hence the
        // limit of 1023 characters before the terminator.
        parts << QString::fromUtf16(reinterpret_cast<const char16_t *>(message),
                                    std::min<qsizetype>(length, 1023))
                     .trimmed();
    }
    parts.removeAll(QString());
    return parts.isEmpty() ? u"未知的数据库错误"_s : parts.join(u"; "_s);
}

// Whether the driver hands its texts to SQL_C_CHAR as the UTF-8 of them: psqlODBC's Unicode
// driver does under a UTF-8 locale (it converts to the locale's code page otherwise).
bool textsAreUtf8(SQLHDBC dbc)
{
    SQLHSTMT s = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s)))
        return false;
    static const char16_t probe[] = u"SELECT '中文ä'";
    static const char expected[] = "\xE4\xB8\xAD\xE6\x96\x87\xC3\xA4";
    bool utf8 = false;
    if (SQL_SUCCEEDED(
            SQLExecDirectW(s, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(probe)), SQL_NTS)) &&
        SQL_SUCCEEDED(SQLFetch(s))) {
        char buffer[64] = {};
        SQLLEN ind = 0;
        // Both length and bytes must match: two Chinese characters of 3 bytes and one letter of 2
        // make 8. Any failure leaves the answer false, and texts are then fetched as UTF-16.
        if (SQLGetData(s, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind) == SQL_SUCCESS)
            utf8 =
                ind == SQLLEN(sizeof expected - 1) && std::memcmp(buffer, expected, sizeof expected - 1) == 0;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return utf8;
}

// The statement as error messages show it: one line, at most 300 characters.
QString shown(const QString &sql)
{
    QString s = sql.simplified();
    if (s.size() > 300)
        s = s.left(300) + u" …"_s;
    return s;
}

// Blanks around the digits are allowed; empty text, a decimal point or a value beyond 64 bits
// gives nullopt.
std::optional<qint64> parseInteger(QByteArrayView text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

// The buffers of one column. When bound, row r starts at r * width in data and has its byte
// length, or SQL_NULL_DATA, in ind[r]; unbound, both hold just the current row.
struct OdbcRows::Column
{
    Kind kind = Kind::Text;
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLLEN width = 0; // bytes per value, the terminator of a text included
    std::vector<char> data;
    std::vector<SQLLEN> ind;
    int terminator() const { return cType == SQL_C_WCHAR ? 2 : cType == SQL_C_CHAR ? 1 : 0; }
};

OdbcRows::OdbcRows(TConnection &connection, const QString &sql, const Options &options)
    : m_conn(connection), m_sql(sql)
{
    const SQLHDBC dbc = connectionHandle(connection);
    // Asked once per connection and remembered there, so later queries skip the probe statement.
    if (connection.m_odbcTextsUtf8 < 0)
        connection.m_odbcTextsUtf8 = textsAreUtf8(dbc) ? 1 : 0;
    m_utf8 = connection.m_odbcTextsUtf8 == 1;
    SQLHSTMT s = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s)))
        throw AppError(
            u"数据库查询出错：%1\n语句：%2"_s.arg(statementDiagnostics(SQL_HANDLE_DBC, dbc), shown(sql)));
    m_stmt = s;
    // The destructor does not run for an object whose constructor throws, so the handle has to be
    // freed here.
    try {
        execute(sql);
        describe(options);
        if (m_bound)
            bindColumns();
    } catch (...) {
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        m_stmt = nullptr;
        throw;
    }
}

OdbcRows::~OdbcRows()
{
    if (m_stmt)
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
}

QString OdbcRows::diagnostics() const
{
    return statementDiagnostics(SQL_HANDLE_STMT, m_stmt);
}

void OdbcRows::execute(const QString &sql)
{
    SQLRETURN rc;
    {
        // The execution is what takes the server's time (psqlODBC also receives every row here).
        TConnection::ReadScope scope(m_conn, nullptr, m_stmt);
        rc = SQLExecDirectW(m_stmt, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(sql.utf16())),
                            SQLINTEGER(sql.size()));
    }
    // SQL_NO_DATA is no failure: ODBC returns it for an UPDATE or DELETE that touched no row.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        throw AppError(u"数据库查询出错：%1\n语句：%2"_s.arg(diagnostics(), shown(sql)));
}

// Chooses each column's kind, C type and buffer width, then the number of rows per fetch from the
// sum of the widths. Needs the executed statement, and must come before bindColumns(), which sizes
// its buffers from these results.
void OdbcRows::describe(const Options &options)
{
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(m_stmt, &count)))
        throw AppError(u"数据库查询出错：%1\n语句：%2"_s.arg(diagnostics(), shown(m_sql)));
    m_columns.resize(size_t(count));
    qint64 rowBytes = 0;
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(m_stmt, SQLUSMALLINT(i + 1), name, 256, &nameLength, &type, &size,
                                           &digits, &nullable)))
            throw AppError(u"数据库查询出错：%1\n语句：%2"_s.arg(diagnostics(), shown(m_sql)));
        m_names << QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                                      std::min<qsizetype>(nameLength, 255));
        Column &c = m_columns[size_t(i)];
        switch (type) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            c.kind = Kind::Integer;
            c.cType = SQL_C_SBIGINT;
            c.width = sizeof(qint64);
            break;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            // With floatsAsText the case falls through to text, so the digits arrive as the driver
            // writes them and not by way of a double.
            if (!options.floatsAsText) {
                c.kind = Kind::Real;
                c.cType = SQL_C_DOUBLE;
                c.width = sizeof(double);
                break;
            }
            [[fallthrough]];
        default: {
            c.kind = Kind::Text;
            c.cType = m_utf8 ? SQL_C_CHAR : SQL_C_WCHAR;
            SQLULEN chars = size == 0 || SQLLEN(size) == SQL_NO_TOTAL ? kUnknownChars : size;
            // For NUMERIC(10,2) the size is 10, so 13 characters are allowed: 13 * 3 + 1 = 40
            // bytes as UTF-8, or 13 * 2 + 2 = 28 as UTF-16.
            if (type == SQL_NUMERIC || type == SQL_DECIMAL)
                chars += 3; // sign, point, a leading zero
            chars = std::min(chars, kMaxBoundChars);
            c.width = SQLLEN(chars) * (m_utf8 ? 3 : 2) + c.terminator();
        }
        }
        rowBytes += c.width + qint64(sizeof(SQLLEN));
    }

    // What the driver can do decides the path: arrays need block reads (SQLSetPos, then
    // SQLGetData on the positioned row), bound columns a SQLGetData after binding.
    const SQLHDBC dbc = connectionHandle(m_conn);
    // Both start as "not supported", which is what remains if the driver does not answer.
    SQLUINTEGER getData = 0;
    SQLUSMALLINT setPos = SQL_FALSE;
    SQLGetInfo(dbc, SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr);
    SQLGetFunctions(dbc, SQL_API_SQLSETPOS, &setPos);
    // Binding depends on SQL_GD_BOUND because a text cut at its bound width is read again with
    // SQLGetData on that same bound column.
    m_bound = options.bind && (getData & SQL_GD_BOUND);
    // Four texts at the widest UTF-8 binding take 4 * (3001 + 8) = 12036 bytes a row, giving 348
    // rows per fetch. At least one row is fetched however wide it is.
    int rows = options.arrayRows > 0
                   ? options.arrayRows
                   : int(std::clamp<qint64>(kBlockBytes / std::max<qint64>(1, rowBytes), 1, kMaxArrayRows));
    // In a larger block, a cut value can only be completed by positioning on its row first;
    // without that ability each fetch brings one row.
    if (!m_bound || !(getData & SQL_GD_BLOCK) || setPos != SQL_TRUE)
        rows = 1;
    m_arrayRows = 1;
    if (rows > 1 && SQL_SUCCEEDED(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                                 reinterpret_cast<SQLPOINTER>(SQLULEN(rows)), 0))) {
        // A driver may take a smaller block than asked (01S02).
        SQLULEN taken = 1;
        if (SQL_SUCCEEDED(SQLGetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, &taken, 0, nullptr)) && taken >= 1)
            m_arrayRows = int(std::min<SQLULEN>(taken, SQLULEN(rows)));
    }
    // The driver may have accepted a larger block although its size could not be read back. It is
    // set to one again, or a fetch would write past buffers made for a single row.
    if (m_arrayRows == 1 && rows > 1)
        SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    // The statement keeps the addresses of m_status and m_fetched and writes to them at each
    // fetch, so neither may move while rows are being read.
    m_status.assign(size_t(m_arrayRows), SQL_ROW_SUCCESS);
    SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_STATUS_PTR, m_status.data(), 0);
    SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<SQLULEN *>(&m_fetched), 0);
}

void OdbcRows::bindColumns()
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        Column &c = m_columns[i];
        // SQLBindCol stores these addresses for later fetches; resizing either vector while the
        // column is bound would leave the driver writing into freed memory.
        c.data.assign(size_t(c.width) * size_t(m_arrayRows), 0);
        c.ind.assign(size_t(m_arrayRows), SQL_NULL_DATA);
        if (!SQL_SUCCEEDED(
                SQLBindCol(m_stmt, SQLUSMALLINT(i + 1), c.cType, c.data.data(), c.width, c.ind.data()))) {
            // Not this type bound: every value by SQLGetData, one row per fetch.
            SQLFreeStmt(m_stmt, SQL_UNBIND);
            // Columns bound before the failing one were released by SQL_UNBIND, so readUnbound()
            // is free to resize their buffers.
            m_bound = false;
            m_arrayRows = 1;
            SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
            return;
        }
    }
}

// Loads the next block and completes its cut texts; false at the end of the result. The long
// values go first because they are filed by row number within the block being replaced.
bool OdbcRows::fetchBlock()
{
    m_long.clear();
    m_fetched = 0;
    const SQLRETURN rc = SQLFetch(m_stmt);
    if (rc == SQL_NO_DATA)
        return false;
    if (!SQL_SUCCEEDED(rc))
        throw AppError(u"读取数据出错：%1\n语句：%2"_s.arg(diagnostics(), shown(m_sql)));
    if (!m_bound) {
        m_fetched = 1;
        readUnbound();
        return true;
    }
    if (m_arrayRows == 1)
        m_fetched = 1; // some drivers leave the count alone for a single row
    // SQLFetch can succeed for the block while single rows failed, so each row's status is checked
    // before its values are used.
    for (std::uint64_t r = 0; r < m_fetched; ++r)
        if (m_status[r] == SQL_ROW_ERROR)
            throw AppError(u"读取数据出错：%1\n语句：%2"_s.arg(diagnostics(), shown(m_sql)));
    // A cut value makes the fetch return SQL_SUCCESS_WITH_INFO, so after a plain SQL_SUCCESS there
    // is nothing to search for.
    if (rc == SQL_SUCCESS_WITH_INFO)
        readLongValues();
    return m_fetched > 0;
}

// The values cut at their bound width, read whole: the row positioned in the block, then the
// column by SQLGetData in pieces.
void OdbcRows::readLongValues()
{
    for (std::uint64_t r = 0; r < m_fetched; ++r) {
        // A block of one row is already positioned; in a larger one SQLSetPos is called once per
        // row, and only if the row has a cut value.
        bool positioned = m_arrayRows == 1;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const Column &c = m_columns[i];
            if (c.kind != Kind::Text)
                continue;
            const SQLLEN n = c.ind[r];
            // A text bound at 3001 bytes is complete up to 3000, the last byte being the
            // terminator. SQL_NO_TOTAL means the driver does not know the length, so the value is
            // read again to be sure.
            if (n == SQL_NULL_DATA || (n != SQL_NO_TOTAL && n <= c.width - c.terminator()))
                continue;
            if (!positioned) {
                if (!SQL_SUCCEEDED(SQLSetPos(m_stmt, SQLSETPOSIROW(r + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)))
                    throw AppError(u"读取数据出错：%1\n语句：%2"_s.arg(diagnostics(), shown(m_sql)));
                positioned = true;
            }
            Long value{r, int(i), {}};
            char piece[8192];
            const SQLLEN room = SQLLEN(sizeof piece) - c.terminator();
            for (;;) {
                SQLLEN got = 0;
                const SQLRETURN rc =
                    SQLGetData(m_stmt, SQLUSMALLINT(i + 1), c.cType, piece, sizeof piece, &got);
                if (rc == SQL_NO_DATA)
                    break;
                if (!SQL_SUCCEEDED(rc))
                    throw AppError(u"读取数据出错：%1\n语句：%2"_s.arg(diagnostics(), shown(m_sql)));
                if (got == SQL_NULL_DATA)
                    break;
                // The driver reports what was left before this piece, so the amount copied is
                // limited to the room without terminator. 20000 bytes of UTF-8 arrive as 8191,
                // 8191 and 3618, the last with SQL_SUCCESS. A character split between pieces is
                // whole again once they are joined, as decoding comes later.
                value.bytes.append(piece, got == SQL_NO_TOTAL || got > room ? room : got);
                if (rc == SQL_SUCCESS)
                    break;
            }
            m_long.push_back(std::move(value));
        }
    }
}

// Without bound columns: every value of the row by SQLGetData into the column's own buffer.
void OdbcRows::readUnbound()
{
    // Columns are read from left to right, the order ODBC requires of drivers without
    // SQL_GD_ANY_ORDER.
    for (size_t i = 0; i < m_columns.size(); ++i) {
        Column &c = m_columns[i];
        c.ind.resize(1);
        if (c.kind != Kind::Text) {
            // Eight bytes hold either of the non-text types, a 64-bit integer or a double.
            c.data.resize(8);
            if (!SQL_SUCCEEDED(SQLGetData(m_stmt, SQLUSMALLINT(i + 1), c.cType, c.data.data(), 8, &c.ind[0])))
                throw AppError(u"读取数据出错：%1\n语句：%2"_s.arg(diagnostics(), shown(m_sql)));
            continue;
        }
        c.data.clear();
        char piece[8192];
        const SQLLEN room = SQLLEN(sizeof piece) - c.terminator();
        c.ind[0] = 0;
        for (;;) {
            SQLLEN got = 0;
            const SQLRETURN rc = SQLGetData(m_stmt, SQLUSMALLINT(i + 1), c.cType, piece, sizeof piece, &got);
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc))
                throw AppError(u"读取数据出错：%1\n语句：%2"_s.arg(diagnostics(), shown(m_sql)));
            if (got == SQL_NULL_DATA) {
                c.ind[0] = SQL_NULL_DATA;
                break;
            }
            const SQLLEN n = got == SQL_NO_TOTAL || got > room ? room : got;
            c.data.insert(c.data.end(), piece, piece + n);
            if (rc == SQL_SUCCESS)
                break;
        }
        // The indicator becomes the total length of the joined pieces, which valueBytes() expects
        // there; an empty text stays at 0 and so differs from NULL.
        if (c.ind[0] != SQL_NULL_DATA)
            c.ind[0] = SQLLEN(c.data.size());
        c.width = SQLLEN(c.data.size()); // one row: the value starts at 0
    }
}

// Moves to the next row, the first call to the first one, so it must return true before a value is
// read. With three rows in a block, the first call fetches, the next two only advance m_row, and
// the fourth fetches again. Once the end is reached, m_done keeps later calls from fetching.
bool OdbcRows::next()
{
    if (m_done)
        return false;
    if (m_started && m_row + 1 < m_fetched) {
        ++m_row;
        return true;
    }
    m_started = true;
    m_row = 0;
    if (!fetchBlock()) {
        m_done = true;
        m_fetched = 0;
        return false;
    }
    return true;
}

int OdbcRows::columnCount() const
{
    return int(m_columns.size());
}

OdbcRows::Kind OdbcRows::kind(int column) const
{
    return m_columns.at(size_t(column)).kind;
}

// The value readers call this first, so at() also rejects a column out of range before they index
// without a check.
bool OdbcRows::isNull(int column) const
{
    return m_columns.at(size_t(column)).ind[m_bound ? m_row : 0] == SQL_NULL_DATA;
}

// Finds the current row's value and its size in bytes. Not for NULL, whose indicator is no length.
// The long values are searched first, because the column buffer holds only the beginning of such a
// text. The pointer lasts until next() loads another block.
const char *OdbcRows::valueBytes(int column, qsizetype *size) const
{
    for (const Long &l : m_long)
        if (l.row == m_row && l.column == column) {
            *size = l.bytes.size();
            return l.bytes.constData();
        }
    const Column &c = m_columns[size_t(column)];
    const size_t r = m_bound ? m_row : 0;
    *size = qsizetype(c.ind[r]);
    // With a width of 40, row 2 starts at byte 80.
    return c.data.data() + (m_bound ? r * size_t(c.width) : 0);
}

QString OdbcRows::text(int column) const
{
    if (isNull(column))
        return {};
    const Column &c = m_columns[size_t(column)];
    qsizetype n = 0;
    const char *p = valueBytes(column, &n);
    switch (c.kind) {
    case Kind::Integer: {
        qint64 v;
        std::memcpy(&v, p, sizeof v);
        return QString::number(v);
    }
    case Kind::Real: {
        double v;
        // Copied out because the buffer is plain char storage; the shortest form printed below
        // still reads back as the same double.
        std::memcpy(&v, p, sizeof v);
        return QString::number(v, 'g', QLocale::FloatingPointShortest);
    }
    case Kind::Text:
        break;
    }
    if (c.cType == SQL_C_CHAR)
        return QString::fromUtf8(p, n);
    // The size counts bytes, and a UTF-16 unit takes two.
    return QString(reinterpret_cast<const QChar *>(p), n / 2);
}

QByteArray OdbcRows::utf8(int column) const
{
    if (isNull(column))
        return {};
    const Column &c = m_columns[size_t(column)];
    if (c.cType == SQL_C_CHAR) {
        qsizetype n = 0;
        const char *p = valueBytes(column, &n);
        return QByteArray(p, n);
    }
    return text(column).toUtf8();
}

// Gives the bytes without copying them; the view lasts until next() loads another block. ok is
// false when the column is not held as UTF-8 (numbers, UTF-16 texts), and the caller then has to
// use utf8() or text(). NULL gives an empty view with ok true.
QByteArrayView OdbcRows::utf8View(int column, bool *ok) const
{
    *ok = true;
    if (isNull(column))
        return {};
    if (m_columns[size_t(column)].cType != SQL_C_CHAR) {
        *ok = false;
        return {};
    }
    qsizetype n = 0;
    const char *p = valueBytes(column, &n);
    return QByteArrayView(p, n);
}

// The value as a whole number, or nullopt for NULL and for anything that is not one exactly: a
// text "12" gives 12, while "12.00" gives nothing.
std::optional<qint64> OdbcRows::integer(int column) const
{
    if (isNull(column))
        return std::nullopt;
    const Column &c = m_columns[size_t(column)];
    qsizetype n = 0;
    const char *p = valueBytes(column, &n);
    switch (c.kind) {
    case Kind::Integer: {
        qint64 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case Kind::Real: {
        double v;
        std::memcpy(&v, p, sizeof v);
        // The bounds lie just inside the 64-bit range, so the cast is defined, and NaN fails the
        // comparisons. 3.0 gives 3; 3.5 does not survive the round trip and gives nullopt.
        if (v >= -9.2e18 && v <= 9.2e18 && v == double(qint64(v)))
            return qint64(v);
        return std::nullopt;
    }
    case Kind::Text:
        break;
    }
    if (c.cType == SQL_C_CHAR)
        return parseInteger(QByteArrayView(p, n));
    // Digits are ASCII: narrowed in place of a conversion.
    char narrow[40];
    const qsizetype units = n / 2;
    if (units >= qsizetype(sizeof narrow))
        return parseInteger(text(column).toLatin1());
    for (qsizetype i = 0; i < units; ++i) {
        char16_t u;
        std::memcpy(&u, p + 2 * i, 2);
        // A '?' makes the parse fail. Merely dropping the high byte could turn another character
        // into a digit: U+0131 would become '1'.
        narrow[i] = u < 0x80 ? char(u) : '?';
    }
    return parseInteger(QByteArrayView(narrow, units));
}

// Returns 0 for NULL and for a column of another kind, integers and floats fetched as text
// included, so callers need kind() and isNull() to recognize a real zero.
double OdbcRows::real(int column) const
{
    if (isNull(column) || m_columns[size_t(column)].kind != Kind::Real)
        return 0;
    qsizetype n = 0;
    double v;
    std::memcpy(&v, valueBytes(column, &n), sizeof v);
    return v;
}

OdbcStatement::OdbcStatement(TConnection &connection, const QString &sql) : m_conn(connection), m_sql(sql)
{
    const SQLHDBC dbc = connectionHandle(connection);
    SQLHSTMT s = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s)))
        throw AppError(
            u"数据库语句出错：%1\n语句：%2"_s.arg(statementDiagnostics(SQL_HANDLE_DBC, dbc), shown(sql)));
    m_stmt = s;
    if (!SQL_SUCCEEDED(SQLPrepareW(s, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(sql.utf16())),
                                   SQLINTEGER(sql.size())))) {
        // The reason is read before the handle is freed, since its diagnostics go with it.
        const QString why = statementDiagnostics(SQL_HANDLE_STMT, s);
        SQLFreeHandle(SQL_HANDLE_STMT, s);
        m_stmt = nullptr;
        throw AppError(u"数据库语句出错：%1\n语句：%2"_s.arg(why, shown(sql)));
    }
}

OdbcStatement::~OdbcStatement()
{
    if (m_stmt)
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
}

// Binds the values in order as wide texts and runs the prepared statement; it can be called again
// with other values. On failure it returns false with the reason in *error, which must not be
// null.
bool OdbcStatement::execute(const QStringList &values, QString *error)
{
    static_assert(sizeof(SQLLEN) == sizeof(std::int64_t));
    const SQLHSTMT s = m_stmt;
    // Clears the bindings of the previous call, whose addresses may no longer be valid.
    SQLFreeStmt(s, SQL_RESET_PARAMS);
    // The driver reads lengths and texts through their addresses only at SQLExecute, so the vector
    // gets its full size before the first bind and is not resized afterwards.
    m_lengths.assign(size_t(values.size()), 0);
    static const char16_t empty[1] = {0};
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString &v = values[i];
        auto *length = reinterpret_cast<SQLLEN *>(&m_lengths[size_t(i)]);
        *length = v.isNull() ? SQL_NULL_DATA : SQLLEN(v.size()) * SQLLEN(sizeof(SQLWCHAR));
        // A null QString is sent as NULL through its length; an empty one is sent as a text of
        // length 0.
        const void *data =
            v.isEmpty() ? static_cast<const void *>(empty) : static_cast<const void *>(v.utf16());
        // Long texts as the long type: the driver then sends them whole, never cut to a
        // varchar's width.
        const SQLRETURN rc = SQLBindParameter(s, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
                                              SQL_WLONGVARCHAR, SQLULEN(std::max<qsizetype>(v.size(), 1)), 0,
                                              const_cast<void *>(data), std::max<SQLLEN>(*length, 0), length);
        if (!SQL_SUCCEEDED(rc)) {
            *error = statementDiagnostics(SQL_HANDLE_STMT, s);
            return false;
        }
    }
    const SQLRETURN rc = SQLExecute(s);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        *error = statementDiagnostics(SQL_HANDLE_STMT, s);
        SQLFreeStmt(s, SQL_CLOSE);
        return false;
    }
    // Closes any cursor the statement left open, which would otherwise make the next execution
    // fail.
    SQLFreeStmt(s, SQL_CLOSE);
    return true;
}

// Holds the bare handle, so it must not be used after the connection is closed.
OdbcTransactions::OdbcTransactions(TConnection &connection) : m_dbc(connectionHandle(connection)) {}

// ODBC has no call that asks for an open transaction; autocommit being off stands for one.
bool OdbcTransactions::open() const
{
    SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
    if (!SQL_SUCCEEDED(SQLGetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr)))
        return true; // not known: as if open
    return autocommit == SQL_AUTOCOMMIT_OFF;
}

// Sends no BEGIN: with autocommit off, the next statement starts the transaction.
bool OdbcTransactions::begin(QString *error)
{
    if (SQL_SUCCEEDED(SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_OFF)), 0)))
        return true;
    *error = statementDiagnostics(SQL_HANDLE_DBC, m_dbc);
    return false;
}

// Ends the transaction and returns to autocommit. The result is that of the commit or rollback
// alone; error may be null here, unlike in begin().
bool OdbcTransactions::end(bool commit, QString *error)
{
    bool ok = SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, m_dbc, commit ? SQL_COMMIT : SQL_ROLLBACK));
    if (!ok && error)
        *error = statementDiagnostics(SQL_HANDLE_DBC, m_dbc);
    // Turning autocommit on commits whatever is still open, so a failed commit is rolled back
    // first.
    if (!ok && commit)
        SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
    SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_AUTOCOMMIT_ON)),
                      0);
    return ok;
}
