// The whole check command (rule preparation, then the check run) on the demo database:
// the same Findings on SQLite and on the PostgreSQL server, from every source of rules.
#include "CheckCommand.h"
#include "SqlDialect.h"
#include "TestSupport.h"

#include <QProcess>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// Runs the whole check command on a generated demo database in SQLite, then on a copy of its
// statistics tables in PostgreSQL, and expects equal Findings. The SQLite result is first examined
// by category, to show that every source of rules took part; otherwise two runs lacking the same
// rules would still agree. Findings are sorted here because the query fixes no order.
QStringList findings(TConnection &c)
{
    QStringList out =
        rows(c, u"SELECT RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, CONTENTREVERT FROM TMP_CONTENT"_s);
    out.sort();
    return out;
}

} // namespace

class TstCheckCommand : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void demoGivesTheSameFindingsOnBothEngines()
    {
        QTemporaryDir dir;
        const QString demo = binDir() + u"/reportcheck-demo"_s;
        if (!QFileInfo::exists(demo))
            QSKIP("reportcheck-demo has not been built");
        QProcess p;
        p.start(demo, {dir.path(), u"--orgs"_s, u"400"_s, u"--seed"_s, u"7"_s, u"--force"_s});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        // Both runs get this folder, so they read the same rule files.
        const QString programDir = dir.path() + u'/';

        TConnection lite;
        lite.openSqlite(dir.filePath(u"demo.db"_s));
        ContextFixture f(lite, programDir);
        btnCheckClick(f.ctx);
        QCOMPARE(f.prompt.shown.size(), 0);
        QCOMPARE(f.progress.live(), 0);
        QCOMPARE(f.clears, 1);
        QCOMPARE(f.fills, 1);
        const QStringList onSqlite = findings(lite);

        // Every source of rules contributes: the rule tables (types 3 and 4), the rule files
        // (every other formula category) and the built-in checks.
        const QSet<QString> builtin{u"不应为零(应该有数据)"_s, u"校核未通过"_s, u"比重大的要审核"_s,
                                    u"比重小的要审核"_s};
        QSet<QString> tables, files, fixed;
        for (const QString &r : onSqlite) {
            const QStringList cells = r.split(u'\t');
            // split() keeps empty parts, so a row with an empty CONTENTREVERT still has five
            // cells.
            QCOMPARE(cells.size(), 5);
            QCOMPARE(cells[4], QString());
            const QString &category = cells[3];
            // The prefix marks the rule tables and the set above the built-in checks; what remains
            // is counted as coming from the rule files.
            if (category.startsWith(u"原库中表"_s))
                tables << category;
            else if (builtin.contains(category))
                fixed << category;
            else
                files << category;
        }
        QVERIFY2(!tables.isEmpty(), "no Finding of the rule tables");
        QVERIFY2(!files.isEmpty(), "no Finding of the rule files");
        // Equality, not mere presence: each of the four built-in categories has to occur in the
        // demo data.
        QCOMPARE(fixed, builtin);

        auto pg = openFreshPg(u"checkcommand"_s);
        createStatisticsSchema(*pg);
        copyStatisticsTables(lite, *pg);
        pg->dialect().attach(pg->database());
        ContextFixture g(*pg, programDir);
        btnCheckClick(g.ctx);
        QCOMPARE(g.prompt.shown.size(), 0);
        QCOMPARE(g.progress.live(), 0);
        const QStringList onPostgres = findings(*pg);
        // Compared first, so that a differing number of Findings is reported as such.
        QCOMPARE(onPostgres.size(), onSqlite.size());
        QCOMPARE(onPostgres, onSqlite);
    }
};

QTEST_GUILESS_MAIN(TstCheckCommand)
#include "tst_checkcommand.moc"
