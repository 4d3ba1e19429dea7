// The bulk finding writer on a SQLite file and on the PostgreSQL server: every row lands with
// its own id and an empty reply, a refused row costs only itself, a text longer than its
// column is shortened and listed, a table that refuses everything is the caller's error; the
// rows told as landed are exactly those the table holds, texts as written.
#include "AppError.h"
#include "Database.h"
#include "FindingRecord.h"
#include "FindingWriter.h"
#include "TestSupport.h"
#include "WorkTables.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

class TstFindingWriter : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_serial = 0;

    std::unique_ptr<TConnection> open(const QString &engine, bool withTable = true)
    {
        auto conn = openEngine(engine, m_dir, u"tst_findingwriter_%1"_s.arg(++m_serial));
        if (withTable)
            conn->execute(kCreateTmpContent);
        return conn;
    }

    // Tells the writer's landed rows into lines of id, texts and organization, as told.
    static void told(FindingWriter &w, QStringList &lines)
    {
        w.setLanded([&lines](const QString &id, const FindingWriter::Finding &f) {
            lines << QStringList{id, f.rptId, f.rptScr, f.contentScr, f.contentType, f.detail.orgCode}.join(
                u'\t');
        });
    }
    // The same lines from the tables; orgCode empty without the detail table.
    static QStringList held(TConnection &c, bool details)
    {
        QStringList lines = rows(c, details ? u"SELECT C.id, RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, "
                                              "COALESCE(D0107, '') FROM TMP_CONTENT C LEFT JOIN "
                                              "TMP_CONTENTDETAIL D ON D.id = C.id"_s
                                            : u"SELECT id, RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, '' "
                                              "FROM TMP_CONTENT"_s);
        lines.sort();
        return lines;
    }

    // Writes rows Findings of built-in check 13, one per organization O<i>, and finishes.
    static void writeBuiltinRows(FindingWriter &w, int rows)
    {
        for (int i = 0; i < rows; ++i)
            w.write({u"15000700"_s, u"第7表"_s, u"单位%1"_s.arg(i), u"校核未通过"_s,
                     BuiltinFindingDetail(13, u"O%1"_s.arg(i), u"3"_s, u"4"_s)});
        w.finish();
    }
    static void engineRows()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &e : engines())
            QTest::newRow(qPrintable(e)) << e;
    }

