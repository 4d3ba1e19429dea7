#pragma once

#include "CellValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class OdbcRows;
class TConnection;
struct sqlite3;
struct sqlite3_stmt;

// Streams the rows of one SELECT forward only, with NULLs told apart: straight from SQLite's
// statement on the embedded engine (no per-value QVariant), in row arrays from a server
// (OdbcRows). The statement is sent as given, without the dialect's rewrites.
class RowReader
{
public:
    RowReader(TConnection &connection, const QString &sql);
    // On an SQLite connection of the caller's (one used on this thread only).
    RowReader(sqlite3 *db, const QString &sql);
    ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    // Moves to the next row; false at the end. Throws AppError on a database error.
    bool next();
    bool isNull(int column) const;
    // The column as an integer; nullopt for NULL or a value that is no integer.
    std::optional<qint64> integer(int column) const;
    QString text(int column) const;    // NULL: a null QString
    QByteArray utf8(int column) const; // NULL: a null QByteArray
    // The column's UTF-8 bytes without a copy where the engine allows, valid until next();
    // NULL: a null view.
    QByteArrayView utf8View(int column) const;
    CellValue cellValue(int column) const; // the value rule

private:
    void prepare(sqlite3 *db);

    QString m_sql;
    sqlite3_stmt *m_stmt = nullptr;
    std::unique_ptr<OdbcRows> m_odbc;
    mutable std::vector<QByteArray> m_held; // utf8View() of a server's columns, by column
};
