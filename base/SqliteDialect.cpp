#include "SqliteDialect.h"

#include "CellText.h"
#include "SqlTokens.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <QVariant>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sqlite3.h>
#include <string>

using namespace Qt::StringLiterals;
using namespace SqlTokenWalk;

namespace {

QString argText(sqlite3_value *v)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return QString::fromUtf8(p, sqlite3_value_bytes(v));
}

void sqliteStrpos(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int64(ctx, argText(argv[0]).indexOf(argText(argv[1])) + 1);
}

void sqliteTranslate(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    for (int i = 0; i < 3; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    }
    const QString s = argText(argv[0]), from = argText(argv[1]), to = argText(argv[2]);
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        const qsizetype k = from.indexOf(c);
        if (k < 0)
            out += c;
        else if (k < to.size())
            out += to[k];
    }
    const QByteArray utf8 = out.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// The value of a cell by the one rule of CellText.h: NULL stays NULL, numbers pass, text
// becomes its number, and '' or text that is no number counts 0.
void cellValue(sqlite3_context *ctx, sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        sqlite3_result_null(ctx);
        return;
    case SQLITE_INTEGER:
        sqlite3_result_int64(ctx, sqlite3_value_int64(v));
        return;
    case SQLITE_FLOAT:
        sqlite3_result_double(ctx, sqlite3_value_double(v));
        return;
    default:
        break;
    }
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    const int n = sqlite3_value_bytes(v);
    qsizetype b = 0, e = 0;
    const CellTextKind kind = ClassifyCellText(p, n, &b, &e);
    if (kind == CellTextKind::Integer) {
        std::int64_t i = 0;
        const char *from = p + b + (p[b] == '+' ? 1 : 0);
        const auto r = std::from_chars(from, p + e, i);
        if (r.ec == std::errc() && r.ptr == p + e) {
            sqlite3_result_int64(ctx, i);
            return;
        }
    }
    if (kind == CellTextKind::Integer || kind == CellTextKind::Decimal) {
        // Too long for 64 bits, or a fraction: a double, as SQLite's own conversion gives.
        const std::string number(p + b, size_t(e - b));
        sqlite3_result_double(ctx, std::strtod(number.c_str(), nullptr));
        return;
    }
    sqlite3_result_int64(ctx, 0);
}

void sqliteCellValue(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    cellValue(ctx, argv[0]);
}

// 1 for a text that the rule counts as 0 although it is not blank: a data warning.
void sqliteNotNumber(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const int type = sqlite3_value_type(argv[0]);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    sqlite3_result_int(ctx, ClassifyCellText(p, sqlite3_value_bytes(argv[0])) == CellTextKind::NotANumber);
}

// CAST(x AS INT) that never saturates: truncated toward zero, a double where 64 bits end.
void sqliteInt(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    switch (sqlite3_value_numeric_type(v)) {
    case SQLITE_NULL:
        sqlite3_result_null(ctx);
        return;
    case SQLITE_INTEGER:
        sqlite3_result_int64(ctx, sqlite3_value_int64(v));
        return;
    case SQLITE_FLOAT: {
        const double d = std::trunc(sqlite3_value_double(v));
        if (d > -9.2e18 && d < 9.2e18)
            sqlite3_result_int64(ctx, std::int64_t(d));
        else
            sqlite3_result_double(ctx, d);
        return;
    }
    default:
        sqlite3_result_int64(ctx, sqlite3_value_int64(v));
        return;
    }
}

// SUM that never overflows: NULL without a value, exact integers while they fit in 64 bits,
// else a double (SQLite's own SUM stops with "integer overflow").
__extension__ typedef __int128 Int128;

struct WideSum
{
    bool any = false;
    bool real = false;
    Int128 exact = 0;
    long double approx = 0;
};

// SQLite hands out aggregate memory aligned for 8 bytes only; the 128-bit fields need 16, so
// the sum stands at the first suitably aligned address inside a slightly larger block (zeroed
// by SQLite on the first step, which is the sum's start value).
WideSum *wideSum(sqlite3_context *ctx, bool create)
{
    constexpr std::uintptr_t align = alignof(WideSum);
    void *raw = sqlite3_aggregate_context(ctx, create ? int(sizeof(WideSum) + align) : 0);
    if (!raw)
        return nullptr;
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(raw) + align - 1) & ~(align - 1);
    return reinterpret_cast<WideSum *>(at);
}

void sqliteSumStep(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    WideSum *s = wideSum(ctx, true);
    if (!s)
        return;
    sqlite3_value *v = argv[0];
    switch (sqlite3_value_numeric_type(v)) {
    case SQLITE_NULL:
        return;
    case SQLITE_INTEGER: {
        const std::int64_t i = sqlite3_value_int64(v);
        s->exact += i;
        s->approx += i;
        break;
    }
    default:
        s->real = true;
        s->approx += sqlite3_value_double(v);
        break;
    }
    s->any = true;
}

