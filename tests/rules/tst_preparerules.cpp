// PrepareRules on a SQLite file and on the PostgreSQL server: the work tables rebuilt, the
// rule-table imports, the rule files beside the program, the gauge and the errors.
#include "AppError.h"
#include "Database.h"
#include "PrepareRules.h"
#include "ReadCheckPlan.h"
#include "RuleTableScreen.h"
#include "SqlLiteral.h"
#include "TestSupport.h"
#include "WorkTables.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

QByteArray plan(const QList<QByteArray> &formulas)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plan>\n" + formulas.join("\n") + "\n</plan>\n";
}

// A formula of two terms on 15000700.
QByteArray formula(const QByteArray &id, const QByteArray &type = "14", const QByteArray &row = "1")
{
    // The arguments go into the XML unescaped, so they must already be valid there. Only the first
    // term takes the row argument; the second stays on row 2 with balance -1, which lets a test
    // replace balance="1" in the first term alone.
    return "<formula id=\"" + id + "\" type=\"" + type +
           "\"><content>$D有误$V校核未通过</content><control in=\"\" inrelate=\"\" out1=\"\" out2=\"\"/>"
           "<item operator=\"2\" expression=\"R1C1=R2C1\">"
           "<element itype=\"0\" rptId=\"15000700\" rptDateB=\"20130101\" rptDateE=\"20131231\" row=\"" +
           row +
           "\" col=\"1\" balance=\"1\"/>"
           "<element itype=\"1\" rptId=\"15000700\" rptDateB=\"20130101\" rptDateE=\"20131231\" row=\"2\" "
           "col=\"1\" balance=\"-1\"/></item></formula>";
}

// Every column as text, NULL shown as <null>, rows in key order.
QStringList table(TConnection &c, const QString &name, const QStringList &columns, const QString &order)
{
    // The cast gives both engines the same text for numbers, and the COALESCE keeps NULL apart
    // from an empty string, a difference the expected rows depend on. Values come back joined by
    // tabs, in the order of the columns given.
    QStringList cols;
    for (const QString &col : columns)
        cols << u"COALESCE(CAST(%1 AS TEXT), '<null>') AS %1"_s.arg(col);
    return rows(c, u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(cols.join(u','), name, order));
}

// The expected rows are compared by position, so a change in this order has to be made in the
// lambda f of imports() and in the pattern of quotesStoredUnchanged() too.
const QStringList kFormulaCols = {u"S_FID"_s,      u"I_CHECKTYPE"_s, u"S_FDESCRIBE"_s, u"I_FRELATE"_s,
                                  u"S_FSORT"_s,    u"S_FTMID"_s,     u"S_OSTINT"_s,    u"I_ORELATE"_s,
                                  u"S_OEXCEPT1"_s, u"S_OEXCEPT2"_s};
// The column number stands before the row number here: the cell R12C3 appears as 3 and then 12 in
// an expected row.
const QStringList kElementCols = {u"S_FRMLID"_s,  u"I_TYPE"_s,     u"I_LINE"_s,  u"S_BTIME"_s, u"S_ETIME"_s,
                                  u"S_TIME"_s,    u"S_DESCRIBE"_s, u"S_TEMID"_s, u"I_COL"_s,   u"I_ROW"_s,
                                  u"I_BALANCE"_s, u"S_LFIX"_s,     u"S_RFIX"_s};

} // namespace

// Each database test opens an Env, fills the rule tables, writes rule files into the program
// directory and calls PrepareRules on the context. It then compares three things: the returned
// report, the rows in the TMP_ tables and what the context's fixture recorded as prompts and
// progress. Most of these tests run once per engine. The slots share m_dir, the serial number and
// the reused connections, so names must stay unique and a reused database has to be emptied first.
class TstPrepareRules : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Raised on every open(), so that no two environments get the same program directory, nor the
    // same database name unless the shared one is asked for.
    int m_serial = 0;

    // What one test works on. The fixture is built on the connection and is declared last, so it
    // is destroyed first, while the connection still exists.
    struct Env
    {
        std::shared_ptr<TConnection> conn;
        QString programDir;
        std::unique_ptr<ContextFixture> fx;
    };
    // One connection per engine name, filled at the first open() with reuse and kept for the later
    // slots. It is declared after m_dir and so destroyed before it: these references are released
    // before the temporary directory is removed.
    std::map<QString, std::shared_ptr<TConnection>> m_shared;

    // A fresh database, or with reuse one per engine whose rule tables are emptied: the long
    // tables of cases need not create a server database each.
    Env open(const QString &engine, bool reuse = false)
    {
        Env env;
        // The number goes up with reuse as well. The program directory is therefore new even when
        // the database is not, and rule files of an earlier case cannot be picked up by the next.
        const QString name = u"tst_prep_%1"_s.arg(++m_serial);
        // For an engine not seen before, operator[] inserts a null pointer; the condition below
        // then falls through to creating the database.
        std::shared_ptr<TConnection> &shared = m_shared[engine];
        if (reuse && shared) {
            env.conn = shared;
            // Only the three rule tables are emptied. The two RPTTEMPLATE rows must stay, as they
            // are inserted just once, and the TMP_ tables are left to PrepareRules, which rebuilds
            // them.
            execAll(*env.conn, {u"DELETE FROM RPTCHECKRULE"_s, u"DELETE FROM RPTFORMULA"_s,
                                u"DELETE FROM RPTFORMULAELEMENT"_s});
        } else {
            env.conn = openEngine(engine, m_dir, reuse ? u"tst_prep_shared"_s : name);
            createStatisticsSchema(*env.conn);
            // These two names turn up in the expected notices: table 15000700 is reported as 第7表.
            // A table number other than these two counts as unknown to RPTTEMPLATE.
            execAll(*env.conn, {u"INSERT INTO RPTTEMPLATE VALUES ('15000700', '1500', '第7表')"_s,
                                u"INSERT INTO RPTTEMPLATE VALUES ('15001400', '1500', '第14表')"_s});
            if (reuse)
                shared = env.conn;
        }
        // The slash at the end is needed because the tests append file names to programDir
        // directly.
        env.programDir = m_dir.filePath(name) + u'/';
        QDir().mkpath(env.programDir);
        env.fx = std::make_unique<ContextFixture>(*env.conn, env.programDir);
        return env;
    }
    // Ends the whole run if the file cannot be opened, since a test whose rule file was not
    // written would go on to judge the wrong input. Truncate lets a second call replace an earlier
    // file, as the "failing" case of gauge() does.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(bytes);
    }
    static QStringList fids(TConnection &c)
    {
        return rows(c, u"SELECT S_FID FROM TMP_FORMULA ORDER BY S_FID"_s);
    }

