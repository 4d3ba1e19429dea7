// The Findings' store gives back every record as it was put in, field for field, a null text
// apart from an empty one, texts beyond a block of its own and outside the BMP included, in
// any order it is put into; the fields that change after the check change only their record.
// An id is given back exactly whatever its form, and compares as its text does.
#include "FindingRecord.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

// Runs a FindingStore beside a plain std::vector of the same records and takes the vector as the
// truth. formulaRecord makes numbered records, and recordText flattens a record to one string, so
// a single comparison covers its fields. The data-driven tests feed one unusual record or id at a
// time between ordinary ones. The last test takes a large random set through reorder and then
// compares orderAsUtf8 with a stable sort done here. The metatype declaration lets a whole
// FindingRecord travel as a test data column.
Q_DECLARE_METATYPE(FindingRecord)

namespace {

// Every field, each text marked null or not.
QString recordText(const FindingRecord &r)
{
    QStringList out;
    for (const QString *t :
         {&r.id,     &r.rptId,     &r.table,        &r.description, &r.category,   &r.reply,      &r.orgCode,
          &r.source, &r.ruleFile,  &r.ruleTemplate, &r.checkId,     &r.formulaId,  &r.fid,        &r.left,
          &r.right,  &r.numerator, &r.denominator,  &r.orgName,     &r.parentCode, &r.parentName, &r.status})
        out << (t->isNull() ? u"<null>"_s : *t);
    out << QString::number(r.builtinNumber);
    return out.join(u'|');
}

FindingRecord formulaRecord(int i)
{
    FindingRecord r;
    // The assignment through the base reference sets the detail part alone; the record's own
    // fields follow below. With i % 3 the formula ids repeat every third record, while
    // organization and left value differ for each i.
    static_cast<FindingDetail &>(r) = FormulaFindingDetail(u"15000700_1_%1"_s.arg(i % 3), {}, u"O%1"_s.arg(i),
                                                           u"-%1"_s.arg(i), u"99999999999999999999999"_s);
    // The number is padded to 12 decimal digits, so i = 7 gives
    // 0190A0B1-0000-7000-8000-000000000007, an id of the usual 36 characters.
    r.id = u"0190A0B1-0000-7000-8000-%1"_s.arg(i, 12, 10, QLatin1Char('0'));
    r.rptId = u"15000700"_s;
    r.table = u"第7表"_s;
    r.description = u"单位%1：第3行合计不等于各项之和"_s.arg(i);
    r.category = u"逻辑错误"_s;
    r.reply = QString();
    return r;
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot of the same name ending in
// _data, if there is one.
class TstFindingStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<FindingRecord>("record");
        QTest::newRow("formula") << formulaRecord(7);
        FindingRecord builtin;
        static_cast<FindingDetail &>(builtin) = BuiltinFindingDetail(13, u"O1"_s, u"3"_s, u"4"_s);
        builtin.id = u"x"_s;
        builtin.description = u"比重"_s;
        QTest::newRow("built-in, texts null") << builtin;
        // Starts from a filled record, so that emptied texts stand beside filled and null ones
        // (the reply goes from null to empty).
        FindingRecord empty = formulaRecord(1);
        for (QString *t : {&empty.id, &empty.description, &empty.left, &empty.right, &empty.numerator,
                           &empty.reply, &empty.orgName, &empty.fid, &empty.status})
            *t = u""_s;
        QTest::newRow("empty, not null") << empty;
        FindingRecord nothing;
        QTest::newRow("every text null") << nothing;
        FindingRecord huge = formulaRecord(2);
        // 3 << 20 is 3145728 characters of three UTF-8 bytes each, about 9 MB, and the surrogate
        // pair at the very end shows whether the tail survives.
        huge.description = QString(3 << 20, u'名') + u"\U00020BB7"_s;
        huge.left = QString(1000, u'9');
        QTest::newRow("beyond a block") << huge;
        FindingRecord pairs = formulaRecord(3);
        pairs.description = u"\U0001F600 \U00020BB7"_s;
        pairs.orgName = u"\U00020BB7单位"_s;
        QTest::newRow("beyond the BMP") << pairs;
    }
    void roundTrip()
    {
        QFETCH(FindingRecord, record);
        // Between ordinary records, so that its texts share blocks and pool with them.
        std::vector<FindingRecord> records;
        for (int i = 0; i < 5; ++i)
            records.push_back(formulaRecord(i));
        // The record under test lands at index 2 of six. Some rows are built from formulaRecord(2)
        // or (3) and so share their id with a later neighbour; the searches by id below still
        // agree, as both stop at the first match.
        records.insert(records.begin() + 2, record);
        // The false comes back through withDetail() alone: the detail fields are still expected in
        // full, as recordText compares them too.
        FindingStore store(records, false);
        QVERIFY(!store.withDetail());
        QCOMPARE(store.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            QCOMPARE(recordText(store[i]), recordText(records[i]));
            QCOMPARE(store.description(i).toString(), records[i].description);
            // Compared apart from the text, because QCOMPARE on two QStrings would let null pass
            // for empty.
            QCOMPARE(store.id(i).isNull(), records[i].id.isNull());
            QCOMPARE(store.orgCode(i), records[i].orgCode);
        }
        size_t n = 0;
        for (const FindingRecord &r : store)
            QCOMPARE(recordText(r), recordText(records[n++]));
        // The loop alone would also pass if the iteration ended early; the count shows that it
        // reached the last record.
        QCOMPARE(n, records.size());
        QCOMPARE(std::find_if(store.begin(), store.end(),
                              [&](const FindingRecord &r) { return r.id == record.id; })
                     ->description,
                 records[std::find_if(records.begin(), records.end(),
                                      [&](const FindingRecord &r) { return r.id == record.id; }) -
                         records.begin()]
                     .description);

        // Reversed: the records move, each keeps its texts.
        std::vector<quint32> order;
        // The index is tested before it is decremented, so the unsigned loop still takes 0 and
        // then stops: 5, 4, 3, 2, 1, 0 for six records.
        for (size_t i = records.size(); i-- > 0;)
            order.push_back(quint32(i));
        store.reorder(order);
        for (size_t i = 0; i < records.size(); ++i)
            QCOMPARE(recordText(store[i]), recordText(records[records.size() - 1 - i]));

        // The fields that change after the check, on one record only.
        const size_t at = records.size() - 1 - 2;
        // After the reversal the record from index 2 stands at 6 - 1 - 2 = 3.
        store.setReply(at, u"已核实"_s);
        store.setStatus(at, u"仍存在"_s);
        store.setOrganization(at, u"名"_s, u"P"_s, u"上级"_s);
        FindingRecord changed = record;
        changed.reply = u"已核实"_s;
        changed.status = u"仍存在"_s;
        changed.orgName = u"名"_s;
        changed.parentCode = u"P"_s;
        changed.parentName = u"上级"_s;
        // The other records are compared as well, since a setter that wrote into a text shared
        // between records would show up in them.
        for (size_t i = 0; i < records.size(); ++i)
            QCOMPARE(recordText(store[i]), recordText(i == at ? changed : records[records.size() - 1 - i]));

        // Emptied, it takes records anew.
        store.clear();
        QVERIFY(store.empty());
        store.append(record);
        QCOMPARE(recordText(store.at(0)), recordText(record));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, store.at(1));
    }

    // Every record of an organization takes its names, asked once per organization; records of
    // an unknown organization or of none keep theirs.
    void organizationsNamedOncePerCode()
    {
        std::vector<FindingRecord> records;
        // A and B come twice, X is the code the callback does not know, and the null and the empty
        // code both stand for no organization.
        for (const QString &code : {u"A"_s, u"B"_s, u"A"_s, u"X"_s, QString(), u""_s, u"B"_s}) {
            FindingRecord r = formulaRecord(int(records.size()));
            r.orgCode = code;
            r.orgName = u"旧"_s;
            records.push_back(r);
        }
        FindingStore store(records);
        QStringList asked;
        store.setOrganizations(
            [&asked](const QString &code, QString &name, QString &parentCode, QString &parentName) {
                // Noted before the answer is known, so X counts as asked although it is refused.
                asked << code;
                if (code == u"X"_s)
                    return false;
                name = u"单位"_s + code;
                // A is the top organization and gets null parent texts, which must arrive as null
                // and not as empty.
                parentCode = code == u"A"_s ? QString() : u"A"_s;
                parentName = code == u"A"_s ? QString() : u"单位A"_s;
                return true;
            });
        // Sorted because the order of asking is left open; what counts is that each code comes
        // once and the null and empty ones not at all.
        asked.sort();
        QCOMPARE(asked, (QStringList{u"A"_s, u"B"_s, u"X"_s}));
        const QStringList expected{u"单位A|<null>|<null>"_s, u"单位B|A|单位A"_s,    u"单位A|<null>|<null>"_s,
                                   u"旧|<null>|<null>"_s,    u"旧|<null>|<null>"_s, u"旧|<null>|<null>"_s,
                                   u"单位B|A|单位A"_s};
        for (size_t i = 0; i < store.size(); ++i) {
            const FindingRecord r = store[i];
            const auto text = [](const QString &t) { return t.isNull() ? u"<null>"_s : t; };
            QCOMPARE(QStringList({r.orgName, text(r.parentCode), text(r.parentName)}).join(u'|'),
                     expected[qsizetype(i)]);
        }
    }

    // The usual form is kept as 16 bytes; anything near it must come back as it was, not
    // as the usual form it resembles.
    void idsGivenBackExactly_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("usual") << u"01A2996B-A5FB-7777-AC5D-AE8902976ED7"_s;
        QTest::newRow("all zero") << u"00000000-0000-0000-0000-000000000000"_s;
        QTest::newRow("all F") << u"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"_s;
        // Has the same 16 bytes as the usual id, so packing it would give it back in upper case.
        QTest::newRow("lower case") << u"01a2996b-a5fb-7777-ac5d-ae8902976ed7"_s;
        QTest::newRow("one lower digit") << u"01A2996B-A5FB-7777-AC5D-AE8902976Ed7"_s;
        // Length and digits are those of the usual form; only the first dash stands at index 9
        // instead of 8, so checking the length and the digits is not enough.
        QTest::newRow("dash moved") << u"01A2996BA-5FB-7777-AC5D-AE8902976ED7"_s;
        QTest::newRow("no dashes, 36 digits") << u"01A2996BA5FB7777AC5DAE8902976ED70000"_s;
        QTest::newRow("not hex") << u"01A2996G-A5FB-7777-AC5D-AE8902976ED7"_s;
        QTest::newRow("one short") << u"01A2996B-A5FB-7777-AC5D-AE8902976ED"_s;
        QTest::newRow("one more") << u"01A2996B-A5FB-7777-AC5D-AE8902976ED70"_s;
        QTest::newRow("braced") << u"{01A2996B-A5FB-7777-AC5D-AE8902976ED7}"_s;
        // The first character is U+FF10, a digit to QChar::isDigit but not an ASCII one; read as 0
        // it would come back as a different text.
        QTest::newRow("full-width digit") << u"０1A2996B-A5FB-7777-AC5D-AE8902976ED7"_s;
        QTest::newRow("short") << u"x"_s;
        QTest::newRow("empty") << u""_s;
        QTest::newRow("null") << QString();
    }
    void idsGivenBackExactly()
    {
        QFETCH(QString, id);
        std::vector<FindingRecord> records{formulaRecord(1), formulaRecord(2), formulaRecord(3)};
        records[1].id = id;
        const FindingStore store(records);
        for (size_t i = 0; i < records.size(); ++i) {
            const QString &want = records[i].id;
            QCOMPARE(store.id(i), want);
            QCOMPARE(store.id(i).isNull(), want.isNull());
            QCOMPARE(store[i].id.isNull(), want.isNull());
            QCOMPARE(store[i].id, want);
            // As QString orders them, against each record's id and texts near this one.
            for (const QString &other : QStringList{records[0].id, records[1].id, records[2].id, id + u'0',
                                                    id.left(35), id.toLower(), id.toUpper()}) {
                // Only the sign is compared, as the size of the result carries no meaning. For the
                // usual id, id + '0' must give a negative result and id.left(35) a positive one.
                const int got = store.compareId(i, other), expected = want.compare(other);
                QCOMPARE(got < 0, expected < 0);
                QCOMPARE(got == 0, expected == 0);
            }
        }
    }

    // More records than a block of rows holds, in an order of their own: each record keeps
    // all its fields; the register's order is a stable sort by table, category and
    // description as UTF-8 bytes, descriptions that repeat and ones beyond the BMP included.
    void manyRecordsReorderedAndSorted()
    {
        // U+1F600 and U+FF5E tell the two orders apart: in UTF-16 the surrogate D83D sorts before
        // FF5E, in UTF-8 the lead byte F0 sorts after EF.
        const QStringList descriptions{
            u"单位甲 A1等于A2"_s, u"单位甲 A1等于A3"_s, u"\U0001F600"_s, u"\uFF5E"_s, u"a"_s, u"A"_s, u""_s,
            u"单位乙 A1等于A2"_s};
        // 1500040 is a prefix of 15000400 and must sort before it.
        const QStringList tables{u"15000700"_s, u"15000400"_s, u"1500040"_s};
        QRandomGenerator random(26);
        std::vector<FindingRecord> records;
        for (int i = 0; i < 150000; ++i) {
            FindingRecord r = formulaRecord(i);
            r.rptId = tables[int(random.bounded(tables.size()))];
            r.category = random.bounded(2) ? u"逻辑错误"_s : u"比重"_s;
            // About three records in four take one of the eight fixed descriptions. With three
            // tables and two categories that makes only 48 keys for some 112500 records, so ties
            // are plentiful and stability matters. The others hold i and are unique.
            r.description = random.bounded(4) ? descriptions[int(random.bounded(descriptions.size()))]
                                              : u"单位%1 比重 = %2%"_s.arg(random.bounded(500)).arg(i);
            r.left = QString::number(random.bounded(1000));
            records.push_back(r);
        }
        FindingStore store(records);
        QCOMPARE(store.size(), records.size());

        std::vector<quint32> order(records.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = quint32(i);
        std::shuffle(order.begin(), order.end(), std::mt19937(26));
        // order[i] is the old index of the record that moves to place i. A reversal is its own
        // inverse and cannot show this direction; a shuffle can.
        store.reorder(order);
        for (size_t i = 0; i < records.size(); ++i)
            if (recordText(store[i]) != recordText(records[order[i]]))
                QFAIL(qPrintable(u"record %1 after the reorder: %2, not %3"_s.arg(i).arg(
                    recordText(store[i]), recordText(records[order[i]]))));

        // Mirrors the store as it now stands, because orderAsUtf8 must break ties by the current
        // places, not by those before the reorder.
        std::vector<FindingRecord> shuffled;
        for (const quint32 i : order)
            shuffled.push_back(records[i]);
        std::vector<quint32> expected(shuffled.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = quint32(i);
        std::stable_sort(expected.begin(), expected.end(), [&](quint32 a, quint32 b) {
            const FindingRecord &x = shuffled[a], &y = shuffled[b];
            // A nonzero result decides; zero falls through to the next key.
            if (const int c = CompareAsUtf8(x.rptId, y.rptId))
                return c < 0;
            if (const int c = CompareAsUtf8(x.category, y.category))
                return c < 0;
            return CompareAsUtf8(x.description, y.description) < 0;
        });
        // Both sides hold places in the shuffled store, so equal records must also come in the
        // same sequence.
        QVERIFY(store.orderAsUtf8() == expected);
    }
};

QTEST_GUILESS_MAIN(TstFindingStore)
#include "tst_findingstore.moc"
