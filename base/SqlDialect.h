#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class QSqlDatabase;

// A small SQL tokenizer, enough to rewrite statements outside their string literals.
struct SqlToken
{
    enum Kind { Space, Word, Number, String, QuotedName, Punct, Raw /* rewritten text */ } kind;
    QString text;
};
QVector<SqlToken> TokenizeSql(const QString &sql);
QString JoinSql(const QVector<SqlToken> &tokens);

// Makes one engine accept the constructs the statements rely on: ISNULL(x, y), STRPOS,
// TRANSLATE with an empty third argument, INFORMATION_SCHEMA.TABLES by upper-case name,
// string literals into INTEGER columns of INSERT ... SELECT, integer * text, ROUND of a
// float. Each engine's rewrites live in its subclass; the statements are built unchanged.
class SqlDialect
{
public:
    virtual ~SqlDialect() = default;
    virtual QString name() const = 0;
    // Called once after the connection opened (register functions, read catalog facts).
    virtual void attach(QSqlDatabase &db) { (void)db; }
    virtual QString rewrite(const QString &sql) = 0;
    virtual bool supportsTransactions() const { return true; }
};

// SQLite: ISNULL( -> IFNULL(; STRPOS and TRANSLATE registered as functions;
// INFORMATION_SCHEMA.TABLES -> sqlite_master; SUM(...) given NUMERIC affinity so that
// comparisons with '0' are numeric; the work tables' CREATE gets CHECKs that make SQLite
// reject text in INTEGER columns and values longer than their VARCHAR, as a server does.
class SqliteDialect : public SqlDialect
{
public:
    QString name() const override { return QStringLiteral("SQLite"); }
    void attach(QSqlDatabase &db) override;
    QString rewrite(const QString &sql) override;
};

// PostgreSQL (and KingbaseES in PostgreSQL mode): ISNULL -> COALESCE; names compared in
// upper case in INFORMATION_SCHEMA; ROUND(x, n) on NUMERIC; INSERT INTO T SELECT ... cast
// to T's column types; integer * VAL cast when RPTREPORTDATA.VAL is a text column.
class PostgresDialect : public SqlDialect
{
public:
    QString name() const override { return QStringLiteral("PostgreSQL"); }
    void attach(QSqlDatabase &db) override;
    QString rewrite(const QString &sql) override;

    // Column types used by the rewrites; filled from the catalog, settable by tests.
    void setValIsText(bool text) { m_valIsText = text; }
    void setTableColumns(const QString &table, const QStringList &types);

private:
    QStringList tableColumnTypes(const QString &table);
    QSqlDatabase *m_db = nullptr;
    bool m_valIsText = false;
    QHash<QString, QStringList> m_tableTypes;
};

// Any other ODBC server: statements pass unchanged.
class PassThroughDialect : public SqlDialect
{
public:
    QString name() const override { return QStringLiteral("ODBC"); }
    QString rewrite(const QString &sql) override { return sql; }
};
