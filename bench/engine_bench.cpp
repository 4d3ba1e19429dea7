// bench_engine: times the whole check command headless on demo databases of growing size,
// on both check paths, as the window and the batch tool run it: rule preparation, the check
// run, the register filled off screen and the check recorded in a history file of its own.
//   bench_engine [--orgs 5000,50000] [--big] [--few] [--no-floor] [--postgres] [--paths memory,sql]
//                [--keep DIR]
// Writes each database with reportcheck-demo --many-findings (about 24 Findings per
// organization, a province's first check of the year; --few: the ordinary demo of about 2),
// beside this program, kept in --keep DIR and reused. Each run is a child process of its own, so
// that its peak memory is its own: one scan of RPTREPORTDATA through the same connection first,
// then the check. Prints per run the scan, the stages (preparation, reading, evaluation with its
// writes, commit, the Findings read back with the history, register fill), the whole check, the ratio whole /
// scan, the peak memory and the Findings per second, and the time per 1,000 organizations so that a stage
// growing worse than linearly stands out. --big adds 200,000 organizations; --postgres runs
// each database also on the PostgreSQL server named by RC_PG_INI (scripts/pg-test-server.sh
// start BUILD_DIR), where the ratio is also taken against a client copy of every cell with
// psql's \copy, and the server's own time in the check's statements is printed when the server
// loads pg_stat_statements. After each memory-path check (unless --no-floor) its Findings are
// written again alone, by the finding writer (one by one, and from batches made ready beforehand
// as the evaluator threads hand them over) and by the engine's own INSERT … SELECT of the same
// rows, and the times and their ratios printed. Where a python3 with pandas is found
// (RC_PANDAS_PYTHON, python3 on the PATH, /usr/bin/python3), bench/pandas_findings.py computes
// the same Findings of each SQLite database after its checks, compares them with the last
// check's, and its time and peak stand beside the check's ("–" without pandas).
#include "AppError.h"
#include "CheckHistory.h"
#include "CheckResult.h"
#include "CheckSession.h"
#include "Database.h"
#include "FindingWriter.h"
#include "Progress.h"
#include "Prompt.h"
#include "ResultsSheet.h"
#include "RunChecks.h"
#include "Settings.h"
#include "SheetModel.h"
#include "SqlDialect.h"
#include "TestSupport.h"
#include "WorkTables.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#if RC_HAVE_POSIX
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;

