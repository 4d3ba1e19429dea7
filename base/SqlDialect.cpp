#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QThread>
#include <QVariant>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

// ---- tokenizer -------------------------------------------------------------------------

QVector<SqlToken> TokenizeSql(const QString &sql)
{
    QVector<SqlToken> out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    const auto isWordStart = [](QChar c) { return c.isLetter() || c == u'_' || c.unicode() > 127; };
    const auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() > 127; };
    while (i < n) {
        const QChar c = sql[i];
        const qsizetype start = i;
        if (c.isSpace()) {
            while (i < n && sql[i].isSpace())
                ++i;
            out.append({SqlToken::Space, sql.mid(start, i - start)});
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
            out.append({SqlToken::Space, sql.mid(start, i - start)});
        } else if (c == u'\'' || c == u'"') {
            ++i;
            while (i < n) {
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out.append({c == u'\'' ? SqlToken::String : SqlToken::QuotedName, sql.mid(start, i - start)});
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(sql[i]))
                ++i;
            out.append({SqlToken::Word, sql.mid(start, i - start)});
        } else if (c.isDigit()) {
            while (i < n && (sql[i].isDigit() || sql[i] == u'.'))
                ++i;
            out.append({SqlToken::Number, sql.mid(start, i - start)});
        } else {
            static const char *const two[] = {"||", "<=", ">=", "<>", "!=", "::"};
            bool matched = false;
            if (i + 1 < n) {
                for (const char *t : two) {
                    if (sql[i] == QLatin1Char(t[0]) && sql[i + 1] == QLatin1Char(t[1])) {
                        out.append({SqlToken::Punct, sql.mid(i, 2)});
                        i += 2;
                        matched = true;
                        break;
                    }
                }
            }
            if (!matched) {
                out.append({SqlToken::Punct, QString(c)});
                ++i;
            }
        }
    }
    return out;
}

QString JoinSql(const QVector<SqlToken> &tokens)
{
    QString s;
    for (const auto &t : tokens)
        s += t.text;
    return s;
}

namespace {

using Tokens = QVector<SqlToken>;

bool isWord(const SqlToken &t, QStringView w)
{
    return t.kind == SqlToken::Word && t.text.compare(w, Qt::CaseInsensitive) == 0;
}
bool isPunct(const SqlToken &t, QStringView p)
{
    return t.kind == SqlToken::Punct && t.text == p;
}

// Next index at or after i that is not a blank; n when none.
qsizetype skipSpace(const Tokens &t, qsizetype i)
{
    while (i < t.size() && t[i].kind == SqlToken::Space)
        ++i;
    return i;
}

// Index of the ')' that closes the '(' at open; -1 when unbalanced.
qsizetype matchParen(const Tokens &t, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < t.size(); ++i) {
        if (isPunct(t[i], u"("))
            ++depth;
        else if (isPunct(t[i], u")") && --depth == 0)
            return i;
    }
    return -1;
}

// The top-level comma positions between open and close (exclusive).
QVector<qsizetype> topLevelCommas(const Tokens &t, qsizetype open, qsizetype close)
{
    QVector<qsizetype> commas;
    int depth = 0;
    for (qsizetype i = open + 1; i < close; ++i) {
        if (isPunct(t[i], u"("))
            ++depth;
        else if (isPunct(t[i], u")"))
            --depth;
        else if (depth == 0 && isPunct(t[i], u","))
            commas.append(i);
    }
    return commas;
}

QString textOf(const Tokens &t, qsizetype from, qsizetype to) // [from, to)
{
    QString s;
    for (qsizetype i = from; i < to; ++i)
        s += t[i].text;
    return s;
}

// Replaces the function name of every call NAME( by replacement.
void renameFunction(Tokens &t, QStringView name, const QString &replacement)
{
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (isWord(t[i], name)) {
            const qsizetype j = skipSpace(t, i + 1);
            if (j < t.size() && isPunct(t[j], u"("))
                t[i].text = replacement;
        }
    }
}

