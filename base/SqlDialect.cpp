/*
 * Chooses the SqlDialect subclass for an engine; whatever has no case of its own gets
 * PassThroughDialect, which changes no statement.
 */
#include "SqlDialect.h"

#include "PostgresDialect.h"
#include "SqliteDialect.h"

std::unique_ptr<SqlDialect> MakeSqlDialect(SqlEngine engine)
{
    switch (engine) {
    case SqlEngine::Sqlite:
        return std::make_unique<SqliteDialect>();
    case SqlEngine::Postgres:
        return std::make_unique<PostgresDialect>();
    case SqlEngine::Other:
        break;
    }
    return std::make_unique<PassThroughDialect>();
}