namespace {

void out(const QString &s)
{
    std::fputs(s.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class QuietSink : public ProgressSink
{
public:
    void setText(const QString &) override {}
    void setRange(int, int maximum) override { m_max = maximum; }
    void setMaximum(int maximum) override { m_max = maximum; }
    int position() const override { return m_pos; }
    void setPosition(int p) override { m_pos = qMin(p, m_max); }
    void processEvents() override {}

private:
    int m_pos = 0, m_max = 100;
};
class QuietFactory : public ProgressFactory
{
public:
    std::unique_ptr<ProgressSink> create() override { return std::make_unique<QuietSink>(); }
};
class StderrPrompter : public Prompter
{
public:
    void showPrompt(const QString &text, const QString &, const QString &detail) override
    {
        std::fputs((u"提示: "_s + text + u'\n' + detail + u'\n').toUtf8().constData(), stderr);
    }
    void showError(const QString &text) override { std::fputs((text + u'\n').toUtf8().constData(), stderr); }
};

struct Timings : CheckRunObserver
{
    QElapsedTimer clock;
    std::vector<std::pair<QString, double>> stages; // name, ms
    void mark(const QString &name)
    {
        stages.emplace_back(name, clock.nsecsElapsed() / 1e6);
        clock.restart();
    }
    void stageEnded(const QString &stage, qint64) override { mark(stage); }
};

// One run's figures, as the child prints them in one line.
struct Run
{
    QString engine, path;
    int orgs = 0;
    double scan = 0, copy = 0, total = 0; // ms
    double server = -1;                   // ms in the check's statements on the server; -1: unknown
    // ms: the writer alone, from ready batches, and the engine's INSERT … SELECT
    double writes = -1, batched = -1, floor = -1;
    qint64 findings = 0, peakKb = 0;
    std::map<QString, double> stages; // column -> ms
};

// The pandas script's figures on one database.
struct PandasRun
{
    double ms = -1; // -1: not run
    qint64 peakKb = 0;
    qint64 findings = 0;
    bool same = false; // its Findings equal the last check's there
};

// The observer's stages gathered into the table's columns.
QString columnOf(const QString &stage)
{
    if (stage == u"preparation"_s)
        return u"prepare"_s;
    if (stage == u"formula rules read"_s || stage == u"report cells read"_s || stage == u"formula query"_s)
        return u"read"_s;
    if (stage == u"commit"_s)
        return u"commit"_s;
    if (stage == u"register fill"_s)
        return u"register"_s;
    if (stage == u"history"_s)
        return u"history"_s;
    return u"evaluate"_s; // the formula rows and the built-in checks, with their writes
}
const QStringList kColumns = {u"prepare"_s, u"read"_s,     u"evaluate"_s,
                              u"commit"_s,  u"register"_s, u"history"_s};

qint64 peakKb()
{
#if RC_HAVE_POSIX
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
#else
    return -1; // not measured: needs POSIX getrusage(2)
#endif
}

// The check's Findings written again, alone: first through the finding writer from memory, then
// by the engine itself with INSERT … SELECT from a copy of the same rows (the floor of any
// writer), both into freshly made work tables in one transaction, the floor with the page cache
// the writer takes. Returns the times in ms; batched: the writer given batches made ready.
struct WriteTimes
{
    double writes, batched, floor;
};
WriteTimes writeFloor(TConnection &conn)
{
    std::vector<FindingWriter::Finding> findings;
    {
        QSqlQuery q(conn.database());
        q.setForwardOnly(true);
        q.exec(u"SELECT C.RPTID, C.RPTSCR, C.CONTENTSCR, C.CONTENTTYPE, D.D0107, D.RULESOURCE, D.RULEFILE, "
               "D.RULETEMPLATE, D.RULECHECKID, D.RULEFORMULAID, D.BUILTINNO, D.S_FID, D.LEFTVALUE, "
               "D.RIGHTVALUE, "
               "D.NUMERATOR, D.DENOMINATOR FROM TMP_CONTENT C LEFT JOIN TMP_CONTENTDETAIL D ON D.id = C.id "
               "ORDER BY C.id"_s);
        const auto text = [&q](int i) { return q.isNull(i) ? QString() : q.value(i).toString(); };
        while (q.next()) {
            FindingWriter::Finding f{text(0), text(1), text(2), text(3), {}};
            f.detail = {text(4),  text(5),  text(6),  text(7),  text(8), text(9), q.value(10).toInt(),
                        text(11), text(12), text(13), text(14), text(15)};
            findings.push_back(std::move(f));
        }
    }
    const auto fresh = [&conn] {
        conn.execute(u"DROP TABLE TMP_CONTENT"_s);
        conn.execute(u"DROP TABLE TMP_CONTENTDETAIL"_s);
        conn.execute(kCreateTmpContent);
        conn.execute(kCreateTmpContentDetail);
    };
    fresh();
    QElapsedTimer t;
    t.start();
    {
        FindingWriter w(conn);
        for (const FindingWriter::Finding &f : findings)
            w.write(f);
        w.finish();
    }
    const double writes = t.nsecsElapsed() / 1e6;
    // Again from batches made ready beforehand, as the check's evaluator threads hand them
    // over: what is left on the writer's thread.
    fresh();
    double batched = -1;
    {
        FindingWriter w(conn);
        std::vector<FindingWriter::Batch> batches;
        for (size_t i = 0; i < findings.size(); ++i) {
            if (i % 2048 == 0)
                batches.emplace_back(w.encodesBatches());
            batches.back().add(findings[i]);
        }
        findings = {};
        t.restart();
        for (FindingWriter::Batch &b : batches)
            w.write(std::move(b));
        w.finish();
        batched = t.nsecsElapsed() / 1e6;
    }
    // The rows just written, ids and all, copied aside and written again by the engine.
    for (const QString &table : {u"RC_BENCH_CONTENT"_s, u"RC_BENCH_DETAIL"_s}) {
        try {
            conn.execute(u"DROP TABLE "_s + table);
        } catch (const AppError &) {
        }
    }
    conn.execute(u"CREATE TABLE RC_BENCH_CONTENT AS SELECT * FROM TMP_CONTENT"_s);
    conn.execute(u"CREATE TABLE RC_BENCH_DETAIL AS SELECT * FROM TMP_CONTENTDETAIL"_s);
    fresh();
    if (conn.isSqlite())
        conn.execute(u"PRAGMA cache_size=-65536"_s);
    t.restart();
    conn.beginTransaction();
    conn.execute(u"INSERT INTO TMP_CONTENT SELECT * FROM RC_BENCH_CONTENT"_s);
    conn.execute(u"INSERT INTO TMP_CONTENTDETAIL SELECT * FROM RC_BENCH_DETAIL"_s);
    conn.commit();
    const double floor = t.nsecsElapsed() / 1e6;
    if (conn.isSqlite())
        conn.execute(u"PRAGMA cache_size=-2000"_s);
    conn.execute(u"DROP TABLE RC_BENCH_CONTENT"_s);
    conn.execute(u"DROP TABLE RC_BENCH_DETAIL"_s);
    return {writes, batched, floor};
}

// The child: one scan, one check, one line "RESULT key=value ...".
int runOne(const QString &engine, const QString &where, const QString &path, int orgs, bool floor)
{
    TConnection conn;
    QTemporaryDir iniDir;
    QString programDir = where;
    if (engine == u"sqlite"_s) {
        conn.openSqlite(where + u"demo.db"_s);
    } else {
        QFile ini(iniDir.filePath(u"statistics.ini"_s));
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write(TestSupport::pgIniFor(u"bench_engine_%1"_s.arg(orgs)));
        ini.close();
        conn.open(ReadDatabaseSettings(iniDir.path()), iniDir.path());
    }
    if (engine == u"sqlite"_s && path == u"replay"_s) {
        // The writes alone on the Findings of the last check there (for a profiler).
        const auto [writes, batched, floorMs] = writeFloor(conn);
        out(u"RESULT writes=%1 batched=%2 floor=%3\n"_s.arg(writes).arg(batched).arg(floorMs));
        return 0;
    }
    QElapsedTimer scan;
    scan.start();
    TestSupport::rows(conn, u"select sum(cast(val as int)), count(*) from rptreportdata"_s);
    const double scanMs = scan.nsecsElapsed() / 1e6;

    // The server's own time in the statements: pg_stat_statements, when the server loads it.
    bool serverTimes = false;
    if (engine != u"sqlite"_s) {
        try {
            conn.execute(u"CREATE EXTENSION IF NOT EXISTS pg_stat_statements"_s);
            TestSupport::rows(conn, u"select pg_stat_statements_reset()"_s);
            serverTimes = true;
        } catch (const AppError &) {
        }
    }

    QuietFactory progress;
    StderrPrompter prompt;
    SheetModel sheet;
    SetupResultsSheet(sheet);
    CheckSession check(conn, programDir, {}, progress, prompt);
    check.setEngine(path == u"sql"_s ? CheckEngine::Sql : CheckEngine::Memory);
    Timings t;
    check.setObserver(&t);
    QElapsedTimer total;
    total.start();
    t.clock.start();
    // The history as the batch tool has it: open before the check, recorded while it runs.
    CheckHistory history(iniDir.filePath(u"reportcheck-history.db"_s));
    const CheckRun run{u"bench"_s, {}, path, {}};
    const auto recorder = std::make_unique<HistoryRecorder>(history, run);
    check.setFindingsSink(recorder.get());
    const CheckOutcome outcome = check.run();
    CheckResult result;
    {
        // The window's and the batch tool's after-check step, and the register's sheet from it.
        result = MakeCheckResult(conn, outcome, {}, {&history, {}, kDefaultHistoryKeep, run, recorder.get()},
                                 progress, &prompt);
        t.mark(u"history"_s);
        if (result.hasRegister())
            FillRegister(sheet, result.findings, nullptr, QString());
        t.mark(u"register fill"_s);
    }
    const double totalMs = total.nsecsElapsed() / 1e6;
    double serverMs = -1;
    if (serverTimes) {
        try {
            serverMs =
                TestSupport::rows(conn, u"select coalesce(sum(total_exec_time), 0) from pg_stat_statements "
                                        "where dbid = (select oid from pg_database where datname = "
                                        "current_database()) and query not like '%pg_stat_statements%'"_s)
                    .value(0)
                    .toDouble();
        } catch (const AppError &) {
        }
    }
    std::map<QString, double> cols;
    for (const auto &[stage, ms] : t.stages) {
        cols[columnOf(stage)] += ms;
        if (qEnvironmentVariableIsSet("RC_BENCH_STAGES"))
            std::fprintf(stderr, "  %-24s %10.1f ms\n", qPrintable(stage), ms);
    }
    QString line = u"RESULT scan=%1 total=%2 findings=%3 peak=%4 server=%5"_s.arg(scanMs)
                       .arg(totalMs)
                       .arg(outcome.findingCount)
                       .arg(peakKb())
                       .arg(serverMs);
    for (const auto &[col, ms] : cols)
        line += u" %1=%2"_s.arg(col).arg(ms);
    // After the peak was taken: the copies held here are the benchmark's, not the check's.
    if (floor && outcome.completed) {
        try {
            const auto [writes, batched, floorMs] = writeFloor(conn);
            line += u" writes=%1 batched=%2 floor=%3"_s.arg(writes).arg(batched).arg(floorMs);
        } catch (const AppError &e) {
            std::fprintf(stderr, "floor: %s\n", qPrintable(e.message()));
        }
    }
    out(line + u'\n');
    return result.outcome.completed ? 0 : 1;
}

Run parseRun(const QString &text)
{
    Run r;
    for (const QString &line : text.split(u'\n')) {
        if (!line.startsWith(u"RESULT "_s))
            continue;
        for (const QString &kv : line.mid(7).split(u' ', Qt::SkipEmptyParts)) {
            const QString k = kv.section(u'=', 0, 0), v = kv.section(u'=', 1);
            if (k == u"scan"_s)
                r.scan = v.toDouble();
            else if (k == u"total"_s)
                r.total = v.toDouble();
            else if (k == u"findings"_s)
                r.findings = v.toLongLong();
            else if (k == u"peak"_s)
                r.peakKb = v.toLongLong();
            else if (k == u"server"_s)
                r.server = v.toDouble();
            else if (k == u"writes"_s)
                r.writes = v.toDouble();
            else if (k == u"floor"_s)
                r.floor = v.toDouble();
            else if (k == u"batched"_s)
                r.batched = v.toDouble();
            else
                r.stages[k] = v.toDouble();
        }
    }
    return r;
}

// psql's \copy of every cell of every report to /dev/null: the floor of any client.
double clientCopyMs(int orgs)
{
    QTemporaryDir dir;
    QFile ini(dir.filePath(u"statistics.ini"_s));
    if (!ini.open(QIODevice::WriteOnly))
        return 0;
    ini.write(TestSupport::pgIniFor(u"bench_engine_%1"_s.arg(orgs)));
    ini.close();
    const DatabaseSettings s = ReadDatabaseSettings(dir.path());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PGPASSWORD"_s, s.Password);
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(u"psql"_s,
            {u"-h"_s, s.ServerName, u"-p"_s, s.Port, u"-U"_s, s.LogId, u"-d"_s, s.Database, u"-q"_s, u"-c"_s,
             u"\\copy (select c.orgid, c.temid, c.timebegin, c.timeend, d.row, d.col, d.val from rptreport c "
             "join rptreportdata d on c.reportid = d.reportid) to '/dev/null'"_s});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return 0;
    return t.nsecsElapsed() / 1e6;
}

// A python3 that imports pandas, or empty.
QString pandasPython()
{
    QStringList candidates;
    if (!qEnvironmentVariableIsEmpty("RC_PANDAS_PYTHON"))
        candidates << qEnvironmentVariable("RC_PANDAS_PYTHON");
    candidates << QStandardPaths::findExecutable(u"python3"_s) << u"/usr/bin/python3"_s;
    for (const QString &python : candidates) {
        if (python.isEmpty() || !QFileInfo(python).isExecutable())
            continue;
        QProcess p;
        p.start(python, {u"-c"_s, u"import pandas"_s});
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    return {};
}

// The script on the database, its Findings compared with those of the check run there last.
PandasRun runPandas(const QString &python, const QString &db)
{
    PandasRun r;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(python, {QStringLiteral(RC_PANDAS_SCRIPT), db, u"--quiet"_s, u"--compare"_s, db});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
        return r;
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const QString &line : text.split(u'\n')) {
        if (!line.startsWith(u"PANDAS "_s)) {
            if (!line.trimmed().isEmpty())
                out(u"    "_s + line + u'\n');
            continue;
        }
        for (const QString &kv : line.mid(7).split(u' ', Qt::SkipEmptyParts)) {
            const QString k = kv.section(u'=', 0, 0), v = kv.section(u'=', 1);
            if (k == u"seconds"_s)
                r.ms = v.toDouble() * 1000;
            else if (k == u"peak_kb"_s)
                r.peakKb = v.toLongLong();
            else if (k == u"findings"_s)
                r.findings = v.toLongLong();
        }
    }
    r.same = r.ms >= 0 && p.exitCode() == 0;
    return r;
}

Run runChild(const QString &engine, const QString &where, const QString &path, int orgs, bool floor)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {u"--run"_s, engine, where, path, QString::number(orgs), floor ? u"floor"_s : u"-"_s});
    p.waitForFinished(-1);
    Run r = parseRun(QString::fromUtf8(p.readAllStandardOutput()));
    r.engine = engine;
    r.path = path;
    r.orgs = orgs;
    return r;
}

void printTable(const std::vector<Run> &runs, const std::map<int, PandasRun> &pandas)
{
    out(u"\n| Engine | Organizations | Path | Scan | "_s + kColumns.join(u" | "_s) +
        u" | Whole check | Ratio | Peak | Findings | Findings/s | Server | pandas |\n"_s);
    out(u"|---|---:|---|---:|"_s + QString(u"---:|"_s).repeated(kColumns.size()) +
        u"---:|---:|---:|---:|---:|---:|---:|\n"_s);
    const auto sec = [](double ms) -> QString {
        return QString::number(ms / 1000, 'f', ms < 10000 ? 2 : 1) + u" s"_s;
    };
    // The pandas script's figures beside a SQLite run; the PostgreSQL runs have none.
    const auto pandasOf = [&pandas](const Run &r) -> const PandasRun * {
        const auto it = pandas.find(r.orgs);
        return r.engine == u"sqlite"_s && it != pandas.end() && it->second.ms >= 0 ? &it->second : nullptr;
    };
    for (const Run &r : runs) {
        QString line = u"| "_s + r.engine + u" | "_s + QString::number(r.orgs) + u" | "_s + r.path +
                       u" | "_s + sec(r.scan) + u" |"_s;
        for (const QString &c : kColumns)
            line += u' ' + sec(r.stages.count(c) ? r.stages.at(c) : 0) + u" |"_s;
        const double base = r.copy > 0 ? r.copy : r.scan;
        const PandasRun *p = pandasOf(r);
        line += u" %1 | %2%3 | %4 MB | %5 | %6 | %7 | %8 |\n"_s.arg(sec(r.total))
                    .arg(r.total / std::max(1.0, base), 0, 'f', 1)
                    .arg(r.copy > 0 ? u" (copy)"_s : QString())
                    .arg(r.peakKb / 1024)
                    .arg(r.findings)
                    .arg(qint64(r.findings * 1000.0 / std::max(1.0, r.total)))
                    .arg(r.server >= 0 ? sec(r.server) : u"–"_s)
                    .arg(p ? u"%1, %2 MB"_s.arg(sec(p->ms)).arg(p->peakKb / 1024) : u"–"_s);
        out(line);
    }
    out(u"\nthe whole check against the pandas script's computation of the same Findings:\n"_s);
    for (const Run &r : runs)
        if (const PandasRun *p = pandasOf(r))
            out(u"  %1 %2 %3: %4× its time, %5× its peak (%6 Findings there, %7)\n"_s.arg(r.engine, r.path)
                    .arg(r.orgs)
                    .arg(r.total / std::max(1.0, p->ms), 0, 'f', 2)
                    .arg(double(r.peakKb) / double(std::max<qint64>(1, p->peakKb)), 0, 'f', 2)
                    .arg(p->findings)
                    .arg(p->same ? u"the same as the last check's"_s
                                 : u"NOT the same as the last check's"_s));
    out(u"\nwriting the Findings and their details again, alone (the memory path's writes):\n"_s);
    for (const Run &r : runs)
        if (r.writes >= 0 && r.floor > 0)
            out(u"  %1 %2: finding writer %3 (from batches made ready %4), the engine's INSERT … SELECT of "
                "the same rows %5: %6× (%7×)\n"_s.arg(r.engine)
                    .arg(r.orgs)
                    .arg(sec(r.writes), sec(r.batched), sec(r.floor))
                    .arg(r.writes / r.floor, 0, 'f', 2)
                    .arg(r.batched / r.floor, 0, 'f', 2));
    out(u"\nper 1,000 organizations (ms): total\n"_s);
    for (const Run &r : runs)
        out(u"  %1 %2 %3: %4\n"_s.arg(r.engine, r.path).arg(r.orgs).arg(r.total * 1000 / r.orgs, 0, 'f', 1));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 6 && args[0] == u"--run"_s)
        return runOne(args[1], args[2], args[3], args[4].toInt(), args[5] == u"floor"_s);
    QList<int> sizes{5000, 50000};
    QStringList paths{u"memory"_s, u"sql"_s};
    bool postgres = false;
    bool many = true;
    bool floor = true;
    QString keep;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--orgs"_s && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &n : args[++i].split(u','))
                sizes << n.toInt();
        } else if (args[i] == u"--big"_s) {
            sizes << 200000;
        } else if (args[i] == u"--few"_s) {
            many = false;
        } else if (args[i] == u"--no-floor"_s) {
            floor = false;
        } else if (args[i] == u"--postgres"_s) {
            postgres = true;
        } else if (args[i] == u"--paths"_s && i + 1 < args.size()) {
            paths = args[++i].split(u',');
        } else if (args[i] == u"--keep"_s && i + 1 < args.size()) {
            keep = args[++i];
        } else {
            std::fputs("usage: bench_engine [--orgs N,N] [--big] [--few] [--postgres] [--paths memory,sql] "
                       "[--keep DIR]\n",
                       stderr);
            return 2;
        }
    }
    if (postgres && !TestSupport::pgConfigured()) {
        std::fputs("--postgres: RC_PG_INI does not name a running test server's statistics.ini\n", stderr);
        return 2;
    }
    const QString demo = QCoreApplication::applicationDirPath() + u"/reportcheck-demo"_s;
    QTemporaryDir tmp;
    std::vector<Run> runs;
    std::map<int, PandasRun> pandas;
    const QString python = pandasPython();
    if (python.isEmpty())
        out(u"pandas: no python3 with pandas found (RC_PANDAS_PYTHON names one); its column stays empty\n"_s);
    for (int n : sizes) {
        const QString dir = (keep.isEmpty() ? tmp.path() : keep) + u"/orgs"_s + QString::number(n) +
                            (many ? u"-many/"_s : u"/"_s);
        if (!QFileInfo::exists(dir + u"demo.db"_s)) {
            QDir().mkpath(dir);
            QElapsedTimer g;
            g.start();
            QProcess p;
            QStringList demoArgs{dir, u"--orgs"_s, QString::number(n), u"--force"_s};
            if (many)
                demoArgs << u"--many-findings"_s;
            p.start(demo, demoArgs);
            if (!p.waitForFinished(-1) || p.exitCode() != 0) {
                std::fputs("reportcheck-demo failed\n", stderr);
                return 1;
            }
            out(u"%1 organizations: demo written in %2 s\n"_s.arg(n).arg(g.elapsed() / 1000.0, 0, 'f', 1));
        }
        for (const QString &path : paths) {
            runs.push_back(runChild(u"sqlite"_s, dir, path, n, floor && path == u"memory"_s));
            out(u"  SQLite %1: %2 findings in %3 s\n"_s.arg(path)
                    .arg(runs.back().findings)
                    .arg(runs.back().total / 1000, 0, 'f', 2));
        }
        if (!python.isEmpty() && !paths.isEmpty()) {
            const PandasRun p = pandas[n] = runPandas(python, dir + u"demo.db"_s);
            if (p.ms < 0)
                out(u"  pandas: the script failed\n"_s);
            else
                out(u"  pandas: %1 findings in %2 s, peak %3 MB, %4\n"_s.arg(p.findings)
                        .arg(p.ms / 1000, 0, 'f', 2)
                        .arg(p.peakKb / 1024)
                        .arg(p.same ? u"the same Findings as the check"_s
                                    : u"NOT the same Findings as the check"_s));
        }
        if (postgres) {
            {
                TConnection lite;
                lite.openSqlite(dir + u"demo.db"_s);
                auto pg = TestSupport::openFreshPg(u"bench_engine_%1"_s.arg(n));
                TestSupport::createStatisticsSchema(*pg);
                TestSupport::copyStatisticsTables(lite, *pg);
                pg->execute(u"ANALYZE"_s);
            }
            const double copy = clientCopyMs(n);
            for (const QString &path : paths) {
                runs.push_back(runChild(u"postgres"_s, dir, path, n, floor && path == u"memory"_s));
                runs.back().copy = copy;
                out(u"  PostgreSQL %1: %2 findings in %3 s (client copy %4 s)\n"_s.arg(path)
                        .arg(runs.back().findings)
                        .arg(runs.back().total / 1000, 0, 'f', 2)
                        .arg(copy / 1000, 0, 'f', 2));
            }
        }
    }
    printTable(runs, pandas);
    return 0;
}
