// The Findings' store gives back every record as it was put in, field for field, a null text
// apart from an empty one, texts beyond a block of its own and outside the BMP included, in
// any order it is put into; the fields that change after the check change only their record.
#include "FindingRecord.h"

#include <QTest>

using namespace Qt::StringLiterals;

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
    static_cast<FindingDetail &>(r) = FormulaFindingDetail(u"15000700_1_%1"_s.arg(i % 3), {}, u"O%1"_s.arg(i),
                                                           u"-%1"_s.arg(i), u"99999999999999999999999"_s);
    r.id = u"0190A0B1-0000-7000-8000-%1"_s.arg(i, 12, 10, QLatin1Char('0'));
    r.rptId = u"15000700"_s;
    r.table = u"第7表"_s;
    r.description = u"单位%1：第3行合计不等于各项之和"_s.arg(i);
    r.category = u"逻辑错误"_s;
    r.reply = QString();
    return r;
}

} // namespace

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
        FindingRecord empty = formulaRecord(1);
        for (QString *t : {&empty.id, &empty.description, &empty.left, &empty.right, &empty.numerator,
                           &empty.reply, &empty.orgName, &empty.fid, &empty.status})
            *t = u""_s;
        QTest::newRow("empty, not null") << empty;
        FindingRecord nothing;
        QTest::newRow("every text null") << nothing;
        FindingRecord huge = formulaRecord(2);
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
        records.insert(records.begin() + 2, record);
        FindingStore store(records, false);
        QVERIFY(!store.withDetail());
        QCOMPARE(store.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            QCOMPARE(recordText(store[i]), recordText(records[i]));
            QCOMPARE(store.description(i).toString(), records[i].description);
            QCOMPARE(store.id(i).isNull(), records[i].id.isNull());
            QCOMPARE(store.orgCode(i), records[i].orgCode);
        }
        size_t n = 0;
        for (const FindingRecord &r : store)
            QCOMPARE(recordText(r), recordText(records[n++]));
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
        for (size_t i = records.size(); i-- > 0;)
            order.push_back(quint32(i));
        store.reorder(order);
        for (size_t i = 0; i < records.size(); ++i)
            QCOMPARE(recordText(store[i]), recordText(records[records.size() - 1 - i]));

        // The fields that change after the check, on one record only.
        const size_t at = records.size() - 1 - 2;
        store.setReply(at, u"已核实"_s);
        store.setStatus(at, u"仍存在"_s);
        store.setOrganization(at, u"名"_s, u"P"_s, u"上级"_s);
        FindingRecord changed = record;
        changed.reply = u"已核实"_s;
        changed.status = u"仍存在"_s;
        changed.orgName = u"名"_s;
        changed.parentCode = u"P"_s;
        changed.parentName = u"上级"_s;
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
                asked << code;
                if (code == u"X"_s)
                    return false;
                name = u"单位"_s + code;
                parentCode = code == u"A"_s ? QString() : u"A"_s;
                parentName = code == u"A"_s ? QString() : u"单位A"_s;
                return true;
            });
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
};

QTEST_GUILESS_MAIN(TstFindingStore)
#include "tst_findingstore.moc"
