// The split of a register into one workbook per unit: which unit each Finding belongs to at
// each level, under a choice of organizations, for organizations D01 cannot place, and the
// file names made from the units' names.
#include "AppError.h"
#include "FindingRecords.h"
#include "Progress.h"
#include "ReplyWorkbook.h"
#include "UnitExport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

// P and Q are top organizations; L1 and L2 name each other as superior.
std::vector<Organization> organizations()
{
    return {
        {u"P"_s, u"省委"_s, QString()},    {u"A"_s, u"甲市委"_s, u"P"_s},    {u"A1"_s, u"甲一县委"_s, u"A"_s},
        {u"A1x"_s, u"支部"_s, u"A1"_s},    {u"A2"_s, u"甲二县委"_s, u"A"_s}, {u"B"_s, u"乙市委"_s, u"P"_s},
        {u"Q"_s, u"工委"_s, u"NOTHERE"_s}, {u"L1"_s, u"环一"_s, u"L2"_s},    {u"L2"_s, u"环二"_s, u"L1"_s}};
}

RegisterRows registerOf(const QStringList &codes)
{
    std::vector<FindingRecord> records;
    for (const QString &code : codes) {
        FindingRecord r;
        r.orgCode = code;
        r.table = u"第1表"_s;
        r.description = code + u" 的问题"_s;
        r.category = code == u"B"_s ? u"比重大的要审核"_s : u"逻辑错误"_s;
        records.push_back(r);
    }
    RegisterRows rows;
    rows.setRecords(std::move(records));
    rows.setOrganizations(organizations());
    return rows;
}

// "unit:code,code" per part, in the parts' order.
QStringList partsText(const RegisterRows &rows, const std::vector<UnitPart> &parts)
{
    QStringList out;
    for (const UnitPart &p : parts) {
        QStringList codes;
        for (const int i : p.rows)
            codes << rows.records()[size_t(i)].orgCode;
        out << p.code + u'=' + p.name + u':' + codes.join(u',');
    }
    return out;
}

const QStringList kAll{u"A1x"_s, u"P"_s, u"A"_s,  u"A1"_s, u"A2"_s,
                       u"B"_s,   u"Q"_s, u"L1"_s, u"X"_s,  QString()};

} // namespace

