// How the check history keeps its checks: a Finding still there costs the next check nothing,
// the retention lets go of old checks and gives their space back, a comparison counts only
// what was checked both times (rule sources loaded, organizations in scope), the last check
// comes back whole, and a file of the earlier layout still opens, compares and takes replies.
#include "AppError.h"
#include "CheckHistory.h"
#include "CheckReplies.h"
#include "CheckSession.h"
#include "FindingRecord.h"
#include "HistoryStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// A Finding of a rule file's formula when file is given, else of built-in check 7.
FindingRecord finding(const QString &id, const QString &org, const QString &description,
                      const QString &file = QString())
{
    FindingRecord f;
    f.id = id;
    f.rptId = u"15000400"_s;
    f.table = u"第4表"_s;
    f.description = description;
    f.category = file.isEmpty() ? u"比重大的要审核"_s : u"校核未通过"_s;
    f.orgCode = org;
    if (file.isEmpty()) {
        f.source = u"内置校核"_s;
        f.builtinNumber = 7;
    } else {
        f.source = u"规则文件"_s;
        f.ruleFile = file;
        f.formulaId = u"F1"_s;
        f.left = u"3"_s;
        f.right = u"4"_s;
    }
    return f;
}

// TMP_CONTENT and TMP_CONTENTDETAIL as a check leaves them, and the history beside them.
struct Register
{
    QTemporaryDir dir;
    std::unique_ptr<TConnection> c = openEmptySqlite(dir);
    QString file = dir.filePath(u"history.db"_s);
    std::unique_ptr<CheckHistory> history;

    Register()
    {
        execAll(
            *c,
            {u"CREATE TABLE TMP_CONTENT(id VARCHAR(100), RPTID VARCHAR(10), RPTSCR VARCHAR(1000), "
             "CONTENTSCR VARCHAR(1000), CONTENTTYPE VARCHAR(1000), CONTENTREVERT VARCHAR(500))"_s,
             u"CREATE TABLE TMP_CONTENTDETAIL(id VARCHAR(100), D0107 VARCHAR(100), RULESOURCE VARCHAR(20), "
             "RULEFILE VARCHAR(300), RULETEMPLATE VARCHAR(100), RULECHECKID VARCHAR(100), "
             "RULEFORMULAID VARCHAR(300), BUILTINNO INTEGER)"_s});
    }
    void open(const QString &from = QString())
    {
        history.reset();
        if (!from.isEmpty()) {
            QFile::remove(file);
            QVERIFY(QFile::copy(from, file));
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        history = std::make_unique<CheckHistory>(file);
    }
    // A completed check of these Findings, recorded from memory; their replies applied.
    HistoryComparison check(std::vector<FindingRecord> &&findings, const QStringList &orgs = {},
                            const QStringList &failed = {}, int hour = 9)
    {
        return check(findings, orgs, failed, hour);
    }
    HistoryComparison check(std::vector<FindingRecord> &findings, const QStringList &orgs = {},
                            const QStringList &failed = {}, int hour = 9)
    {
        if (!history)
            open();
        write(findings);
        CheckOutcome done;
        done.prepared = done.completed = true;
        const CheckRun run{u"db"_s, orgs, u"memory"_s, QDateTime(QDate(2026, 3, 2), QTime(hour, 0)), failed};
        FindingStore store(findings);
        const HistoryComparison result = *RecordCompletedCheck(*history, *c, done, run, &store);
        for (size_t i = 0; i < findings.size(); ++i)
            findings[i].reply = store[i].reply;
        return result;
    }
    // The work tables holding these Findings.
    void write(const std::vector<FindingRecord> &findings)
    {
        // One transaction: a disk flush per row would make the test wait on the disk.
        c->beginTransaction();
        execAll(*c, {u"DELETE FROM TMP_CONTENT"_s, u"DELETE FROM TMP_CONTENTDETAIL"_s});
        for (const FindingRecord &f : findings)
            execAll(*c,
                    {u"INSERT INTO TMP_CONTENT VALUES('%1', '%2', '%3', '%4', '%5', '')"_s.arg(
                         f.id, f.rptId, f.table, f.description, f.category),
                     u"INSERT INTO TMP_CONTENTDETAIL VALUES('%1', '%2', '%3', NULLIF('%4', ''), NULL, NULL, "
                     "NULLIF('%5', ''), %6)"_s.arg(f.id, f.orgCode, f.source, f.ruleFile, f.formulaId,
                                                   f.builtinNumber ? QString::number(f.builtinNumber)
                                                                   : u"NULL"_s)});
        c->commit();
    }
    qint64 count(const QString &sql)
    {
        TConnection h;
        h.openSqlite(file);
        return rows(h, sql).value(0).toLongLong();
    }
};

std::vector<FindingRecord> many(int n, const QString &prefix = u"x"_s)
{
    std::vector<FindingRecord> out;
    for (int i = 0; i < n; ++i)
        out.push_back(finding(prefix + QString::number(i), u"O%1"_s.arg(i),
                              u"O%1 A%1 比重为 %2%"_s.arg(i).arg(i % 97)));
    return out;
}

// The records told to a recorder as a check's store takes them, part records at a time.
void tell(HistoryRecorder &recorder, const std::vector<FindingRecord> &findings, size_t part)
{
    for (size_t i = 0; i < findings.size(); i += part)
        recorder.stored({findings.begin() + qptrdiff(i),
                         findings.begin() + qptrdiff(std::min(findings.size(), i + part))},
                        true);
}

QStringList descriptionsOf(const QList<FixedFinding> &rows)
{
    QStringList out;
    for (const FixedFinding &r : rows)
        out << r.description;
    out.sort();
    return out;
}

} // namespace

class TstHistoryStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A Finding still there is stored once: unchanged checks add no Findings and a few bytes
    // of runs; a changed one adds only what changed. The last check comes back with its
    // Findings, statuses, replies, scope and time.
    // A Finding's identity is its texts' hash, numbered among the Findings of the same texts
    // in the order given (the stored identities of earlier checks must keep matching), for a
    // few Findings and for a province's many.
    void identitiesNumberEqualTextsInOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("distinct");
        QTest::newRow("few") << 40 << 7;
        QTest::newRow("many, mostly different") << 200000 << 150000;
        QTest::newRow("many, few texts") << 120000 << 300;
    }
    void identitiesNumberEqualTextsInOrder()
    {
        QFETCH(int, count);
        QFETCH(int, distinct);
        std::vector<FindingHash> texts;
        quint64 x = 88172645463325252ULL;
        for (int i = 0; i < count; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            texts.push_back(HashFindingTexts(QString::number(x % quint64(distinct)), u"第4表"_s, u"描述"_s,
                                             u"校核未通过"_s));
        }
        const std::vector<FindingHash> ident = FindingIdentities(texts);
        QCOMPARE(ident.size(), texts.size());
        std::map<FindingHash, quint32> seen;
        for (size_t i = 0; i < texts.size(); ++i) {
            const quint32 occurrence = seen[texts[i]]++;
            QVERIFY2(ident[i] == WithOccurrence(texts[i], occurrence), qPrintable(QString::number(i)));
        }
    }

    void findingStillThereIsStoredOnce()
    {
        Register reg;
        std::vector<FindingRecord> findings = many(500);
        QVERIFY(reg.check(findings).firstCheck);
        for (int i = 0; i < 5; ++i) {
            const HistoryComparison again = reg.check(findings, {}, {}, 10 + i);
            QCOMPARE(ComparisonLine(again), u"与上次校核相比：新发现 0 条，仍存在 500 条，已改正 0 条"_s);
        }
        QCOMPARE(reg.count(u"SELECT COUNT(*) FROM ITEMS"_s), 500);
        QVERIFY(reg.count(u"SELECT MAX(LENGTH(SEEN)) FROM CHECKS"_s) < 16);

        // Two Findings changed their value (their key stays: 仍存在), one gone, one new.
        findings[3].description += u"（改）"_s;
        findings[4].description += u"（改）"_s;
        findings.erase(findings.begin() + 7);
        findings.push_back(finding(u"new"_s, u"O1"_s, u"O1 新问题"_s));
        StoreTypedReply(*reg.history, *reg.c, u"x3"_s, u"已核实"_s);
        const HistoryComparison changed = reg.check(findings, {}, {}, 16);
        QCOMPARE(ComparisonLine(changed), u"与上次校核相比：新发现 1 条，仍存在 499 条，已改正 1 条"_s);
        QCOMPARE(changed.statuses[3], FindingStatus::Open);
        QCOMPARE(changed.statuses.back(), FindingStatus::New);
        QCOMPARE(findings[3].reply, u"已核实"_s);
        QCOMPARE(reg.count(u"SELECT COUNT(*) FROM ITEMS"_s), 503);

        const std::optional<StoredCheck> last = reg.history->lastCheck(u"db"_s);
        QVERIFY(last);
        QCOMPARE(last->id, changed.checkId);
        QCOMPARE(last->finished, QDateTime(QDate(2026, 3, 2), QTime(16, 0)));
        QVERIFY(!last->firstCheck);
        QCOMPARE(qsizetype(last->findings.size()), 500);
        QCOMPARE(last->fixed.size(), size_t(1));
        QCOMPARE(last->fixed.front().description, u"O7 A7 比重为 7%"_s);
        int fresh = 0, replied = 0;
        for (const StoredFinding &f : last->findings) {
            fresh += f.status == FindingStatus::New;
            if (f.description == findings[3].description) {
                QCOMPARE(f.reply, u"已核实"_s);
                QCOMPARE(f.orgCode, u"O3"_s);
                QCOMPARE(f.builtinNumber, 7);
                ++replied;
            }
        }
        QCOMPARE(fresh, 1);
        QCOMPARE(replied, 1);
        QVERIFY(!reg.history->lastCheck(u"other"_s));
    }

    // A record made while the check runs, told its Findings in parts of any size, leaves the
    // same history as one made at once: the same comparisons and statuses, the same items,
    // identities and checks. Over a first check, a changed one (values changed, Findings gone,
    // new ones, texts repeated), one of fewer organizations with a rule file not loaded, and
    // the whole again.
    void recordedWhileRunningAsAtOnce_data()
    {
        QTest::addColumn<int>("part");
        QTest::newRow("a Finding at a time") << 1;
        QTest::newRow("parts of 7") << 7;
        QTest::newRow("one part") << 100000;
    }
    void recordedWhileRunningAsAtOnce()
    {
        QFETCH(int, part);
        std::vector<FindingRecord> first = many(300);
        for (int i = 0; i < 40; ++i)
            first.push_back(finding(u"r%1"_s.arg(i), u"O%1"_s.arg(i), u"O%1 4表A2等于5表A2"_s.arg(i),
                                    u"checkRuler_1%1.xml"_s.arg(i % 2 + 1)));
        for (int i = 0; i < 3; ++i)
            first.push_back(finding(u"d%1"_s.arg(i), u"O5"_s, u"O5 重复的问题"_s));
        std::vector<FindingRecord> second = first;
        for (int i = 10; i < 20; ++i)
            second[size_t(i)].description += u"（改）"_s;
        second.erase(second.begin() + 30, second.begin() + 50);
        for (int i = 0; i < 15; ++i)
            second.push_back(finding(u"n%1"_s.arg(i), u"O%1"_s.arg(i), u"O%1 新问题"_s.arg(i)));
        second.push_back(finding(u"d3"_s, u"O5"_s, u"O5 重复的问题"_s));
        QStringList some;
        for (int i = 0; i < 50; ++i)
            some << u"O%1"_s.arg(i);
        std::vector<FindingRecord> third;
        for (const FindingRecord &f : second)
            if (some.contains(f.orgCode) && f.ruleFile != u"checkRuler_11.xml"_s)
                third.push_back(f);
        struct Check
        {
            const std::vector<FindingRecord> &findings;
            QStringList orgs, failed;
        };
        const Check checks[] = {
            {first, {}, {}}, {second, {}, {}}, {third, some, {u"checkRuler_11.xml"_s}}, {second, {}, {}}};

        Register atOnce, running;
        atOnce.open();
        running.open();
        int hour = 8;
        for (const Check &check : checks) {
            const CheckRun run{u"db"_s, check.orgs, u"memory"_s,
                               QDateTime(QDate(2026, 3, 2), QTime(++hour, 0)), check.failed};
            const HistoryComparison expected = atOnce.history->record(FindingStore(check.findings), run);
            HistoryRecorder recorder(*running.history, run);
            tell(recorder, check.findings, size_t(part));
            const HistoryComparison got = recorder.finish(FindingStore(check.findings), run);
            // The second: ten values changed, twenty Findings gone, fifteen new, a text once more.
            if (&check == &checks[1])
                QCOMPARE(ComparisonLine(expected),
                         u"与上次校核相比：新发现 16 条，仍存在 323 条，已改正 20 条"_s);
            if (&check == &checks[3])
                QCOMPARE(ComparisonLine(expected),
                         u"与上次校核相比：新发现 0 条，仍存在 339 条，已改正 0 条"_s);
            QCOMPARE(ComparisonLine(got), ComparisonLine(expected));
            QVERIFY(got.statuses == expected.statuses);
            QCOMPARE(got.fixed, expected.fixed);
            QCOMPARE(got.notChecked, expected.notChecked);
            QCOMPARE(got.firstCheck, expected.firstCheck);
            QCOMPARE(got.baselineId, expected.baselineId);
            QCOMPARE(got.checkId, expected.checkId);
        }
        QCOMPARE(
            ComparisonLine(running.history->record(FindingStore(second), {u"db"_s, {}, u"memory"_s, {}})),
            u"与上次校核相比：新发现 0 条，仍存在 %1 条，已改正 0 条"_s.arg(second.size()));
        atOnce.history->record(FindingStore(second), {u"db"_s, {}, u"memory"_s, {}});
        const auto contents = [](Register &reg) {
            TConnection h;
            h.openSqlite(reg.file);
            QStringList out;
            for (const QString &sql :
                 {u"SELECT * FROM ITEMS ORDER BY ID"_s,
                  u"SELECT FIRST, hex(IDENTS) FROM HASHES ORDER BY FIRST"_s,
                  u"SELECT ID, DBNAME, SCOPE, FINDINGS, NEWCOUNT, OPENCOUNT, FIXEDCOUNT, NOTCHECKED, "
                  "FAILEDSOURCES, BASELINE, hex(SEEN), hex(NEWSET), hex(FIXEDSET), hex(NOTCHECKEDSET) FROM "
                  "CHECKS "
                  "ORDER BY ID"_s})
                out << rows(h, sql);
            return out;
        };
        const QStringList expected = contents(atOnce);
        QVERIFY(expected.size() > 350);
        QCOMPARE(contents(running), expected);
    }

    // A record made while the check runs that is let go leaves the file as it was, and the
    // history records again afterwards; given other Findings than it was told, it records
    // those at once instead.
    void recorderLetGo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("abandoned") << u"abandon"_s;
        QTest::newRow("gone unfinished") << u"gone"_s;
        QTest::newRow("cancelled at its end") << u"cancel"_s;
        QTest::newRow("other Findings") << u"other"_s;
    }
    void recorderLetGo()
    {
        QFETCH(QString, how);
        Register reg;
        reg.open();
        const std::vector<FindingRecord> findings = many(20000);
        const CheckRun run{u"db"_s, {}, u"memory"_s, {}};
        reg.history->record(FindingStore(many(50)), run);
        QFile file(reg.file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        {
            HistoryRecorder recorder(*reg.history, run);
            tell(recorder, findings, 4096);
            if (how == u"abandon"_s) {
                recorder.abandon();
            } else if (how == u"cancel"_s) {
                reg.history->setCancelled([] { return true; });
                QVERIFY_THROWS_EXCEPTION(AppError, recorder.finish(FindingStore(findings), run));
                reg.history->setCancelled({});
            } else if (how == u"other"_s) {
                const HistoryComparison c = recorder.finish(FindingStore(many(60)), run);
                QCOMPARE(ComparisonLine(c), u"与上次校核相比：新发现 10 条，仍存在 50 条，已改正 0 条"_s);
                QCOMPARE(reg.history->checkCount(), 2);
                QCOMPARE(reg.count(u"SELECT COUNT(*) FROM ITEMS"_s), 60);
                return;
            }
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == before);
        file.close();
        QCOMPARE(reg.history->checkCount(), 1);
        const HistoryComparison again = reg.history->record(FindingStore(findings), run);
        QCOMPARE(ComparisonLine(again), u"与上次校核相比：新发现 19,950 条，仍存在 50 条，已改正 0 条"_s);
        QCOMPARE(reg.count(u"SELECT COUNT(*) FROM ITEMS"_s), 20000);
    }

    // A history damaged in the middle (a page zeroed, as a failing disk leaves it) opens, and
    // says so at its first use, a record made while the check runs among them: nothing is
    // written into it.
    void damagedHistoryIsToldAtItsFirstUse()
    {
        Register reg;
        reg.open();
        reg.history->record(FindingStore(many(3000)), {u"db"_s, {}, u"memory"_s, {}});
        reg.history.reset();
        QFile file(reg.file);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // A page among the Findings' rows, which a record appending to them never reads.
        QVERIFY(file.size() > 40 * 4096);
        file.seek(file.size() / 4096 / 3 * 4096);
        file.write(QByteArray(4096, '\0'));
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray damaged = file.readAll();
        file.close();

        reg.open();
        // Of another database: the record only appends, and would not meet the page itself.
        const CheckRun run{u"other"_s, {}, u"memory"_s, {}};
        const std::vector<FindingRecord> findings = many(100);
        {
            HistoryRecorder recorder(*reg.history, run);
            tell(recorder, findings, 10);
            try {
                recorder.finish(FindingStore(findings), run);
                QFAIL("recorded into a damaged history");
            } catch (const AppError &e) {
                QVERIFY2(e.message().contains(u"已损坏"_s), qPrintable(e.message()));
            }
        }
        QVERIFY_THROWS_EXCEPTION(AppError, reg.history->checkCount());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == damaged);
    }

    // A 取消 while the check is being recorded, at each point the record asks: it throws and
    // the history is as before, its last check the one before; once answered no, it records.
    void cancelDuringTheRecord_data()
    {
        QTest::addColumn<int>("question");
        QTest::newRow("after the identities") << 1;
        QTest::newRow("after the comparison") << 2;
        QTest::newRow("before the commit") << 3;
    }
    void cancelDuringTheRecord()
    {
        QFETCH(int, question);
        Register reg;
        std::vector<FindingRecord> findings = many(50);
        const qint64 first = reg.check(findings).checkId;
        findings.push_back(finding(u"new"_s, u"O1"_s, u"O1 新问题"_s));
        int asked = 0;
        reg.history->setCancelled([&] { return ++asked == question; });
        bool thrown = false;
        try {
            reg.check(findings, {}, {}, 10);
        } catch (const AppError &) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(reg.history->checkCount(), 1);
        QCOMPARE(reg.history->lastCheck(u"db"_s)->id, first);
        QCOMPARE(reg.count(u"SELECT COUNT(*) FROM ITEMS"_s), 50);
        reg.history->setCancelled({});
        const HistoryComparison recorded = reg.check(findings, {}, {}, 11);
        QCOMPARE(ComparisonLine(recorded), u"与上次校核相比：新发现 1 条，仍存在 50 条，已改正 0 条"_s);
        QCOMPARE(reg.history->checkCount(), 2);
    }

    // The texts of a Finding come back from the file as they were written, whatever their
    // characters, and a second check finds the same Finding again.
    void textsComeBackAsWritten_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("stored"); // the description read back
        QTest::newRow("ascii") << u"O1 A1 = 3"_s << u"3"_s << u"O1 A1 = 3"_s;
        QTest::newRow("chinese") << u"机关党支部 第4表 比重为 40%"_s << u"-12.5"_s
                                 << u"机关党支部 第4表 比重为 40%"_s;
        QTest::newRow("beyond the basic plane") << u"𠀋村 党支部 😀"_s << u"𠀋"_s << u"𠀋村 党支部 😀"_s;
        QTest::newRow("lone surrogate") << (u"坏"_s + QChar(0xd800) + u"字"_s) << u""_s << u"坏\uFFFD字"_s;
        QTest::newRow("control characters") << u"第1行\n第2行\t末"_s << u"a;b"_s << u"第1行\n第2行\t末"_s;
        QTest::newRow("empty") << QString() << QString() << QString();
    }
    void textsComeBackAsWritten()
    {
        QFETCH(QString, description);
        QFETCH(QString, left);
        QFETCH(QString, stored);
        Register reg;
        reg.open();
        FindingRecord f = finding(u"a"_s, u"O1"_s, description, u"checkRuler_1.xml"_s);
        f.left = left;
        f.right = QString();
        const FindingStore store({f});
        const CheckRun run{u"db"_s, {}, u"memory"_s, {}};
        QVERIFY(reg.history->record(store, run).firstCheck);
        const std::optional<StoredCheck> last = reg.history->lastCheck(u"db"_s);
        QVERIFY(last);
        QCOMPARE(last->findings.size(), size_t(1));
        const StoredFinding &back = last->findings.front();
        QCOMPARE(back.description, stored.isNull() ? u""_s : stored);
        QCOMPARE(back.caption, f.table);
        QCOMPARE(back.orgCode, u"O1"_s);
        QCOMPARE(back.ruleFile, u"checkRuler_1.xml"_s);
        QCOMPARE(back.left, left);
        QCOMPARE(ComparisonLine(reg.history->record(store, run)),
                 u"与上次校核相比：新发现 0 条，仍存在 1 条，已改正 0 条"_s);
    }

    // The record tells how far it has come through its steps, the writing of new Findings among
    // them, and ends at 100 once the replies are in; a record cancelled while writing stops
    // short. The sink given is the history's again afterwards.
    void recordTellsHowFarItHasCome_data()
    {
        QTest::addColumn<bool>("again");   // the same Findings checked before: nothing new to write
        QTest::addColumn<int>("cancelAt"); // the question of the record answered 取消, 0 for none
        QTest::newRow("first check") << false << 0;
        QTest::newRow("unchanged check") << true << 0;
        QTest::newRow("cancelled while writing") << false << 3;
    }
    void recordTellsHowFarItHasCome()
    {
        QFETCH(bool, again);
        QFETCH(int, cancelAt);
        Register reg;
        reg.open();
        // Enough Findings for several blocks of writing.
        FindingStore store(many(30000));
        CheckOutcome done;
        done.prepared = done.completed = true;
        const CheckRun run{u"db"_s, {}, u"memory"_s, {}};
        if (again)
            RecordCompletedCheck(*reg.history, *reg.c, done, run, &store);
        ProgressRecorder progress;
        const std::unique_ptr<ProgressSink> sink = progress.create();
        reg.history->setProgress(sink.get());
        int asked = 0;
        reg.history->setCancelled([&] { return ++asked == cancelAt; });
        bool thrown = false;
        try {
            RecordCompletedCheck(*reg.history, *reg.c, done, run, &store);
        } catch (const AppError &) {
            thrown = true;
        }
        QCOMPARE(thrown, cancelAt > 0);
        QCOMPARE(reg.history->progress(), sink.get());
        const QList<int> positions = progress.positions();
        QVERIFY2(std::is_sorted(positions.cbegin(), positions.cend()),
                 qPrintable(QDebug::toString(positions)));
        const auto between = [&](int low, int high) {
            return std::count_if(positions.cbegin(), positions.cend(),
                                 [&](int p) { return p > low && p < high; });
        };
        QVERIFY2(between(0, 100) >= 5, qPrintable(QDebug::toString(positions)));
        if (!again)
            QVERIFY2(between(30, 75) >= 1, qPrintable(QDebug::toString(positions)));
        QCOMPARE(positions.last() == 100, !thrown);
        QCOMPARE(reg.history->checkCount(), again ? 2 : qint64(!thrown));
    }

    // [Check] HistoryKeep checks per scope are kept, and every one an export named within a
    // year; the Findings only they had go and the file shrinks. An old export's replies still
    // import against its check.
    void retentionLetsGoOfOldChecks()
    {
        Register reg;
        reg.open();
        reg.history->setKeep(3);
        std::vector<qint64> ids;
        QString mark;
        for (int i = 0; i < 8; ++i) {
            ids.push_back(reg.check(many(400, u"c%1-"_s.arg(i)), {}, {}, 8 + i).checkId);
            if (i == 1)
                mark = CheckMark(*reg.history, ids[1]);
        }
        // Every check had other ids but the same texts.
        QCOMPARE(reg.count(u"SELECT COUNT(*) FROM ITEMS"_s), 400);
        std::vector<FindingRecord> big = many(3000, u"big"_s);
        for (FindingRecord &f : big)
            f.description += QString(200, u'长');
        reg.check(big, {}, {}, 17);
        const qint64 grown = QFileInfo(reg.file).size();
        // The first check after it lists its Findings as corrected; once that one goes too,
        // nothing names them.
        for (int i = 0; i < 4; ++i)
            reg.check(many(400, u"d"_s), {}, {}, 18 + i);
        QCOMPARE(reg.count(u"SELECT COUNT(*) FROM CHECKS"_s), 4);
        QCOMPARE(reg.count(u"SELECT COUNT(*) FROM CHECKS WHERE ID = %1"_s.arg(ids[1])), 1);
        // The exported check's Findings and the last checks' (new items: they were not in the
        // check they were compared with).
        QCOMPARE(reg.count(u"SELECT COUNT(*) FROM ITEMS"_s), 800);
        QCOMPARE(reg.count(u"SELECT SUM(LENGTH(IDENTS)) / 16 FROM HASHES"_s), 800);
        QVERIFY2(QFileInfo(reg.file).size() < grown / 2,
                 qPrintable(u"%1 → %2"_s.arg(grown).arg(QFileInfo(reg.file).size())));
        QCOMPARE(reg.count(u"PRAGMA freelist_count"_s), 0);
        const ReplyImport imported = ImportReplies(
            *reg.history, {{u"第4表"_s, u"O5 A5 比重为 5%"_s, u"已改"_s}}, CheckOfMark(*reg.history, mark));
        QCOMPARE(ReplyImportLine(imported), u"导入回复：1 条已对应，0 条未找到"_s);
    }

    // The Findings let go leave their ids unused: a Finding new later gets an id of its own, and
    // the Findings let go, found again, are new, not taken for what stood under their old ids.
    void idsOfFindingsLetGoAreNotGivenAgain()
    {
        Register reg;
        reg.open();
        reg.history->setKeep(1);
        const auto of = [](const QString &org) {
            std::vector<FindingRecord> out;
            for (int i = 0; i < 5; ++i)
                out.push_back(finding(org + QString::number(i), org + QString::number(i),
                                      u"%1%2 比重为 %3%"_s.arg(org).arg(i).arg(40 + i)));
            return out;
        };
        const auto both = [](std::vector<FindingRecord> a, const std::vector<FindingRecord> &b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        std::vector<FindingRecord> x = of(u"X"_s);
        const std::vector<FindingRecord> y = of(u"Y"_s), z = of(u"Z"_s);
        reg.check(both(x, y));
        QCOMPARE(ComparisonLine(reg.check(x, {}, {}, 10)),
                 u"与上次校核相比：新发现 0 条，仍存在 5 条，已改正 5 条"_s);
        // Y's Findings are named by no check kept now.
        reg.check(x, {}, {}, 11);
        QCOMPARE(reg.count(u"SELECT COUNT(*) FROM ITEMS"_s), 5);
        QCOMPARE(ComparisonLine(reg.check(both(x, z), {}, {}, 12)),
                 u"与上次校核相比：新发现 5 条，仍存在 5 条，已改正 0 条"_s);
        QCOMPARE(ComparisonLine(reg.check(both(x, y), {}, {}, 13)),
                 u"与上次校核相比：新发现 5 条，仍存在 5 条，已改正 5 条"_s);
        QCOMPARE(reg.count(u"SELECT COUNT(DISTINCT ID) FROM ITEMS"_s),
                 reg.count(u"SELECT COUNT(*) FROM ITEMS"_s));
    }

    void keepSetting_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("keep");
        QTest::newRow("absent") << QByteArray() << kDefaultHistoryKeep;
        QTest::newRow("five") << QByteArray("[Check]\r\nHistoryKeep=5\r\n") << 5;
        QTest::newRow("zero") << QByteArray("[Check]\r\nHistoryKeep=0\r\n") << kDefaultHistoryKeep;
        QTest::newRow("words") << QByteArray("[Check]\r\nHistoryKeep=all\r\n") << kDefaultHistoryKeep;
    }
    void keepSetting()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, keep);
        QTemporaryDir dir;
        QFile f(dir.filePath(u"statistics.ini"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[ValidDataBase]\r\nProvider=SQLite\r\n" + ini);
        f.close();
        QCOMPARE(HistoryKeepSetting(dir.path()), keep);
    }

    // A Finding is corrected only when its rule source was loaded and its organization in
    // scope both times: a rule file that failed makes its Findings 未校核, and that check is
    // not the next one's baseline; a check of part of the tree compares with the last check
    // that covered it, restricted to it.
    void comparisonOverWhatWasCheckedBothTimes()
    {
        Register reg;
        const QString file = u"checkRuler_14.xml"_s;
        std::vector<FindingRecord> all = {finding(u"a"_s, u"O1"_s, u"O1 比重为 40%"_s),
                                          finding(u"b"_s, u"O2"_s, u"O2 比重为 50%"_s),
                                          finding(u"c"_s, u"O1"_s, u"O1 表4 A1 = 3"_s, file),
                                          finding(u"d"_s, u"O2"_s, u"O2 表4 A1 = 5"_s, file)};
        const qint64 whole = reg.check(all).checkId;

        // The file broken: its two Findings are not checked, not corrected.
        const HistoryComparison broken = reg.check({all[0], all[1]}, {}, {file}, 10);
        QCOMPARE(ComparisonLine(broken),
                 u"与上次校核相比：新发现 0 条，仍存在 2 条，已改正 0 条，未校核 2 条"_s);
        QCOMPARE(descriptionsOf(broken.notChecked), (QStringList{u"O1 表4 A1 = 3"_s, u"O2 表4 A1 = 5"_s}));
        QCOMPARE(reg.history->lastCheck(u"db"_s)->notChecked.size(), size_t(2));
        // Repaired: compared with the whole check, nothing is new.
        const HistoryComparison repaired = reg.check(all, {}, {}, 11);
        QCOMPARE(repaired.baselineId, whole);
        QCOMPARE(ComparisonLine(repaired), u"与上次校核相比：新发现 0 条，仍存在 4 条，已改正 0 条"_s);

        // O1 alone, its built-in Finding corrected: O2's are outside, not corrected.
        const HistoryComparison one = reg.check({all[2]}, {u"O1"_s}, {}, 12);
        QCOMPARE(one.baselineId, repaired.checkId);
        QCOMPARE(ComparisonLine(one), u"与上次校核相比：新发现 0 条，仍存在 1 条，已改正 1 条"_s);
        QCOMPARE(descriptionsOf(one.fixed), QStringList{u"O1 比重为 40%"_s});
        // A second check of O1 compares with the first of O1.
        QCOMPARE(reg.check({all[2]}, {u"O1"_s}, {}, 13).baselineId, one.checkId);
        // The whole tree again: O1's check does not cover it.
        QCOMPARE(reg.check(all, {}, {}, 14).baselineId, repaired.checkId);

        // With no check of every source covering a scope, one with a source left out is compared with.
        Register other;
        const HistoryComparison firstBroken = other.check({all[0]}, {}, {file}, 15);
        QVERIFY(firstBroken.firstCheck);
        const HistoryComparison secondBroken = other.check({all[0], all[1]}, {}, {file}, 16);
        QCOMPARE(secondBroken.baselineId, firstBroken.checkId);
        QCOMPARE(ComparisonLine(secondBroken), u"与上次校核相比：新发现 1 条，仍存在 1 条，已改正 0 条"_s);
    }

    // A file written by an earlier layout (tests/data: one row per Finding per check; each
    // Finding once with a row per identity) opens, its checks compare, its replies come back and
    // its exports still import.
    void earlierLayoutStillWorks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("a row per Finding per check") << u"layout1.db"_s;
        QTest::newRow("a row per identity") << u"layout2.db"_s;
    }
    void earlierLayoutStillWorks()
    {
        QFETCH(QString, file);
        Register reg;
        reg.open(QStringLiteral(RC_HISTORY_DATA) + u'/' + file);
        QCOMPARE(reg.history->checkCount(), 3);
        QCOMPARE(reg.count(u"PRAGMA user_version"_s), 3);
        QCOMPARE(reg.count(u"SELECT COUNT(*) FROM sqlite_master WHERE name IN ('FINDINGS', 'ITEMHASH')"_s),
                 0);
        QCOMPARE(reg.count(u"SELECT SUM(LENGTH(IDENTS)) / 16 FROM HASHES"_s), 7);
        const std::optional<StoredCheck> o1 = reg.history->lastCheck(u"db"_s);
        QVERIFY(o1);
        QCOMPARE(o1->orgs, QStringList{u"O1"_s});
        QCOMPARE(o1->findings.size(), size_t(1));
        QCOMPARE(o1->findings.front().reply, u"已核实，数据无误"_s);

        // Check 2's Findings again, under new ids: compared with check 2, replies applied.
        std::vector<FindingRecord> again = {finding(u"p"_s, u"O1"_s, u"O1 比重为 45%"_s),
                                            finding(u"q"_s, u"O2"_s, u"O2 A5 比重为 50%"_s),
                                            finding(u"r"_s, u"O3"_s, u"机关党支部 比重为 40%"_s),
                                            finding(u"s"_s, u"O4"_s, u"机关党支部 比重为 40%"_s),
                                            finding(u"t"_s, u"O5"_s, u"O5 A1 不应为零"_s)};
        again[2].builtinNumber = again[3].builtinNumber = 8;
        again[4].builtinNumber = 9;
        const HistoryComparison cmp = reg.check(again, {}, {}, 12);
        QCOMPARE(cmp.baselineId, 2);
        QCOMPARE(ComparisonLine(cmp), u"与上次校核相比：新发现 0 条，仍存在 5 条，已改正 0 条"_s);
        QCOMPARE(cmp.repliesApplied, 2);
        QCOMPARE(again[0].reply, u"已核实，数据无误"_s);
        QCOMPARE(again[4].reply, u"已补报"_s);
        QCOMPARE(reg.count(u"SELECT COUNT(*) FROM ITEMS"_s), 7);

        // A register exported from check 1 finds its rows there, the two branches kept apart; a
        // reply typed after check 1 stays.
        const QString mark = CheckMark(*reg.history, 1);
        QCOMPARE(mark, u"校核记录 check 1 2026-03-02T09:00:00"_s);
        const ReplyImport imported =
            ImportReplies(*reg.history,
                          {{u"第4表"_s, u"O1 比重为 40%"_s, u"单位回复"_s},
                           {u"第4表"_s, u"机关党支部 比重为 40%"_s, u"四支部已核实"_s, u"O4"_s}},
                          CheckOfMark(*reg.history, mark));
        QCOMPARE(ReplyImportLine(imported), u"导入回复：2 条已对应，0 条未找到"_s);
        QCOMPARE(ApplyReplies(*reg.history, *reg.c), 1);
        QCOMPARE(rows(*reg.c,
                      u"SELECT id, CONTENTREVERT FROM TMP_CONTENT WHERE CONTENTREVERT <> '' ORDER BY id"_s),
                 (QStringList{u"p\t已核实，数据无误"_s, u"s\t四支部已核实"_s, u"t\t已补报"_s}));
    }
};

QTEST_GUILESS_MAIN(TstHistoryStore)
#include "tst_historystore.moc"
