// The work tables' statements, the record id and the finding
// writer, on a SQLite file and on the PostgreSQL server.
#include "AppError.h"
#include "Database.h"
#include "TestSupport.h"
#include "WorkTables.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

class TstWorkTables : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_serial = 0;

private Q_SLOTS:
    void recordId()
    {
        static const QRegularExpression shape(
            u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
        QSet<QString> seen;
        QString last;
        for (int i = 0; i < 100000; ++i) {
            const QString id = NewRecordId();
            QCOMPARE(id.size(), 36);
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            // A UUID of version 7, RFC 4122 variant.
            QCOMPARE(id.at(14), u'7');
            QVERIFY2(u"89AB"_s.contains(id.at(19)), qPrintable(id));
            // In the order made, so that a key index grows at its end.
            QVERIFY2(id > last, qPrintable(last + u" then "_s + id));
            last = id;
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 100000);
    }

    // Ids made a run at a time are new ids like any other: in order with the single ones
    // between them, each once, of the same shape.
    void recordIdRuns()
    {
        static const QRegularExpression shape(
            u"^[0-9A-F]{8}-[0-9A-F]{4}-7[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"_s);
        QSet<QString> seen;
        QString last;
        int made = 0;
        for (const int run : {1, 2, 255, 256, 257, 5000, 0, 3, 100000}) {
            std::vector<char> bytes(size_t(run) * kRecordIdLength + 1, '#');
            NewRecordIds(bytes.data(), run);
            QCOMPARE(bytes.back(), '#'); // nothing written beyond the run
            for (int i = 0; i <= run; ++i) {
                const QString id =
                    i < run ? QString::fromLatin1(bytes.data() + i * kRecordIdLength, kRecordIdLength)
                            : NewRecordId();
                QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
                QVERIFY2(id > last, qPrintable(last + u" then "_s + id));
                last = id;
                seen.insert(id);
                ++made;
            }
        }
        QCOMPARE(seen.size(), made);
    }

    void finder_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &e : engines())
            QTest::newRow(qPrintable(e)) << e;
    }
    void finder()
    {
        QFETCH(QString, engine);
        auto conn = openEngine(engine, m_dir, u"tst_worktables_%1"_s.arg(++m_serial));
        for (const QString &create : {kCreateTmpContent, kCreateTmpFormula, kCreateTmpFormulaElement})
            conn->execute(create);
        TQuery qry2(*conn);
        ValuetoDate(qry2, u"15000700"_s, u"第7表"_s, u"单位'甲'的人数为 3"_s, u"校核未通过"_s, u""_s);
        QVERIFY(QRegularExpression(u"^insert into TMP_CONTENT \\(id,RPTID,RPTSCR,CONTENTSCR,CONTENTTYPE,"
                                   "CONTENTREVERT\\) values \\('[0-9A-F-]{36}','15000700','第7表',"
                                   "'单位''甲''的人数为 3','校核未通过',''\\)$"_s)
                    .match(qry2.sql())
                    .hasMatch());
        ValuetoDate(qry2, u"15000700"_s, u"第7表"_s, u"单位'甲'的人数为 3"_s, u"校核未通过"_s, u""_s);
        QCOMPARE(rows(*conn,
                      u"SELECT RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, COUNT(DISTINCT id) FROM TMP_CONTENT "
                      "WHERE CONTENTREVERT = '' GROUP BY RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE"_s),
                 QStringList{u"15000700\t第7表\t单位'甲'的人数为 3\t校核未通过\t2"_s});
        QCOMPARE(rows(*conn, u"SELECT COUNT(*) FROM TMP_CONTENT WHERE CONTENTREVERT IS NULL"_s),
                 QStringList{u"0"_s});

        // A value longer than its column is the database's error, raised to the caller.
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 ValuetoDate(qry2, u"15000700001"_s, u"x"_s, u"x"_s, u"x"_s, u""_s));
        QCOMPARE(rows(*conn, u"SELECT COUNT(*) FROM TMP_CONTENT"_s), QStringList{u"2"_s});
    }

    void tablesAsQuoted_data() { finder_data(); }
    void tablesAsQuoted()
    {
        // The keys hold: a second row with the same key is refused, defaults apply.
        QFETCH(QString, engine);
        auto conn = openEngine(engine, m_dir, u"tst_worktables_%1"_s.arg(++m_serial));
        conn->execute(kCreateTmpFormulaElement);
        conn->execute(u"INSERT INTO TMP_FORMULAELEMENT (S_FRMLID, I_LINE) VALUES ('a', '0')"_s);
        QCOMPARE(rows(*conn, u"SELECT I_TYPE, I_BALANCE FROM TMP_FORMULAELEMENT"_s), QStringList{u"0\t1"_s});
        QVERIFY_THROWS_EXCEPTION(
            AppError,
            conn->execute(u"INSERT INTO TMP_FORMULAELEMENT (S_FRMLID, I_LINE) VALUES ('a', '0')"_s));
        conn->execute(kCreateTmpFormula);
        conn->execute(u"INSERT INTO TMP_FORMULA (S_FID, I_ORELATE) VALUES ('f', '99999')"_s);
        QVERIFY_THROWS_EXCEPTION(AppError, conn->execute(u"INSERT INTO TMP_FORMULA (S_FID) VALUES ('f')"_s));
        QVERIFY_THROWS_EXCEPTION(
            AppError, conn->execute(u"INSERT INTO TMP_FORMULA (S_FID, I_ORELATE) VALUES ('g', 'abc')"_s));
    }
};

QTEST_GUILESS_MAIN(TstWorkTables)
#include "tst_worktables.moc"