private Q_SLOTS:
    void statementTexts()
    {
        // The statements are the contract with the server and go out as they stand; the
        // fixture holds them one per line, exactly.
        QFile f(dataDir() + u"/rules/statements.txt"_s);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        QCOMPARE(kCreateTmpFormula, lines[0]);
        QCOMPARE(kCreateTmpFormulaElement, lines[1]);
        QCOMPARE(kCreateTmpContent, lines[2]);
        // The fixture line stops before the table filter, so the constant must equal that line
        // plus this condition. The filter is what limits the import to table numbers beginning
        // with 1500.
        QCOMPARE(kFormulaImport, lines[3] + u" AND A.RPTID LIKE '1500%'"_s);
        QCOMPARE(kTermImport, lines[4]);
        QCOMPARE(kPlanTemplateQuery, lines[5]);
    }

    void imports_data()
    {
        // Gives one row per available engine and no other data; other slots call this function
        // from their own _data slots.
        QTest::addColumn<QString>("engine");
        for (const QString &e : engines())
            QTest::newRow(qPrintable(e)) << e;
    }
    void imports()
    {
        QFETCH(QString, engine);
        Env env = open(engine);
        // The rows cover each relation sign, one unknown sign, rule types 3, 4 and 5 and a table
        // outside 1500. Rule 3 with type 5 and everything of table 16000100 must not be imported;
        // they are the counter-examples for the filters.
        execAll(
            *env.conn,
            {
                u"INSERT INTO RPTCHECKRULE VALUES ('15000700', 1, '3')"_s,
                u"INSERT INTO RPTCHECKRULE VALUES ('15000700', 2, '4')"_s,
                u"INSERT INTO RPTCHECKRULE VALUES ('15001400', 1, '3')"_s,
                u"INSERT INTO RPTCHECKRULE VALUES ('16000100', 1, '3')"_s,
                u"INSERT INTO RPTCHECKRULE VALUES ('15000700', 3, '5')"_s,
                u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 1, 'R1C1<R2C1', '<')"_s,
                u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 2, 'e''2', '<=')"_s,
                u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 3, 'e3', '=')"_s,
                u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 4, 'e4', '>=')"_s,
                u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 5, 'e5', '>')"_s,
                u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 6, 'e6', '<>')"_s,
                u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 7, 'e7', '=<')"_s,
                u"INSERT INTO RPTFORMULA VALUES ('15000700', 2, 1, 'e8', '=')"_s,
                u"INSERT INTO RPTFORMULA VALUES ('15001400', 1, 1, 'e9', '=')"_s,
                u"INSERT INTO RPTFORMULA VALUES ('16000100', 1, 1, 'other', '=')"_s,
                u"INSERT INTO RPTFORMULA VALUES ('15000700', 3, 1, 'type5', '=')"_s,
                // RPTID, CHECKID, FORMULAID, ID, TYPE, TABLENAME, EXPRESSION, OPERATOR, PREFIX, POSTFIX
                u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 1, 1, 1, 0, '15000700', 'R12C3', '+', '(', '')"_s,
                u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 1, 1, 2, 1, '15000700', '(R12C3)', '-', NULL, ')')"_s,
                u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 1, 1, 3, 1, '15000700', 'T15000700R12C3', NULL, NULL, NULL)"_s,
                u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 1, 1, 4, 1, '15001400', '+(T15001400R5C6)', '', NULL, NULL)"_s,
                u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 1, 1, 5, 0, '15000700', 'R123456C7', '-', NULL, NULL)"_s,
                u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 1, 2, 1, 0, '15000700', '-(R1C10)', '+', NULL, NULL)"_s,
                u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 2, 1, 1, 0, '15000700', 'R2C2', 'x', NULL, NULL)"_s,
                u"INSERT INTO RPTFORMULAELEMENT VALUES ('15001400', 1, 1, 1, 0, '15001400', 'R3C3', '-', NULL, NULL)"_s,
                u"INSERT INTO RPTFORMULAELEMENT VALUES ('16000100', 1, 1, 1, 0, '16000100', 'R1C1', '+', NULL, NULL)"_s,
                u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 3, 1, 1, 0, '15000700', 'R1C1', '+', NULL, NULL)"_s,
            });
        PrepareRules(env.fx->ctx);
        QCOMPARE(env.fx->prompt.shown.size(), 0);

        // Builds one expected TMP_FORMULA row in the order of kFormulaCols. Values that are the
        // same for all imported formulas are written into the pattern, such as the 99999 in
        // I_ORELATE and the empty exception columns. All arguments go to one arg() call, so text
        // in one value is not taken as a place marker for the next.
        const auto f = [](const char *id, const char *type, const QString &expr, const char *rel,
                          const char *tm) {
            return u"%1\t%2\t%3\t%4\t0\t%5\t\t99999\t\t"_s.arg(
                QString::fromLatin1(id), QString::fromLatin1(type), expr, QString::fromLatin1(rel),
                QString::fromLatin1(tm));
        };
        // The signs are stored as numbers: < is 0, <= is 1, = is 2, >= is 3, > is 4 and <> is 5.
        // The unknown =< of formula 7 becomes NULL, yet the formula is still imported. The doubled
        // quote in the SQL for formula 2 arrives as a single one.
        QCOMPARE(table(*env.conn, u"TMP_FORMULA"_s, kFormulaCols, u"S_FID"_s),
                 QStringList({f("15000700_1_1", "3", u"R1C1<R2C1"_s, "0", "15000700"),
                              f("15000700_1_2", "3", u"e'2"_s, "1", "15000700"),
                              f("15000700_1_3", "3", u"e3"_s, "2", "15000700"),
                              f("15000700_1_4", "3", u"e4"_s, "3", "15000700"),
                              f("15000700_1_5", "3", u"e5"_s, "4", "15000700"),
                              f("15000700_1_6", "3", u"e6"_s, "5", "15000700"),
                              f("15000700_1_7", "3", u"e7"_s, "<null>", "15000700"),
                              f("15000700_2_1", "4", u"e8"_s, "2", "15000700"),
                              f("15001400_1_1", "3", u"e9"_s, "2", "15001400")}));

        // Builds one expected TMP_FORMULAELEMENT row in the order of kElementCols. The dates and
        // the year are fixed because the inserted rule rows carry none, so they cannot differ
        // between the terms.
        const auto e = [](const char *id, const char *type, const char *line, const char *tem,
                          const char *col, const char *row, const char *bal, const char *lfix,
                          const char *rfix) {
            return QStringList{QString::fromLatin1(id),
                               QString::fromLatin1(type),
                               QString::fromLatin1(line),
                               u"20130101"_s,
                               u"20131231"_s,
                               u"2013"_s,
                               u""_s,
                               QString::fromLatin1(tem),
                               QString::fromLatin1(col),
                               QString::fromLatin1(row),
                               QString::fromLatin1(bal),
                               QString::fromLatin1(lfix),
                               QString::fromLatin1(rfix)}
                .join(u'\t');
        };
        // Only the OPERATOR column decides the balance: '-' gives -1, while '+', NULL, an empty
        // text and 'x' all give 1. A sign inside the expression has no effect, so '-(R1C10)' with
        // '+' is stored as column 10, row 1, balance 1. PREFIX and POSTFIX are copied as they are,
        // with NULL kept apart from empty.
        QCOMPARE(
            table(*env.conn, u"TMP_FORMULAELEMENT"_s, kElementCols, u"S_FRMLID, I_LINE"_s),
            QStringList({e("15000700_1_1", "0", "1", "15000700", "3", "12", "1", "(", ""),
                         e("15000700_1_1", "1", "2", "15000700", "3", "12", "-1", "<null>", ")"),
                         e("15000700_1_1", "1", "3", "15000700", "3", "12", "1", "<null>", "<null>"),
                         e("15000700_1_1", "1", "4", "15001400", "6", "5", "1", "<null>", "<null>"),
                         e("15000700_1_1", "0", "5", "15000700", "7", "123456", "-1", "<null>", "<null>"),
                         e("15000700_1_2", "0", "1", "15000700", "10", "1", "1", "<null>", "<null>"),
                         e("15000700_2_1", "0", "1", "15000700", "2", "2", "1", "<null>", "<null>"),
                         e("15001400_1_1", "0", "1", "15001400", "3", "3", "-1", "<null>", "<null>")}));
        // Every imported formula meets its terms and every term its formula.
        QCOMPARE(rows(*env.conn, u"SELECT COUNT(*) FROM TMP_FORMULAELEMENT E WHERE NOT EXISTS (SELECT 1 FROM "
                                 "TMP_FORMULA F WHERE F.S_FID = E.S_FRMLID)"_s),
                 QStringList{u"0"_s});
        // Preparation only creates this table; the imports put nothing into it.
        QCOMPARE(rows(*env.conn, u"SELECT COUNT(*) FROM TMP_CONTENT"_s), QStringList{u"0"_s});
    }

    void ruleFiles_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QByteArray>("third");
        QTest::addColumn<bool>("failed");                 // the third file fails as a whole
        QTest::addColumn<QStringList>("loadedFromThird"); // its formulas that still load
        for (const QString &e : engines()) {
            // The cut at 300 bytes falls inside the first formula, so the document never closes
            // and not even F13a is complete. The whole file must fail and load nothing.
            QTest::newRow(qPrintable(e + u"-unreadable"_s))
                << e << QByteArray(plan({formula("F13a"), formula("F13b")})).left(300) << true
                << QStringList();
            // Here the XML is sound and only the type of F13b is wrong, so the file counts as read
            // and loses just that formula.
            QTest::newRow(qPrintable(e + u"-one-bad-formula"_s))
                << e << plan({formula("F13a"), formula("F13b", "abc")}) << false << QStringList{u"F13a"_s};
        }
    }
    void ruleFiles()
    {
        QFETCH(QString, engine);
        QFETCH(QByteArray, third);
        QFETCH(bool, failed);
        QFETCH(QStringList, loadedFromThird);
        Env env = open(engine);
        writeFile(env.programDir + u"checkRuler_11.xml"_s, plan({formula("F11")}));
        writeFile(env.programDir + u"checkRuler_13.xml"_s, third);
        writeFile(env.programDir + u"checkRuler_14.xml"_s, plan({formula("F14a"), formula("F14b")}));
        writeFile(env.programDir + u"checkRuler_15.xml"_s, plan({formula("F15")})); // not one of the four
        const RuleLoadReport report = PrepareRules(env.fx->ctx);

        // Nothing stops the check for a click: a file that cannot be read waits for the report too.
        QVERIFY(env.fx->prompt.shown.isEmpty());

        using State = RuleSourceReport::State;
        // One entry for the rule tables, then one per rule file in a fixed order.
        // checkRuler_15.xml gets none, although it lies in the same directory.
        QCOMPARE(report.sources.size(), 5);
        const QStringList names = {u"规则库"_s, u"checkRuler_11.xml"_s, u"checkRuler_12.xml"_s,
                                   u"checkRuler_13.xml"_s, u"checkRuler_14.xml"_s};
        const QList<State> states = {State::Read, State::Read, State::NotPresent,
                                     failed ? State::Failed : State::Read, State::Read};
        // The rule tables load 0 because this test inserts no rule rows: the source is read
        // successfully and simply has nothing in it.
        const QList<int> loaded = {0, 1, 0, int(loadedFromThird.size()), 2};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(report.sources[i].name, names[i]);
            QCOMPARE(report.sources[i].state, states[i]);
            QCOMPARE(report.sources[i].loaded, loaded[i]);
        }
        const RuleSourceReport &third13 = report.sources[3];
        if (failed) {
            QVERIFY2(third13.failure.contains(u"checkRuler_13.xml"_s), qPrintable(third13.failure));
            // The clerk reads which file, why in words, and what to do; the parser's English only
            // under the details.
            const QString summary = report.summary();
            QVERIFY2(summary.contains(u"checkRuler_13.xml：导入失败，本次未按此文件校核"_s),
                     qPrintable(summary));
            QVERIFY2(summary.contains(third13.failure) && summary.contains(u"请改正上述规则文件后重新校核"_s),
                     qPrintable(summary));
            QString words = summary;
            // Names and paths contain "checkRuler" and would trip the next check by themselves, so
            // they go first. After that a run of four Latin letters means that parser text has got
            // into the summary.
            words.remove(QRegularExpression(u"\\S*checkRuler_\\d+\\.xml"_s)); // the files' names and paths
            QVERIFY2(!words.contains(QRegularExpression(u"[A-Za-z]{4,}"_s)), qPrintable(summary));
            QVERIFY2(report.details().contains(u"解析器："_s), qPrintable(report.details()));
        } else {
            QCOMPARE(third13.leftOut.size(), 1);
            QCOMPARE(third13.leftOut.first().text(),
                     u"checkRuler_13.xml 第4行 公式“F13b”：type“abc”不是整数"_s);
        }
        // Holds for both rows: a file that failed and a single formula left out each make the
        // rules incomplete.
        QVERIFY(!report.rulesComplete());
        QVERIFY(report.summary().contains(u"checkRuler_12.xml：没有此文件"_s));

        QStringList expected = QStringList{u"F11"_s, u"F14a"_s, u"F14b"_s} + loadedFromThird;
        expected.sort();
        QStringList got;
        // The stored key is the id from the file, an underscore and a generated suffix, so the
        // part before the first underscore gives the id back. This works only while the ids used
        // here contain no underscore themselves.
        for (const QString &fid : fids(*env.conn))
            got << fid.section(u'_', 0, 0);
        QCOMPARE(got, expected);
        // Two terms each for the formulas loaded; none duplicated.
        QCOMPARE(
            rows(*env.conn, u"SELECT COUNT(*) AS n, COUNT(DISTINCT S_FRMLID) AS d FROM TMP_FORMULAELEMENT"_s),
            QStringList{u"%1\t%2"_s.arg(2 * expected.size()).arg(expected.size())});
        QVERIFY(env.fx->formulaSql.isEmpty());
        QVERIFY(env.fx->elementSql.isEmpty());
    }

    void badValues_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("reason");
        // The base for the cases that spoil one value by text replacement. QByteArray::replace
        // changes each match, so the rptId case alters both terms, and still a single notice is
        // expected for the formula.
        const QByteArray good = formula("G");
        // The limits are tested from above: 1001 characters against the 1000 allowed for content.
        // The suffix added to an id is an underscore and 36 characters, so the longest allowed id
        // of 163 gives a key of 200 characters.
        const QList<std::tuple<const char *, QByteArray, QString>> cases = {
            {"id-too-long", formula(QByteArray(280, 'i')), u"id 超过 163 个字符"_s},
            {"content-too-long", QByteArray(good).replace("$D有误$V校核未通过", QByteArray(1001, 'c')),
             u"content超过 1000 个字符"_s},
            {"rptid-too-long",
             QByteArray(good).replace("rptId=\"15000700\"",
                                      QByteArray("rptId=\"" + QByteArray(101, '1') + "\"")),
             u"不是8位表号"_s},
            {"text-for-type", formula("T", "abc"), u"type“abc”不是整数"_s},
            {"fraction-for-type", formula("T", "3.5"), u"type“3.5”不是整数"_s},
            {"text-for-row", formula("R", "14", "x"), u"row“x”不是整数"_s},
            {"empty-balance", QByteArray(good).replace("balance=\"1\"", "balance=\"\""), u"balance为空"_s},
        };
        for (const QString &e : engines())
            for (const auto &[name, xml, reason] : cases)
                QTest::newRow(qPrintable(e + u'-' + QString::fromLatin1(name))) << e << xml << reason;
    }
    void badValues()
    {
        // Values the database would refuse never reach it: the formula is left out and named,
        // the rest of its file and the next file load.
        QFETCH(QString, engine);
        QFETCH(QByteArray, bad);
        QFETCH(QString, reason);
        Env env = open(engine, true);
        // The bad formula stands first on purpose: OK1 can load only if reading goes on after the
        // rejected one.
        writeFile(env.programDir + u"checkRuler_11.xml"_s, plan({bad, formula("OK1")}));
        writeFile(env.programDir + u"checkRuler_12.xml"_s, plan({formula("OK2")}));
        const RuleLoadReport report = PrepareRules(env.fx->ctx);
        QCOMPARE(env.fx->prompt.shown.size(), 0);
        // Index 0 is the rule tables, so 1 is checkRuler_11.xml with the bad formula and 2 is
        // checkRuler_12.xml.
        QCOMPARE(report.sources[1].leftOut.size(), 1);
        QVERIFY2(report.sources[1].leftOut.first().reason.contains(reason),
                 qPrintable(report.sources[1].leftOut.first().text()));
        QCOMPARE(report.sources[1].loaded, 1);
        QCOMPARE(report.sources[2].loaded, 1);
        QStringList got;
        for (const QString &fid : fids(*env.conn))
            got << fid.section(u'_', 0, 0);
        QCOMPARE(got, (QStringList{u"OK1"_s, u"OK2"_s}));
        // Two formulas with two terms each. A larger count would mean that terms of the rejected
        // formula had stayed behind.
        QCOMPARE(rows(*env.conn, u"SELECT COUNT(*) FROM TMP_FORMULAELEMENT"_s), QStringList{u"4"_s});
    }

    void ruleTableTerms_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("setup"); // besides rule 15000700/1 with its good formula 1
        QTest::addColumn<bool>("left");         // formula 2 left out, or imported with a warning
        QTest::addColumn<QString>("notice");
        // RPTID, CHECKID, FORMULAID, ID, TYPE, TABLENAME, EXPRESSION, OPERATOR, PREFIX, POSTFIX
        const auto term = [](const QString &expression, const QString &id = u"1"_s,
                             const QString &type = u"0"_s, const QString &table = u"'15000700'"_s) {
            // The table and expression arguments go into the statement as SQL, so text must bring
            // its own quotes. That is what lets a case pass NULL through the same helper.
            return u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 1, 2, %1, %2, %3, %4, '+', NULL, NULL)"_s
                .arg(id, type, table, expression);
        };
        const QString formula2 = u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 2, 'R3C1=R4C1', '=')"_s;
        // A correct second term with ID 2 and TYPE 1. It goes with most of the cases so that the
        // term under test is the only reason for a notice.
        const QString good2 = term(u"'R4C1'"_s, u"2"_s, u"1"_s);
        struct Case
        {
            // Names the case in the test log and, in the loop over bad expressions, is the
            // expression itself.
            const char *name;
            QStringList setup;
            // True means formula 2 must be in neither work table; false means it is imported, with
            // or without a warning.
            bool left;
            // Part of the expected notice text. Empty means that no notice may appear at all.
            QString notice;
        };
        QList<Case> cases;
        // What the import cannot store, each in its own way (the forms in full: termForms).
        for (const char *bad : {"((R10C10))", "R10", "(R100C100)", "T1500070R1C1", "R3000000000C1", ""}) {
            // The expression goes through SqlLiteral to become a quoted SQL text, whereas the
            // notice must show it unquoted. The last one is empty and so gives empty Chinese
            // quotation marks in the message.
            const QString e = QString::fromUtf8(bad);
            cases.append({bad,
                          {formula2, term(SqlLiteral(e)), good2},
                          true,
                          u"第7表规则1公式2：项“%1”无法识别行列"_s.arg(e)});
        }
        cases.append({"expression-null", {formula2, term(u"NULL"_s), good2}, true, u"项“”无法识别行列"_s});
        cases.append(
            {"id-null", {formula2, term(u"'R3C1'"_s, u"NULL"_s), good2}, true, u"项“R3C1”的编号 ID为空"_s});
        cases.append({"type-null",
                      {formula2, term(u"'R3C1'"_s, u"1"_s, u"NULL"_s), good2},
                      true,
                      u"项“R3C1”的 TYPE为空"_s});
        // Both terms use the defaults TYPE 0 and ID 1. The notice must name the second, R5C1, as
        // the one that clashes; good2 is not used here because its ID would not add to the clash.
        cases.append({"same-id",
                      {formula2, term(u"'R3C1'"_s), term(u"'R5C1'"_s)},
                      true,
                      u"项“R5C1”与同一公式的另一项的 TYPE 和编号 ID 相同（TYPE 0，ID 1）"_s});
        cases.append({"tablename-text",
                      {formula2, term(u"'R3C1'"_s, u"1"_s, u"0"_s, u"'ABC'"_s), good2},
                      true,
                      u"项“R3C1”的表号 TABLENAME“ABC”不是8位数字"_s});
        cases.append({"tablename-null",
                      {formula2, term(u"'R3C1'"_s, u"1"_s, u"0"_s, u"NULL"_s), good2},
                      true,
                      u"TABLENAME“”不是8位数字"_s});
        // The same row is inserted twice, so the key 15000700_1_2 would arise twice. The formula
        // is left out altogether rather than imported once, and the notice gives the count of 2.
        cases.append({"formula-twice",
                      {formula2, formula2, term(u"'R3C1'"_s), good2},
                      true,
                      u"第7表规则1公式2：公式在规则库中出现 2 次"_s});
        cases.append(
            {"expression-too-long",
             {u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 2, '%1', '=')"_s.arg(QString(1000, u'x')),
              term(u"'R3C1'"_s), good2},
             false,
             QString()}); // fits VARCHAR(1000) exactly: nothing to say
        // As in imports(), the relation is stored as NULL and the formula stays. The warning is
        // there because such a formula would never report anything.
        cases.append({"unknown-relation",
                      {u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 2, 'R3C1=R4C1', '=<')"_s,
                       term(u"'R3C1'"_s), good2},
                      false,
                      u"第7表规则1公式2：关系“=<”无法识别，此公式不会查出问题"_s});
        // The table number is well formed but matches neither of the two templates inserted by
        // open(), so this is a warning and no reason to leave the formula out.
        cases.append({"unknown-table",
                      {formula2, term(u"'T15009900R3C1'"_s, u"1"_s, u"0"_s, u"'15009900'"_s), good2},
                      false,
                      u"第7表规则1公式2：项“T15009900R3C1”的表号“15009900”不在 RPTTEMPLATE 中"_s});
        cases.append({"no-terms", {formula2}, false, u"第7表规则1公式2：公式没有项，不会查出问题"_s});
        for (const QString &e : engines())
            for (const Case &c : cases)
                QTest::newRow(qPrintable(e + u'-' + QString::fromUtf8(c.name)))
                    << e << c.setup << c.left << c.notice;
    }
    void ruleTableTerms()
    {
        QFETCH(QString, engine);
        QFETCH(QStringList, setup);
        QFETCH(bool, left);
        QFETCH(QString, notice);
        Env env = open(engine, true);
        // Formula 1 is correct in each case and acts as the control. Its second term has a sign,
        // brackets and a table prefix, and must still be stored as row 2, column 1.
        execAll(
            *env.conn,
            QStringList{u"INSERT INTO RPTCHECKRULE VALUES ('15000700', 1, '3')"_s,
                        u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 1, 'R1C1=R2C1', '=')"_s,
                        u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 1, 1, 1, 0, '15000700', 'R1C1', "
                        "'+', NULL, NULL)"_s,
                        u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 1, 1, 2, 1, '15000700', "
                        "'-(T15001400R2C1)', '+', NULL, NULL)"_s} +
                setup);
        const RuleLoadReport report = PrepareRules(env.fx->ctx);
        QCOMPARE(env.fx->prompt.shown.size(), 0);
        const RuleSourceReport &tables = report.sources.first();
        QCOMPARE(tables.state, RuleSourceReport::State::Read);
        // One entry at most in either list: a formula that is left out is not warned about as
        // well, and an imported one is not listed as left out.
        QCOMPARE(tables.leftOut.size(), left ? 1 : 0);
        QCOMPARE(tables.warnings.size(), !left && !notice.isEmpty() ? 1 : 0);
        if (!notice.isEmpty()) {
            const RuleNotice &n = left ? tables.leftOut.first() : tables.warnings.first();
            QVERIFY2(n.text().contains(notice), qPrintable(n.text()));
        }
        // A warning does not make the rules incomplete, only a formula left out does. The program
        // directory is empty in this test, which shows that absent rule files do not count against
        // completeness either.
        QCOMPARE(report.rulesComplete(), !left);
        QCOMPARE(tables.loaded, left ? 1 : 2);
        // The good formula as always; nothing of a left-out one in either table.
        const QStringList imported =
            left ? QStringList{u"15000700_1_1"_s} : QStringList{u"15000700_1_1"_s, u"15000700_1_2"_s};
        // In text order formula 1 comes before formula 2, so the lists can be compared without
        // sorting them here.
        QCOMPARE(fids(*env.conn), imported);
        QCOMPARE(rows(*env.conn, u"SELECT S_FRMLID, I_ROW, I_COL FROM TMP_FORMULAELEMENT WHERE S_FRMLID = "
                                 "'15000700_1_1' ORDER BY I_LINE"_s),
                 (QStringList{u"15000700_1_1\t1\t1"_s, u"15000700_1_1\t2\t1"_s}));
        // The terms of a left-out formula must be gone too, including the correct good2; otherwise
        // terms would remain that belong to no formula.
        if (left)
            QCOMPARE(rows(*env.conn,
                          u"SELECT COUNT(*) FROM TMP_FORMULAELEMENT WHERE S_FRMLID <> '15000700_1_1'"_s),
                     QStringList{u"0"_s});
    }

    void termForms_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("stored");
        // A single sign and a single bracket on either side are accepted, and the brackets need
        // not match: "(R12C3" is stored. The forms without a table prefix have at most nine
        // characters here, such as R123456C7. The largest row number is 2147483647, the top of a
        // signed 32-bit integer.
        for (const char *e :
             {"R12C3", "(R12C3)", "R12C3)", "(R12C3", "-(R1C10)", "+R1C1", "T15000700R12C3",
              "+(T15001400R5C6)", "R123456C7", "(T15000700R1234C5678)", "R0C0", "T15000700R2147483647C1"})
            QTest::newRow(e) << QString::fromUtf8(e) << true;
        // Refused are doubled signs or brackets, a lower-case r, spaces, full-width characters, a
        // part without digits and a table number that is not eight digits long. (R100C100) and
        // R1234567C8 have ten characters without a table prefix and are refused as well.
        // 2147483648 is one above the integer range.
        for (const char *e : {"((R10C10))",     "R10C10))",
                              "+-R1C1",         "R10",
                              "R10C",           "RC10",
                              "R1 C1",          " R1C1",
                              "r1c1",           "X1C1",
                              "(R100C100)",     "+(R1234C5)",
                              "R1234567C8",     "T1500070R1C1",
                              "T15000700R1C1X", "15000700R1C1",
                              "TT5000700R1C1",  "T15000700R2147483648C1",
                              "R1C1+R2C2",      "（R1C1）",
                              "R１C1",          ""})
            QTest::newRow(e) << QString::fromUtf8(e) << false;
    }
    void termForms()
    {
        QFETCH(QString, expression);
        QFETCH(bool, stored);
        // Asks the predicate directly, with no database, so a change to the accepted forms shows
        // up here apart from the import statements.
        QCOMPARE(TermImportsCell(expression), stored);
    }

    void importStatementsKeptVerbatim()
    {
        // The statements as they stand for every well-formed formula; the left-out ones are
        // kept away by one added condition on their keys.
        RuleTableScreen none;
        // With nothing to exclude the text must be the plain constant, to the character, with no
        // empty NOT IN list added.
        QCOMPARE(FormulaImportSql(none), kFormulaImport);
        QCOMPARE(TermImportSql(none), kTermImport);
        RuleTableScreen some;
        some.excludedIds = {u"15000700_1_2"_s, u"15000700_3_1"_s};
        // The formula import already ends in a WHERE clause, so its condition is joined with AND;
        // the term import below has none and gets a WHERE. Both compare the same key, built from
        // table, rule and formula number: 15000700, 1 and 2 give 15000700_1_2.
        QCOMPARE(FormulaImportSql(some),
                 kFormulaImport +
                     u" AND (A.RPTID||'_'||CAST(A.CHECKID AS TEXT)||'_'||CAST(B.FORMULAID AS TEXT))"
                     " NOT IN ('15000700_1_2', '15000700_3_1')"_s);
        QCOMPARE(TermImportSql(some),
                 kTermImport + u" WHERE (F.FRML_ID) NOT IN ('15000700_1_2', '15000700_3_1')"_s);
        // Adds a second condition after the list, so the two kinds of exclusion can be used
        // together.
        some.excludeNullIds = true;
        QVERIFY(TermImportSql(some).endsWith(u" AND (F.FRML_ID) IS NOT NULL"_s));
    }

    void nullFormulaIdLeftOut_data() { imports_data(); }
    void nullFormulaIdLeftOut()
    {
        // A NULL FORMULAID makes a NULL key, which no primary key takes: left out, named.
        QFETCH(QString, engine);
        Env env = open(engine);
        // The term with the NULL formula number is inserted as well, to see that it is left out
        // along with its formula and not stored without a key.
        execAll(*env.conn,
                {u"INSERT INTO RPTCHECKRULE VALUES ('15000700', 1, '3')"_s,
                 u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 1, 'a', '=')"_s,
                 u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, NULL, 'b', '=')"_s,
                 u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 1, 1, 1, 0, '15000700', 'R1C1', '+', "
                 "NULL, NULL)"_s,
                 u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 1, NULL, 1, 0, '15000700', 'R1C1', "
                 "'+', NULL, NULL)"_s});
        const RuleLoadReport report = PrepareRules(env.fx->ctx);
        QCOMPARE(report.sources.first().leftOut.size(), 1);
        // With no formula number to show, the notice puts （空） in its place and still names the
        // table and the rule.
        QCOMPARE(report.sources.first().leftOut.first().text(),
                 u"第7表规则1公式（空）：公式编号 FORMULAID 为空"_s);
        QCOMPARE(fids(*env.conn), QStringList{u"15000700_1_1"_s});
        QCOMPARE(rows(*env.conn, u"SELECT COUNT(*) FROM TMP_FORMULAELEMENT"_s), QStringList{u"1"_s});
    }

    void quotesStoredUnchanged_data() { imports_data(); }
    void quotesStoredUnchanged()
    {
        QFETCH(QString, engine);
        Env env = open(engine);
        // Single quotes stand in the id, the content, the control attributes, the expression and
        // the dates, so a value not quoted for SQL would break a statement or come back changed.
        // The child of plan is named f and not formula, and it is loaded all the same.
        writeFile(env.programDir + u"checkRuler_14.xml"_s,
                  "<plan><f id=\"it's\" type=\"14\"><content>a'b''c \"q\"</content>"
                  "<control in=\"i'n\" inrelate=\"\" out1=\"o'1\" out2=\"o&apos;2\"/>"
                  "<item operator=\"2\" expression=\"e'x\"><element itype=\"0\" rptId=\"15000700\" "
                  "rptDateB=\"b'\" rptDateE=\"'e\" row=\"1\" col=\"2\" balance=\"1\"/></item></f></plan>");
        PrepareRules(env.fx->ctx);
        QCOMPARE(env.fx->prompt.shown.size(), 0);
        const QStringList f = table(*env.conn, u"TMP_FORMULA"_s, kFormulaCols, u"S_FID"_s);
        QCOMPARE(f.size(), 1);
        // The suffix of the key is generated, so only its form can be checked: 36 upper-case
        // hexadecimal digits and hyphens. The operator 2 is stored as the relation, the empty
        // inrelate becomes 99999 and &apos; arrives as a plain quote.
        QVERIFY2(QRegularExpression(
                     u"^it's_[0-9A-F-]{36}\t14\ta'b''c \"q\"\t2\t0\t15000700\ti'n\t99999\to'1\to'2$"_s)
                     .match(f.first())
                     .hasMatch(),
                 qPrintable(f.first()));
        const QStringList e = table(*env.conn, u"TMP_FORMULAELEMENT"_s, kElementCols, u"I_LINE"_s);
        QCOMPARE(e.size(), 1);
        // Terms from a file are numbered from 0 and not by an ID column as in the rule tables. The
        // formula's expression ends up in S_TIME, and the description and the two fix columns are
        // NULL, not empty.
        QVERIFY2(e.first().endsWith(u"\t0\t0\tb'\t'e\te'x\t<null>\t15000700\t2\t1\t1\t<null>\t<null>"_s),
                 qPrintable(e.first()));
    }

    void gauge_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<bool>("throws");
        // The positions expected when no TMP_CONTENT exists yet. They are the same with and
        // without rule files, so the gauge does not depend on how many files are found.
        const QList<int> fresh = {5, 15, 25, 35, 45, 55, 65, 75, 85, 95, 100};
        // The final 100 is set twice when TMP_CONTENT already exists.
        const QList<int> present = {5, 15, 25, 35, 45, 55, 65, 75, 85, 95, 100, 100};
        for (const QString &e : engines()) {
            const auto row = [&](const char *n) -> QTestData & {
                return QTest::newRow(qPrintable(e + u'-' + QString::fromLatin1(n)));
            };
            row("no-content-no-files") << e << u"none"_s << fresh << 0 << false;
            row("content-present") << e << u"content"_s << present << 0 << false;
            row("four-files") << e << u"four"_s << fresh << 0 << false;
            row("failing-file") << e << u"failing"_s << fresh << 0 << false; // told by the report
            // Without RPTFORMULA preparation ends in an error after position 35, so the later
            // positions must not appear.
            row("table-error") << e << u"tableError"_s << QList<int>{5, 15, 25, 35} << 0 << true;
        }
    }
    void gauge()
    {
        QFETCH(QString, engine);
        QFETCH(QString, setup);
        QFETCH(QList<int>, positions);
        QFETCH(int, prompts);
        QFETCH(bool, throws);
        Env env = open(engine);
        // Creating the table beforehand stands for a database on which a check has already been
        // run.
        if (setup == u"content"_s)
            env.conn->execute(kCreateTmpContent);
        if (setup == u"four"_s || setup == u"failing"_s) {
            // "checkRuler_" has 11 characters, so mid(11, 2) takes the number from the file name:
            // checkRuler_14.xml gives a formula with id 14.
            for (const QString &name : kRuleFileNames)
                writeFile(env.programDir + name, plan({formula(name.mid(11, 2).toLatin1())}));
        }
        // Overwrites the second of the four files just written with a tag that is never closed,
        // leaving the others readable.
        if (setup == u"failing"_s)
            writeFile(env.programDir + kRuleFileNames[1], "<plan><f");
        if (setup == u"tableError"_s)
            env.conn->execute(u"DROP TABLE RPTFORMULA"_s);

        bool threw = false;
        try {
            PrepareRules(env.fx->ctx);
        } catch (const AppError &err) {
            threw = true;
            // Compared without regard to case because PostgreSQL folds unquoted names to lower
            // case in its messages, while the statement here uses capitals.
            QVERIFY2(err.message().contains(u"RPTFORMULA"_s, Qt::CaseInsensitive), qPrintable(err.message()));
        }
        QCOMPARE(threw, throws);
        const ProgressRecorder &rec = env.fx->progress;
        QCOMPARE(rec.positions(), positions);
        QCOMPARE(rec.created, 1);
        QCOMPARE(rec.live(), 0); // closed, also when an error ends preparation
        // The first four events are fixed in order: the gauge is created, gets its text, then its
        // range from 0 to 100, and then "events" is recorded. Whatever happens in between, the
        // last event must be "free", in the error case too.
        QCOMPARE(rec.events.front().kind, u"create"_s);
        QCOMPARE(rec.events[1].kind, u"text"_s);
        QCOMPARE(rec.events[1].text, u"正在解析校核公式"_s);
        QCOMPARE(rec.events[2].kind, u"range"_s);
        QCOMPARE(rec.events[2].a, 0);
        QCOMPARE(rec.events[2].b, 100);
        QCOMPARE(rec.events[3].kind, u"events"_s);
        QCOMPARE(rec.events.back().kind, u"free"_s);
        QCOMPARE(env.fx->prompt.shown.size(), prompts);
    }

    // The last check's Findings dropped on a file whose connection overwrites freed pages: the
    // tables come back empty for another program, and the connection keeps its setting.
    void lastCheckDroppedOnSqlite()
    {
        Env env = open(u"sqlite"_s);
        env.conn->execute(kCreateTmpContent);
        env.conn->execute(kCreateTmpContentDetail);
        // One transaction for all the inserts, since SQLite would otherwise commit, and sync the
        // file, 2000 times.
        env.conn->beginTransaction();
        // Each row holds 200 characters of three bytes in UTF-8, about 1.2 million bytes in all,
        // so the table covers many pages and dropping it frees them.
        for (int i = 0; i < 2000; ++i)
            env.conn->execute(
                u"INSERT INTO TMP_CONTENT VALUES ('%1', '15000700', '第7表', '%2', 'x', '')"_s.arg(i).arg(
                    QString(200, u'问')));
        env.conn->commit();
        TQuery q(*env.conn);
        // Reads the current setting through q. The query is closed before and after, so it can be
        // called again and leaves no open statement on the connection; the column name is taken
        // from the result itself.
        const auto secureDelete = [&] {
            q.close();
            q.setSql(u"PRAGMA secure_delete"_s);
            q.open();
            const QString v = q.fieldAsText(q.columnNames().value(0));
            q.close();
            return v;
        };
        // Set before the run so that the reading afterwards can tell whether PrepareRules gave the
        // setting back: it must still be 1.
        env.conn->execute(u"PRAGMA secure_delete=1"_s);
        PrepareRules(env.fx->ctx);
        QCOMPARE(secureDelete(), u"1"_s);
        // A second connection sees only what has been committed to the file, so the zero counts
        // also show that the drop and the new tables are not waiting in an open transaction.
        TConnection other;
        other.openSqlite(env.conn->sqliteFilePath());
        QCOMPARE(rows(other, u"SELECT COUNT(*) FROM TMP_CONTENT"_s), QStringList{u"0"_s});
        QCOMPARE(rows(other, u"SELECT COUNT(*) FROM TMP_CONTENTDETAIL"_s), QStringList{u"0"_s});
        // SQLite keeps the text of the CREATE statement in sqlite_master. It must equal the
        // constant as this connection rewrites it, so the table has exactly that definition.
        QCOMPARE(rows(other, u"SELECT sql FROM sqlite_master WHERE name = 'TMP_CONTENT'"_s),
                 QStringList{env.conn->rewrite(kCreateTmpContent)});
    }

    void secondRunStartsAgain_data() { imports_data(); }
    void secondRunStartsAgain()
    {
        QFETCH(QString, engine);
        Env env = open(engine);
        execAll(*env.conn,
                {u"INSERT INTO RPTCHECKRULE VALUES ('15000700', 1, '3')"_s,
                 u"INSERT INTO RPTFORMULA VALUES ('15000700', 1, 1, 'x', '=')"_s,
                 u"INSERT INTO RPTFORMULAELEMENT VALUES ('15000700', 1, 1, 1, 0, '15000700', 'R1C1', '+', "
                 "NULL, NULL)"_s});
        writeFile(env.programDir + u"checkRuler_11.xml"_s, plan({formula("FIRST")}));
        PrepareRules(env.fx->ctx);
        ValuetoDate(env.fx->qry2, u"15000700"_s, u"第7表"_s, u"old"_s, u"old"_s, u""_s);
        // Rows that come from no rule at all. No import would replace them, so they disappear only
        // if the second run really clears the work tables.
        env.conn->execute(u"INSERT INTO TMP_FORMULA (S_FID) VALUES ('stray')"_s);
        env.conn->execute(
            u"INSERT INTO TMP_FORMULAELEMENT (S_FRMLID, I_TYPE, I_LINE) VALUES ('stray', 0, 0)"_s);
        // Taken before the second run; it holds the keys of the rule table and of FIRST, and the
        // stray one.
        const QStringList firstIds = fids(*env.conn);

        // With the first file gone and another in its place, a FIRST row found afterwards could
        // only be left over from the first run.
        QFile::remove(env.programDir + u"checkRuler_11.xml"_s);
        writeFile(env.programDir + u"checkRuler_12.xml"_s, plan({formula("SECOND")}));
        PrepareRules(env.fx->ctx);
        QCOMPARE(env.fx->prompt.shown.size(), 0);
        QCOMPARE(rows(*env.conn, u"SELECT COUNT(*) FROM TMP_CONTENT"_s), QStringList{u"0"_s});
        const QStringList ids = fids(*env.conn);
        // One formula from the rule table, whose key is the same in both runs, and SECOND from the
        // new file. The key beginning with a digit sorts first, which the next two checks rely on.
        QCOMPARE(ids.size(), 2);
        QCOMPARE(ids[0], u"15000700_1_1"_s);
        QVERIFY(ids[1].startsWith(u"SECOND_"_s));
        QVERIFY(!firstIds.contains(ids[1]));
        QCOMPARE(rows(*env.conn,
                      u"SELECT COUNT(*) FROM TMP_FORMULAELEMENT WHERE S_FRMLID = 'stray' OR S_FRMLID LIKE "
                      "'FIRST%'"_s),
                 QStringList{u"0"_s});
        // One term from the rule table and two from SECOND. Four or more would mean that something
        // was imported twice or had survived.
        QCOMPARE(rows(*env.conn, u"SELECT COUNT(*) FROM TMP_FORMULAELEMENT"_s), QStringList{u"3"_s});
    }
};

QTEST_GUILESS_MAIN(TstPrepareRules)
#include "tst_preparerules.moc"