// Rewrites every call NAME(args) through fn(args) -> replacement text, inner calls first.
template <typename Fn>
QString rewriteCalls(const QString &sql, QStringView name, Fn fn)
{
    Tokens t = TokenizeSql(sql);
    for (qsizetype i = t.size() - 1; i >= 0; --i) {
        if (!isWord(t[i], name))
            continue;
        // A qualified name (x.sum) is a column, not a call.
        if (i > 0 && isPunct(t[i - 1], u"."))
            continue;
        const qsizetype open = skipSpace(t, i + 1);
        if (open >= t.size() || !isPunct(t[open], u"("))
            continue;
        const qsizetype close = matchParen(t, open);
        if (close < 0)
            continue;
        QStringList args;
        qsizetype from = open + 1;
        for (qsizetype c : topLevelCommas(t, open, close)) {
            args << textOf(t, from, c);
            from = c + 1;
        }
        args << textOf(t, from, close);
        const QString replacement = fn(t[i].text, args);
        if (replacement.isNull())
            continue;
        t.remove(i, close - i + 1);
        // Opaque from here on: an enclosing call, visited later, takes it as one piece.
        t.insert(i, SqlToken{SqlToken::Raw, replacement});
    }
    return JoinSql(t);
}

// Replaces INFORMATION_SCHEMA.TABLES by a derived table with upper-case TABLE_NAME.
QString replaceTablesCatalog(const QString &sql, const QString &derived)
{
    Tokens t = TokenizeSql(sql);
    for (qsizetype i = 0; i + 2 < t.size(); ++i) {
        if (isWord(t[i], u"INFORMATION_SCHEMA") && isPunct(t[i + 1], u".") && isWord(t[i + 2], u"TABLES")) {
            t.remove(i, 3);
            t.insert(i, SqlToken{SqlToken::Raw, derived});
        }
    }
    return JoinSql(t);
}

struct ColumnDef
{
    QString name;
    QString type;
    int length = -1;
};

// CREATE TABLE name ( ... ): the table name and its column definitions; empty when the
// statement is something else.
bool parseCreateTable(const Tokens &t, QString *table, qsizetype *open, qsizetype *close)
{
    qsizetype i = skipSpace(t, 0);
    if (i >= t.size() || !isWord(t[i], u"CREATE"))
        return false;
    i = skipSpace(t, i + 1);
    if (i >= t.size() || !isWord(t[i], u"TABLE"))
        return false;
    i = skipSpace(t, i + 1);
    if (i >= t.size() || (t[i].kind != SqlToken::Word && t[i].kind != SqlToken::QuotedName))
        return false;
    *table = t[i].text;
    *open = skipSpace(t, i + 1);
    if (*open >= t.size() || !isPunct(t[*open], u"("))
        return false;
    *close = matchParen(t, *open);
    return *close > 0;
}

// ---- SQLite functions ----------------------------------------------------------------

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

// ---- SQLite -----------------------------------------------------------------------------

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
    Tokens t = TokenizeSql(sql);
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

// ---- PostgreSQL -------------------------------------------------------------------------

void PostgresDialect::attach(QSqlDatabase &db)
{
    m_db = &db;
    QSqlQuery q(db);
    if (q.exec(u"SELECT data_type FROM information_schema.columns WHERE lower(table_name) = "
               "'rptreportdata' AND lower(column_name) = 'val' AND table_schema = ANY (current_schemas(false))"_s) &&
        q.next()) {
        const QString type = q.value(0).toString().toLower();
        m_valIsText = type.contains(u"char"_s) || type == u"text"_s;
    }
}

void PostgresDialect::setTableColumns(const QString &table, const QStringList &types)
{
    m_tableTypes.insert(table.toUpper(), types);
}

QStringList PostgresDialect::tableColumnTypes(const QString &table)
{
    const QString key = table.toUpper();
    if (m_tableTypes.contains(key))
        return m_tableTypes.value(key);
    QStringList types;
    if (m_db) {
        QSqlQuery q(*m_db);
        q.prepare(u"SELECT data_type FROM information_schema.columns WHERE upper(table_name) = ? AND "
                  "table_schema = ANY (current_schemas(false)) ORDER BY ordinal_position"_s);
        q.addBindValue(key);
        if (q.exec()) {
            while (q.next()) {
                const QString t = q.value(0).toString().toLower();
                if (t == u"character varying"_s)
                    types << u"VARCHAR"_s;
                else if (t == u"character"_s)
                    types << u"CHAR"_s;
                else
                    types << t.toUpper();
            }
        }
    }
    if (!types.isEmpty())
        m_tableTypes.insert(key, types);
    return types;
}

