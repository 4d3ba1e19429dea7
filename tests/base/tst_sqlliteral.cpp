// The SQL string literal: what an engine reads back from it is the value itself, on a SQLite
// file and on the PostgreSQL server.
#include "Database.h"
#include "SqlLiteral.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

// Checks SqlLiteral twice: against the exact text expected, and by letting each available engine
// evaluate the literal in a SELECT and comparing what comes back with the value that went in.
class TstSqlLiteral : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void literal_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("literal");
        QTest::newRow("empty") << u""_s << u"''"_s;
        // A null QString gives the empty literal, not the keyword NULL; a caller that needs NULL
        // has to write it itself.
        QTest::newRow("null") << QString() << u"''"_s;
        QTest::newRow("plain") << u"15000700"_s << u"'15000700'"_s;
        QTest::newRow("one-quote") << u"it's"_s << u"'it''s'"_s;
        // Each of the two quotes is doubled, which makes four, and the enclosing pair makes six.
        QTest::newRow("only-quotes") << u"''"_s << u"''''''"_s;
        QTest::newRow("injection") << u"x'); drop table TMP_CONTENT; --"_s
                                   << u"'x''); drop table TMP_CONTENT; --'"_s;
        QTest::newRow("chinese-and-double-quote") << u"第\"7\"表"_s << u"'第\"7\"表'"_s;
    }
    void literal()
    {
        QFETCH(QString, value);
        QFETCH(QString, literal);
        QCOMPARE(SqlLiteral(value), literal);
    }

    void engineReadsTheValueBack_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &e : engines())
            QTest::newRow(qPrintable(e)) << e;
    }
    void engineReadsTheValueBack()
    {
        QFETCH(QString, engine);
        auto c = openEngine(engine, m_dir, u"sqlliteral"_s);
        // The backslash and the percent sign have to come back unchanged on both engines, so
        // neither may be treated as an escape.
        const QStringList values{u"it's"_s, u"''"_s, u"x'); drop table D01; --"_s, u"第\"7\"表 \\ %"_s};
        for (const QString &v : values)
            QCOMPARE(rows(*c, u"SELECT "_s + SqlLiteral(v) + u" AS V"_s), QStringList{v});
    }
};

QTEST_GUILESS_MAIN(TstSqlLiteral)
#include "tst_sqlliteral.moc"
