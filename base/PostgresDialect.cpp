#include "PostgresDialect.h"

#include "CellText.h"
#include "SqlLiteral.h"
#include "SqlTokens.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;
using namespace SqlTokenWalk;

void PostgresDialect::attach(QSqlDatabase &db)
{
    m_db = &db;
    QSqlQuery q(db);
    if (q.exec(
            u"SELECT data_type FROM information_schema.columns WHERE lower(table_name) = "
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

namespace {

// A text cell used as a number takes its value by the one rule of CellText.h, through a
// pattern test before the cast, so that no text can make the statement fail; NULL stays NULL.
// The reference may also name a sum of a derived table, hence the cast to text first.
QString textValAsNumber(const QString &sql)
{
    static const QString pattern = SqlLiteral(kCellNumberPattern);
    return rewriteValueRefs(sql, [](const QString &ref) {
        return u"(CASE WHEN %1 IS NULL THEN NULL WHEN CAST(%1 AS TEXT) ~ %2 THEN CAST(CAST(%1 AS TEXT) AS "
               u"NUMERIC) "
               "ELSE 0 END)"_s.arg(ref, pattern);
    });
}

// CAST(x AS INT) truncates on SQLite but rounds on this server, and stops at 32 bits: a
// truncated NUMERIC never overflows.
QString integerCastAsNumeric(const QString &sql)
{
    static const QRegularExpression asInt(u"^(.*)\\s+AS\\s+INT\\s*$"_s,
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    return rewriteCalls(sql, u"CAST", [](const QString &, const QStringList &args) {
        const QRegularExpressionMatch m = args.size() == 1 ? asInt.match(args[0]) : QRegularExpressionMatch();
        return m.hasMatch() ? u"TRUNC(CAST(%1 AS NUMERIC))"_s.arg(m.captured(1)) : QString();
    });
}

// Table names are folded to lower case in the catalog; the statements ask in upper case.
QString upperCaseTablesCatalog(const QString &sql)
{
    return replaceTablesCatalog(sql,
                                u"(SELECT UPPER(table_name) AS TABLE_NAME FROM INFORMATION_SCHEMA.TABLES "
                                "WHERE table_schema = ANY (current_schemas(false))) AS rc_tables"_s);
}

// ROUND(double precision, integer) does not exist; ROUND(numeric, integer) does.
QString roundOnNumeric(const QString &sql)
{
    return rewriteCalls(sql, u"ROUND", [](const QString &fn, const QStringList &args) {
        if (args.size() != 2)
            return QString();
        return u"%1(CAST(%2 AS NUMERIC),%3)"_s.arg(fn, args[0], args[1]);
    });
}

} // namespace

QString PostgresDialect::rewrite(const QString &sql)
{
    SqlTokens t = TokenizeSql(sql);
    if (startsWithWord(t, u"CREATE") || startsWithWord(t, u"DROP"))
        m_tableTypes.clear();
    renameFunction(t, u"ISNULL", u"COALESCE"_s);
    QString out = JoinSql(t);
    if (m_valIsText)
        out = textValAsNumber(out);
    out = integerCastAsNumeric(out);
    out = upperCaseTablesCatalog(out);
    out = roundOnNumeric(out);
    return castInsertSelect(out);
}

// INSERT INTO T SELECT ...: no assignment cast from text to INTEGER on this server, so the
// select is wrapped and each column cast to the type of its target column.
QString PostgresDialect::castInsertSelect(const QString &sql)
{
    const SqlTokens t = TokenizeSql(sql);
    qsizetype i = skipSpace(t, 0);
    if (i >= t.size() || !isWord(t[i], u"INSERT"))
        return sql;
    i = skipSpace(t, i + 1);
    if (i >= t.size() || !isWord(t[i], u"INTO"))
        return sql;
    i = skipSpace(t, i + 1);
    if (i >= t.size() || t[i].kind != SqlToken::Word)
        return sql;
    const QString table = t[i].text;
    const qsizetype sel = skipSpace(t, i + 1);
    if (sel >= t.size() || !isWord(t[sel], u"SELECT"))
        return sql;
    const QStringList types = tableColumnTypes(table);
    if (types.isEmpty())
        return sql;
    QStringList casts, names;
    for (int c = 0; c < types.size(); ++c) {
        names << u"rc_c%1"_s.arg(c + 1);
        casts << u"CAST(rc_src.rc_c%1 AS %2)"_s.arg(c + 1).arg(types[c]);
    }
    return textOf(t, 0, sel) + u"SELECT "_s + casts.join(u',') + u" FROM ("_s + textOf(t, sel, t.size()) +
           u") AS rc_src("_s + names.join(u',') + u')';
}

QString PostgresDialect::cellNotANumber(const QString &ref) const
{
    if (!m_valIsText)
        return {};
    static const QString number = SqlLiteral(kCellNumberPattern);
    static const QString blank = SqlLiteral(u"^[ \\t\\r\\n\\f\\v]*$"_s);
    return u"(%1 IS NOT NULL AND %1 !~ %2 AND %1 !~ %3)"_s.arg(ref, number, blank);
}
