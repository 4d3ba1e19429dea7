#pragma once

#include "SqlDialect.h"

#include <QHash>
#include <QStringList>

// PostgreSQL (and KingbaseES in PostgreSQL mode): ISNULL -> COALESCE; names compared in
// upper case in INFORMATION_SCHEMA; ROUND(x, n) on NUMERIC; INSERT INTO T SELECT ... cast
// to T's column types; integer * VAL cast when RPTREPORTDATA.VAL is a text column.
class PostgresDialect : public SqlDialect
{
public:
    SqlEngine engine() const override { return SqlEngine::Postgres; }
    QString name() const override { return QStringLiteral("PostgreSQL"); }
    void attach(QSqlDatabase &db) override;
    QString rewrite(const QString &sql) override;
    QString cellNotANumber(const QString &ref) const override;

    // Column types used by the rewrites; filled from the catalog, settable by tests.
    void setValIsText(bool text) { m_valIsText = text; }
    void setTableColumns(const QString &table, const QStringList &types);

private:
    QStringList tableColumnTypes(const QString &table);
    QString castInsertSelect(const QString &sql);
    QSqlDatabase *m_db = nullptr;
    bool m_valIsText = false;
    QHash<QString, QStringList> m_tableTypes;
};