QString PostgresDialect::rewrite(const QString &sql)
{
    Tokens t = TokenizeSql(sql);
    const qsizetype first = skipSpace(t, 0);
    if (first < t.size() && (isWord(t[first], u"CREATE") || isWord(t[first], u"DROP")))
        m_tableTypes.clear();

    renameFunction(t, u"ISNULL", u"COALESCE"_s);

    // integer * VAL: no such operator when VAL is a text column.
    if (m_valIsText) {
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (!isPunct(t[i], u"*"))
                continue;
            qsizetype j = skipSpace(t, i + 1);
            qsizetype nameEnd = j;
            if (j + 2 < t.size() && t[j].kind == SqlToken::Word && isPunct(t[j + 1], u".") &&
                isWord(t[j + 2], u"VAL"))
                nameEnd = j + 3;
            else if (j < t.size() && isWord(t[j], u"VAL"))
                nameEnd = j + 1;
            else
                continue;
            const qsizetype after = skipSpace(t, nameEnd);
            if (after < t.size() && (isPunct(t[after], u"(") || isPunct(t[after], u".")))
                continue;
            const QString ref = textOf(t, j, nameEnd);
            t.remove(j, nameEnd - j);
            // An empty cell counts as 0, as a text-to-number conversion on SQLite gives.
            t.insert(j, SqlToken{SqlToken::Raw, u"COALESCE(CAST(NULLIF(TRIM(%1),'') AS NUMERIC),0)"_s.arg(ref)});
        }
    }
    QString out = JoinSql(t);

    // COALESCE(VAL, '0') feeding a cast to INT: an empty text cell must read as 0 there too.
    if (m_valIsText) {
        static const QRegularExpression valRef(u"^\\s*(\\w+\\s*\\.\\s*)?VAL\\s*$"_s,
                                               QRegularExpression::CaseInsensitiveOption);
        out = rewriteCalls(out, u"COALESCE", [](const QString &fn, const QStringList &args) {
            if (args.size() != 2 || !valRef.match(args[0]).hasMatch())
                return QString();
            return u"%1(NULLIF(TRIM(%2),''),%3)"_s.arg(fn, args[0].trimmed(), args[1]);
        });
    }

    out = replaceTablesCatalog(out, u"(SELECT UPPER(table_name) AS TABLE_NAME FROM INFORMATION_SCHEMA.TABLES "
                                    "WHERE table_schema = ANY (current_schemas(false))) AS rc_tables"_s);

    out = rewriteCalls(out, u"ROUND", [](const QString &fn, const QStringList &args) {
        if (args.size() != 2)
            return QString();
        return u"%1(CAST(%2 AS NUMERIC),%3)"_s.arg(fn, args[0], args[1]);
    });

    // INSERT INTO T SELECT ...: no assignment cast from text to INTEGER on this server, so
    // the select is wrapped and each column cast to the type of its target column.
    t = TokenizeSql(out);
    qsizetype i = skipSpace(t, 0);
    if (i < t.size() && isWord(t[i], u"INSERT")) {
        i = skipSpace(t, i + 1);
        if (i < t.size() && isWord(t[i], u"INTO")) {
            i = skipSpace(t, i + 1);
            if (i < t.size() && t[i].kind == SqlToken::Word) {
                const QString table = t[i].text;
                const qsizetype sel = skipSpace(t, i + 1);
                if (sel < t.size() && isWord(t[sel], u"SELECT")) {
                    const QStringList types = tableColumnTypes(table);
                    if (!types.isEmpty()) {
                        QStringList casts, names;
                        for (int c = 0; c < types.size(); ++c) {
                            names << u"rc_c%1"_s.arg(c + 1);
                            casts << u"CAST(rc_src.rc_c%1 AS %2)"_s.arg(c + 1).arg(types[c]);
                        }
                        out = textOf(t, 0, sel) + u"SELECT "_s + casts.join(u',') + u" FROM ("_s +
                              textOf(t, sel, t.size()) + u") AS rc_src("_s + names.join(u',') + u')';
                    }
                }
            }
        }
    }
    return out;
}
