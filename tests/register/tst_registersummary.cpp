// The summary's counts over a small D01 of two tops, a subtree, an organization outside every
// scope and a loop of superiors: the organizations one level below each scope (a Finding of a
// top organization itself under that one), the drill-down below a "本单位及下级" choice, the
// filter bar's choices counted under the rest of the filter, the status counts and the JSON.
#include "RegisterSummary.h"
#include "SummaryFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace SummaryFixture;

namespace {

using Counts = QList<QPair<QString, qint64>>;

Counts counts(const QVector<SummaryItem> &items)
{
    Counts out;
    for (const SummaryItem &i : items)
        out << qMakePair(i.key, i.count);
    return out;
}

} // namespace

class TstRegisterSummary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void organizationsOneLevelBelowTheScope_data()
    {
        QTest::addColumn<QStringList>("scope");
        QTest::addColumn<QString>("subtree");
        QTest::addColumn<Counts>("expected");
        // Every organization: the tops P and Q split; P's own two Findings under P; the loop and
        // the Finding without organization stand for themselves.
        QTest::newRow("all") << QStringList{} << QString()
                             << Counts{{u"A"_s, 4},  {u"P"_s, 2},  {u"B"_s, 1},
                                       {u"Q1"_s, 1}, {u"L1"_s, 1}, {QString(), 1}};
        // A's subtree checked: A1 with its branch, A2, A itself; what lies outside it counts
        // under its own organization, not under a group of the scope.
        QTest::newRow("a subtree") << QStringList{u"A"_s, u"A1"_s, u"A1x"_s, u"A2"_s} << QString()
                                   << Counts{{u"A1"_s, 2}, {u"P"_s, 2}, {u"A2"_s, 1}, {u"B"_s, 1},
                                             {u"Q1"_s, 1}, {u"A"_s, 1}, {u"L1"_s, 1}, {QString(), 1}};
        // Two unrelated organizations chosen: each is a top; A1x one level below A1.
        QTest::newRow("two tops") << QStringList{u"A1"_s, u"B"_s} << QString()
                                  << Counts{{u"P"_s, 2},  {u"A1x"_s, 1}, {u"A1"_s, 1},
                                            {u"A2"_s, 1}, {u"B"_s, 1},   {u"Q1"_s, 1},
                                            {u"A"_s, 1},  {u"L1"_s, 1},  {QString(), 1}};
        // 本单位及下级 A: only A's rows, counted one level below A.
        QTest::newRow("subtree chosen")
            << QStringList{} << u"A"_s << Counts{{u"A1"_s, 2}, {u"A2"_s, 1}, {u"A"_s, 1}};
        QTest::newRow("subtree chosen, a branch") << QStringList{u"A"_s, u"A1"_s, u"A1x"_s, u"A2"_s}
                                                  << u"A1"_s << Counts{{u"A1x"_s, 1}, {u"A1"_s, 1}};
    }
    void organizationsOneLevelBelowTheScope()
    {
        QFETCH(QStringList, scope);
        QFETCH(QString, subtree);
        QFETCH(Counts, expected);
        RegisterRows rows;
        rows.setRecords(records());
        rows.setOrganizations(orgs());
        RegisterFilter f;
        f.orgCode = subtree;
        rows.setFilter(f);
        RegisterSummarizer summarizer(ScopeGroups(orgs(), scope));
        const RegisterSummary s = summarizer.summarize(rows);
        QCOMPARE(counts(s.organizations), expected);
        QCOMPARE(s.groupRoot, subtree);
        qint64 n = 0;
        for (const SummaryItem &i : s.organizations)
            n += i.count;
        QCOMPARE(n, s.shown);
        QCOMPARE(s.total, 10);
        // Names from D01; the Finding without organization says so.
        for (const SummaryItem &i : s.organizations) {
            if (i.key == u"A1"_s)
                QCOMPARE(i.name, u"甲一县委"_s);
            if (i.key.isEmpty())
                QCOMPARE(i.name, u"（单位未知）"_s);
        }
        QVERIFY(!s.statusKnown);

        // The drill-down leaves the check's own groups as they were.
        rows.setFilter({});
        const RegisterSummary back = summarizer.summarize(rows);
        const RegisterSummary fresh = RegisterSummarizer(ScopeGroups(orgs(), scope)).summarize(rows);
        QCOMPARE(counts(back.organizations), counts(fresh.organizations));
    }

    // A chosen category keeps the other categories in view with the counts they would give;
    // the tables and organizations follow the rows shown; most first, ties in register order.
    void choicesCountedAsTheBarCountsThem()
    {
        RegisterRows rows;
        rows.setRecords(records());
        rows.setOrganizations(orgs());
        RegisterSummarizer summarizer(ScopeGroups(orgs(), {}));
        RegisterSummary s = summarizer.summarize(rows);
        QCOMPARE(counts(s.categories),
                 (Counts{{u"提示"_s, 5}, {u"逻辑错误"_s, 3}, {u"比重大的要审核"_s, 2}}));
        QCOMPARE(counts(s.tables), (Counts{{u"第8表"_s, 4}, {u"第4表"_s, 3}, {u"第7表"_s, 3}}));
        QCOMPARE(counts(s.sources), (Counts{{u"规则表"_s, 8}, {u"内置校核"_s, 2}}));

        RegisterFilter f;
        f.category = u"提示"_s;
        f.hideShares = true;
        rows.setFilter(f);
        s = summarizer.summarize(rows);
        QCOMPARE(s.shown, 5);
        QCOMPARE(counts(s.categories), (Counts{{u"提示"_s, 5}, {u"逻辑错误"_s, 3}}));
        QCOMPARE(counts(s.tables), (Counts{{u"第8表"_s, 3}, {u"第7表"_s, 2}}));
        QCOMPARE(counts(s.organizations),
                 (Counts{{u"B"_s, 1}, {u"Q1"_s, 1}, {u"L1"_s, 1}, {QString(), 1}, {u"P"_s, 1}}));
    }

    // The status of the rows shown; the corrected ones whatever the filter.
    void statusCounts()
    {
        std::vector<FindingRecord> withStatus = records();
        for (FindingRecord &r : withStatus)
            r.status = r.id.toInt() % 3 == 0 ? u"新发现"_s : u"仍存在"_s;
        RegisterRows rows;
        rows.setRecords(withStatus);
        rows.setCorrected(std::vector<FindingRecord>(2));
        RegisterSummarizer summarizer(ScopeGroups(orgs(), {}));
        RegisterSummary s = summarizer.summarize(rows);
        QVERIFY(s.statusKnown);
        QCOMPARE(s.newCount, 3);
        QCOMPARE(s.openCount, 7);
        QCOMPARE(s.fixedCount, 2);
        // The batch tool gives the comparison's own count.
        QCOMPARE(summarizer.summarize(rows, 4).fixedCount, 4);
        RegisterFilter f;
        f.table = u"第4表"_s;
        rows.setFilter(f);
        s = summarizer.summarize(rows);
        QCOMPARE(s.newCount + s.openCount, s.shown);
        QCOMPARE(s.newCount, 1);
        QCOMPARE(s.fixedCount, 2);
        // A chosen status leaves the other to be chosen, as the bar's choice does.
        f.status = u"新发现"_s;
        rows.setFilter(f);
        s = summarizer.summarize(rows);
        QCOMPARE(s.shown, 1);
        QCOMPARE(s.openCount, 2);

        // Without a comparison nothing is known.
        rows.setRecords(records());
        QVERIFY(!summarizer.summarize(rows).statusKnown);
    }

    void json()
    {
        RegisterRows rows;
        rows.setRecords(records());
        rows.setOrganizations(orgs());
        RegisterSummarizer summarizer(ScopeGroups(orgs(), {u"P"_s}));
        const QJsonObject plain =
            QJsonDocument::fromJson(SummaryJson(summarizer.summarize(rows), {})).object();
        QCOMPARE(plain.value(u"total"_s).toInt(), 10);
        QVERIFY(!plain.contains(u"status"_s));
        std::vector<FindingRecord> open = records();
        for (FindingRecord &r : open)
            r.status = u"仍存在"_s;
        rows.setRecords(open);
        rows.setOrganizations(orgs());
        const QJsonObject o =
            QJsonDocument::fromJson(SummaryJson(summarizer.summarize(rows, 0), {u"P"_s})).object();
        QCOMPARE(o.value(u"scope"_s).toArray(), (QJsonArray{u"P"_s}));
        const QJsonObject status = o.value(u"status"_s).toObject();
        QCOMPARE(status.value(u"新发现"_s).toInt(), 0);
        QCOMPARE(status.value(u"仍存在"_s).toInt(), 10);
        QCOMPARE(status.value(u"已改正"_s).toInt(), 0);
        const QJsonObject first = o.value(u"organizations"_s).toArray().first().toObject();
        QCOMPARE(first.value(u"code"_s).toString(), u"A"_s);
        QCOMPARE(first.value(u"name"_s).toString(), u"甲市委"_s);
        QCOMPARE(first.value(u"count"_s).toInt(), 4);
        const QJsonObject table = o.value(u"tables"_s).toArray().first().toObject();
        QCOMPARE(table.value(u"name"_s).toString(), u"第8表"_s);
        QCOMPARE(table.value(u"count"_s).toInt(), 4);
        QVERIFY(!table.contains(u"code"_s));
    }
};

QTEST_GUILESS_MAIN(TstRegisterSummary)
#include "tst_registersummary.moc"
