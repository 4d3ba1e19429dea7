// The two check paths are one: on the same database the in-memory evaluator and the statements
// write the same Findings (ids aside) and so the same register: the demo of two seeds, on SQLite
// and on the PostgreSQL server, with VAL as text and as a number; and a table of odd cell values,
// where the in-memory path follows the value rule and the statements are held to it. Beside each
// Finding both write the same detail row, and on every engine and path that row is sound: its
// organization is the one the description names, a failed comparison's values fail.
#include "AppError.h"
#include "CellValue.h"
#include "MemoryCheck.h"
#include "PrepareRules.h"
#include "RunChecks.h"
#include "SqlDialect.h"
#include "SqlLiteral.h"
#include "StatisticsSchema.h"
#include "TestSupport.h"
#include "WorkTables.h"

#include <QProcess>
#include <QSet>
#include <QTest>
#include <map>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// What one run of one path left behind, in forms two runs can be compared by. collect() fills the
// first four members from the work tables; runPath() adds prompts and notes from the context. rows
// and details are sorted because their queries name no order, while register_ keeps the order of
// its query, which is itself under test.
struct Result
{
    QStringList rows;      // every column but the id, sorted
    QStringList details;   // each Finding with its detail, ids aside, sorted
    // Empty when the details fit, so a test checks isEmpty() and prints the text otherwise.
    QString unsound;       // the first detail row that does not fit its Finding
    QStringList register_; // what the register shows, in its order
    int prompts = 0;
    CheckNotes notes;
};

// "left <op> right" of a formula's relation 0..4 holds (the rule fails where it holds).
bool relationHolds(int relation, const QString &left, const QString &right)
{
    const CellValue l = ParseCellText(left), r = ParseCellText(right);
    // Two sides that do not both parse as integers count as not holding, so unsoundDetail()
    // reports such a row instead of passing it over.
    if (l.kind != CellValue::Kind::Integer || r.kind != CellValue::Kind::Integer)
        return false;
    // The relation is the condition of failure, not of success: with relation 2, left 12 and right
    // 0 the test 12 != 0 holds, and the Finding is justified.
    switch (relation) {
    case 0:
        return l.wide >= r.wide;
    case 1:
        return l.wide > r.wide;
    case 2:
        return l.wide != r.wide;
    case 3:
        return l.wide < r.wide;
    case 4:
        return l.wide <= r.wide;
    }
    // A relation outside 0..4 lands here and is reported as one that does not hold.
    return false;
}

