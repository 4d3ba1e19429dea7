// Reading the report cells of a checked database for the in-memory check, against SQLite's own
// stepping through the same rows: the cells the rules of its work tables (TMP_FORMULAELEMENT,
// left by the last check) read, as the check keeps them, and the bare scan of RPTREPORTDATA
// with every column fetched. Best of a few runs each, in one process.
//
// bench_cells DATABASE [runs]   (e.g. a database bench_engine --keep DIR leaves)
#include "AppError.h"
#include "Database.h"
#include "ReportCells.h"
#include "RowReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDriver>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// The terms' cells, as the check registers them before it reads.
void registerTerms(TConnection &conn, ReportCells &cells)
{
    RowReader r(conn, u"SELECT S_BTIME, S_ETIME, S_TEMID, I_COL, I_ROW FROM TMP_FORMULAELEMENT"_s);
    while (r.next()) {
        const auto col = r.integer(3), row = r.integer(4);
        if (r.isNull(0) || r.isNull(1) || r.isNull(2) || !col || !row)
            continue;
        cells.slotOf(cells.kindOf(r.text(2), r.text(0), r.text(1)), *row, *col);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || !QFileInfo::exists(args[0])) {
        std::fputs("usage: bench_cells DATABASE [runs]\n", stderr);
        return 2;
    }
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
    try {
        TConnection conn;
        conn.openSqlite(args[0]);
        const QVariant handle = conn.database().driver()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
            throw AppError(u"no SQLite handle"_s);
        sqlite3 *db = *static_cast<sqlite3 *const *>(handle.constData());
        double scanBest = 1e300, readBest = 1e300;
        qint64 rows = 0, entries = 0, reports = 0, orgs = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            {
                sqlite3_stmt *stmt = nullptr;
                sqlite3_prepare_v2(db, "SELECT REPORTID, ROW, COL, VAL FROM RPTREPORTDATA", -1, &stmt,
                                   nullptr);
                qint64 n = 0, sum = 0;
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    for (int c = 0; c < 3; ++c)
                        sum += sqlite3_value_int64(sqlite3_column_value(stmt, c));
                    sqlite3_value *v = sqlite3_column_value(stmt, 3);
                    sum += sqlite3_value_text(v) != nullptr;
                    sum += sqlite3_value_bytes(v);
                    ++n;
                }
                sqlite3_finalize(stmt);
                rows = n + (sum == -1 ? 1 : 0);
            }
            scanBest = std::min(scanBest, t.nsecsElapsed() / 1e6);

            ReportCells cells;
            registerTerms(conn, cells);
            t.restart();
            cells.load(conn, {}, {});
            readBest = std::min(readBest, t.nsecsElapsed() / 1e6);
            entries = cells.entryCount();
            reports = qint64(cells.reports().size());
            orgs = qint64(cells.orgs().size());
        }
        std::printf("%lld cell rows; kept %lld cells of %lld reports of %lld organizations\n", rows, entries,
                    reports, orgs);
        std::printf("scan (every column stepped): %8.1f ms\n", scanBest);
        std::printf("cells read for the check:    %8.1f ms  (%.2f x the scan)\n", readBest,
                    readBest / scanBest);
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
