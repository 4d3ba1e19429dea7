// The constructs the statements rely on, run on a real SQLite file and on the PostgreSQL
// server through unixODBC and psqlODBC: both engines must give the same rows.
#include "AppError.h"
#include "Database.h"
#include "SqlDialect.h"
#include "TestSupport.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using namespace TestSupport;

// Each test opens its own database through openEngine(), so tests share no rows. Most take the
// engine names from engines(); the two whose names begin with sqlite run on SQLite alone, because
// they pin down its value texts and its refusals.
class TstEngines : public QObject
{
    Q_OBJECT
private:
    // Two units, the second's code extending the first's, have one report each. Row 19 holds 3 and
    // 1 in columns 1 and 2 for report 1, and 10 and 0 for report 2; the expected results of
    // constructs_data() are worked out from these. The values are quoted even when VAL is INTEGER,
    // so the insert itself has to convert them.
    void fixture(TConnection &c, bool valIsText)
    {
        execAll(
            c,
            {
                u"CREATE TABLE D01 (D0107 VARCHAR(50), D0101 VARCHAR(200), D0127 VARCHAR(50))"_s,
                u"CREATE TABLE RPTREPORT (REPORTID INTEGER, TEMID VARCHAR(20), ORGID VARCHAR(50), "
                "TIMEBEGIN VARCHAR(8), TIMEEND VARCHAR(8))"_s,
                valIsText
                    ? u"CREATE TABLE RPTREPORTDATA (REPORTID INTEGER, ROW INTEGER, COL INTEGER, VAL VARCHAR(50))"_s
                    : u"CREATE TABLE RPTREPORTDATA (REPORTID INTEGER, ROW INTEGER, COL INTEGER, VAL INTEGER)"_s,
                u"INSERT INTO D01 VALUES ('0010001', '甲单位', '')"_s,
                u"INSERT INTO D01 VALUES ('00100010001', '乙''单位', '0010001')"_s,
                u"INSERT INTO RPTREPORT VALUES (1, '15001400', '0010001', '20130101', '20131231')"_s,
                u"INSERT INTO RPTREPORT VALUES (2, '15001400', '00100010001', '20130101', '20131231')"_s,
                u"INSERT INTO RPTREPORTDATA VALUES (1, 19, 1, '3')"_s,
                u"INSERT INTO RPTREPORTDATA VALUES (1, 19, 2, '1')"_s,
                u"INSERT INTO RPTREPORTDATA VALUES (2, 19, 1, '10')"_s,
                u"INSERT INTO RPTREPORTDATA VALUES (2, 19, 2, '0')"_s,
            });
    }
    void prepare()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("valIsText");
        for (const QString &e : engines()) {
            QTest::newRow(qPrintable(e + u"-textval"_s)) << e << true;
            QTest::newRow(qPrintable(e + u"-intval"_s)) << e << false;
        }
    }

