// The batch tool and the window's check command on copies of the same demo: the window is
// the real one (its pictures clicked, its save dialog answered), the batch tool the real
// program. Both must leave the same Findings and write the same register.
#include "NumberText.h"
#include "Prompt.h"
#include "RegisterBar.h"
#include "SheetModel.h"
#include "SummaryPane.h"
#include "TCell.h"
#include "TestSupport.h"
#include "UCheckEdit.h"
#include "UnitExport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// Answers the save dialog with a fixed file and records the rest.
struct AnsweringPrompter : Prompter
{
    QString answer;
    QStringList shown;
    void showPrompt(const QString &text, const QString &, const QString &detail) override
    {
        shown << text + u' ' + detail;
    }
    void showError(const QString &text) override { shown << u"error: "_s + text; }
    SaveAnswer askSaveFile(const SaveRequest &request) override { return {answer, request.filters.value(0)}; }
};

// Clicks the check picture and waits for the check's end, however long a busy machine takes.
bool check(TFmCheckEdit &w)
{
    QSignalSpy ended(&w, &TFmCheckEdit::checkEnded);
    QTest::mouseClick(w.imgJH, Qt::LeftButton);
    return !ended.isEmpty() || ended.wait(kStateTimeoutMs);
}

void copyDir(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &f : QDir(from).entryList(QDir::Files))
        QVERIFY(QFile::copy(from + u'/' + f, to + u'/' + f));
}

QStringList findings(const QString &db)
{
    TConnection c;
    c.openSqlite(db);
    return rows(c, u"SELECT RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, CONTENTREVERT FROM TMP_CONTENT ORDER BY "
                   "RPTID, CONTENTTYPE, CONTENTSCR"_s);
}

