#pragma once

#include <QString>
#include <memory>

class QSqlDatabase;

// The engines whose behaviour differs; code that must know the engine asks for this, never
// for a display name.
enum class SqlEngine
{
    Sqlite,
    Postgres,
    Other
};

// Makes one engine accept the constructs the statements rely on: ISNULL(x, y), STRPOS,
// TRANSLATE with an empty third argument, INFORMATION_SCHEMA.TABLES by upper-case name,
// string literals into INTEGER columns of INSERT ... SELECT, integer * text, ROUND of a
// float. Each engine's rewrites live in its subclass (SqliteDialect.h, PostgresDialect.h);
// the statements are built unchanged.
class SqlDialect
{
public:
    virtual ~SqlDialect() = default;
    virtual SqlEngine engine() const = 0;
    // For messages and logs only.
    virtual QString name() const = 0;
    // Called once after the connection opened (register functions, read catalog facts).
    virtual void attach(QSqlDatabase &db) { (void)db; }
    virtual QString rewrite(const QString &sql) = 0;
    // A condition true where the cell value ref is text that is neither a number nor blank
    // (the data warnings); empty when this engine cannot tell or VAL holds numbers only.
    virtual QString cellNotANumber(const QString &ref) const
    {
        (void)ref;
        return {};
    }
};

// Any other ODBC server: statements pass unchanged.
class PassThroughDialect : public SqlDialect
{
public:
    SqlEngine engine() const override { return SqlEngine::Other; }
    QString name() const override { return QStringLiteral("ODBC"); }
    QString rewrite(const QString &sql) override { return sql; }
};

// The dialect for an engine.
std::unique_ptr<SqlDialect> MakeSqlDialect(SqlEngine engine);