// Empty when every Finding has one detail row that fits it, else what does not.
QString unsoundDetail(TConnection &c)
{
    // N1 counts Findings, N2 details and N3 the pairs that share an id. A Finding that lost its
    // detail, say 5 Findings, 4 details and 4 pairs, makes the counts differ.
    const QStringList counts =
        rows(c, u"SELECT (SELECT COUNT(*) FROM TMP_CONTENT) AS N1, (SELECT COUNT(*) FROM "
                "TMP_CONTENTDETAIL) AS N2, (SELECT COUNT(*) FROM TMP_CONTENT C JOIN "
                "TMP_CONTENTDETAIL D ON D.id = C.id) AS N3"_s);
    // rows() joins the columns of a record with tabs. With no record value(0) is an empty string,
    // which splits into one part, so the size test reports it before n[1] and n[2] are read.
    const QStringList n = counts.value(0).split(u'\t');
    if (n.size() != 3 || n[0] != n[1] || n[0] != n[2])
        return u"Findings, details, matched: "_s + counts.value(0);
    TQuery q(c);
    // The joins to D01 and TMP_FORMULA are LEFT joins so that a detail with an unknown
    // organization, or a built-in one without a formula, still comes out and is judged below. An
    // inner join would drop it silently.
    q.setSql(u"SELECT C.CONTENTSCR, D.D0107, O.D0101, D.RULESOURCE, F.I_FRELATE, F.S_FDESCRIBE, D.LEFTVALUE, "
             "D.RIGHTVALUE, D.NUMERATOR, D.DENOMINATOR FROM TMP_CONTENT C JOIN TMP_CONTENTDETAIL D ON D.id = "
             "C.id LEFT JOIN D01 O ON O.D0107 = D.D0107 LEFT JOIN TMP_FORMULA F ON F.S_FID = D.S_FID"_s);
    q.open();
    for (; !q.eof(); q.next()) {
        // Reads from the record the query stands on, so its results belong to the current turn of
        // the loop.
        const auto f = [&](const char *name) { return q.fieldAsText(QLatin1StringView(name)); };
        const QString row = QStringList{f("CONTENTSCR"), f("D0107"),     f("RULESOURCE"), f("LEFTVALUE"),
                                        f("RIGHTVALUE"), f("NUMERATOR"), f("DENOMINATOR")}
                                .join(u" | "_s);
        // The name must be tested for emptiness first, because any text starts with an empty
        // string and a detail without a known organization would pass.
        if (f("D0101").isEmpty() || !f("CONTENTSCR").startsWith(f("D0101")))
            return u"organization: "_s + row;
        if (f("RULESOURCE") == u"内置校核"_s) {
            // A numerator marks a built-in check that compares a share, such as B19/A19 = 12/4.
            // Both parts must then be positive; built-in checks without a share leave the
            // numerator empty and skip this test.
            const bool share = !f("NUMERATOR").isEmpty();
            if (share &&
                !(ParseCellText(f("NUMERATOR")).positive() && ParseCellText(f("DENOMINATOR")).positive()))
                return u"share: "_s + row;
            if (!f("LEFTVALUE").isEmpty() || !f("RIGHTVALUE").isEmpty())
                return u"built-in sides: "_s + row;
            // Built-in checks have no formula relation, so the tests below are for the two sources
            // of formulas.
            continue;
        }
        if (f("RULESOURCE") != u"规则表"_s && f("RULESOURCE") != u"规则文件"_s)
            return u"source: "_s + row;
        // A growth ($V at the end) lists every organization whose right side is not 0.
        const QString describe = f("S_FDESCRIBE");
        // The two characters of $V are skipped and the rest must be blank. A text such as
        // "$D的A1为$V需核实" has words after $V, so it is no growth and its relation is tested.
        const qsizetype v = describe.indexOf(u"$V"_s);
        const bool growth = v >= 0 && describe.mid(v + 2).trimmed().isEmpty();
        if (!growth && !relationHolds(f("I_FRELATE").toInt(), f("LEFTVALUE"), f("RIGHTVALUE")))
            return u"relation "_s + f("I_FRELATE") + u": "_s + row;
        // Numerator and denominator belong to the built-in shares; a formula's detail carries its
        // left and right values instead.
        if (!f("NUMERATOR").isEmpty() || !f("DENOMINATOR").isEmpty())
            return u"formula share: "_s + row;
    }
    return {};
}

// Takes a copy of the work tables' content, so a later run on the same database may overwrite them
// without changing an earlier Result.
Result collect(TConnection &c)
{
    Result r;
    // The id is left out because the two paths give the same Finding different ids. The tests
    // below rely on this column order: cell 2 is the description, cell 3 the category.
    r.rows = rows(c, u"SELECT RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, CONTENTREVERT FROM TMP_CONTENT"_s);
    r.rows.sort();
    r.register_ = rows(c, u"select RPTSCR, CONTENTSCR, CONTENTTYPE from TMP_CONTENT order by "
                          "rptid,CONTENTTYPE,CONTENTSCR"_s);
    // The rule file's formula ids end in a new record id: the detail rows name them without it.
    r.details =
        rows(c, u"SELECT C.RPTID, C.CONTENTSCR, C.CONTENTTYPE, COALESCE(D.D0107, '-') AS C1, "
                "COALESCE(D.RULESOURCE, '-') AS C2, COALESCE(D.RULEFILE, '-') AS C3, "
                "COALESCE(D.RULETEMPLATE, '-') AS C4, "
                "COALESCE(D.RULECHECKID, '-') AS C5, COALESCE(D.RULEFORMULAID, '-') AS C6, "
                "COALESCE(CAST(D.BUILTINNO AS VARCHAR(10)), '-') AS C11, COALESCE(D.LEFTVALUE, '-') AS C7, "
                "COALESCE(D.RIGHTVALUE, '-') AS C8, COALESCE(D.NUMERATOR, '-') AS C9, "
                "COALESCE(D.DENOMINATOR, '-') AS C10 "
                "FROM TMP_CONTENT C LEFT JOIN TMP_CONTENTDETAIL D ON D.id = C.id"_s);
    // The LEFT JOIN above keeps a Finding that has no detail, and '-' keeps NULL apart from an
    // empty text, so paths that differ in just that are told apart. The cast gives BUILTINNO the
    // same type as '-', which PostgreSQL demands within one COALESCE.
    r.details.sort();
    r.unsound = unsoundDetail(c);
    return r;
}