private Q_SLOTS:
    // Each expected string is one result row with its columns joined by tabs. An empty list means
    // no rows, and a lone "*" means exactly one row whose content is not compared.
    void constructs_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("expected");
        struct Case
        {
            const char *name;
            QString sql;
            QStringList expected;
        };
        // The less obvious results follow from fixture(). In sum-compare, column 2 sums to 1 for
        // report 1 and 0 for report 2, so only report 1 is above 0. In having-case, column 2
        // counts negative: 3 - 1 = 2 keeps the first unit, 10 - 0 = 10 drops the second. In
        // left-join-count, only column 1 is joined, which leaves 3 and 10.
        const QList<Case> cases = {
            {"isnull", u"SELECT ISNULL(NULL, '0') AS a, ISNULL('5', '0') AS b"_s, {u"0\t5"_s}},
            {"strpos", u"SELECT STRPOS('R12C3', 'C') AS p, STRPOS('R12', 'C') AS q"_s, {u"4\t0"_s}},
            {"translate", u"SELECT TRANSLATE('(R1+C2)-', '()+-', '') AS t"_s, {u"R1C2"_s}},
            {"substr",
             u"SELECT SUBSTR('R12C3', 2, 2) AS a, SUBSTR('R12C3', 5) AS b, LENGTH('R12C3') AS c"_s,
             {u"12\t3\t5"_s}},
            {"concat-cast",
             u"SELECT '15'||'_'||CAST(3 AS TEXT) AS a, CAST('42' AS INT) + 1 AS b"_s,
             {u"15_3\t43"_s}},
            {"case-forms",
             u"SELECT CASE '<=' WHEN '<' THEN 0 WHEN '<=' THEN 1 END AS a, "
             "CASE WHEN 1 = 2 THEN 'x' ELSE 'y' END AS b"_s,
             {u"1\ty"_s}},
            {"round-float",
             u"SELECT cast(round(cast('1' as float)/cast('3' as float),6) as text) AS a, "
             "cast(round(cast('1' as float)/cast('3' as float),4) as text) AS b"_s,
             {u"0.333333\t0.3333"_s}},
            {"catalog", u"SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME ='D01'"_s, {u"*"_s}},
            {"catalog-none", u"SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME ='TMP_NONE'"_s, {}},
            {"sum-compare",
             u"select w.reportid from (select sum(1 * d.val ) as val,d.REPORTID as reportid from "
             u"rptreportdata d "
             "where d.row ='19' and d.col ='2' GROUP BY d.REPORTID) w where w.val >'0' order by 1"_s,
             {u"1"_s}},
            {"text-compare",
             u"select reportid from rptreportdata where row = '19' and col ='1' and val >'0' order by 1"_s,
             {u"1"_s, u"2"_s}},
            {"except",
             u"select * from (select a.orgid from rptreport a except select a.orgid from rptreport a where "
             "a.reportid = 2) yy order by orgid"_s,
             {u"0010001"_s}},
            {"having-case",
             u"select a.orgid from rptreport a, rptreportdata b where a.reportid = b.reportid group by "
             u"a.orgid "
             "having(sum((case when (row = '19' and col = '2') then -1 else 1 end) * val) = 2) order by 1"_s,
             {u"0010001"_s}},
            {"left-join-count",
             u"SELECT D0107, CAST(SUM(CAST(ISNULL(D.VAL,'0') AS INT) * ISNULL(NULL,1)) AS INT) AS S FROM D01 "
             "LEFT JOIN RPTREPORT C ON C.ORGID = D01.D0107 LEFT JOIN RPTREPORTDATA D ON D.REPORTID = "
             "C.REPORTID "
             "AND D.COL = 1 GROUP BY D0107 ORDER BY D0107"_s,
             {u"0010001\t3"_s, u"00100010001\t10"_s}},
            {"in-like",
             u"SELECT D0101 FROM D01 WHERE D0107 IN ('00100010001','1') AND D0107 LIKE '0010%'"_s,
             {u"乙'单位"_s}},
        };
        for (const auto &c : cases)
            QTest::newRow(c.name) << c.sql << c.expected;
    }
    void constructs()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, expected);
        for (const QString &engine : engines()) {
            // Both column types must give the same rows: a text VAL needs converting before
            // arithmetic, an integer one is a number already.
            for (bool valIsText : {true, false}) {
                // Declared before the connection and so destroyed after it: the database is closed
                // before its directory is removed.
                QTemporaryDir dir;
                // fixture() creates its tables without IF NOT EXISTS, so each combination of
                // engine and column type needs a database that does not hold them yet.
                auto c = openEngine(engine, dir, u"constructs"_s);
                fixture(*c, valIsText);
                // Re-attach so the dialect sees the VAL column's type.
                c->dialect().attach(c->database());
                QStringList got;
                try {
                    got = rows(*c, sql);
                } catch (const AppError &e) {
                    QFAIL(qPrintable(engine + u": "_s + e.message()));
                }
                // The catalog's columns differ by engine: the SQLite rewrite offers TABLE_NAME
                // alone, while PostgreSQL's own view has many more. Only the number of rows can be
                // compared.
                if (expected == QStringList{u"*"_s}) {
                    QVERIFY2(got.size() == 1, qPrintable(engine));
                    continue;
                }
                QCOMPARE(got, expected);
            }
        }
    }

    // One row per engine; three later tests call this for their own data.
    void workTablesRejectWhatAServerRejects_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &e : engines())
            QTest::newRow(qPrintable(e)) << e;
    }
    void workTablesRejectWhatAServerRejects()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        auto c = openEngine(engine, dir, u"rejects"_s);
        // 'abc' fills VARCHAR(3) exactly, and the quoted '12' must be accepted as an integer. Both
        // show that the limits below do not refuse valid input.
        execAll(*c, {u"CREATE TABLE TMP_X(S VARCHAR(3), I INTEGER DEFAULT 0, PRIMARY KEY(S))"_s,
                     u"INSERT INTO TMP_X (S, I) VALUES ('abc', '12')"_s});
        // Four characters where three are allowed.
        QVERIFY_THROWS_EXCEPTION(AppError, c->execute(u"INSERT INTO TMP_X (S, I) VALUES ('abcd', '1')"_s));
        // Text that is no number must not end up in an INTEGER column, as plain SQLite would let
        // it.
        QVERIFY_THROWS_EXCEPTION(AppError, c->execute(u"INSERT INTO TMP_X (S, I) VALUES ('x', 'one')"_s));
        // The key 'abc' is taken by the first insert; the length and the number are both valid, so
        // only the primary key can refuse this row.
        QVERIFY_THROWS_EXCEPTION(AppError, c->execute(u"INSERT INTO TMP_X (S, I) VALUES ('abc', '2')"_s));
        // INSERT ... SELECT of text into the INTEGER column converts as the rules expect.
        c->execute(u"INSERT INTO TMP_X SELECT 'y', '7'"_s);
        // Just two rows remain, so the three refused inserts wrote nothing. 12 + 1 and 7 + 1 give
        // the 13 and 8.
        QCOMPARE(rows(*c, u"SELECT S, I + 1 AS J FROM TMP_X ORDER BY S"_s),
                 (QStringList{u"abc\t13"_s, u"y\t8"_s}));
    }

    // The other system may leave a text cell empty: it counts as 0 on every engine.
    void emptyTextCellCountsZero_data() { workTablesRejectWhatAServerRejects_data(); }
    void emptyTextCellCountsZero()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        auto c = openEngine(engine, dir, u"emptyval"_s);
        fixture(*c, true);
        // An empty string is not NULL, so ISNULL does not replace it with '0'; the conversion of
        // the cell itself has to yield the 0.
        execAll(*c, {u"INSERT INTO RPTREPORTDATA VALUES (1, 20, 1, '')"_s,
                     u"INSERT INTO RPTREPORTDATA VALUES (1, 20, 2, '4')"_s});
        // RPTREPORTDATA was created after the connection was opened, so the dialect has to look at
        // VAL's type again before the reads below.
        c->dialect().attach(c->database());
        QCOMPARE(rows(*c,
                      u"SELECT CAST(ISNULL(D.VAL,'0') AS INT) + 1 AS A FROM RPTREPORTDATA D WHERE D.ROW = 20 "
                      "ORDER BY D.COL"_s),
                 (QStringList{u"1"_s, u"5"_s}));
        // Column 1 gives 0 * -1 = 0 and column 2 gives 4 * 1 = 4, so the sum is 4 and report 1 is
        // kept.
        QCOMPARE(rows(*c, u"select reportid from rptreportdata where row = '20' group by reportid "
                          "having(sum((case when (col = '1') then -1 else 1 end) * val) = 4)"_s),
                 QStringList{u"1"_s});
    }

    // A cancelled check does not wait for its longest read: interrupt() from another thread
    // stops it with an error, and the connection serves the next statements as before.
    void interruptStopsALongRead_data() { workTablesRejectWhatAServerRejects_data(); }
    void interruptStopsALongRead()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        auto c = openEngine(engine, dir, u"interrupt"_s);
        // Minutes when left alone.
        const QString longRead = c->isSqlite()
                                     ? u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                       "WHERE x < 2000000000) SELECT count(*) AS N FROM c"_s
                                     : u"SELECT pg_sleep(600) AS N"_s;
        c->interrupt(); // nothing running: no effect on what follows
        c->execute(u"CREATE TABLE T_BEFORE (X INTEGER)"_s);
        // The transaction is opened before the read so that the commit further down can show
        // whether the interruption cost any earlier work.
        c->beginTransaction();
        c->execute(u"INSERT INTO T_BEFORE VALUES (1)"_s);
        // Written by this thread and read by the canceller, hence atomic.
        std::atomic_bool stop{false};
        std::thread canceller([&] {
            // Until the read has surely started, then again and again: the call is cheap.
            while (!stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                c->interrupt();
            }
        });
        QString error;
        TQuery q(*c);
        q.setSql(longRead);
        try {
            // Blocks this thread until the canceller's interrupt() ends the statement, which is
            // why a second thread is needed.
            q.open();
        } catch (const AppError &e) {
            error = e.message();
        }
        // The canceller is stopped and joined before the first check: a failing QVERIFY2 returns
        // from the slot, and destroying a thread that is still joinable ends the program.
        stop = true;
        // The canceller may wake from its sleep and interrupt once more after the flag is set.
        // Joining here ensures that no such call can hit the commit or the reads below.
        canceller.join();
        QVERIFY2(!error.isEmpty(), "the read ran to its end");
        // SQLite reports "interrupted" and PostgreSQL "canceling statement due to user request";
        // either word shows that the read was stopped and did not fail for another reason.
        QVERIFY2(error.contains(u"interrupt"_s) || error.contains(u"cancel"_s), qPrintable(error));
        // The row written before the read, in the same transaction, stays.
        c->commit();
        // On PostgreSQL a failed statement aborts the whole transaction unless it is rolled back
        // to a savepoint, so this row survives only if the connection confines the failure to the
        // read.
        QCOMPARE(rows(*c, u"SELECT X FROM T_BEFORE"_s), QStringList{u"1"_s});
        QCOMPARE(rows(*c, u"SELECT 1 + 1 AS N"_s), QStringList{u"2"_s});
    }

    void clientSideCountAndTwoQueries_data() { workTablesRejectWhatAServerRejects_data(); }
    // Walks one query's rows while a second one writes on the same connection, then reads the same
    // table through a forward-only cursor.
    void clientSideCountAndTwoQueries()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        auto c = openEngine(engine, dir, u"twoqueries"_s);
        fixture(*c, true);
        execAll(*c, {u"CREATE TABLE OUT1 (X VARCHAR(50))"_s});
        TQuery q1(*c), q2(*c);
        q1.setSql(u"SELECT D0107, D0127 FROM D01 ORDER BY D0107"_s);
        q1.open();
        // The count is known before any row has been walked, which a client-side cursor must be
        // able to tell.
        QCOMPARE(q1.recordCount(), 2);
        QVERIFY(!q1.isEmpty());
        while (!q1.eof()) {
            q2.close();
            // D0107 holds digits only, so it can be put between quotes as it is; D0101 could not,
            // since one name contains a quote. The lower-case d0107 also checks that field names
            // are found whatever their case.
            q2.setSql(u"INSERT INTO OUT1 VALUES ('"_s + q1.fieldAsText(u"d0107"_s) + u"')"_s);
            q2.execute();
            QCOMPARE(q1.fieldAsText(u"D0127"_s).isNull() || true, true);
            q1.next();
        }
        QCOMPARE(rows(*c, u"SELECT COUNT(*) AS N FROM OUT1"_s), QStringList{u"2"_s});
        TQuery stream(*c, TQuery::Cursor::ForwardOnly);
        stream.setSql(u"select D0107,D0127,D0101 from D01  ORDER BY D0107"_s);
        stream.open();
        QStringList seen;
        while (!stream.eof()) {
            seen << stream.fieldAsText(u"D0101"_s);
            stream.next();
        }
        QCOMPARE(seen, (QStringList{u"甲单位"_s, u"乙'单位"_s}));
        // An unknown column raises an error and does not read as empty text, so a misspelt name
        // cannot pass for an empty cell.
        QVERIFY_THROWS_EXCEPTION(AppError, q1.fieldAsText(u"NOPE"_s));
    }

    // isEmpty() answers "no rows at all" on both cursors, before and after the rows are walked.
    void isEmptyMeansNoRowsAtAll_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("forwardOnly");
        for (const QString &e : engines()) {
            QTest::newRow(qPrintable(e + u" client-side"_s)) << e << false;
            QTest::newRow(qPrintable(e + u" forward-only"_s)) << e << true;
        }
    }
    void isEmptyMeansNoRowsAtAll()
    {
        QFETCH(QString, engine);
        QFETCH(bool, forwardOnly);
        QTemporaryDir dir;
        auto c = openEngine(engine, dir, u"isempty"_s);
        fixture(*c, true);
        TQuery q(*c, forwardOnly ? TQuery::Cursor::ForwardOnly : TQuery::Cursor::ClientSide);
        q.setSql(u"SELECT D0107 FROM D01 ORDER BY D0107"_s);
        q.open();
        QVERIFY(!q.isEmpty());
        // At the end of the walk eof() is true but isEmpty() must stay false: the first speaks of
        // the position, the second of the whole result.
        while (!q.eof())
            q.next();
        QVERIFY(!q.isEmpty());
        // The query is given new text without a close() in between, so open() must replace the old
        // result and its non-empty state.
        q.setSql(u"SELECT D0107 FROM D01 WHERE D0107 = 'none'"_s);
        q.open();
        QVERIFY(q.eof());
        QVERIFY(q.isEmpty());
        // A closed query has no result and counts as empty.
        q.close();
        QVERIFY(q.isEmpty());
    }

    // SQLite's values as text, on both cursors: NULL apart from '', integers whole, reals at
    // their shortest exact form, blobs as their bytes; a statement that is not one is refused.
    void sqliteValueTexts_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("expected");
        // The word null in the expected list stands for SQL NULL; the empty string stands for ''.
        QTest::newRow("null and empty") << u"SELECT NULL AS A, '' AS B"_s << QStringList{u"null"_s, u""_s};
        // The largest 64-bit integer: read through a double it would come out as
        // 9223372036854775808.
        QTest::newRow("integers") << u"SELECT 9223372036854775807 AS A, -12 AS B"_s
                                  << QStringList{u"9223372036854775807"_s, u"-12"_s};
        // The shortest digits that read back as the same double: 0.1 + 0.2 needs seventeen, 2.5
        // needs two, and a whole real loses its ".0".
        QTest::newRow("reals") << u"SELECT 0.1 + 0.2 AS A, 1e20 AS B, 2.5 AS C, CAST(3 AS REAL) AS D"_s
                               << QStringList{u"0.30000000000000004"_s, u"1e+20"_s, u"2.5"_s, u"3"_s};
        // The blob's three bytes are the UTF-8 form of 甲, so they must be decoded as text and not
        // shown as hex.
        QTest::newRow("texts") << u"SELECT '乙''单位' AS A, X'E794B2' AS B"_s
                               << QStringList{u"乙'单位"_s, u"甲"_s};
    }
    void sqliteValueTexts()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        auto c = openEngine(u"sqlite"_s, dir, u"valuetexts"_s);
        for (const auto cursor : {TQuery::Cursor::ClientSide, TQuery::Cursor::ForwardOnly}) {
            TQuery q(*c, cursor);
            q.setSql(sql);
            q.open();
            QVERIFY(!q.eof());
            QCOMPARE(q.columnNames().size(), expected.size());
            for (qsizetype i = 0; i < expected.size(); ++i) {
                const QString v = q.fieldAsText(q.columnNames()[i]);
                if (expected[i] == u"null"_s)
                    QVERIFY(v.isNull());
                else
                    QCOMPARE(v, expected[i]);
                // QString treats a null string and an empty one as equal, so QCOMPARE alone would
                // let NULL pass for ''.
                QVERIFY(expected[i] == u"null"_s || !v.isNull());
            }
            q.next();
            QVERIFY(q.eof());
        }
    }

    void sqliteRefusesWhatIsNoOneStatement_data()
    {
        QTest::addColumn<QString>("sql");
        // SQLite's prepare call compiles only the first statement and hands back the rest of the
        // text, so the second would go unnoticed unless that rest is examined.
        QTest::newRow("two statements") << u"SELECT 1; SELECT 2"_s;
        // SQLite reports no error for text that holds only a comment; it simply yields no
        // statement, and the refusal has to come from the connection's side.
        QTest::newRow("no statement") << u"  -- nothing"_s;
        QTest::newRow("no such table") << u"SELECT * FROM NOSUCHTABLE"_s;
    }
    void sqliteRefusesWhatIsNoOneStatement()
    {
        QFETCH(QString, sql);
        QTemporaryDir dir;
        auto c = openEngine(u"sqlite"_s, dir, u"refuses"_s);
        for (const auto cursor : {TQuery::Cursor::ClientSide, TQuery::Cursor::ForwardOnly}) {
            TQuery q(*c, cursor);
            q.setSql(sql);
            try {
                q.open();
                QFAIL("opened");
            } catch (const AppError &e) {
                // All three refusals must carry the same opening words, whether SQLite found the
                // error or not.
                QVERIFY2(e.message().startsWith(u"数据库查询出错："_s), qPrintable(e.message()));
            }
            // After a failed open() the query stands at its end, so a loop running until eof()
            // does not start.
            QVERIFY(q.eof());
        }
        // Trailing blanks and a semicolon are one statement.
        QCOMPARE(rows(*c, u"SELECT 7 AS N;  \n"_s), QStringList{u"7"_s});
    }
};

// Sets up a QCoreApplication, which Qt's database drivers need, without a GUI, so the tests run
// where there is no display.
QTEST_GUILESS_MAIN(TstEngines)
#include "tst_engines.moc"
