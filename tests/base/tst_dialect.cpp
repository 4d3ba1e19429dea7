/*
 * Passes SQL text to each dialect's rewrite() and compares the whole result, so no database is
 * opened and even a changed blank fails a row. Tests come as pairs of Qt Test slots: the _data
 * slot fills a table of in and out strings, and the slot of the same name runs once per row with a
 * fresh dialect. The PostgreSQL slot must first set VAL's type and T's columns, since its expected
 * strings depend on both.
 */
#include "PostgresDialect.h"
#include "SqliteDialect.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The rewrites as text: what each engine is sent for a statement of the rules.
namespace {

// A text cell used as a number on PostgreSQL: a pattern test before the cast.
QString pgCell(const QString &ref)
{
    // arg() replaces every %1, so one reference fills all three places. '+12.' and ' .5 ' match
    // and are cast; '', '.' and '1e3' do not match and give 0, while NULL stays NULL.
    return u"(CASE WHEN %1 IS NULL THEN NULL WHEN CAST(%1 AS TEXT) ~ "_s
           "'^[ \\t\\r\\n\\f\\v]*[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)[ \\t\\r\\n\\f\\v]*$' "_s
           "THEN CAST(CAST(%1 AS TEXT) AS NUMERIC) ELSE 0 END)"_s.arg(ref);
}

} // namespace

class TstDialect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sqlite_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("isnull")
            << u"SELECT CAST(ISNULL(D.VAL,'0') AS INT) FROM D"_s
            << u"SELECT rc_int(IFNULL(CAST(rc_cellvalue(D.VAL) AS NUMERIC),'0')) FROM D"_s;
        // Quoted text is data, so a function name inside it must come through unchanged.
        QTest::newRow("isnull-in-literal") << u"SELECT 'ISNULL(x)'"_s << u"SELECT 'ISNULL(x)'"_s;
        QTest::newRow("sum")
            << u"select sum(1 * d.val ) as val"_s
            << u"select CAST(rc_sum(1 * CAST(rc_cellvalue(d.val) AS NUMERIC) ) AS NUMERIC) as val"_s;
        QTest::newRow("nested-sum") << u"sum(a+sum(b))"_s
                                    << u"CAST(rc_sum(a+CAST(rc_sum(b) AS NUMERIC)) AS NUMERIC)"_s;
        QTest::newRow("compared")
            << u"select * from t where val >'0' and '0' < w.val"_s
            << u"select * from t where CAST(rc_cellvalue(val) AS NUMERIC) >'0' and '0' < "
               "CAST(rc_cellvalue(w.val) AS NUMERIC)"_s;
        // Reading the cells as text stays as it is.
        QTest::newRow("selected") << u"SELECT D.VAL, val AS v, x AS val FROM RPTREPORTDATA D"_s
                                  << u"SELECT D.VAL, val AS v, x AS val FROM RPTREPORTDATA D"_s;
        // Here VAL names the target column; wrapped in a cast, the INSERT would no longer parse.
        QTest::newRow("inserted") << u"INSERT INTO RPTREPORTDATA (REPORTID, VAL) VALUES (1, '4')"_s
                                  << u"INSERT INTO RPTREPORTDATA (REPORTID, VAL) VALUES (1, '4')"_s;
        QTest::newRow("catalog")
            << u"SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME ='TMP_CONTENT'"_s
            << u"SELECT * FROM (SELECT UPPER(name) AS TABLE_NAME FROM sqlite_master WHERE type = "
               "'table') WHERE TABLE_NAME ='TMP_CONTENT'"_s;
        // SQLite enforces neither the length nor the type by itself, so CHECKs do it. INTEGER
        // affinity turns '12' into an integer before the check, while 'one' stays text and fails.
        QTest::newRow("create") << u"CREATE TABLE T(A VARCHAR(10),B INTEGER DEFAULT 0,PRIMARY KEY(A))"_s
                                << u"CREATE TABLE T(A VARCHAR(10) CHECK(length(A) <= 10),B INTEGER DEFAULT 0 "
                                   "CHECK(typeof(B) IN ('integer','null')),PRIMARY KEY(A))"_s;
    }
    void sqlite()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        SqliteDialect d;
        QCOMPARE(d.rewrite(in), out);
    }

    void postgres_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("isnull") << u"ISNULL(B.I_BALANCE,1)"_s << u"COALESCE(B.I_BALANCE,1)"_s;
        QTest::newRow("round") << u"round(cast(w.val as float)/cast(y.val as float),6)"_s
                               << u"round(CAST(cast(w.val as float)/cast(y.val as float) AS NUMERIC),6)"_s;
        QTest::newRow("times-val") << u"select sum(1 * d.val ) and (x) * val)"_s
                                   << u"select sum(1 * "_s + pgCell(u"d.val"_s) + u" ) and (x) * "_s +
                                          pgCell(u"val"_s) + u')';
        // PostgreSQL rounds when casting a number to integer, 2.7 to 3; TRUNC gives 2.
        QTest::newRow("isnull-val") << u"SELECT CAST(ISNULL(D.VAL,'0') AS INT)"_s
                                    << u"SELECT TRUNC(CAST(COALESCE("_s + pgCell(u"D.VAL"_s) +
                                           u",'0') AS NUMERIC))"_s;
        QTest::newRow("share") << u"select cast(w.val as float)/cast(y.val as float) as val from w, y"_s
                               << u"select cast("_s + pgCell(u"w.val"_s) + u" as float)/cast("_s +
                                      pgCell(u"y.val"_s) + u" as float) as val from w, y"_s;
        QTest::newRow("selected") << u"SELECT D.VAL FROM RPTREPORTDATA D"_s
                                  << u"SELECT D.VAL FROM RPTREPORTDATA D"_s;
        // PostgreSQL does not implicitly convert a selected text column to INTEGER, so the select
        // is wrapped, its columns named by position and each cast to its target's type.
        QTest::newRow("insert-select")
            << u"INSERT INTO T SELECT a, 'x' FROM S"_s
            << u"INSERT INTO T SELECT CAST(rc_src.rc_c1 AS INTEGER),CAST(rc_src.rc_c2 AS "
               "VARCHAR) FROM (SELECT a, 'x' FROM S) AS rc_src(rc_c1,rc_c2)"_s;
        QTest::newRow("insert-values")
            << u"insert into T (a) values ('1')"_s << u"insert into T (a) values ('1')"_s;
    }
    void postgres()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        PostgresDialect d;
        d.setValIsText(true);
        // The types stand in column order: the first is paired with rc_c1, the second with rc_c2.
        d.setTableColumns(u"T"_s, {u"INTEGER"_s, u"VARCHAR"_s});
        QCOMPARE(d.rewrite(in), out);
    }
};

QTEST_GUILESS_MAIN(TstDialect)
#include "tst_dialect.moc"