void sqliteSumFinal(sqlite3_context *ctx)
{
    const WideSum *s = wideSum(ctx, false);
    if (!s || !s->any)
        sqlite3_result_null(ctx);
    else if (!s->real && s->exact >= std::numeric_limits<std::int64_t>::min() &&
             s->exact <= std::numeric_limits<std::int64_t>::max())
        sqlite3_result_int64(ctx, std::int64_t(s->exact));
    else
        sqlite3_result_double(ctx, double(s->approx));
}

} // namespace

void SqliteDialect::attach(QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return;
    sqlite3 *h = *static_cast<sqlite3 *const *>(v.constData());
    if (!h)
        return;
    // The check's big GROUP BY sorts millions of rows; SQLite's sorter may use helper threads
    // for it (measured: a 50,000-organization check 60 s -> 50 s). Statements stay on ours.
    const int helpers = qBound(0, QThread::idealThreadCount() - 1, 4);
    const QByteArray pragma = "PRAGMA threads = " + QByteArray::number(helpers);
    sqlite3_exec(h, pragma.constData(), nullptr, nullptr, nullptr);
    const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(h, "rc_cellvalue", 1, pure, nullptr, sqliteCellValue, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(h, "rc_notnumber", 1, pure, nullptr, sqliteNotNumber, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(h, "rc_int", 1, pure, nullptr, sqliteInt, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(h, "rc_sum", 1, pure, nullptr, nullptr, sqliteSumStep, sqliteSumFinal,
                               nullptr);
    sqlite3_create_function_v2(h, "strpos", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqliteStrpos,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(h, "translate", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               sqliteTranslate, nullptr, nullptr, nullptr);
}

QString SqliteDialect::rewrite(const QString &sql)
{
    SqlTokens t = TokenizeSql(sql);
    QString table;
    qsizetype open = 0, close = 0;
    if (parseCreateTable(t, &table, &open, &close)) {
        // Give each column the check a server would make on assignment.
        QVector<qsizetype> bounds = topLevelCommas(t, open, close);
        bounds.prepend(open);
        bounds.append(close);
        for (qsizetype b = bounds.size() - 1; b >= 1; --b) {
            const qsizetype from = bounds[b - 1] + 1, to = bounds[b];
            qsizetype k = skipSpace(t, from);
            if (k >= to)
                continue;
            const SqlToken &first = t[k];
            if (isWord(first, u"PRIMARY") || isWord(first, u"UNIQUE") || isWord(first, u"CHECK") ||
                isWord(first, u"FOREIGN") || isWord(first, u"CONSTRAINT"))
                continue;
            const QString col = first.text;
            k = skipSpace(t, k + 1);
            if (k >= to)
                continue;
            QString check;
            if (isWord(t[k], u"VARCHAR") || isWord(t[k], u"CHAR")) {
                const qsizetype p = skipSpace(t, k + 1);
                if (p < to && isPunct(t[p], u"(")) {
                    const qsizetype q = skipSpace(t, p + 1);
                    if (q < to && t[q].kind == SqlToken::Number)
                        check = u" CHECK(length(%1) <= %2)"_s.arg(col, t[q].text);
                }
            } else if (isWord(t[k], u"INTEGER") || isWord(t[k], u"INT")) {
                check = u" CHECK(typeof(%1) IN ('integer','null'))"_s.arg(col);
            }
            if (!check.isEmpty()) {
                // Insert before trailing blanks of the definition.
                qsizetype at = to;
                while (at > from && t[at - 1].kind == SqlToken::Space)
                    --at;
                t.insert(at, SqlToken{SqlToken::Raw, check});
            }
        }
        return JoinSql(t);
    }
    renameFunction(t, u"ISNULL", u"IFNULL"_s);
    QString out = JoinSql(t);
    out = replaceTablesCatalog(
        out, u"(SELECT UPPER(name) AS TABLE_NAME FROM sqlite_master WHERE type = 'table')"_s);
    // A cell used as a number takes its value by the one rule; NUMERIC affinity makes a
    // comparison with '0' numeric, as on a server.
    out = rewriteValueRefs(
        out, [](const QString &ref) { return u"CAST(rc_cellvalue(%1) AS NUMERIC)"_s.arg(ref); });
    // A SUM over a derived table has no affinity, so SQLite would compare it with '0' as
    // a number against a text (always less). NUMERIC affinity makes it compare as a server
    // does; rc_sum never stops on an overflow.
    out = rewriteCalls(out, u"SUM", [](const QString &, const QStringList &args) {
        return args.size() == 1 ? u"CAST(rc_sum(%1) AS NUMERIC)"_s.arg(args[0]) : QString();
    });
    out = rewriteCalls(out, u"CAST", [](const QString &, const QStringList &args) {
        static const QRegularExpression asInt(u"^(.*)\\s+AS\\s+INT\\s*$"_s,
                                              QRegularExpression::CaseInsensitiveOption |
                                                  QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = args.size() == 1 ? asInt.match(args[0]) : QRegularExpressionMatch();
        return m.hasMatch() ? u"rc_int(%1)"_s.arg(m.captured(1)) : QString();
    });
    return out;
}

QString SqliteDialect::cellNotANumber(const QString &ref) const
{
    return u"rc_notnumber(%1) = 1"_s.arg(ref);
}
