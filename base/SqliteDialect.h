#pragma once

#include "SqlDialect.h"

// SQLite: ISNULL( -> IFNULL(; STRPOS and TRANSLATE registered as functions;
// INFORMATION_SCHEMA.TABLES -> sqlite_master; SUM(...) given NUMERIC affinity so that
// comparisons with '0' are numeric; the work tables' CREATE gets CHECKs that make SQLite
// reject text in INTEGER columns and values longer than their VARCHAR, as a server does.
class SqliteDialect : public SqlDialect
{
public:
    SqlEngine engine() const override { return SqlEngine::Sqlite; }
    QString name() const override { return QStringLiteral("SQLite"); }
    void attach(QSqlDatabase &db) override;
    QString rewrite(const QString &sql) override;
    QString cellNotANumber(const QString &ref) const override;
};
