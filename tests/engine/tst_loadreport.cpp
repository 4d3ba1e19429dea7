// One bad rule costs only itself: on the demo database, rule tables and rule files holding
// malformed formulas give exactly the register of the same database and files without them,
// on SQLite and on the PostgreSQL server and on both check paths, and the load report names
// each one and why. A formula copied under the id of another is checked as well as that one.
#include "CheckSession.h"
#include "SqlDialect.h"
#include "SqlLiteral.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <map>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// The register as comparable text. The id column is left out and the rows are sorted, so two runs
// compare equal when they find the same things, whatever ids and order they got. Repeated rows
// stay and count.
QStringList findings(TConnection &c)
{
    QStringList out = rows(c, u"SELECT RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE FROM TMP_CONTENT"_s);
    out.sort();
    return out;
}

// Opened without text mode, so the bytes, line ends included, come back as they are in the file
// and can be spliced and written again unchanged.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// Replaces the file as a whole. The QFile closes at the end of the function, so the bytes are in
// place before a check reads them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// A copy of the demo's first formula of checkRuler_14.xml (16表A19−E19 >= 17表A16), which gives
// Findings, under another id with one change.
QByteArray ruleFileFormula(const QByteArray &id, const QByteArray &from = {}, const QByteArray &to = {})
{
    // The text is exactly nine lines, with the first element on the fifth and the third on the
    // seventh. The line numbers expected in the notices are computed from this layout, so adding
    // or removing a line here means changing that arithmetic as well.
    QByteArray x =
        "  <formula id=\"" + id +
        "\" type=\"14\">\r\n    <content>$D 第16表A19减E19为$V 应不小于第17表A16</content>\r\n"
        "    <control in=\"\" inrelate=\"\" out1=\"\" out2=\"\"/>\r\n"
        "    <item operator=\"3\" expression=\"x\">\r\n"
        "      <element itype=\"0\" rptId=\"15001600\" rptDateB=\"20130101\" rptDateE=\"20131231\" "
        "row=\"19\" col=\"1\" balance=\"1\"/>\r\n"
        "      <element itype=\"0\" rptId=\"15001600\" rptDateB=\"20130101\" rptDateE=\"20131231\" "
        "row=\"19\" col=\"5\" balance=\"-1\"/>\r\n"
        "      <element itype=\"1\" rptId=\"15001700\" rptDateB=\"20130101\" rptDateE=\"20131231\" "
        "row=\"16\" col=\"1\" balance=\"1\"/>\r\n"
        "    </item>\r\n  </formula>\r\n";
    if (!from.isEmpty()) {
        // Only the first match is changed, so row="19" touches the first element and not the
        // second. A text that is not found stops the run, because an unchanged formula would be
        // loaded as a good one and test nothing.
        const qsizetype at = x.indexOf(from);
        if (at < 0)
            qFatal("no %s in the formula", from.constData());
        x.replace(at, from.size(), to);
    }
    return x;
}

// A copy of rule 15000400/1 formula 1 of the rule tables (4表A1 = A2 + A3, which gives
// Findings) as rule checkId, with the term of ID 2 written as expression.
QStringList ruleTableFormula(int checkId, const QString &expression, const QString &relation = u"="_s,
                             const QString &table = u"15000400"_s)
{
    // Gives the five rows a rule needs: the rule, its formula and three terms, of which the first
    // is the left side. Only the second term and the relation vary; the formula text stays
    // R1C1=R2C1+R3C1 whatever the term says. SqlLiteral() does the quoting of the expression, so
    // its placeholder has no quotes around it.
    const QString c = QString::number(checkId);
    return {
        u"INSERT INTO RPTCHECKRULE VALUES ('15000400', %1, '3')"_s.arg(c),
        u"INSERT INTO RPTFORMULA VALUES ('15000400', %1, 1, 'R1C1=R2C1+R3C1', '%2')"_s.arg(c, relation),
        u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000400', %1, 1, 1, 0, '15000400', 'R1C1', NULL, NULL, "
        "NULL)"_s.arg(c),
        u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000400', %1, 1, 2, 1, '%2', %3, NULL, NULL, NULL)"_s.arg(
            c, table, SqlLiteral(expression)),
        u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000400', %1, 1, 3, 1, '15000400', '+R3C1', '+', NULL, "
        "NULL)"_s.arg(c)};
}

} // namespace

