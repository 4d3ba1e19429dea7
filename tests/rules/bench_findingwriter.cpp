// Figures for writing Findings: N rows into TMP_CONTENT one statement per row (ValuetoDate,
// as the check wrote them before) against the bulk finding writer, on SQLite and (when the
// test server's statistics.ini is given in RC_PG_INI) on PostgreSQL.
//   bench_findingwriter [rows]
#include "Database.h"
#include "FindingWriter.h"
#include "TestSupport.h"
#include "WorkTables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QString description(int i)
{
    return u"中共某某县第%1党支部 若A19>0, 则B19/A19 = 33.33%"_s.arg(i);
}

double perRow(TConnection &c, int rows)
{
    c.execute(u"DROP TABLE TMP_CONTENT"_s);
    c.execute(kCreateTmpContent);
    TQuery q(c);
    QElapsedTimer t;
    t.start();
    const bool sqlite = c.isSqlite();
    if (sqlite)
        c.beginTransaction(); // as the check did on SQLite
    else
        c.execute(u"SET synchronous_commit TO OFF"_s); // and on the server
    for (int i = 0; i < rows; ++i)
        ValuetoDate(q, u"15001400"_s, u"第14表"_s, description(i), u"比重大的要审核"_s, QString());
    if (sqlite)
        c.commit();
    else
        c.execute(u"RESET synchronous_commit"_s);
    return t.nsecsElapsed() / 1e6;
}

double bulk(TConnection &c, int rows)
{
    c.execute(u"DROP TABLE TMP_CONTENT"_s);
    c.execute(kCreateTmpContent);
    QElapsedTimer t;
    t.start();
    FindingWriter w(c);
    for (int i = 0; i < rows; ++i)
        w.write(u"15001400"_s, u"第14表"_s, description(i), u"比重大的要审核"_s);
    w.finish();
    return t.nsecsElapsed() / 1e6;
}

void report(const char *engine, TConnection &c, int rows)
{
    c.execute(kCreateTmpContent);
    const double one = perRow(c, rows), many = bulk(c, rows);
    std::printf("%-10s %8d rows: one statement per row %9.1f ms, bulk writer %9.1f ms (%.1fx)\n", engine,
                rows, one, many, one / std::max(many, 0.001));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    QTemporaryDir dir;
    auto lite = TestSupport::openEmptySqlite(dir);
    report("SQLite", *lite, rows);
    if (TestSupport::pgConfigured()) {
        auto pg = TestSupport::openFreshPg(u"bench_findingwriter"_s);
        report("PostgreSQL", *pg, rows);
    }
    return 0;
}
