// The register's filter and sort over a small register of two counties with units of one name,
// every source and both share advisories.
#include "RegisterRows.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The report number is the table's name without its first and last characters: 第10表 has four, so
// mid(1, 2) gives 10. The names of the unit and its superior stay empty until setOrganizations
// finds them by code.
FindingRecord rec(const QString &table, const QString &desc, const QString &cat, const QString &code,
                  const QString &source)
{
    FindingRecord r;
    r.rptId = table.mid(1, table.size() - 2);
    r.table = table;
    r.description = desc;
    r.category = cat;
    r.orgCode = code;
    r.source = source;
    return r;
}

// 0 甲县委 ─ 01 机关党支部, 02 离退休干部党支部; 1 乙县委 ─ 11 机关党支部.
std::vector<Organization> orgs()
{
    // Code, name, superior's code. Units 01 and 11 share a name, so tests that confuse names with
    // codes fail, and 9 points to a superior that is not in the list.
    return {{u"0"_s, u"甲县委"_s, QString()},         {u"01"_s, u"机关党支部"_s, u"0"_s},
            {u"02"_s, u"离退休干部党支部"_s, u"0"_s}, {u"1"_s, u"乙县委"_s, QString()},
            {u"11"_s, u"机关党支部"_s, u"1"_s},       {u"9"_s, u"孤立支部"_s, u"missing"_s}};
}

// In the order the register reads them.
std::vector<FindingRecord> records()
{
    // The expected lists in these tests hold positions in this one, so a new record goes at the
    // end, and moving one changes nearly every list.
    return {
        rec(u"第2表"_s, u"机关党支部：A1等于A2+A3"_s, u"逻辑错误"_s, u"01"_s, u"规则表"_s),      // 0
        rec(u"第2表"_s, u"机关党支部：B1大于0"_s, u"逻辑错误"_s, u"11"_s, u"规则文件"_s),        // 1
        rec(u"第2表"_s, u"甲县委：女党员比重"_s, u"比重大的要审核"_s, u"0"_s, u"内置校核"_s),    // 2
        rec(u"第10表"_s, u"离退休干部党支部：C1等于C2"_s, u"逻辑错误"_s, u"02"_s, u"规则表"_s),  // 3
        rec(u"第10表"_s, u"乙县委：少数民族比重"_s, u"比重小的要审核"_s, u"1"_s, u"内置校核"_s), // 4
        rec(u"第7表"_s, u"机关党支部：Abc"_s, u"提示"_s, u"01"_s, u"规则表"_s),                  // 5
        rec(u"第7表"_s, u"无代码的一行"_s, u"提示"_s, QString(), u"规则文件"_s),                 // 6
    };
}

// A new model for each call, with the records set before the organizations that give them their
// names.
RegisterRows model()
{
    RegisterRows m;
    m.setRecords(records());
    m.setOrganizations(orgs());
    return m;
}

using Shown = std::vector<int>;

} // namespace

// Lets QTest carry these types in its data columns. The macro has to stand outside any namespace,
// hence its place after the anonymous one.
Q_DECLARE_METATYPE(RegisterFilter)
Q_DECLARE_METATYPE(RegisterColumn)

class TstRegisterRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void organizationsFromCodes()
    {
        RegisterRows m = model();
        QCOMPARE(m.records()[1].orgName, u"机关党支部"_s);
        // The superior tells the two units of one name apart: record 1 has code 11, so it belongs
        // to 乙县委 and not to 甲县委.
        QCOMPARE(m.records()[1].parentName, u"乙县委"_s);
        QCOMPARE(m.records()[2].parentName, QString());
        QCOMPARE(m.records()[6].orgName, QString());
        // The unit itself comes first, then its superiors going up.
        QCOMPARE(m.organizationPath(u"02"_s), (QStringList{u"离退休干部党支部"_s, u"甲县委"_s}));
        QCOMPARE(m.organizationPath(u"unknown"_s), QStringList());
        // A parent code that names nobody: the unit is a top one.
        QVERIFY(m.children(QString()).contains(u"9"_s));
    }

    // The path up the superiors ends at the top, at a superior D01 does not hold, and where a
    // loop of superiors closes (D0127 pointing back), without naming anyone twice.
    void pathUpTheSuperiors_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("path");
        QTest::newRow("to the top") << u"c"_s << QStringList{u"支部"_s, u"县委"_s, u"市委"_s};
        QTest::newRow("top itself") << u"a"_s << QStringList{u"市委"_s};
        QTest::newRow("superior not in D01") << u"x"_s << QStringList{u"孤支部"_s};
        QTest::newRow("loop of two") << u"p"_s << QStringList{u"甲"_s, u"乙"_s};
        QTest::newRow("own superior") << u"s"_s << QStringList{u"自己"_s};
        QTest::newRow("unknown") << u"zz"_s << QStringList();
    }
    void pathUpTheSuperiors()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, path);
        RegisterRows m;
        // a, b and c form a chain, x has a superior that is not listed, p and q point to each
        // other, and s points to itself. From p the walk takes 甲, then 乙, and stops on meeting p
        // again.
        m.setOrganizations(std::vector<Organization>{{u"a"_s, u"市委"_s, QString()},
                                                     {u"b"_s, u"县委"_s, u"a"_s},
                                                     {u"c"_s, u"支部"_s, u"b"_s},
                                                     {u"x"_s, u"孤支部"_s, u"gone"_s},
                                                     {u"p"_s, u"甲"_s, u"q"_s},
                                                     {u"q"_s, u"乙"_s, u"p"_s},
                                                     {u"s"_s, u"自己"_s, u"s"_s}});
        QCOMPARE(m.organizationPath(code), path);
    }

    void filter_data()
    {
        QTest::addColumn<RegisterFilter>("filter");
        QTest::addColumn<Shown>("shown");
        // Applies a setter to a default filter, so a data row names just the fields it is about
        // and the others stay unset.
        auto f = [](auto set) {
            RegisterFilter x;
            set(x);
            return x;
        };
        QTest::newRow("none") << RegisterFilter{} << Shown{0, 1, 2, 3, 4, 5, 6};
        // Spaces alone count as no text; taken literally they would match none of these records.
        QTest::newRow("blank text") << f([](auto &x) { x.text = u"  "_s; }) << Shown{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("text in description") << f([](auto &x) { x.text = u"比重"_s; }) << Shown{2, 4};
        QTest::newRow("text ignores case") << f([](auto &x) { x.text = u"aBC"_s; }) << Shown{5};
        // No description or table here contains 11, so record 1 can be found by its code alone.
        QTest::newRow("text matches code") << f([](auto &x) { x.text = u"11"_s; }) << Shown{1};
        QTest::newRow("text matches a name") << f([](auto &x) { x.text = u"离退休"_s; }) << Shown{3};
        QTest::newRow("text matches nothing") << f([](auto &x) { x.text = u"无此文字"_s; }) << Shown{};
        QTest::newRow("category") << f([](auto &x) { x.category = u"提示"_s; }) << Shown{5, 6};
        QTest::newRow("category unknown") << f([](auto &x) { x.category = u"不存在"_s; }) << Shown{};
        QTest::newRow("table") << f([](auto &x) { x.table = u"第10表"_s; }) << Shown{3, 4};
        QTest::newRow("source") << f([](auto &x) { x.source = u"规则文件"_s; }) << Shown{1, 6};
        // Drops records 2 and 4, the ones with the two 比重 categories.
        QTest::newRow("hide shares") << f([](auto &x) { x.hideShares = true; }) << Shown{0, 1, 3, 5, 6};
        // Unit 0 with 01 and 02 below it. Record 6 has no code, so it falls outside the subtree.
        QTest::newRow("subtree") << f([](auto &x) { x.orgCode = u"0"_s; }) << Shown{0, 2, 3, 5};
        QTest::newRow("subtree of a leaf") << f([](auto &x) { x.orgCode = u"11"_s; }) << Shown{1};
        // The conditions narrow together: the subtree leaves 0, 2, 3, 5, hiding shares takes out
        // 2, the source keeps 0, 3, 5, and the table leaves 0, whose A1 matches the lower-case
        // text.
        QTest::newRow("all at once") << f([](auto &x) {
            x.orgCode = u"0"_s;
            x.hideShares = true;
            x.source = u"规则表"_s;
            x.table = u"第2表"_s;
            x.text = u"a1"_s;
        }) << Shown{0};
    }
    void filter()
    {
        QFETCH(RegisterFilter, filter);
        QFETCH(Shown, shown);
        RegisterRows m = model();
        m.setFilter(filter);
        QCOMPARE(m.shown(), shown);
    }

    // Typing on and deleting back must give what the text alone gives.
    void textTypedAndDeleted()
    {
        // One model goes through all the steps while a new one starts over at each. The longest
        // text leaves record 1 alone; going back to 机关 must bring 0 and 5 in again, which
        // searching just the rows still shown would miss.
        RegisterRows m = model();
        const QStringList steps{u"机"_s,   u"机关"_s, u"机关党"_s, u"机关党支部：b"_s,
                                u"机关"_s, u"关"_s,   u""_s};
        for (const QString &t : steps) {
            RegisterFilter f;
            f.text = t;
            m.setFilter(f);
            RegisterRows fresh = model();
            fresh.setFilter(f);
            QCOMPARE(m.shown(), fresh.shown());
        }
    }

    void counts()
    {
        RegisterRows m = model();
        using C = RegisterRows::Count;
        // Categories come in the order they first appear in the records, not by count.
        QCOMPARE(
            m.categoryCounts(),
            (QVector<C>{
                {u"逻辑错误"_s, 3}, {u"比重大的要审核"_s, 1}, {u"比重小的要审核"_s, 1}, {u"提示"_s, 2}}));
        // Each choice is counted under the others: the table chosen narrows the categories,
        // not the tables; the category chosen that has no row here still appears.
        RegisterFilter f;
        f.table = u"第7表"_s;
        f.category = u"逻辑错误"_s;
        m.setFilter(f);
        // Both records of 第7表 are 提示, so the two choices exclude each other.
        QCOMPARE(m.shown(), Shown{});
        QCOMPARE(m.categoryCounts(), (QVector<C>{{u"逻辑错误"_s, 0}, {u"提示"_s, 2}}));
        // Counted under the category alone: records 0 and 1, then 3. The chosen 第7表 is kept with
        // 0, and the order is that of reading, 10 before 7.
        QCOMPARE(m.tableCounts(), (QVector<C>{{u"第2表"_s, 2}, {u"第10表"_s, 1}, {u"第7表"_s, 0}}));
        // Sources are counted under both choices, which leave no row, and no source is chosen that
        // would have to be kept at 0.
        QCOMPARE(m.sourceCounts(), QVector<C>{});
    }

    // "clicks" are successive sortBy calls. The expected order by unit name follows pinyin (机, 甲,
    // 离, 乙) with the unnamed record first; by code points 乙 would come before the others.
    void sort_data()
    {
        QTest::addColumn<QList<RegisterColumn>>("clicks");
        QTest::addColumn<Shown>("shown");
        using L = QList<RegisterColumn>;
        // Numbers compare as numbers: 第2表, 第7表, 第10表; ties keep the order read.
        QTest::newRow("table") << L{RegisterColumn::Table} << Shown{0, 1, 2, 5, 6, 3, 4};
        // Only the tables are reversed. Within one table the order read remains, so 3 comes before
        // 4 and the list is not the ascending one read backwards.
        QTest::newRow("table reversed")
            << L{RegisterColumn::Table, RegisterColumn::Table} << Shown{3, 4, 5, 6, 0, 1, 2};
        // A third click goes back to ascending, not to the natural order.
        QTest::newRow("table thrice")
            << L{RegisterColumn::Table, RegisterColumn::Table, RegisterColumn::Table}
            << Shown{0, 1, 2, 5, 6, 3, 4};
        // The descending state belongs to the column left behind. By code, the empty one comes
        // first, then 0, 01, 02, 1, 11; records 0 and 5 share 01 and keep the order read.
        QTest::newRow("other column starts ascending")
            << L{RegisterColumn::Table, RegisterColumn::Table, RegisterColumn::OrgCode}
            << Shown{6, 2, 0, 5, 3, 4, 1};
        // Grouped by unit: the two 机关党支部 stay apart (01 before 11), each with its rows.
        QTest::newRow("organization") << L{RegisterColumn::OrgName} << Shown{6, 0, 5, 1, 2, 3, 4};
        // Natural drops the sort by source and gives back the order read.
        QTest::newRow("natural") << L{RegisterColumn::Source, RegisterColumn::Natural}
                                 << Shown{0, 1, 2, 3, 4, 5, 6};
    }
    void sort()
    {
        QFETCH(QList<RegisterColumn>, clicks);
        QFETCH(Shown, shown);
        RegisterRows m = model();
        for (RegisterColumn c : clicks)
            m.sortBy(c);
        QCOMPARE(m.shown(), shown);
        // The filter keeps the sort.
        RegisterFilter f;
        f.hideShares = true;
        m.setFilter(f);
        Shown expected;
        // Takes the two share advisories out of the sorted list and leaves the rest in place,
        // which is what filtering after sorting must give.
        for (int i : shown)
            if (i != 2 && i != 4)
                expected.push_back(i);
        QCOMPARE(m.shown(), expected);
    }

    void describe()
    {
        RegisterFilter f;
        QVERIFY(!f.active());
        QCOMPARE(f.describe(), QString());
        f.orgCode = u"0"_s;
        f.category = u"提示"_s;
        f.hideShares = true;
        f.text = u" 党委 "_s;
        QVERIFY(f.active());
        // The filter holds just the unit's code, so the caller passes the name. The parts follow a
        // fixed order, not the one they were set in, and the text is shown without its outer
        // spaces.
        QCOMPARE(f.describe(u"甲县委"_s), u"本单位及下级：甲县委；类别：提示；不含比重审核；搜索“党委”"_s);
    }

    void recordsWithoutFacts()
    {
        // Without the facts table no code is known: the subtree shows nothing, the rest works.
        std::vector<FindingRecord> r = records();
        for (FindingRecord &x : r)
            x.orgCode.clear();
        RegisterRows m;
        m.setRecords(r);
        m.setOrganizations(orgs());
        RegisterFilter f;
        f.orgCode = u"0"_s;
        m.setFilter(f);
        QCOMPARE(m.shown(), Shown{});
        f.orgCode.clear();
        // With no code there is no unit name to search, so record 3 is found through its
        // description.
        f.text = u"离退休"_s;
        m.setFilter(f);
        QCOMPARE(m.shown(), Shown{3});
        // The unit names are all empty here, so the sort finds nothing but ties and must keep the
        // order read.
        m.sortBy(RegisterColumn::OrgName);
        m.setFilter({});
        QCOMPARE(m.shown(), (Shown{0, 1, 2, 3, 4, 5, 6}));
    }
};

// These tests need no window or font, so they run under a plain core application.
QTEST_GUILESS_MAIN(TstRegisterRows)
#include "tst_registerrows.moc"