class TstLoadReport : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    // Directory of the generated demo, without a slash at the end. The tests copy from it or read
    // it, so each data row starts from the same state.
    QString m_demo;

private Q_SLOTS:
    // Generates the demo once for all data rows. A failed check here keeps the test functions from
    // running.
    void initTestCase()
    {
        m_demo = m_root.filePath(u"demo"_s);
        QProcess p;
        p.start(binDir() + u"/reportcheck-demo"_s, {m_demo, u"--orgs"_s, u"150"_s, u"--seed"_s, u"5"_s});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }

    void badRulesCostOnlyThemselves_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<CheckEngine>("path");
        // Each engine is paired with both check paths. The tags also become directory names in the
        // test, so they must stay distinct.
        for (const QString &e : engines()) {
            QTest::newRow(qPrintable(e + u" memory"_s)) << e << CheckEngine::Memory;
            QTest::newRow(qPrintable(e + u" statements"_s)) << e << CheckEngine::Sql;
        }
    }
    // Checks one database twice: first with the good and the merely warned rules, whose register
    // becomes the expected one, then with the unusable rules added. The second register must equal
    // the first, and the load report must name each bad rule.
    void badRulesCostOnlyThemselves()
    {
        QFETCH(QString, engine);
        QFETCH(CheckEngine, path);
        // An entry fills either sql or formula, and an empty formula marks it as one for the rule
        // tables. The notice is searched for as a part of the reported line, so it may be just the
        // telling piece of it.
        struct Bad
        {
            QStringList sql;    // rule-table rows, or
            QByteArray formula; // a formula of checkRuler_14.xml
            bool left;          // left out, or loaded with a warning
            QString notice;     // its line in the report
        };
        // The copies follow the demo file's two formulas (lines 3 to 19), nine lines each:
        // %1 is the line of a copy, %2 of its first element, %3 of its third.
        const QList<Bad> bad = {
            {ruleTableFormula(91, u"((R10C10))"_s),
             {},
             true,
             u"第4表规则91公式1：项“((R10C10))”无法识别行列"_s},
            {ruleTableFormula(92, u"R10"_s), {}, true, u"第4表规则92公式1：项“R10”无法识别行列"_s},
            {ruleTableFormula(93, u"(R100C100)"_s),
             {},
             true,
             u"第4表规则93公式1：项“(R100C100)”无法识别行列"_s},
            {ruleTableFormula(94, u"R2C1"_s, u"="_s, u"ABC"_s),
             {},
             true,
             u"第4表规则94公式1：项“R2C1”的表号 TABLENAME“ABC”不是8位数字"_s},
            {ruleTableFormula(95, u"R2C1"_s, u"=<"_s),
             {},
             false,
             u"第4表规则95公式1：关系“=<”无法识别，此公式不会查出问题"_s},
            {ruleTableFormula(96, u"T15009900R2C1"_s, u"="_s, u"15009900"_s),
             {},
             false,
             u"第4表规则96公式1：项“T15009900R2C1”的表号“15009900”不在 RPTTEMPLATE 中"_s},
            {{},
             ruleFileFormula("B1", "rptId=\"15001600\"", "rptId=\"ABC\""),
             true,
             u"checkRuler_14.xml 第%1行 公式“B1”：element（第%2行）的 rptId“ABC”不是8位表号"_s},
            {{},
             ruleFileFormula("B2", "rptId=\"15001600\"", "rptId=\"1' OR '1'='1\""),
             true,
             u"公式“B2”：element（第%2行）的 rptId“1' OR '1'='1”不是8位表号"_s},
            {{},
             ruleFileFormula("B3", "balance=\"1\"", "balance=\"9223372036854775807\"")
                 .replace("balance=\"-1\"", "balance=\"9223372036854775807\""),
             true,
             u"公式“B3”：element（第%2行）的 balance“9223372036854775807”不在"_s},
            {{}, ruleFileFormula("B4", "row=\"19\"", "row=\"19x\""), true, u"的 row“19x”不是整数"_s},
            {{},
             ruleFileFormula("B5", "<item operator=\"3\"", "<list operator=\"3\"")
                 .replace("</item>", "</list>"),
             true,
             u"公式“B5”：缺少 item 元素"_s},
            {{},
             ruleFileFormula("F14001"),
             false,
             u"checkRuler_14.xml：公式“F14001”（第%1行）的 id 与第3行的公式相同，两条公式都已导入"_s},
            {{},
             ruleFileFormula("W1", "in=\"\"", "in=\"1\""),
             false,
             u"checkRuler_14.xml 第%1行 公式“W1”：单位范围 in“1”与 inrelate“”不让任何单位通过"_s},
            {{},
             ruleFileFormula("W2", "rptId=\"15001700\"", "rptId=\"15009900\""),
             false,
             u"公式“W2”：element（第%3行）的 表号“15009900”不在 RPTTEMPLATE 中"_s},
        };

        // Each data row works under a directory named after its tag, so "sqlite memory" uses
        // sqlite-memory and no row sees the files of another.
        const QString base =
            m_root.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        const QString cleanDir = base + u"/clean/"_s, dirtyDir = base + u"/dirty/"_s;
        // mkpath() also creates the parent directory, which the copy of the database below needs.
        QDir().mkpath(cleanDir);
        QDir().mkpath(dirtyDir);
        std::unique_ptr<TConnection> conn;
        if (engine == u"sqlite"_s) {
            QVERIFY(QFile::copy(m_demo + u"/demo.db"_s, base + u"/demo.db"_s));
            conn = std::make_unique<TConnection>();
            conn->openSqlite(base + u"/demo.db"_s);
        } else {
            // The two check paths get databases with different names on the server, as they get
            // different files on SQLite.
            conn = openFreshPg(path == CheckEngine::Sql ? u"loadreport_sql"_s : u"loadreport_memory"_s);
            createStatisticsSchema(*conn);
            TConnection lite;
            lite.openSqlite(m_demo + u"/demo.db"_s);
            copyStatisticsTables(lite, *conn);
            conn->dialect().attach(conn->database());
        }
        // These three files are the same on both sides, so among the rule files only
        // checkRuler_14.xml can make the runs differ.
        for (const QString &name : {u"checkRuler_11.xml"_s, u"checkRuler_12.xml"_s, u"checkRuler_13.xml"_s}) {
            QVERIFY(QFile::copy(m_demo + u'/' + name, cleanDir + name));
            QVERIFY(QFile::copy(m_demo + u'/' + name, dirtyDir + name));
        }

        // Warned formulas stand in both; the left-out ones only in the dirty rules.
        QByteArray cleanFile, dirtyFile;
        QStringList cleanSql, dirtySql;
        QStringList expectLeft, expectWarned;
        int k = 0;
        for (const Bad &b : bad) {
            QString notice = b.notice;
            if (!b.formula.isEmpty()) {
                const int at = 20 + 9 * k;
                notice.replace(u"%1"_s, QString::number(at))
                    .replace(u"%2"_s, QString::number(at + 4))
                    .replace(u"%3"_s, QString::number(at + 6));
                dirtyFile += b.formula;
                // A warned formula can still give Findings, as the copy of F14001 does. Having it
                // in both runs leaves the unusable rules as the one difference between them.
                if (!b.left)
                    cleanFile += b.formula;
                ++k;
            }
            (b.left ? dirtySql : cleanSql) += b.sql;
            (b.left ? expectLeft : expectWarned) << notice;
        }
        const QByteArray demo14 = readFile(m_demo + u"/checkRuler_14.xml"_s);
        const qsizetype end = demo14.indexOf("</CheckPlan>");
        QVERIFY(end > 0);
        // The demo file's own two formulas take lines 3 to 19.
        QCOMPARE(demo14.left(end).count('\n'), 19);
        // The copies go in just before the closing tag, so the demo's own formulas keep their line
        // numbers.
        writeFile(dirtyDir + u"checkRuler_14.xml"_s, demo14.left(end) + dirtyFile + demo14.mid(end));
        writeFile(cleanDir + u"checkRuler_14.xml"_s, demo14.left(end) + cleanFile + demo14.mid(end));

        // The clean rules must be in the database and checked before the bad ones are added,
        // because both runs share this connection.
        execAll(*conn, cleanSql);
        ContextFixture clean(*conn, cleanDir);
        clean.session.setEngine(path);
        const CheckOutcome cleanRun = clean.session.run();
        QVERIFY2(cleanRun.completed, qPrintable(cleanRun.failures.join(u'\n')));
        // A warning alone does not make the rules incomplete: this run loads every warned formula
        // and must still count as whole.
        QVERIFY(cleanRun.loadReport.rulesComplete());
        QVERIFY(cleanRun.whole());
        // Read before the second run, which writes its own register to the same table.
        const QStringList expected = findings(*conn);
        // Keeps the later comparison from passing on two registers that are empty or nearly so.
        QVERIFY(expected.size() > 50);

        // Adds to the rules already there, so the second run has the warned rules and the unusable
        // ones together.
        execAll(*conn, dirtySql);
        ContextFixture dirty(*conn, dirtyDir);
        dirty.session.setEngine(path);
        const CheckOutcome dirtyRun = dirty.session.run();
        QVERIFY2(dirtyRun.completed, qPrintable(dirtyRun.failures.join(u'\n')));
        QCOMPARE(dirty.prompt.shown.size(), 0); // nothing fails as it used to: listed, not shown
        const RuleLoadReport &report = dirtyRun.loadReport;
        // Left-out rules do not stop the check, which still completes, but its outcome may no
        // longer call itself whole.
        QVERIFY(!report.rulesComplete());
        QVERIFY(!dirtyRun.whole());

        QStringList left, warned;
        for (const RuleSourceReport &s : report.sources) {
            for (const RuleNotice &n : s.leftOut)
                left << n.text();
            for (const RuleNotice &n : s.warnings)
                warned << n.text();
        }
        // The searches below show that each expected notice is there; the equal counts show that
        // nothing else was reported, for instance a good rule left out along with a bad one.
        QCOMPARE(left.size(), expectLeft.size());
        QCOMPARE(warned.size(), expectWarned.size());
        for (const QString &e : expectLeft)
            QVERIFY2(std::any_of(left.begin(), left.end(), [&](const QString &l) { return l.contains(e); }),
                     qPrintable(e + u"\nnot in\n"_s + left.join(u'\n')));
        for (const QString &e : expectWarned)
            QVERIFY2(
                std::any_of(warned.begin(), warned.end(), [&](const QString &w) { return w.contains(e); }),
                qPrintable(e + u"\nnot in\n"_s + warned.join(u'\n')));
        // What is loaded from these two sources must not change when bad rules are added, so a
        // left-out formula may not be counted as loaded.
        QCOMPARE(report.sources[0].loaded, cleanRun.loadReport.sources[0].loaded);
        QCOMPARE(report.sources[4].loaded, cleanRun.loadReport.sources[4].loaded);

        // The rest of the rules give exactly what they give without the bad ones.
        QCOMPARE(findings(*conn), expected);

        // The demo's F14001 and its copy under the same id: two formulas, the same organizations.
        std::map<QString, QStringList> byFormula;
        // The pattern also takes in an id that merely starts with F14001, since the two formulas
        // have to be stored under different S_FID values to be told apart. Sorting by organization
        // makes the two lists comparable.
        for (const QString &row : rows(
                 *conn,
                 u"SELECT S_FID, D0107 FROM TMP_CONTENTDETAIL WHERE S_FID LIKE 'F14001%' ORDER BY D0107"_s)) {
            const QStringList f = row.split(u'\t');
            byFormula[f.value(0)] << f.value(1);
        }
        // With exactly two entries, begin() and rbegin() are the two formulas. One list being
        // filled is enough to check, as the other must equal it.
        QCOMPARE(byFormula.size(), size_t(2));
        QVERIFY(!byFormula.begin()->second.isEmpty());
        QCOMPARE(byFormula.begin()->second, byFormula.rbegin()->second);
    }
};

QTEST_GUILESS_MAIN(TstLoadReport)
#include "tst_loadreport.moc"