// Rule preparation, then one path; prepare = false keeps the work tables as the test filled them.
Result runPath(TConnection &c, bool memory, const QString &programDir, const QStringList &orgs, bool prepare)
{
    ContextFixture f(c, programDir, orgs);
    // Without preparation the formulas a test inserted by hand stay, and just the Findings and
    // their details are emptied, so that the second path does not add to the rows of the first.
    if (prepare)
        PrepareRules(f.ctx);
    else
        execAll(c, {u"DELETE FROM TMP_CONTENT"_s, u"DELETE FROM TMP_CONTENTDETAIL"_s});
    if (memory)
        RunChecksInMemory(f.ctx);
    else
        RunChecks(f.ctx);
    Result r = collect(c);
    r.prompts = int(f.prompt.shown.size());
    r.notes = f.ctx.notes;
    return r;
}

// A demo written once per seed, size and kind for the whole test.
QString demoDir(int orgs, int seed, bool manyFindings = false)
{
    // The static map owns the directories, so they last until the program ends and a returned path
    // stays valid. Tests asking for the same size, seed and kind share one directory, including
    // what an earlier test wrote into its demo.db.
    static std::map<std::tuple<int, int, bool>, std::unique_ptr<QTemporaryDir>> made;
    // A new key yields a null pointer, which is the sign that the demo has still to be written.
    auto &dir = made[{orgs, seed, manyFindings}];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        QStringList args{dir->path(), u"--orgs"_s,           QString::number(orgs),
                         u"--seed"_s, QString::number(seed), u"--force"_s};
        if (manyFindings)
            args << u"--many-findings"_s;
        QProcess p;
        p.start(binDir() + u"/reportcheck-demo"_s, args);
        // The program gets two minutes. This helper returns a string, so it cannot use QVERIFY,
        // which returns without a value; qFatal ends the whole test program instead.
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            qFatal("reportcheck-demo failed: %s", p.readAllStandardError().constData());
    }
    // The trailing slash lets callers append a file name directly, as in dir + "demo.db".
    return dir->path() + u'/';
}

QStringList schema(bool valIsText)
{
    QStringList s = StatisticsSchemaStatements() + StatisticsIndexStatements();
    // The column type is changed by replacing text in the CREATE statements, so this string must
    // match the schema's spelling exactly. If it did not, VAL would stay text and the integer rows
    // would test the text column again without a failure.
    if (!valIsText)
        s.replaceInStrings(u"VAL VARCHAR(50)"_s, u"VAL INTEGER"_s);
    return s;
}