private Q_SLOTS:
    void bulk_data() { engineRows(); }
    // More rows than a few units, one of them refused in the middle of a unit.
    void bulk()
    {
        QFETCH(QString, engine);
        auto conn = open(engine);
        constexpr int kRows = 2 * FindingWriter::unitRows() + 17;
        constexpr int kRefused = FindingWriter::unitRows() + 5;
        QStringList landed;
        {
            FindingWriter w(*conn);
            told(w, landed);
            for (int i = 0; i < kRows; ++i)
                w.write(i == kRefused ? u"15000700123"_s : u"15000700"_s, u"第7表"_s,
                        u"单位'%1'"_s.arg(i, 4, 10, QLatin1Char('0')), i % 2 ? u"校核未通过"_s : QString());
            w.finish();
            QCOMPARE(w.written(), kRows - 1);
            QCOMPARE(w.notes().size(), 1);
            QVERIFY2(w.notes()[0].startsWith(u"15000700123 第7表 的问题未能写入"_s),
                     qPrintable(w.notes()[0]));
            QVERIFY2(w.notes()[0].endsWith(u"单位'%1'"_s.arg(kRefused, 4, 10, QLatin1Char('0'))),
                     qPrintable(w.notes()[0]));
            QVERIFY(w.landedExact());
        }
        landed.sort();
        QCOMPARE(landed, held(*conn, false));
        QCOMPARE(rows(*conn, u"SELECT COUNT(*) AS n, COUNT(DISTINCT id) AS ids, MIN(LENGTH(id)) AS shortest, "
                             "MAX(LENGTH(id)) AS longest, MIN(CONTENTSCR) AS first, MAX(CONTENTSCR) AS last "
                             "FROM TMP_CONTENT"_s),
                 QStringList{u"%1\t%1\t36\t36\t单位'0000'\t单位'%2'"_s.arg(kRows - 1).arg(kRows - 1, 4, 10,
                                                                                          QLatin1Char('0'))});
        // Empty texts and the reply are empty strings, never NULL.
        QCOMPARE(
            rows(*conn, u"SELECT COUNT(*) FROM TMP_CONTENT WHERE CONTENTREVERT = '' AND CONTENTTYPE = ''"_s),
            QStringList{QString::number((kRows + 1) / 2)});
        QCOMPARE(
            rows(*conn,
                 u"SELECT COUNT(*) FROM TMP_CONTENT WHERE CONTENTREVERT IS NULL OR CONTENTTYPE IS NULL"_s),
            QStringList{u"0"_s});
        // The rows are durable: another connection sees them.
        if (engine == u"sqlite"_s) {
            TConnection other;
            other.openSqlite(conn->database().databaseName());
            QCOMPARE(rows(other, u"SELECT COUNT(*) FROM TMP_CONTENT"_s),
                     QStringList{QString::number(kRows - 1)});
        }
    }

    void shortened_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        const QString fits(1000, u'名');
        const QString pair = u"\U00020BB7"_s; // outside the BMP: two UTF-16 units
        for (const QString &e : engines()) {
            QTest::newRow(qPrintable(e + u" fits"_s)) << e << fits << fits;
            QTest::newRow(qPrintable(e + u" one too many"_s)) << e << fits + u'x' << fits.left(999) + u'…';
            QTest::newRow(qPrintable(e + u" pair at the cut"_s))
                << e << QString(998, u'a') + pair + u"bc"_s << QString(998, u'a') + u'…';
        }
    }
    void shortened()
    {
        QFETCH(QString, engine);
        QFETCH(QString, text);
        QFETCH(QString, stored);
        auto conn = open(engine);
        FindingWriter w(*conn);
        QStringList landed;
        told(w, landed);
        w.write(u"15000700"_s, text, text, text);
        w.finish();
        QCOMPARE(landed, held(*conn, false));
        QCOMPARE(rows(*conn, u"SELECT RPTSCR, CONTENTSCR, CONTENTTYPE FROM TMP_CONTENT"_s),
                 QStringList{stored + u'\t' + stored + u'\t' + stored});
        QCOMPARE(w.notes().size(), text == stored ? 0 : 3);
    }

    void details_data() { engineRows(); }
    // Each Finding's detail under its id, NULL where it has none; a Finding whose detail the
    // table refuses is refused whole, in a unit and alone.
    void details()
    {
        QFETCH(QString, engine);
        auto conn = open(engine);
        conn->execute(QString(kCreateTmpContentDetail)
                          .replace(u"PRIMARY KEY(id)"_s, u"PRIMARY KEY(id), CHECK (D0107 <> 'bad')"_s));
        constexpr int kRows = FindingWriter::unitRows() + 3;
        QStringList landed;
        {
            FindingWriter w(*conn);
            told(w, landed);
            for (int i = 0; i < kRows; ++i) {
                FindingDetail d = i % 2 ? BuiltinFindingDetail(13, u"O%1"_s.arg(i), u"3"_s, u"4"_s)
                                        : FormulaFindingDetail(u"15000700_1_%1"_s.arg(i), {}, u"O%1"_s.arg(i),
                                                               u"-12"_s, u"99999999999999999999999"_s);
                if (i == 7 || i == kRows - 1)
                    d.orgCode = u"bad"_s;
                w.write({u"15000700"_s, u"第7表"_s, u"单位%1"_s.arg(i), u"校核未通过"_s, d});
            }
            w.finish();
            QCOMPARE(w.written(), kRows - 2);
            QCOMPARE(w.notes().size(), 2);
            QVERIFY(w.landedExact());
        }
        landed.sort();
        QCOMPARE(landed, held(*conn, true));
        QCOMPARE(rows(*conn, u"SELECT COUNT(*) FROM TMP_CONTENT C JOIN TMP_CONTENTDETAIL D ON D.id = C.id "
                             "WHERE C.CONTENTSCR = '单位' || SUBSTR(D.D0107, 2)"_s),
                 QStringList{QString::number(kRows - 2)});
        QCOMPARE(rows(*conn, u"SELECT COUNT(*) FROM TMP_CONTENT"_s), QStringList{QString::number(kRows - 2)});
        const auto detailOf = [&](int i) {
            return rows(
                *conn,
                u"SELECT D0107, RULESOURCE, COALESCE(RULEFILE, '-') AS C1, COALESCE(RULETEMPLATE, '-') AS "
                u"C2, "
                "COALESCE(RULECHECKID, '-') AS C3, COALESCE(RULEFORMULAID, '-') AS C4, "
                "COALESCE(CAST(BUILTINNO AS VARCHAR(10)), '-') AS C10, COALESCE(S_FID, '-') AS C5, "
                "COALESCE(LEFTVALUE, '-') AS C6, COALESCE(RIGHTVALUE, '-') AS C7, COALESCE(NUMERATOR, '-') "
                "AS C8, "
                "COALESCE(DENOMINATOR, '-') AS C9 FROM TMP_CONTENTDETAIL WHERE D0107 = 'O%1'"_s.arg(i));
        };
        QCOMPARE(detailOf(2), QStringList{u"O2\t规则表\t-\t15000700\t1\t2\t-\t15000700_1_2\t-12\t"
                                          "99999999999999999999999\t-\t-"_s});
        QCOMPARE(detailOf(3), QStringList{u"O3\t内置校核\t-\t-\t-\t-\t13\t-\t-\t-\t3\t4"_s});
        QVERIFY(detailOf(7).isEmpty());
    }

    void texts_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("text");
        const QList<std::pair<const char *, QString>> texts = {
            {"quote", u"说\"明\""_s},
            {"backslash", u"C:\\规则\\x.xml"_s},
            {"backslash last", u"C:\\规则\\"_s},
            {"backslash quote", u"\\\""_s},
            {"braces and commas", u"{a,b},{}"_s},
            {"the word NULL", u"NULL"_s},
            {"empty", u""_s},
            {"spaces around", u"  两头空格  "_s},
            {"tab and newlines", u"a\tb\nc\r\nd"_s},
            {"apostrophe", u"O'Brien''s"_s},
            {"outside the BMP", u"\U00020BB7\U0001F600"_s},
            {"separator characters", u"a\x1f"
                                     "b\x1e"_s},
            {"a separator alone", u"\x1e"_s},
        };
        for (const QString &e : engines())
            for (const auto &[name, text] : texts)
                QTest::newRow(qPrintable(e + u' ' + QLatin1String(name))) << e << text;
    }
    // Texts as written, whatever their quotes, backslashes or delimiters, in a full unit and in
    // a unit of one row; an empty detail text stays empty, a missing one NULL.
    void texts()
    {
        QFETCH(QString, engine);
        QFETCH(QString, text);
        auto conn = open(engine);
        conn->execute(kCreateTmpContentDetail);
        constexpr int kRows = FindingWriter::unitRows() + 1;
        {
            FindingWriter w(*conn);
            for (int i = 0; i < kRows; ++i) {
                FindingDetail d =
                    FormulaFindingDetail(u"15000700_1_%1"_s.arg(i), {}, u"O%1"_s.arg(i), text, {});
                d.denominator = u""_s;
                w.write({u"15000700"_s, text, u"%1|"_s.arg(i) + text, text, d});
            }
            w.finish();
            QCOMPARE(w.written(), kRows);
            QVERIFY2(w.notes().isEmpty(), qPrintable(w.notes().join(u'\n')));
        }
        for (const int i : {0, kRows - 1}) {
            TQuery q(*conn);
            q.setSql(
                u"SELECT COALESCE(C.RPTSCR, '<null>') AS RPTSCR, COALESCE(C.CONTENTSCR, '<null>') AS "
                u"CONTENTSCR, "
                "COALESCE(C.CONTENTTYPE, '<null>') AS CONTENTTYPE, COALESCE(D.LEFTVALUE, '<null>') AS "
                "LEFTVALUE, "
                "CASE WHEN D.RIGHTVALUE IS NULL THEN 'null' ELSE 'set' END AS R, "
                "CASE WHEN D.DENOMINATOR = '' THEN 'empty' ELSE 'other' END AS E "
                "FROM TMP_CONTENT C JOIN TMP_CONTENTDETAIL D ON D.id = C.id WHERE D.D0107 = 'O%1'"_s.arg(i));
            q.open();
            QCOMPARE(q.recordCount(), 1);
            QCOMPARE(q.fieldAsText(u"RPTSCR"_s), text);
            QCOMPARE(q.fieldAsText(u"CONTENTSCR"_s), u"%1|"_s.arg(i) + text);
            QCOMPARE(q.fieldAsText(u"CONTENTTYPE"_s), text);
            QCOMPARE(q.fieldAsText(u"LEFTVALUE"_s), text);
            QCOMPARE(q.fieldAsText(u"R"_s), u"null"_s);
            QCOMPARE(q.fieldAsText(u"E"_s), u"empty"_s);
        }
    }

    // A server of PostgreSQL's kind whose array functions refuse: every Finding still lands
    // with its detail, row by row and then many to a statement, none noted.
    void serverWithoutArrays()
    {
        if (!pgConfigured())
            QSKIP("no PostgreSQL test server");
        auto conn = open(u"postgres"_s);
        conn->execute(kCreateTmpContentDetail);
        QSqlQuery q(conn->database());
        for (const QString &signature :
             {u"unnest(anyarray) RETURNS SETOF anyelement"_s, u"string_to_array(text, text) RETURNS text[]"_s,
              u"string_to_array(text, text, text) RETURNS text[]"_s})
            QVERIFY2(q.exec(u"CREATE FUNCTION public.%1 LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION "
                            "'no arrays here'; END $$"_s.arg(signature)),
                     qPrintable(q.lastError().text()));
        QVERIFY(q.exec(u"SET search_path TO public, pg_catalog"_s));
        QVERIFY(!q.exec(u"SELECT unnest(string_to_array('a,b', ','))"_s)); // the fixture holds
        constexpr int kRows = 2 * FindingWriter::unitRows() + 5;
        QStringList landed;
        {
            FindingWriter w(*conn);
            told(w, landed);
            writeBuiltinRows(w, kRows);
            QCOMPARE(w.written(), kRows);
            QVERIFY2(w.notes().isEmpty(), qPrintable(w.notes().value(0)));
        }
        QVERIFY(q.exec(u"RESET search_path"_s));
        landed.sort();
        QCOMPARE(landed, held(*conn, true));
        QCOMPARE(landed.size(), kRows);
    }

    void batches_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("encoded");
        QTest::addColumn<QList<int>>("sizes");
        // Batches smaller than a statement, across statements, and a batch of many statements;
        // refused rows inside a full statement and in the tail written row by row.
        const QList<int> mixed = {1, 300, 7, 1000, 2, 0, 40};
        for (const QString &e : engines()) {
            QTest::newRow(qPrintable(e + u" encoded"_s)) << e << true << mixed;
            QTest::newRow(qPrintable(e + u" plain"_s)) << e << false << mixed;
            QTest::newRow(qPrintable(e + u" one batch"_s)) << e << true << QList<int>{1350};
        }
    }
    // Findings handed over in batches land as the same Findings handed over one by one: the
    // same rows, the same notes in the same order, told in the order given with ids that sort
    // in that order; a refused row costs only itself and its batch's other rows stay.
    void batches()
    {
        QFETCH(QString, engine);
        QFETCH(bool, encoded);
        QFETCH(QList<int>, sizes);
        const QString longText = QString(1001, u'长') + u"\U00020BB7"_s;
        std::vector<FindingWriter::Finding> findings;
        int total = 0;
        for (int size : sizes)
            total += size;
        QSet<int> refused = {5, 260, 261, 700, total - 3};
        for (int i = 0; i < total; ++i) {
            FindingDetail d =
                i % 3 ? BuiltinFindingDetail(13, u"O%1"_s.arg(i), u"3"_s, u""_s)
                      : FormulaFindingDetail(u"15000700_1_%1"_s.arg(i), {}, u"O%1"_s.arg(i), u"-12"_s, {});
            if (refused.contains(i))
                d.orgCode = u"bad"_s;
            findings.push_back({u"15000700"_s, i % 97 == 0 ? longText : u"第7表"_s,
                                u"单位%1 \U0001F600"_s.arg(i, 5, 10, QLatin1Char('0')),
                                i % 2 ? u"校核未通过"_s : QString(), d});
        }
        // One by one or in batches; told row by row or (batchHook) a batch at a time where
        // the writer tells so, as the check takes them.
        const auto run = [&](bool inBatches, bool batchHook, QStringList &landed, QStringList &ids) {
            auto conn = open(engine);
            conn->execute(QString(kCreateTmpContentDetail)
                              .replace(u"PRIMARY KEY(id)"_s, u"PRIMARY KEY(id), CHECK (D0107 <> 'bad')"_s));
            FindingWriter w(*conn);
            const auto tell = [&](const QString &id, const FindingWriter::Finding &f) {
                ids << id;
                landed << QStringList{f.rptId,
                                      f.rptScr,
                                      f.contentScr,
                                      f.contentType,
                                      f.detail.orgCode,
                                      f.detail.source,
                                      f.detail.denominator.isNull() ? u"-"_s : f.detail.denominator}
                              .join(u'\t');
            };
            w.setLanded(tell);
            if (batchHook)
                w.setLandedBatches([&](FindingWriter::Batch &&b) {
                    for (size_t i = 0; i < b.size(); ++i)
                        if (!b.landedId(i).isNull())
                            tell(b.landedId(i), b.finding(i));
                });
            size_t next = 0;
            for (int size : sizes) {
                if (inBatches) {
                    FindingWriter::Batch b(encoded && w.encodesBatches());
                    for (int k = 0; k < size; ++k)
                        b.add(findings[next++]);
                    w.write(std::move(b));
                } else {
                    for (int k = 0; k < size; ++k)
                        w.write(findings[next++]);
                }
            }
            w.finish();
            [&] { QCOMPARE(w.written(), qint64(landed.size())); }();
            [&] { QVERIFY(w.landedExact()); }();
            QStringList tables = held(*conn, true);
            QStringList told;
            for (qsizetype i = 0; i < ids.size(); ++i)
                told << ids[i] + u'\t' + landed[i].section(u'\t', 0, 4);
            told.sort();
            [&] { QCOMPARE(told, tables); }();
            // A server's message may show the row with its id.
            static const QRegularExpression id(u"[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"_s);
            QStringList notes = w.notes();
            notes.replaceInStrings(id, u"<id>"_s);
            return notes;
        };
        QStringList one, oneIds, batched, batchedIds, hooked, hookedIds;
        const QStringList oneNotes = run(false, false, one, oneIds);
        const QStringList batchedNotes = run(true, false, batched, batchedIds);
        QCOMPARE(batchedNotes, oneNotes);
        QCOMPARE(batched, one);
        QCOMPARE(run(true, true, hooked, hookedIds), oneNotes);
        QCOMPARE(hooked, one);
        QCOMPARE(batched.size(), total - refused.size());
        // Told in the order given, ids in key order.
        QStringList given;
        for (int i = 0; i < total; ++i)
            if (!refused.contains(i))
                given << findings[size_t(i)].contentScr;
        QStringList toldOrder;
        for (const QString &l : batched)
            toldOrder << l.section(u'\t', 2, 2);
        QCOMPARE(toldOrder, given);
        QStringList sortedIds = batchedIds;
        sortedIds.sort();
        QCOMPARE(batchedIds, sortedIds);
        // The shortened texts noted once each, the refused rows each with their description.
        QCOMPARE(batchedNotes.filter(u"已截短写入"_s).size(), (total + 96) / 97);
        QCOMPARE(batchedNotes.filter(u"的问题未能写入"_s).size(), refused.size());
    }

    // The Findings told as landed, put into the register's order, are the tables' rows in the
    // order the database reads them back, over more Findings than the server packs into one
    // text; a table that holds other rows than those told is found out, also where an id
    // holding the server's separator would split into two ids of the store.
    void registerOrder_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("same");
        for (const QString &e : engines()) {
            QTest::newRow(qPrintable(e + u" as written"_s)) << e << QString() << true;
            if (e == u"sqlite"_s)
                continue; // SQLite's order is computed, never read back
            QTest::newRow(qPrintable(e + u" one row gone"_s)) << e << u"gone"_s << false;
            QTest::newRow(qPrintable(e + u" a row more"_s)) << e << u"more"_s << false;
            QTest::newRow(qPrintable(e + u" two ids as one"_s)) << e << u"joined"_s << false;
            QTest::newRow(qPrintable(e + u" ids of another form"_s)) << e << u"lower"_s << true;
        }
    }
    void registerOrder()
    {
        QFETCH(QString, engine);
        QFETCH(QString, change);
        QFETCH(bool, same);
        auto conn = open(engine);
        conn->execute(kCreateTmpContentDetail);
        constexpr int kRows = 2 * FindingWriter::unitRows() + 2500;
        std::vector<FindingRecord> records;
        {
            FindingWriter w(*conn);
            w.setLanded([&records](const QString &id, const FindingWriter::Finding &f) {
                records.push_back(RecordOfWritten(id, f));
            });
            // Written out of the register's order; every (table, category, description) once, so
            // that the order is one.
            for (int i = 0; i < kRows; ++i) {
                const int k = (i * 7919) % kRows;
                w.write({k % 3 ? u"1500070%1"_s.arg(k % 5) : u"第%1表"_s.arg(k % 4), u"表"_s,
                         u"单位%1 说明"_s.arg(k, 5, 10, QLatin1Char('0')),
                         k % 2 ? u"校核未通过"_s : (k % 4 ? QString() : u"a"_s),
                         BuiltinFindingDetail(13, u"O%1"_s.arg(k), u"3"_s, u"4"_s)});
            }
            w.finish();
            QCOMPARE(w.written(), kRows);
        }
        if (change == u"lower"_s) {
            // Ids another program wrote, in another form than the writer's, read back from the
            // tables and held in the opposite order.
            conn->execute(u"UPDATE TMP_CONTENT SET id = lower(id)"_s);
            conn->execute(u"UPDATE TMP_CONTENTDETAIL SET id = lower(id)"_s);
            FindingStore tables;
            ReadFindingRecords(*conn, tables);
            records.clear();
            for (size_t i = tables.size(); i-- > 0;)
                records.push_back(tables[i]);
            QCOMPARE(records.front().id, records.front().id.toLower());
        }
        FindingStore store(std::move(records), true);
        const QString first = store.id(0), second = store.id(1);
        if (change == u"gone"_s)
            conn->execute(u"DELETE FROM TMP_CONTENT WHERE id = '%1'"_s.arg(store.id(kRows / 2)));
        else if (change == u"more"_s)
            conn->execute(
                u"INSERT INTO TMP_CONTENT (id, RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, CONTENTREVERT) VALUES "
                "('x', '15000700', '表', '别的程序写的', '', '')"_s);
        else if (change == u"joined"_s) {
            conn->execute(u"DELETE FROM TMP_CONTENT WHERE id IN ('%1', '%2')"_s.arg(first, second));
            conn->execute(
                u"INSERT INTO TMP_CONTENT (id, RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, CONTENTREVERT) "
                "VALUES ('%1,%2', '1', '表', 'x', '', '')"_s.arg(first, second));
        }
        QStringList before;
        for (size_t i = 0; i < store.size(); ++i)
            before << store.id(i);
        QCOMPARE(OrderAsRegister(*conn, store), same);
        QStringList ordered;
        for (size_t i = 0; i < store.size(); ++i)
            ordered << store.id(i);
        if (!same) {
            QCOMPARE(ordered, before); // unchanged
            return;
        }
        FindingStore read;
        ReadFindingRecords(*conn, read);
        QStringList expected;
        for (size_t i = 0; i < read.size(); ++i)
            expected << read.id(i);
        QCOMPARE(ordered, expected);
        QVERIFY(ordered != before);
    }

    // Rows written inside a transaction of the caller's, its tables made anew in it, are the
    // caller's to keep or roll back (SQLite); inside a result view on a server every unit goes
    // through the view's connection (another would wait on the tables' locks for good), and the
    // rows are there once the view ends.
    void callersTransaction_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("how");
        QTest::newRow("sqlite committed") << u"sqlite"_s << u"commit"_s;
        QTest::newRow("sqlite rolled back") << u"sqlite"_s << u"rollback"_s;
        for (const QString &e : engines())
            QTest::newRow(qPrintable(e + u" result view"_s)) << e << u"view"_s;
    }
    void callersTransaction()
    {
        QFETCH(QString, engine);
        QFETCH(QString, how);
        auto conn = open(engine);
        conn->execute(kCreateTmpContentDetail);
        if (how == u"view"_s) {
            conn->beginResultView();
            QVERIFY(conn->inResultView() || engine != u"postgres"_s);
        } else {
            conn->beginTransaction();
        }
        conn->execute(u"DROP TABLE TMP_CONTENT"_s);
        conn->execute(kCreateTmpContent);
        constexpr int kRows = 3 * FindingWriter::unitRows() + 1;
        QStringList landed;
        {
            FindingWriter w(*conn);
            told(w, landed);
            writeBuiltinRows(w, kRows);
            QCOMPARE(w.written(), kRows);
            QVERIFY(w.notes().isEmpty());
        }
        if (how == u"view"_s)
            conn->endResultView();
        else if (how == u"commit"_s)
            conn->commit();
        else
            conn->rollback();
        QCOMPARE(landed.size(), kRows);
        landed.sort();
        QCOMPARE(held(*conn, true), how == u"rollback"_s ? QStringList() : landed);
    }

    void tableRefusesEverything_data() { engineRows(); }
    void tableRefusesEverything()
    {
        QFETCH(QString, engine);
        auto conn = open(engine, false);
        FindingWriter w(*conn);
        QStringList landed;
        told(w, landed);
        QVERIFY_THROWS_EXCEPTION(AppError, {
            for (int i = 0; i < 10 * FindingWriter::unitRows(); ++i)
                w.write(u"15000700"_s, u"第7表"_s, u"x"_s, u"y"_s);
            w.finish();
        });
        QCOMPARE(w.written(), 0);
        QVERIFY(landed.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstFindingWriter)
#include "tst_findingwriter.moc"
