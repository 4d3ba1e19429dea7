// Row arrays from the PostgreSQL server through unixODBC and psqlODBC: every way of fetching
// (blocks sized by the row, one row per fetch, a block that does not divide the rows, no bound
// columns) gives the same values, NULLs told apart, texts longer than their bound width whole
// (as copies and as views of the driver's bytes), numbers past 2^53 exactly.
#include "AppError.h"
#include "Database.h"
#include "OdbcRows.h"
#include "TestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

constexpr int kRows = 3000;

// What row i of the fixture holds, as the query below makes it.
QString nameOf(int i)
{
    return i % 5 == 0 ? QString() : u"单位%1"_s.arg(i);
}
QString noteOf(int i)
{
    // Around the bound widths: unbounded texts are bound at 255 characters, wide ones at 1000.
    static const int lengths[] = {0, 1, 254, 255, 256, 999, 1000, 1001, 4000, 9000};
    return i % 7 == 3 ? QString() : QString(lengths[i % 10], u'长') + QString::number(i);
}

} // namespace

class TstOdbcRows : public QObject
{
    Q_OBJECT
    std::unique_ptr<TConnection> m_conn;

private Q_SLOTS:
    void initTestCase()
    {
        if (!pgConfigured())
            QSKIP("PostgreSQL test server not configured");
        m_conn = openFreshPg(u"tst_odbcrows"_s);
        execAll(*m_conn, {u"CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), NOTE TEXT, BIG NUMERIC(30,0), "
                          "RATIO DOUBLE PRECISION)"_s});
        // Built client-side so that the expected values are this file's, not the server's.
        QStringList values;
        for (int i = 1; i <= kRows; ++i) {
            const QString name = nameOf(i), note = noteOf(i);
            values << u"(%1, %2, %3, 100000000000000000000%4, %5)"_s.arg(i)
                          .arg(name.isNull() ? u"NULL"_s : u"'"_s + name + u"'"_s)
                          .arg(note.isNull() ? u"NULL"_s : u"'"_s + note + u"'"_s)
                          .arg(i, 5, 10, QLatin1Char('0'))
                          .arg(i % 11 == 0 ? u"NULL"_s : QString::number(i / 4.0));
            if (values.size() == 500 || i == kRows) {
                m_conn->execute(u"INSERT INTO T VALUES "_s + values.join(u", "_s));
                values.clear();
            }
        }
    }

    void fetchWays_data()
    {
        QTest::addColumn<int>("arrayRows");
        QTest::addColumn<bool>("bind");
        QTest::addColumn<bool>("block");
        QTest::newRow("block by row width") << 0 << true << true;
        QTest::newRow("one row per fetch") << 1 << true << false;
        QTest::newRow("block of 7") << 7 << true << true;
        QTest::newRow("no bound columns") << 0 << false << false;
    }
    void fetchWays()
    {
        QFETCH(int, arrayRows);
        QFETCH(bool, bind);
        QFETCH(bool, block);
        OdbcRows::Options options;
        options.arrayRows = arrayRows;
        options.bind = bind;
        OdbcRows r(*m_conn, u"SELECT ID, NAME, NOTE, BIG, RATIO FROM T ORDER BY ID"_s, options);
        QCOMPARE(r.columnNames(), (QStringList{u"id"_s, u"name"_s, u"note"_s, u"big"_s, u"ratio"_s}));
        QCOMPARE(r.bound(), bind);
        QCOMPARE(r.arrayRows() > 1, block);
        QCOMPARE(r.kind(0), OdbcRows::Kind::Integer);
        QCOMPARE(r.kind(2), OdbcRows::Kind::Text);
        QCOMPARE(r.kind(4), OdbcRows::Kind::Real);
        int i = 0;
        while (r.next()) {
            ++i;
            const QString at = u"row %1"_s.arg(i);
            QCOMPARE(r.integer(0), std::optional<qint64>(i));
            QCOMPARE(r.text(0), QString::number(i));
            QCOMPARE(r.isNull(1), nameOf(i).isNull());
            QCOMPARE(r.text(1), nameOf(i));
            QCOMPARE(r.utf8(1), nameOf(i).toUtf8());
            QVERIFY2(r.text(2) == noteOf(i), qPrintable(at + u": %1 characters"_s.arg(r.text(2).size())));
            QCOMPARE(r.isNull(2), noteOf(i).isNull());
            QCOMPARE(r.utf8(2), noteOf(i).toUtf8());
            // Without a copy, the long ones and NULLs too, where the texts arrive as UTF-8.
            for (const int c : {1, 2}) {
                bool direct = false;
                const QByteArrayView v = r.utf8View(c, &direct);
                if (direct) {
                    QCOMPARE(v.isNull(), r.isNull(c));
                    QCOMPARE(v.toByteArray(), r.utf8(c));
                }
            }
            // 10^20 + i: no double holds it.
            const QString big = u"100000000000000000000%1"_s.arg(i, 5, 10, QLatin1Char('0'));
            QCOMPARE(r.text(3), big);
            QCOMPARE(r.integer(3), std::nullopt);
            if (i % 11 == 0) {
                QVERIFY(r.isNull(4));
                QCOMPARE(r.text(4), QString());
            } else {
                QCOMPARE(r.real(4), i / 4.0);
                QCOMPARE(r.integer(4), i % 4 ? std::nullopt : std::optional<qint64>(i / 4));
            }
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(at));
        }
        QCOMPARE(i, kRows);
        QVERIFY(!r.next());
    }

    void floatsAsText()
    {
        OdbcRows::Options options;
        options.floatsAsText = true;
        OdbcRows r(*m_conn, u"SELECT RATIO FROM T WHERE ID = 6"_s, options);
        QVERIFY(r.next());
        QCOMPARE(r.kind(0), OdbcRows::Kind::Text);
        QCOMPARE(r.text(0), u"1.5"_s);
        QVERIFY(!r.next());
    }

    void emptyAndFailing()
    {
        OdbcRows empty(*m_conn, u"SELECT ID, NOTE FROM T WHERE ID < 0"_s);
        QVERIFY(!empty.next());
        QVERIFY(!empty.next());
        try {
            OdbcRows bad(*m_conn, u"SELECT NOSUCHCOLUMN FROM T"_s);
            QFAIL("a statement the server refuses must throw");
        } catch (const AppError &e) {
            QVERIFY2(e.message().startsWith(u"数据库查询出错："_s), qPrintable(e.message()));
            QVERIFY2(e.message().contains(u"NOSUCHCOLUMN"_s), qPrintable(e.message()));
        }
        // The connection still serves the next read.
        QCOMPARE(rows(*m_conn, u"SELECT COUNT(*) FROM T"_s), QStringList{QString::number(kRows)});
    }
};

QTEST_GUILESS_MAIN(TstOdbcRows)
#include "tst_odbcrows.moc"
