// bench_engine: times the whole check command headless on demo databases of growing size.
//   bench_engine [--orgs 5000,50000] [--big] [--postgres] [--keep DIR]
// Writes each database with reportcheck-demo (beside this program), then runs rule
// preparation and the check run with a register filled off screen, and prints per stage
// the time and the time per 1,000 organizations, so that a stage growing worse than
// linearly stands out. --big adds 200,000 organizations; --postgres runs each database also
// on the PostgreSQL server named by RC_PG_INI (scripts/pg-test-server.sh start BUILD_DIR).
#include "CheckSession.h"
#include "Database.h"
#include "Progress.h"
#include "Prompt.h"
#include "ResultsSheet.h"
#include "RunChecks.h"
#include "SheetModel.h"
#include "SqlDialect.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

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

struct Run
{
    QString label;
    int orgs = 0;
    qint64 findings = 0;
    double total = 0;
    std::vector<std::pair<QString, double>> stages;
};

Run checkCommand(TConnection &conn, const QString &programDir, const QString &label, int orgs)
{
    QuietFactory progress;
    StderrPrompter prompt;
    SheetModel sheet;
    SetupResultsSheet(sheet);
    CheckSession check(conn, programDir, {}, progress, prompt, SheetRegister(sheet));
    Timings t;
    check.setObserver(&t);

    QElapsedTimer total;
    total.start();
    t.clock.start();
    const CheckOutcome outcome = check.run();
    Run r;
    r.label = label;
    r.orgs = orgs;
    r.total = total.nsecsElapsed() / 1e6;
    r.stages = t.stages;
    r.findings = outcome.findingCount;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QList<int> sizes{5000, 50000};
    bool postgres = false;
    QString keep;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--orgs"_s && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &n : args[++i].split(u','))
                sizes << n.toInt();
        } else if (args[i] == u"--big"_s) {
            sizes << 200000;
        } else if (args[i] == u"--postgres"_s) {
            postgres = true;
        } else if (args[i] == u"--keep"_s && i + 1 < args.size()) {
            keep = args[++i];
        } else {
            std::fputs("usage: bench_engine [--orgs N,N] [--big] [--postgres] [--keep DIR]\n", stderr);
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
    for (int n : sizes) {
        const QString dir = (keep.isEmpty() ? tmp.path() : keep) + u"/orgs"_s + QString::number(n);
        QDir().mkpath(dir);
        QElapsedTimer g;
        g.start();
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(demo, {dir, u"--orgs"_s, QString::number(n), u"--force"_s});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fputs("reportcheck-demo failed\n", stderr);
            return 1;
        }
        out(u"%1 organizations: demo written in %2 s\n"_s.arg(n).arg(g.elapsed() / 1000.0, 0, 'f', 1));
        TConnection lite;
        lite.openSqlite(dir + u"/demo.db"_s);
        runs.push_back(checkCommand(lite, dir + u'/', u"SQLite"_s, n));
        out(u"  SQLite: %1 findings in %2 s\n"_s.arg(runs.back().findings)
                .arg(runs.back().total / 1000, 0, 'f', 2));
        if (postgres) {
            auto pg = TestSupport::openFreshPg(u"bench_engine_%1"_s.arg(n));
            TestSupport::createStatisticsSchema(*pg);
            TestSupport::copyStatisticsTables(lite, *pg);
            pg->execute(u"ANALYZE"_s);
            pg->dialect().attach(pg->database());
            runs.push_back(checkCommand(*pg, dir + u'/', u"PostgreSQL"_s, n));
            out(u"  PostgreSQL: %1 findings in %2 s\n"_s.arg(runs.back().findings)
                    .arg(runs.back().total / 1000, 0, 'f', 2));
        }
    }

    out(u"\n%1"_s.arg(u"stage"_s, -22));
    for (const Run &r : runs)
        out(u"%1"_s.arg(u"%1 %2"_s.arg(r.label).arg(r.orgs), 26));
    out(u"\n%1"_s.arg(QString(), -22));
    for (size_t i = 0; i < runs.size(); ++i)
        out(u"%1%2"_s.arg(u"ms"_s, 12).arg(u"ms/1000 orgs"_s, 14));
    out(u"\n"_s);
    for (size_t s = 0; s < runs.front().stages.size(); ++s) {
        out(u"%1"_s.arg(runs.front().stages[s].first, -22));
        for (const Run &r : runs) {
            const double ms = s < r.stages.size() ? r.stages[s].second : 0;
            out(u"%1%2"_s.arg(ms, 12, 'f', 1).arg(ms * 1000 / r.orgs, 14, 'f', 2));
        }
        out(u"\n"_s);
    }
    out(u"%1"_s.arg(u"total"_s, -22));
    for (const Run &r : runs)
        out(u"%1%2"_s.arg(r.total, 12, 'f', 1).arg(r.total * 1000 / r.orgs, 14, 'f', 2));
    out(u"\n%1"_s.arg(u"findings"_s, -22));
    for (const Run &r : runs)
        out(u"%1%2"_s.arg(r.findings, 12).arg(QString(), 14));
    out(u"\n%1"_s.arg(u"findings per second"_s, -22));
    for (const Run &r : runs)
        out(u"%1%2"_s.arg(r.findings * 1000.0 / r.total, 12, 'f', 0).arg(QString(), 14));
    out(u"\n"_s);
    return 0;
}
