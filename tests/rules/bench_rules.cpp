// Figures for the rule files: how long the plan reader takes on a large file and how much
// memory it holds, and how long a whole rule preparation takes on SQLite and (when the test
// server's statistics.ini is given in RC_PG_INI) on PostgreSQL.
//   bench_rules [formulas-for-preparation] [megabytes-for-reading]
#include "Database.h"
#include "PlanXmlReader.h"
#include "PrepareRules.h"
#include "ReadCheckPlan.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#if RC_HAVE_POSIX
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Peak resident memory of the process so far, a high-water mark that does not fall when memory is
// freed, so only the difference of two readings says anything about the work between them. Without
// getrusage both readings are -1 and the printed growth is 0.
long peakRssKb()
{
#if RC_HAVE_POSIX
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
#else
    return -1; // not measured: needs POSIX getrusage(2)
#endif
}

// count formulas of two terms; every tenth is spread over the report tables.
QByteArray planOf(int count)
{
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plan>\n";
    for (int i = 0; i < count; ++i) {
        // Both terms of a formula take the same rptId, empty or filled. With count 500, i = 9, 19,
        // ... 499 give 50 formulas without one.
        const QByteArray rpt = i % 10 == 9 ? QByteArray() : QByteArray("15000700");
        x += "<formula id=\"B" + QByteArray::number(i) + "\" type=\"14\"><content>$D第" +
             QByteArray::number(i) +
             "条：$V校核未通过</content><control in=\"\" inrelate=\"\" out1=\"\" out2=\"\"/>"
             "<item operator=\"2\" expression=\"R1C1=R2C1\">"
             "<element itype=\"0\" rptId=\"" +
             rpt +
             "\" rptDateB=\"20130101\" rptDateE=\"20131231\" row=\"1\" "
             "col=\"1\" balance=\"1\"/><element itype=\"1\" rptId=\"" +
             rpt +
             "\" rptDateB=\"20130101\" "
             "rptDateE=\"20131231\" row=\"2\" col=\"1\" balance=\"1\"/></item></formula>\n";
    }
    return x + "</plan>\n";
}

// The file is flushed and closed when f goes out of scope, so a caller can read it as soon as this
// returns.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

void seed(TConnection &c)
{
    TestSupport::createStatisticsSchema(c);
    // Pads k * 100 to six digits: k = 1 gives 15000100 and k = 20 gives 15002000. k = 7 gives
    // 15000700, the table that planOf names in its other formulas.
    for (int k = 1; k <= 20; ++k)
        c.execute(u"INSERT INTO RPTTEMPLATE VALUES ('15%1', '1500', 'x')"_s.arg(k * 100, 6, 10, QChar(u'0')));
}

// Creates the schema itself, so it needs a database without one. Only PrepareRules is timed; the
// seeding before it and the counting after it stay outside the figure.
void prepareOn(const QString &engine, TConnection &c, const QString &dir, int formulas)
{
    seed(c);
    TestSupport::ContextFixture fx(c, dir);
    QElapsedTimer t;
    t.start();
    PrepareRules(fx.ctx);
    const qint64 ms = t.elapsed();
    const QStringList n = TestSupport::rows(c, u"SELECT COUNT(*) AS n FROM TMP_FORMULA"_s);
    const QStringList m = TestSupport::rows(c, u"SELECT COUNT(*) AS n FROM TMP_FORMULAELEMENT"_s);
    std::printf(
        "%-10s prepare, 4 files x %d formulas: %lld ms (%s formula rows, %s term rows, %lld rows/s)\n",
        qPrintable(engine), formulas, ms, qPrintable(n.value(0)), qPrintable(m.value(0)),
        ms ? (n.value(0).toLongLong() + m.value(0).toLongLong()) * 1000 / ms : 0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int formulas = argc > 1 ? std::atoi(argv[1]) : 500;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 15; // under the reader's 16 MB limit
    QTemporaryDir dir;

    // Reading alone: a file just under the size limit.
    {
        // Size in bytes of a plan of 1000 formulas, used to turn megabytes into a formula count.
        // The product is taken in 64 bits because 15 * 1024 * 1024 * 1000 does not fit an int.
        // Higher formula numbers have more digits, so the file comes out slightly larger than
        // asked.
        const int perMb = planOf(1000).size();
        const int count = int(qint64(megabytes) * 1024 * 1024 * 1000 / perMb);
        const QString path = dir.filePath(u"big.xml"_s);
        write(path, planOf(count));
        auto conn = TestSupport::openEmptySqlite(dir, u"read.db"_s);
        seed(*conn);
        TQuery qry1(*conn);
        QStringList f, e;
        const long before = peakRssKb();
        QElapsedTimer t;
        t.start();
        ReadCheckPlan(qry1, f, e, path);
        std::printf(
            "read %d MB (%d formulas): %lld ms, %lld formula and %lld term statements, peak RSS +%ld MB\n",
            megabytes, count, t.elapsed(), qlonglong(f.size()), qlonglong(e.size()),
            (peakRssKb() - before) / 1024);
    }

    // The trailing slash is needed because the rule file names are appended to this string
    // directly.
    const QString programDir = dir.filePath(u"prog"_s) + u'/';
    QDir().mkpath(programDir);
    for (int i = 0; i < 4; ++i) {
        QByteArray x = planOf(formulas);
        // Gives each file its own ids, so none repeats across the four: B7 becomes F2B7 in the
        // third file.
        x.replace("id=\"B", QByteArray("id=\"F" + QByteArray::number(i) + "B"));
        write(programDir + kRuleFileNames[i], x);
    }
    {
        auto conn = TestSupport::openEmptySqlite(dir, u"prep.db"_s);
        prepareOn(u"SQLite"_s, *conn, programDir, formulas);
    }
    if (TestSupport::pgConfigured()) {
        auto conn = TestSupport::openFreshPg(u"bench_rules"_s);
        prepareOn(u"PostgreSQL"_s, *conn, programDir, formulas);
    } else {
        std::printf("PostgreSQL: no test server (RC_PG_INI)\n");
    }
    return 0;
}