class TestUnitExport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QStringList>("scope");
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("expected");
        // A unit holds its whole subtree; an organization above the level, one outside D01's
        // tree (the loop) and an unknown code keep their own; no code: the unknown unit.
        QTest::newRow("level 1") << QStringList() << 1
                                 << QStringList{u"=:"_s,         u"A=甲市委:A1x,A,A1,A2"_s,
                                                u"B=乙市委:B"_s, u"L1=环一:L1"_s,
                                                u"P=省委:P"_s,   u"Q=工委:Q"_s,
                                                u"X=:X"_s};
        QTest::newRow("level 2")
            << QStringList() << 2
            << QStringList{u"=:"_s,         u"A=甲市委:A"_s, u"A1=甲一县委:A1x,A1"_s, u"A2=甲二县委:A2"_s,
                           u"B=乙市委:B"_s, u"L1=环一:L1"_s, u"P=省委:P"_s,           u"Q=工委:Q"_s,
                           u"X=:X"_s};
        QTest::newRow("level below every organization")
            << QStringList() << 9 << QStringList{u"=:"_s,           u"A=甲市委:A"_s,     u"A1=甲一县委:A1"_s,
                                                 u"A1x=支部:A1x"_s, u"A2=甲二县委:A2"_s, u"B=乙市委:B"_s,
                                                 u"L1=环一:L1"_s,   u"P=省委:P"_s,       u"Q=工委:Q"_s,
                                                 u"X=:X"_s};
        // A chosen organization whose superior was not chosen is a top one.
        QTest::newRow("choice")
            << QStringList{u"A"_s, u"A1"_s, u"A1x"_s, u"A2"_s} << 1
            << QStringList{u"=:"_s,         u"A=甲市委:A"_s, u"A1=甲一县委:A1x,A1"_s, u"A2=甲二县委:A2"_s,
                           u"B=乙市委:B"_s, u"L1=环一:L1"_s, u"P=省委:P"_s,           u"Q=工委:Q"_s,
                           u"X=:X"_s};
    }
    void split()
    {
        QFETCH(QStringList, scope);
        QFETCH(int, level);
        QFETCH(QStringList, expected);
        const RegisterRows rows = registerOf(kAll);
        QCOMPARE(partsText(rows, SplitByUnit(rows, scope, level)), expected);
    }

    // The summary pane's units and the split export's files at level 1 are the same units, so
    // a count in the pane is the number of rows in that unit's workbook. A check's Findings are
    // those of the organizations it covered.
    void levelOneIsTheSummarysGroups_data()
    {
        QTest::addColumn<QStringList>("scope");
        QTest::newRow("everything") << QStringList();
        QTest::newRow("a city and its counties") << QStringList{u"A"_s, u"A1"_s, u"A1x"_s, u"A2"_s};
        QTest::newRow("one county") << QStringList{u"A1"_s};
        QTest::newRow("the top alone") << QStringList{u"P"_s};
    }
    void levelOneIsTheSummarysGroups()
    {
        QFETCH(QStringList, scope);
        const RegisterRows rows = registerOf(kAll);
        const ScopeGroups groups(organizations(), scope);
        int compared = 0;
        for (const UnitPart &part : SplitByUnit(rows, scope, 1))
            for (const int i : part.rows) {
                const QString code = rows.records()[size_t(i)].orgCode;
                if (!scope.isEmpty() && !scope.contains(code))
                    continue;
                QVERIFY2(groups.groupOf(code) == part.code, qPrintable(code + u" → "_s + part.code));
                ++compared;
            }
        QVERIFY(compared > 0);
    }

    // Only the rows shown are split, in the order shown.
    void splitTakesTheRowsShown()
    {
        RegisterRows rows = registerOf(kAll);
        RegisterFilter f;
        f.hideShares = true;
        rows.setFilter(f);
        rows.setSort(RegisterColumn::Description, true);
        QCOMPARE(partsText(rows, SplitByUnit(rows, {}, 1)).mid(0, 3),
                 (QStringList{u"=:"_s, u"A=甲市委:A2,A1x,A1,A"_s, u"L1=环一:L1"_s}));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"中共甲市委员会"_s << u"0010001"_s << u"中共甲市委员会_0010001.xlsx"_s;
        QTest::newRow("refused characters")
            << u"a/b\\c:d*e?f\"g<h>i|j\tk"_s << u"00/1"_s << u"a_b_c_d_e_f_g_h_i_j_k_00_1.xlsx"_s;
        QTest::newRow("dots and blanks at the ends") << u" .隐藏. "_s << u"7"_s << u"_隐藏_7.xlsx"_s;
        QTest::newRow("no name") << QString() << u"0010001"_s << u"0010001.xlsx"_s;
        QTest::newRow("unknown organization") << u"某单位"_s << QString() << u"未知单位.xlsx"_s;
    }
    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(UnitFileName(name, code, u"xlsx"_s), expected);
    }

    // A long name is cut to what a file name holds, never inside a character, and keeps its code.
    void longNameShortened()
    {
        const QString name = QString(u"党"_s).repeated(100) + u"𠀀"_s.repeated(20);
        const QString file = UnitFileName(name, u"00100010001"_s, u"xls"_s);
        QVERIFY(file.toUtf8().size() <= 240);
        QVERIFY(file.endsWith(u"_00100010001.xls"_s));
        QVERIFY(file.startsWith(u"党党党"_s));
        QVERIFY(!file.contains(QChar(QChar::ReplacementCharacter)));
        QCOMPARE(QString::fromUtf8(file.toUtf8()), file); // no lone surrogate
    }

    // Thousands of workbooks take minutes: the progress counts them, one step before each.
    void progressCountsTheWorkbooks()
    {
        struct Steps : ProgressSink
        {
            QStringList texts;
            QList<int> positions;
            int maximum = -1, pumped = 0;
            void setText(const QString &text) override { texts << text; }
            void setRange(int, int max) override { maximum = max; }
            void setMaximum(int max) override { maximum = max; }
            int position() const override { return positions.value(positions.size() - 1); }
            void setPosition(int position) override { positions << position; }
            void processEvents() override { ++pumped; }
        } steps;
        QTemporaryDir dir;
        const RegisterRows rows = registerOf(kAll);
        const std::vector<UnitPart> parts = SplitByUnit(rows, {}, 1);
        QVERIFY(parts.size() > 2);
        const UnitExportResult r = ExportByUnit(rows, parts, dir.path(), u"xls"_s, QString(), {}, &steps);
        const int n = int(parts.size());
        QCOMPARE(r.written.size(), n);
        QCOMPARE(steps.maximum, n);
        QCOMPARE(steps.texts.first(), u"按单位导出：第 1 / %1 个文件"_s.arg(n));
        QCOMPARE(steps.texts.last(), u"按单位导出：第 %1 / %1 个文件"_s.arg(n));
        QCOMPARE(steps.positions.size(), n);
        QCOMPARE(steps.positions.last(), n - 1);
        QCOMPARE(steps.pumped, n);
    }

    // 取消 while the second workbook is begun: the first stays whole, the second is not left
    // half-written and no further one is begun.
    void stopKeepsTheWorkbooksWritten()
    {
        struct StopAtSecond : ProgressSink
        {
            std::atomic_bool stop{false};
            void setText(const QString &) override {}
            void setRange(int, int) override {}
            void setMaximum(int) override {}
            int position() const override { return 0; }
            void setPosition(int position) override { stop = stop || position >= 1; }
            void processEvents() override {}
        } sink;
        QTemporaryDir dir;
        const RegisterRows rows = registerOf(kAll);
        const std::vector<UnitPart> parts = SplitByUnit(rows, {}, 1);
        QVERIFY(parts.size() > 2);
        const UnitExportResult r =
            ExportByUnit(rows, parts, dir.path(), u"xlsx"_s, QString(), {}, &sink, &sink.stop);
        QVERIFY(r.cancelled);
        QVERIFY(r.failures.isEmpty());
        QCOMPARE(r.written.size(), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(r.written.first()).fileName()});
        QVERIFY(!ReadReplyWorkbook(r.written.first()).isEmpty());
    }

    void folderThatCannotBeMadeThrows()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(u"a-file"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const RegisterRows rows = registerOf({u"A"_s});
        QVERIFY_THROWS_EXCEPTION(AppError, ExportByUnit(rows, SplitByUnit(rows, {}, 1),
                                                        dir.filePath(u"a-file/sub"_s), u"xlsx"_s, QString()));
    }
};

QTEST_MAIN(TestUnitExport)
#include "tst_unitexport.moc"