// Every cell text of an exported workbook, read back by xlrd.
QString workbookText(const QString &path)
{
    QProcess p;
    p.start(u"/usr/bin/python3"_s, {QStringLiteral(RC_SOURCE_DIR "/tests/support/read_workbook.py"), path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return u"<reader failed>"_s;
    QStringList out;
    const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    for (const auto sheet : doc.value(u"sheets"_s).toArray())
        out << QString::fromUtf8(QJsonDocument(sheet.toObject().value(u"cells"_s).toArray()).toJson());
    return out.join(u'\n');
}

} // namespace

class TstBatchWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void windowAndBatchGiveTheSameRegister()
    {
        QTemporaryDir root;
        const QString demo = root.filePath(u"demo"_s);
        QProcess gen;
        gen.start(binDir() + u"/reportcheck-demo"_s, {demo, u"--orgs"_s, u"80"_s, u"--seed"_s, u"5"_s});
        QVERIFY(gen.waitForFinished(120000));
        QCOMPARE(gen.exitCode(), 0);
        const QString winDir = root.filePath(u"window"_s), batchDir = root.filePath(u"batch"_s);
        copyDir(demo, winDir);
        copyDir(demo, batchDir);

        // The window, as a user drives it: the check picture, then 导出Excel.
        auto prompter = std::make_unique<AnsweringPrompter>();
        AnsweringPrompter *answers = prompter.get();
        answers->answer = winDir + u"/登记表"_s; // no extension: .xls is added
        TFmCheckEdit w(winDir + u'/');
        w.FormCreate();
        QVERIFY(w.DatabaseReady);
        w.setPrompter(std::move(prompter));
        w.show();
        // The last register comes back from the history first; the commands wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(!w.taskRunning(), TestSupport::kStateTimeoutMs);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(check(w));
        QTest::mouseClick(w.imgExport, Qt::LeftButton);
        QTRY_COMPARE(answers->shown.size(), 1);
        const int windowRows = w.Cell1->model().SheetRowTotal(0);
        QCOMPARE(answers->shown.first(), u"导出完成！共 %1 条问题，已保存为 登记表.xls "_s.arg(
                                             GroupedCount(RegisterFindingRows(w.Cell1->model()))) +
                                             QDir::toNativeSeparators(winDir + u"/登记表.xls"_s));
        // The filter bar's records carry each Finding's organization and rule, so 来源 and
        // 本单位及下级 work on the register a check just wrote.
        const auto &records = w.RegisterBar->rows().records();
        QVERIFY(!records.empty());
        for (const FindingRecord &r : records) {
            QVERIFY2(!r.id.isEmpty() && !r.orgCode.isEmpty() && !r.source.isEmpty() &&
                         !r.ruleText().isEmpty(),
                     qPrintable(r.description));
            QVERIFY2(r.description.startsWith(r.orgName), qPrintable(r.description));
        }

        // The summary pane counts what the batch tool's summary file counts.
        QTest::mouseClick(w.SummaryPane->toggle, Qt::LeftButton);
        QTRY_VERIFY(w.SummaryPane->isVisible());
        const RegisterSummary pane = w.SummaryPane->summary();
        QCOMPARE(pane.total, qint64(records.size()));

        QProcess batch;
        batch.start(binDir() + u"/reportcheck-batch"_s,
                    {u"--dir"_s, batchDir, u"--out"_s, batchDir + u"/登记表.xls"_s, u"--summary"_s,
                     batchDir + u"/汇总.json"_s});
        QVERIFY(batch.waitForFinished(300000));
        QVERIFY2(batch.exitCode() == 0, batch.readAllStandardError().constData());

        const QStringList fromWindow = findings(winDir + u"/demo.db"_s);
        QVERIFY(fromWindow.size() > 20);
        QCOMPARE(findings(batchDir + u"/demo.db"_s), fromWindow);
        // Title, heading, one row per Finding, the signature line, and the unused row 0.
        QCOMPARE(windowRows, int(fromWindow.size()) + 4);
        QCOMPARE(workbookText(batchDir + u"/登记表.xls"_s), workbookText(winDir + u"/登记表.xls"_s));

        QFile json(batchDir + u"/汇总.json"_s);
        QVERIFY(json.open(QIODevice::ReadOnly));
        const QJsonObject file = QJsonDocument::fromJson(json.readAll()).object();
        const auto listed = [](const QJsonArray &a, const QString &key) {
            QStringList out;
            for (const auto v : a)
                out << v.toObject().value(key).toString() + u' ' +
                           QString::number(v.toObject().value(u"count"_s).toInteger());
            return out;
        };
        const auto shown = [](const QVector<SummaryItem> &items, bool byKey) {
            QStringList out;
            for (const SummaryItem &i : items)
                out << (byKey ? i.key : i.name) + u' ' + QString::number(i.count);
            return out;
        };
        QCOMPARE(shown(pane.categories, false), listed(file.value(u"categories"_s).toArray(), u"name"_s));
        QCOMPARE(shown(pane.tables, false), listed(file.value(u"tables"_s).toArray(), u"name"_s));
        QCOMPARE(shown(pane.organizations, true),
                 listed(file.value(u"organizations"_s).toArray(), u"code"_s));
        QVERIFY(pane.organizations.size() > 1);

        // A click on the largest organization's bar shows its subtree.
        const SummaryItem first = pane.organizations.first();
        QTRY_VERIFY(!w.SummaryPane->organizationChart->barRect(0).isEmpty());
        QTest::mouseClick(w.SummaryPane->organizationChart, Qt::LeftButton, {},
                          w.SummaryPane->organizationChart->barRect(0).center());
        QCOMPARE(w.RegisterBar->rows().filter().orgCode, first.key);
        QCOMPARE(w.RegisterBar->status->text(),
                 u"显示 %1 条 / 共 %2 条"_s.arg(GroupedCount(first.count), GroupedCount(records.size())));
    }

    // After a check the window says what of the rules was left out or warned, once, and keeps
    // it at hand until the next check; a whole load says nothing.
    void loadReportBox_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("headline"); // empty: no box, no button
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<int>("prompts"); // shown during the check: none, the check never waits on a click
        QTest::newRow("whole") << u""_s << QString() << QStringList() << 0;
        QTest::newRow("malformed rule-table term")
            << u"badterm"_s << u"有 1 个校核公式未能导入，其他规则照常校核。"_s
            << QStringList{u"未导入的公式："_s, kDemoBadTermNotice} << 0;
        QTest::newRow("both") << u"badterm+badformula"_s << u"有 2 个校核公式未能导入，其他规则照常校核。"_s
                              << QStringList{kDemoBadTermNotice, kDemoBadFormulaNotice} << 0;
        QTest::newRow("rule file not read")
            << u"unreadable"_s << u"有 1 个规则文件未能导入，其他规则照常校核。"_s
            << QStringList{u"导入失败的规则文件："_s, u"checkRuler_12.xml"_s} << 0; // no box during the check
        QTest::newRow("warned only") << u"warned"_s << u"校核规则已全部导入，有 1 条提醒。"_s
                                     << QStringList{u"提醒（公式已导入）："_s, kDemoWarnedNotice} << 0;
    }
    void loadReportBox()
    {
        QFETCH(QString, setup);
        QFETCH(QString, headline);
        QFETCH(QStringList, details);
        QFETCH(int, prompts);
        QTemporaryDir root;
        const QString dir = root.filePath(u"demo"_s);
        QProcess gen;
        gen.start(binDir() + u"/reportcheck-demo"_s, {dir, u"--orgs"_s, u"40"_s, u"--seed"_s, u"5"_s});
        QVERIFY(gen.waitForFinished(120000));
        QCOMPARE(gen.exitCode(), 0);
        for (const QString &part : setup.split(u'+'))
            breakDemoRules(part, dir);

        auto recorder = std::make_unique<PromptRecorder>();
        PromptRecorder *prompt = recorder.get();
        TFmCheckEdit w(dir + u'/');
        w.FormCreate();
        QVERIFY(w.DatabaseReady);
        w.setPrompter(std::move(recorder));
        w.show();
        // The last register comes back from the history first; the commands wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(!w.taskRunning(), TestSupport::kStateTimeoutMs);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(check(w));
        QTRY_COMPARE_WITH_TIMEOUT(prompt->shown.size(), prompts + (headline.isEmpty() ? 0 : 1),
                                  kStateTimeoutMs);
        QCOMPARE(w.btnLoadReport->isVisible(), !headline.isEmpty());
        if (headline.isEmpty())
            return;
        const PromptRecorder::Shown box = prompt->shown.last();
        QCOMPARE(box.title, u"提示"_s);
        QVERIFY(!box.error);
        QVERIFY2(box.text.startsWith(headline), qPrintable(box.text));
        QVERIFY2(box.text.contains(u"规则库：导入"_s), qPrintable(box.text));
        for (const QString &d : details)
            QVERIFY2(box.detail.contains(d), qPrintable(d + u"\nnot in\n"_s + box.detail));
        // The register holds the other rules' Findings.
        QVERIFY(w.Cell1->model().SheetRowTotal(0) > 10);

        // Again from the banner, the same box; gone with the next check of whole rules.
        QVERIFY(!w.Panel1->childAt(w.btnLoadReport->geometry().center())->inherits("TCommandImage"));
        QTest::mouseClick(w.btnLoadReport, Qt::LeftButton);
        QTRY_COMPARE(prompt->shown.size(), prompts + 2);
        QCOMPARE(prompt->shown.last().text, box.text);
        QCOMPARE(prompt->shown.last().detail, box.detail);

        for (const QString &name : {u"checkRuler_12.xml"_s, u"checkRuler_14.xml"_s})
            QFile::remove(dir + u'/' + name);
        if (setup.contains(u"badterm"_s)) {
            TConnection c;
            c.openSqlite(dir + u"/demo.db"_s);
            c.execute(
                u"DELETE FROM RPTFORMULAELEMENT WHERE RPTID = '15000400' AND CHECKID = 1 AND FORMULAID = 1"_s);
            c.execute(u"DELETE FROM RPTFORMULA WHERE RPTID = '15000400' AND CHECKID = 1 AND FORMULAID = 1"_s);
        }
        const qsizetype before = prompt->shown.size();
        QVERIFY(check(w));
        QTRY_VERIFY(!w.btnLoadReport->isVisible());
        QCOMPARE(prompt->shown.size(), before);
    }
};

QTEST_MAIN(TstBatchWindow)
#include "tst_batch_window.moc"
