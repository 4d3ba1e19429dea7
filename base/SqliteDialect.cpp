#include "SqliteDialect.h"

#include "SqlTokens.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <QVariant>
#include <sqlite3.h>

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
    // A SUM over a derived table has no affinity, so SQLite would compare it with '0' as
    // a number against a text (always less). NUMERIC affinity makes it compare as a server does.
    out = rewriteCalls(out, u"SUM", [](const QString &fn, const QStringList &args) {
        return u"CAST(%1(%2) AS NUMERIC)"_s.arg(fn, args.join(u','));
    });
    return out;
}