// The progress of a check that asks to be cancelled when a given stage begins.
class CancellingProgress : public ProgressFactory
{
public:
    // The session is held by reference and must outlive this object. An empty stage matches none
    // of the named stages, so the run goes to its end.
    CancellingProgress(CheckSession &session, const QString &stage) : m_session(session), m_stage(stage) {}
    std::unique_ptr<ProgressSink> create() override
    {
        // Each sink wraps one from the recorder, and owns it, so the recorder's live() still tells
        // whether the check destroyed its sinks.
        auto inner = m_recorder.create();
        struct Sink : ProgressSink
        {
            std::unique_ptr<ProgressSink> inner;
            // A plain pointer back to the factory, which therefore has to outlive the sinks it
            // created.
            CancellingProgress *owner;
            void setText(const QString &t) override { inner->setText(t); }
            void setRange(int a, int b) override { inner->setRange(a, b); }
            void setMaximum(int m) override { inner->setMaximum(m); }
            int position() const override { return inner->position(); }
            void setPosition(int p) override { inner->setPosition(p); }
            void processEvents() override {}
            void setStage(const QString &stage) override
            {
                // The stage is noted before the cancel is asked for, so the list includes the
                // stage at which the run was stopped.
                owner->stages << stage;
                // The request is made within the call that names the stage, on the calling thread,
                // so it is in place before that stage does its work.
                if (stage == owner->m_stage)
                    owner->m_session.requestCancel();
                inner->setStage(stage);
            }
        };
        auto sink = std::make_unique<Sink>();
        sink->inner = std::move(inner);
        sink->owner = this;
        return sink;
    }
    QStringList stages;
    ProgressRecorder m_recorder;

private:
    CheckSession &m_session;
    QString m_stage;
};

} // namespace

