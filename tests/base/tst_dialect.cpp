#include "PostgresDialect.h"
#include "SqliteDialect.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The rewrites as text: what each engine is sent for a statement of the rules.
class TstDialect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sqlite_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("isnull") << u"CAST(ISNULL(D.VAL,'0') AS INT)"_s << u"CAST(IFNULL(D.VAL,'0') AS INT)"_s;
        QTest::newRow("isnull-in-literal") << u"SELECT 'ISNULL(x)'"_s << u"SELECT 'ISNULL(x)'"_s;
        QTest::newRow("sum") << u"select sum(1 * d.val ) as val"_s << u"select CAST(sum(1 * d.val ) AS NUMERIC) as val"_s;
        QTest::newRow("nested-sum") << u"sum(a+sum(b))"_s << u"CAST(sum(a+CAST(sum(b) AS NUMERIC)) AS NUMERIC)"_s;
        QTest::newRow("catalog") << u"SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME ='TMP_CONTENT'"_s
                                 << u"SELECT * FROM (SELECT UPPER(name) AS TABLE_NAME FROM sqlite_master WHERE type = "
                                    "'table') WHERE TABLE_NAME ='TMP_CONTENT'"_s;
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
        QTest::newRow("times-val")
            << u"sum(1 * d.val ) and (x) * val)"_s
            << u"sum(1 * COALESCE(CAST(NULLIF(TRIM(d.val),'') AS NUMERIC),0) ) and (x) * "
               "COALESCE(CAST(NULLIF(TRIM(val),'') AS NUMERIC),0))"_s;
        QTest::newRow("isnull-val") << u"CAST(ISNULL(D.VAL,'0') AS INT)"_s
                                    << u"CAST(COALESCE(NULLIF(TRIM(D.VAL),''),'0') AS INT)"_s;
        QTest::newRow("insert-select") << u"INSERT INTO T SELECT a, 'x' FROM S"_s
                                       << u"INSERT INTO T SELECT CAST(rc_src.rc_c1 AS INTEGER),CAST(rc_src.rc_c2 AS "
                                          "VARCHAR) FROM (SELECT a, 'x' FROM S) AS rc_src(rc_c1,rc_c2)"_s;
        QTest::newRow("insert-values") << u"insert into T (a) values ('1')"_s << u"insert into T (a) values ('1')"_s;
    }
    void postgres()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        PostgresDialect d;
        d.setValIsText(true);
        d.setTableColumns(u"T"_s, {u"INTEGER"_s, u"VARCHAR"_s});
        QCOMPARE(d.rewrite(in), out);
    }
};

QTEST_GUILESS_MAIN(TstDialect)
#include "tst_dialect.moc"
