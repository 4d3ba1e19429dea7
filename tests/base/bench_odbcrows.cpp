// Figures for reading rows from the PostgreSQL test server (RC_PG_INI) through OdbcRows: the
// rows of a table shaped as the report cells (three integers and a short text) and one shaped
// as the register's rows (the texts of TMP_CONTENT with their detail), each read whole as the
// check reads them, in rows per second; beside them the same rows through Qt's own ODBC
// driver, one call per row and value. The tables are made once per size and kept.
//   bench_odbcrows [cells rows] [register rows]
#include "Database.h"
#include "OdbcRows.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

struct Figure
{
    qint64 rows = 0;
    double ms = 0, cpuMs = 0; // wall and this process's processor time
    qint64 checksum = 0;
};

Figure readRows(TConnection &c, const QString &sql, const OdbcRows::Options &options)
{
    Figure f;
    QElapsedTimer t;
    t.start();
    const std::clock_t cpu = std::clock();
    OdbcRows r(c, sql, options);
    const int n = r.columnCount();
    while (r.next()) {
        ++f.rows;
        for (int i = 0; i < n; ++i) {
            if (r.kind(i) == OdbcRows::Kind::Integer)
                f.checksum += r.integer(i).value_or(0);
            else
                f.checksum += r.utf8(i).size();
        }
    }
    f.ms = t.nsecsElapsed() / 1e6;
    f.cpuMs = double(std::clock() - cpu) * 1000 / CLOCKS_PER_SEC;
    return f;
}

Figure readQt(TConnection &c, const QString &sql)
{
    Figure f;
    QElapsedTimer t;
    t.start();
    QSqlQuery q(c.database());
    q.setForwardOnly(true);
    q.exec(sql);
    while (q.next()) {
        ++f.rows;
        f.checksum += q.value(0).toString().size();
    }
    f.ms = t.nsecsElapsed() / 1e6;
    return f;
}

void print(const char *what, const Figure &f)
{
    std::printf("  %-40s %9lld rows %9.1f ms %10.0f rows/s (client processor %7.1f ms)\n", what,
                static_cast<long long>(f.rows), f.ms, f.rows / std::max(f.ms / 1000, 1e-9), f.cpuMs);
    std::fflush(stdout);
}

bool hasRows(TConnection &c, const QString &table, qint64 rows)
{
    try {
        return TestSupport::rows(c, u"SELECT COUNT(*) FROM "_s + table).value(0).toLongLong() == rows;
    } catch (...) {
        return false;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!TestSupport::pgConfigured()) {
        std::fprintf(stderr, "bench_odbcrows: RC_PG_INI names no PostgreSQL test server\n");
        return 1;
    }
    const qint64 cells = argc > 1 ? std::atoll(argv[1]) : 2000000;
    const qint64 findings = argc > 2 ? std::atoll(argv[2]) : 500000;
    // The database is kept between runs: making millions of rows takes longer than reading them.
    std::unique_ptr<TConnection> c;
    {
        const DatabaseSettings s = [] {
            DatabaseSettings d = ReadDatabaseSettings(TestSupport::pgIniDir());
            return d;
        }();
        DatabaseSettings mine = s;
        mine.Database = u"rc_bench_odbcrows"_s;
        c = std::make_unique<TConnection>();
        try {
            c->openOdbc(BuildConnectionString(mine) + qEnvironmentVariable("RC_BENCH_ODBC_OPTIONS"));
        } catch (...) {
            c = TestSupport::openFreshPg(u"bench_odbcrows"_s);
        }
    }
    if (!hasRows(*c, u"BENCH_CELLS"_s, cells)) {
        c->execute(u"DROP TABLE IF EXISTS BENCH_CELLS"_s);
        c->execute(
            u"CREATE TABLE BENCH_CELLS AS SELECT (g / 40)::integer AS REPORTID, (g % 40 / 5 + 1)::integer "
            "AS ROW, (g % 5 + 1)::integer AS COL, ((g::bigint * 7919) % 100000)::varchar(100) AS VAL "
            "FROM generate_series(0, %1 - 1) g"_s.arg(cells));
    }
    if (!hasRows(*c, u"BENCH_REGISTER"_s, findings)) {
        c->execute(u"DROP TABLE IF EXISTS BENCH_REGISTER"_s);
        c->execute(
            u"CREATE TABLE BENCH_REGISTER AS SELECT md5(g::text)::varchar(100) AS id, "
            "'15001400'::varchar(10) AS RPTID, '第14表'::varchar(1000) AS RPTSCR, "
            "('中共某某县第' || g || '党支部 若A19>0, 则B19/A19 = 33.33%')::varchar(1000) AS CONTENTSCR, "
            "'比重大的要审核'::varchar(1000) AS CONTENTTYPE, ''::varchar(500) AS CONTENTREVERT, "
            "('O' || (g / 24))::varchar(100) AS D0107, '规则表'::varchar(20) AS RULESOURCE, "
            "(g % 977)::varchar(100) AS LEFTVALUE, (g % 991)::varchar(100) AS RIGHTVALUE "
            "FROM generate_series(0, %1 - 1) g"_s.arg(findings));
    }
    const QString cellSql = u"SELECT REPORTID, ROW, COL, VAL FROM BENCH_CELLS"_s;
    const QString registerSql = u"SELECT * FROM BENCH_REGISTER"_s;
    std::printf("PostgreSQL, %lld cells and %lld register rows:\n", static_cast<long long>(cells),
                static_cast<long long>(findings));
    OdbcRows::Options sized;
    print("cells, row arrays (sized by the row)", readRows(*c, cellSql, sized));
    OdbcRows::Options one;
    one.arrayRows = 1;
    print("cells, one row per fetch", readRows(*c, cellSql, one));
    print("register rows, row arrays", readRows(*c, registerSql, sized));
    print("register rows, one row per fetch", readRows(*c, registerSql, one));
    if (argc > 3 && qstrcmp(argv[3], "qt") == 0)
        print("cells, Qt's driver", readQt(*c, cellSql));
    return 0;
}