// Qt Test runs each test slot once for every row its _data slot adds. demo and stagesAndCancel
// work on generated databases from demoDir(); valueRule builds a tiny database of its own, small
// enough to work out the expected Findings by hand.
class TstCrossPath : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, valueRule included, although that one does
        // not need the demo program.
        if (!QFileInfo::exists(binDir() + u"/reportcheck-demo"_s))
            QSKIP("reportcheck-demo has not been built");
    }

    void demo_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("valIsText");
        QTest::addColumn<int>("orgs");
        QTest::addColumn<int>("seed");
        QTest::addColumn<QStringList>("choice");
        QTest::addColumn<bool>("many");
        QTest::newRow("sqlite text seed 7") << u"sqlite"_s << true << 1200 << 7 << QStringList() << false;
        QTest::newRow("sqlite text seed 19") << u"sqlite"_s << true << 800 << 19 << QStringList() << false;
        QTest::newRow("sqlite integer seed 19")
            << u"sqlite"_s << false << 800 << 19 << QStringList() << false;
        // Three organizations of the demo and a code that is none.
        QTest::newRow("sqlite text choice") << u"sqlite"_s << true << 800 << 19
                                            << QStringList{u"#1"_s, u"#2"_s, u"#40"_s, u"none"_s} << false;
        QTest::newRow("postgres text seed 19")
            << u"postgres"_s << true << 300 << 19 << QStringList() << false;
        QTest::newRow("postgres integer seed 7")
            << u"postgres"_s << false << 300 << 7 << QStringList() << false;
        // A first check of the year: the bulk writes and reads run through many batches.
        QTest::newRow("sqlite many findings") << u"sqlite"_s << true << 400 << 5 << QStringList() << true;
        QTest::newRow("postgres many findings") << u"postgres"_s << true << 400 << 5 << QStringList() << true;
    }
    void demo()
    {
        QFETCH(QString, engine);
        QFETCH(bool, valIsText);
        QFETCH(int, orgs);
        QFETCH(int, seed);
        QFETCH(QStringList, choice);
        QFETCH(bool, many);
        const QString dir = demoDir(orgs, seed, many);
        TConnection demo;
        demo.openSqlite(dir + u"demo.db"_s);
        const QStringList codes = rows(demo, u"SELECT D0107 FROM D01 ORDER BY D0107"_s);
        // "#n" stands for the code at index n of the sorted list, counted from 0, so "#1" is the
        // second organization. "none" has no # and is passed on as it is.
        for (QString &code : choice)
            if (code.startsWith(u'#'))
                code = codes.value(code.mid(1).toInt());
        // Declared before the connection, so on leaving the function the connection is closed
        // first and the directory removed after it.
        QTemporaryDir tmp;
        std::unique_ptr<TConnection> conn;
        TConnection *c = &demo;
        // The demo's own file serves for SQLite with text values. The other rows need another
        // engine or another type of VAL, so the data is copied into a new database.
        if (engine != u"sqlite"_s || !valIsText) {
            conn = openEngine(engine, tmp, u"crosspath_demo"_s);
            execAll(*conn, schema(valIsText));
            copyStatisticsTables(demo, *conn);
            conn->dialect().attach(conn->database());
            c = conn.get();
        }
        // Both runs prepare the rules anew on the same connection, so they start from the same
        // data and differ in the path alone.
        const Result sql = runPath(*c, false, dir, choice, true);
        const Result memory = runPath(*c, true, dir, choice, true);
        QCOMPARE(sql.prompts, 0);
        QCOMPARE(memory.prompts, 0);
        // A lower bound, since two empty results would also be equal: more than one Finding per
        // organization on average, or more than 3 in all for a choice of organizations.
        QVERIFY(sql.rows.size() > (choice.isEmpty() ? orgs : 3));
        // For 400 organizations this asks for more than 6000 Findings, enough to fill many
        // batches.
        if (many)
            QVERIFY2(sql.rows.size() > 15 * orgs, qPrintable(QString::number(sql.rows.size())));
        // The sizes are compared first so that a failure tells the two counts before the lists are
        // compared cell by cell.
        QCOMPARE(memory.rows.size(), sql.rows.size());
        QCOMPARE(memory.rows, sql.rows);
        QCOMPARE(memory.register_, sql.register_);
        QCOMPARE(memory.notes.count, 0);
        QVERIFY2(sql.unsound.isEmpty(), qPrintable(sql.unsound));
        QVERIFY2(memory.unsound.isEmpty(), qPrintable(memory.unsound));
        QCOMPARE(memory.details, sql.details);
        // The larger demos meet every source.
        for (const QString &source : {u"规则表"_s, u"规则文件"_s, u"内置校核"_s})
            if (choice.isEmpty() && orgs >= 800)
                QVERIFY2(!memory.details.filter(u'\t' + source + u'\t').isEmpty(), qPrintable(source));
    }

    void stagesAndCancel_data()
    {
        QTest::addColumn<QString>("cancelAt");
        QTest::newRow("not cancelled") << QString();
        QTest::newRow("reading") << u"读取报表数据"_s;
        QTest::newRow("formula rules") << u"校核规则"_s;
        QTest::newRow("built-in checks") << u"内置校核"_s;
    }
    // The stages are named in order; a cancel request stops the run at its next row, keeps
    // what was written, and ends with the writing of the Findings.
    void stagesAndCancel()
    {
        QFETCH(QString, cancelAt);
        const QString dir = demoDir(300, 7);
        QTemporaryDir tmp;
        // Works on a copy, because the runs write their work tables into the database and the demo
        // directory is shared with other tests.
        QVERIFY(QFile::copy(dir + u"demo.db"_s, tmp.filePath(u"demo.db"_s)));
        TConnection c;
        c.openSqlite(tmp.filePath(u"demo.db"_s));
        // An uncancelled run on the same database, the yardstick for what the cancelled one kept.
        const Result full = runPath(c, true, dir, {}, true);

        ContextFixture f(c, dir);
        CancellingProgress progress(f.session, cancelAt);
        // Set before PrepareRules so that the first stage, 准备规则, is recorded too. This is why the
        // steps of runPath() are spelled out here.
        f.ctx.progress = &progress;
        PrepareRules(f.ctx);
        const QStringList problems = RunChecksInMemory(f.ctx);
        // A cancelled run reports no problem: being stopped is not a failure.
        QCOMPARE(problems, QStringList());
        QCOMPARE(progress.m_recorder.live(), 0);
        const Result got = collect(c);
        const QSet<QString> builtin{u"不应为零(应该有数据)"_s, u"校核未通过"_s, u"比重大的要审核"_s,
                                    u"比重小的要审核"_s};
        // Picks the rows of the formula rules by taking away the four built-in categories. The
        // order is kept, so sorted rows stay sorted and can be compared directly.
        const auto formulaRows = [&](const QStringList &rows) {
            QStringList out;
            for (const QString &r : rows)
                if (!builtin.contains(r.section(u'\t', 3, 3)))
                    out << r;
            return out;
        };
        const QStringList all{u"准备规则"_s, u"读取报表数据"_s, u"校核规则"_s, u"内置校核"_s, u"写入问题"_s};
        if (cancelAt.isEmpty()) {
            QCOMPARE(progress.stages, all);
            QCOMPARE(got.rows, full.rows);
        } else if (cancelAt == u"读取报表数据"_s) {
            // Stopped while reading, before a check could write anything.
            QCOMPARE(got.rows, QStringList());
        } else if (cancelAt == u"校核规则"_s) {
            QVERIFY(got.rows.size() < full.rows.size());
            // Equal to its own filtered form means that no built-in Finding is among the rows.
            QCOMPARE(got.rows, formulaRows(got.rows));
        } else {
            // The formula rules were complete when the cancel came, so the missing rows are
            // built-in ones.
            QCOMPARE(formulaRows(got.rows), formulaRows(full.rows));
            QVERIFY(got.rows.size() < full.rows.size());
        }
        QCOMPARE(progress.stages.last(), u"写入问题"_s);
    }

    void valueRule_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("valIsText");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("expected"); // the touched organization's Findings
        QTest::addColumn<QString>("statementsDiffer");
        // Rows as the test joins them, without the last column, CONTENTREVERT. The number in a
        // name is that of the built-in check, and %1 takes the sum or share worked out from the
        // odd value.
        const QString f = u"15000900|第9表|甲的A1为%1|需核实"_s,
                      c1 = u"15000700|第7表|甲 (A2或A3或A4>0) 补充资料1 =0|不应为零(应该有数据)"_s,
                      c6 = u"15000800|第8表|甲 若A1=A2，则A3=A4|校核未通过"_s,
                      c15 = u"15001400|第14表|甲 若A19>0, 则B19/A19 = %1|比重大的要审核"_s,
                      c20 = u"15001500|第15表|甲 若A15>0, 则A16/A15 = %1|比重小的要审核"_s,
                      c21 = u"15001500|第15表|甲 若B15>0, 则B16/B15 = %1|比重小的要审核"_s;
        struct Case
        {
            const char *name;
            QVariant value;
            QStringList expected;
        };
        // With 12 the formula gives 12+12 = 24 and the shares are 12/4 = 300%, 12/3 = 400% and
        // 1/12 = 8.33%. With 1.5 the formula cuts each value to 1 and gives 2, while the shares
        // keep the fraction: 1.5/4 = 37.50%. NULL does not even meet A1=A2 in check 6, whereas an
        // empty text or "abc" does.
        const QList<Case> cases = {
            {"NULL", QVariant(), {}},
            {"empty", u""_s, {c6}},
            {"blanks around",
             u" 12 "_s,
             {f.arg(24), c1, c6, c15.arg(u"300.00%"_s), c20.arg(u"400.00%"_s), c21.arg(u"8.33%"_s)}},
            {"decimal",
             u"1.5"_s,
             {f.arg(2), c1, c6, c15.arg(u"37.50%"_s), c20.arg(u"50.00%"_s), c21.arg(u"66.67%"_s)}},
            {"no number", u"abc"_s, {c6}},
            {"twenty digits",
             u"99999999999999999999"_s,
             {f.arg(u"199999999999999999998"_s), c1, c6, c15.arg(u"2500000000000000000000.00%"_s),
              c20.arg(u"3333333333333330000000.00%"_s), c21.arg(u"0.00%"_s)}},
        };
        // Where the statements do not follow the value rule.
        const auto differs = [](const QString &engine, bool, const char *name) -> QString {
            // The sum 199999999999999999998 does not fit into 64 bits. The reason returned here
            // becomes the text of an expected failure; an empty one means that the paths must
            // agree.
            if (engine == u"sqlite"_s && QLatin1StringView(name) == u"twenty digits"_s)
                return u"beyond 64 bits the statements on SQLite sum in floating point"_s;
            return {};
        };
        for (const QString &e : engines())
            for (bool text : {true, false})
                for (const Case &c : cases) {
                    QStringList expected = c.expected;
                    // SQLite keeps 20 digits in a number column as the real 1e20.
                    if (!text && e == u"sqlite"_s && QLatin1StringView(c.name) == u"twenty digits"_s)
                        expected.replaceInStrings(u"199999999999999999998"_s, u"200000000000000000000"_s);
                    // collect() sorts its rows, so the expected ones have to be in sorted order as
                    // well.
                    expected.sort();
                    QTest::newRow(
                        qPrintable(e + (text ? u" text "_s : u" integer "_s) + QLatin1StringView(c.name)))
                        << e << text << c.value << expected << differs(e, text, c.name);
                }
    }
    // One odd value in every cell that a formula and the built-in checks 1, 6, 15, 20 and 21
    // read, for organization 甲; 乙 holds plain values and keeps its Findings.
    void valueRule()
    {
        QFETCH(QString, engine);
        QFETCH(bool, valIsText);
        QFETCH(QVariant, value);
        QFETCH(QStringList, expected);
        QFETCH(QString, statementsDiffer);
        QTemporaryDir tmp;
        auto c = openEngine(engine, tmp, u"crosspath_value"_s);
        execAll(*c, schema(valIsText));
        execAll(*c,
                {kCreateTmpFormula, kCreateTmpFormulaElement, kCreateTmpContent, kCreateTmpContentDetail});
        c->dialect().attach(c->database());
        // A null QVariant becomes the bare word NULL; the empty text stays a quoted literal, so
        // the two are stored as different values.
        const QString v = value.isNull() ? u"NULL"_s : SqlLiteral(value.toString());
        int report = 0;
        // Writes one report with its cells, each given as "row,column,value" with the value
        // already an SQL literal. The text is split at commas, so a value must not contain one.
        const auto reportOf = [&](const QString &org, const QString &temid, const QStringList &cells) {
            ++report;
            QStringList sql{
                u"INSERT INTO RPTREPORT VALUES (%1, '%2', '%3', '20130101', '20131231')"_s.arg(report).arg(
                    temid, org)};
            for (const QString &cell : cells) {
                const QStringList p = cell.split(u',');
                sql << u"INSERT INTO RPTREPORTDATA VALUES (%1, %2, %3, %4)"_s.arg(report).arg(p[0], p[1],
                                                                                              p[2]);
            }
            for (const QString &s : sql)
                c->execute(s);
        };
        execAll(*c,
                {u"INSERT INTO D01 VALUES ('A', '甲', '')"_s, u"INSERT INTO D01 VALUES ('B', '乙', '')"_s});
        // Puts x into eight cells and plain numbers into the rest: B1 = 0 for the formula, A3 = 1
        // and A4 = 2 so that check 6 fails once A1 equals A2, and A19 = 4, A15 = 3 and B16 = 1 as
        // the other parts of the shares.
        const auto fill = [&](const QString &org, const QString &x) {
            reportOf(org, u"15000900"_s, {u"1,1,"_s + x, u"2,1,"_s + x, u"1,2,'0'"_s});
            reportOf(org, u"15000700"_s, {u"2,1,"_s + x});
            reportOf(org, u"15000800"_s, {u"1,1,"_s + x, u"2,1,"_s + x, u"3,1,'1'"_s, u"4,1,'2'"_s});
            reportOf(org, u"15001400"_s, {u"19,2,"_s + x, u"19,1,'4'"_s});
            reportOf(org, u"15001500"_s, {u"16,1,"_s + x, u"15,1,'3'"_s, u"16,2,'1'"_s, u"15,2,"_s + x});
        };
        // A number column on PostgreSQL refuses texts such as "abc", and then there is nothing to
        // compare. Just this fill is guarded: the plain 6 of the second organization must be
        // accepted everywhere.
        try {
            fill(u"A"_s, v);
        } catch (const AppError &) {
            QSKIP("the engine cannot store this value in the column");
        }
        fill(u"B"_s, u"'6'"_s);
        // 甲的A1为$V: the sum of A1 and A2, listed when it is not B1's 0.
        execAll(*c,
                {u"INSERT INTO TMP_FORMULA VALUES ('F1', '11', '$D的A1为$V需核实', '2', '0', '15000900', '', "
                 "'99999', '', '')"_s,
                 u"INSERT INTO TMP_FORMULAELEMENT VALUES ('F1', '0', '0', '20130101', '20131231', '', '', "
                 "'15000900', '1', '1', '1', NULL, NULL)"_s,
                 u"INSERT INTO TMP_FORMULAELEMENT VALUES ('F1', '0', '1', '20130101', '20131231', '', '', "
                 "'15000900', '1', '2', '1', NULL, NULL)"_s,
                 u"INSERT INTO TMP_FORMULAELEMENT VALUES ('F1', '1', '0', '20130101', '20131231', '', '', "
                 "'15000900', '2', '1', '1', NULL, NULL)"_s});
        // Follows from x = 6: 6+6 = 12, 6/4 = 150%, 6/3 = 200% and 1/6 = 16.67%. These rows must
        // come out whatever the first organization holds.
        const QStringList clean = {u"15000700|第7表|乙 (A2或A3或A4>0) 补充资料1 =0|不应为零(应该有数据)"_s,
                                   u"15000800|第8表|乙 若A1=A2，则A3=A4|校核未通过"_s,
                                   u"15000900|第9表|乙的A1为12|需核实"_s,
                                   u"15001400|第14表|乙 若A19>0, 则B19/A19 = 150.00%|比重大的要审核"_s,
                                   u"15001500|第15表|乙 若A15>0, 则A16/A15 = 200.00%|比重小的要审核"_s,
                                   u"15001500|第15表|乙 若B15>0, 则B16/B15 = 16.67%|比重小的要审核"_s};

        const Result memory = runPath(*c, true, QString(), {}, false);
        QStringList touched, untouched;
        for (const QString &r : memory.rows) {
            // The last cell is dropped to match the expected form, and the first character of the
            // description, the organization's name, decides to which list the row belongs.
            QStringList cells = r.split(u'\t');
            cells.removeLast();
            (cells[2].startsWith(u'甲') ? touched : untouched) << cells.join(u'|');
        }
        QCOMPARE(memory.prompts, 0);
        QCOMPARE(untouched, clean);
        QCOMPARE(touched, expected);
        QVERIFY2(memory.unsound.isEmpty(), qPrintable(memory.unsound));
        if (value.toString() == u"abc"_s) {
            // One note for each of the eight cells that fill() gives the odd value.
            QCOMPARE(memory.notes.count, 8);
            QVERIFY2(memory.notes.listed.contains(u"单位甲（A）第9表A1的值“abc”不是数字，按 0 计"_s),
                     qPrintable(memory.notes.listed.join(u'\n')));
        } else {
            // NULL, empty text, blanks around a number, decimals and twenty digits are read
            // without a note.
            QCOMPARE(memory.notes.count, 0);
        }

        const Result sql = runPath(*c, false, QString(), {}, false);
        // Applies to the next comparison and leaves the test there, so the details are not
        // compared for this row. Should the rows agree after all, Qt Test reports an unexpected
        // pass as a failure.
        if (!statementsDiffer.isEmpty())
            QEXPECT_FAIL("", qPrintable(statementsDiffer), Abort);
        QCOMPARE(sql.rows, memory.rows);
        QCOMPARE(sql.details, memory.details);
        QVERIFY2(sql.unsound.isEmpty(), qPrintable(sql.unsound));
    }
};

// Creates a QCoreApplication without a GUI, so the test runs without a display. The .moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstCrossPath)
#include "tst_crosspath.moc"
