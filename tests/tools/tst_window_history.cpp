// The window's check history on a real demo: each completed check is recorded beside
// statistics.ini and gives every Finding its status, shown in the window's own 状态 column and
// the 状态 choice; the corrected Findings are listed on demand; the window's columns 单位代码
// and 上级单位 name each Finding's unit and stay out of the workbook and the printed form; a
// cancelled check leaves the history as it was, and a history that cannot be written costs
// the register nothing.
#include "CheckHistory.h"
#include "CheckReplies.h"
#include "CorrectedList.h"
#include "FindingRecord.h"
#include "Prompt.h"
#include "RegisterBar.h"
#include "RunChecks.h"
#include "TCell.h"
#include "TestSupport.h"
#include "UCheckEdit.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <optional>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

const QString kXinhe = u"00100010001"_s, kJiangnan = u"0010001"_s;
// Corrected between the checks (table 4's total of 新河 made equal to tables 14 and 16), and
// broken (table 16's total of 江南).
const QStringList kCorrected = {u"中共新河市委员会 16表A19等于4表A19"_s,
                                u"中共新河市委员会 4表A19等于14表A19"_s};
const QString kBroken = u"中共江南省委员会 16表A19等于4表A19"_s;

void correctAndBreakCells(const QString &dir)
{
    TConnection c;
    c.openSqlite(dir + u"/demo.db"_s);
    setReportCell(c, kXinhe, u"15000400"_s, 19, 1, reportCell(c, kXinhe, u"15001400"_s, 19, 1));
    setReportCell(c, kJiangnan, u"15001600"_s, 19, 1,
                  QString::number(reportCell(c, kJiangnan, u"15001600"_s, 19, 1).toLongLong() + 1));
}

qint64 recordedChecks(const QString &dir)
{
    return CheckHistory(dir + u"/reportcheck-history.db"_s).checkCount();
}

// Presses 取消 of the window, from the check's thread, once a stage of the run has ended (an
// empty stage: once the run returned, before the register is read and the history records
// the check); the check goes on only after the window has taken the cancel.
struct CancelAt : CheckRunObserver
{
    TFmCheckEdit *window = nullptr;
    QString stage;
    void stageEnded(const QString &ended, qint64) override
    {
        if (ended == stage)
            press();
    }
    void press()
    {
        QMetaObject::invokeMethod(
            window, [w = window] { w->cancelCheck(); }, Qt::BlockingQueuedConnection);
    }
};

struct Window
{
    PromptRecorder *prompts = nullptr;
    TFmCheckEdit w;
    std::optional<QString> cancelAt; // the stage after which the next check is cancelled

    explicit Window(const QString &dir) : w(dir + u'/')
    {
        w.FormCreate();
        auto recorder = std::make_unique<PromptRecorder>();
        prompts = recorder.get();
        w.setPrompter(std::move(recorder));
        TFmCheckEditCommands c = DefaultCommands();
        c.check = [this](CheckSession &s) {
            CancelAt cancel;
            cancel.window = &w;
            if (cancelAt) {
                cancel.stage = *cancelAt;
                s.setObserver(&cancel);
            }
            CheckOutcome o = s.run();
            s.setObserver(nullptr);
            if (cancelAt && cancelAt->isEmpty())
                cancel.press();
            return o;
        };
        w.setCommands(std::move(c));
        w.resize(1400, 700);
        w.show();
        // The last register comes back from the history first; the commands wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(!w.taskRunning(), TestSupport::kStateTimeoutMs);
    }
    bool check()
    {
        QSignalSpy ended(&w, &TFmCheckEdit::checkEnded);
        QTest::mouseClick(w.imgJH, Qt::LeftButton, {}, QPoint(44, 44));
        return ended.wait(kStateTimeoutMs);
    }
    const FindingStore &records() const { return w.RegisterBar->rows().records(); }
    // Sheet row of the Finding with that description; 0 when none.
    int rowOf(const QString &description) const
    {
        const SheetModel &m = w.Cell1->model();
        for (int r = 3; r < m.rows() - 1; ++r)
            if (m.text(2, r) == description)
                return r;
        return 0;
    }
    QString aside(int i, int row) const { return w.Cell1->asideText(i, row).value_or(u"<none>"_s); }
};

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return u"<%1 failed>"_s.arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TstWindowHistory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_demo;

private Q_SLOTS:
    void initTestCase()
    {
        m_demo = m_root.filePath(u"demo"_s);
        const QString failed = writeDemo(m_demo, 60, 11);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void unitColumnsAndStatusAcrossTwoChecks()
    {
        const QString dir = m_root.filePath(u"two"_s);
        QVERIFY(copyFolderFiles(m_demo, dir));
        Window win(dir);
        QVERIFY(win.check());
        QCOMPARE(win.prompts->shown.size(), 0);
        QCOMPARE(recordedChecks(dir), 1);

        // The first check of this scope: nothing to compare with, so no status, nothing corrected.
        QVERIFY(!win.records().empty());
        for (const FindingRecord &r : win.records())
            QCOMPARE(r.status, QString());
        QCOMPARE(win.w.Cell1->asideCount(), 2);
        QCOMPARE(win.w.RegisterBar->historyNote->text(), u"首次校核，无可比较的记录"_s);
        QVERIFY(!win.w.RegisterBar->corrected->isVisible());

        // The unit's code and its superior's name, as D01 has them.
        const int row = win.rowOf(kCorrected[1]);
        QVERIFY(row > 0);
        QCOMPARE(win.aside(0, row), kXinhe);
        {
            TConnection c;
            c.openSqlite(dir + u"/demo.db"_s);
            const QString parent =
                rows(c,
                     u"SELECT P.D0101 FROM D01 O JOIN D01 P ON P.D0107 = O.D0127 WHERE O.D0107 = '%1'"_s.arg(
                         kXinhe))
                    .value(0);
            QVERIFY(!parent.isEmpty());
            QCOMPARE(win.aside(1, row), parent);
        }

        // The workbook and the printed form keep the form's four columns and texts only.
        const QString xlsx = dir + u"/登记表.xlsx"_s, pdf = dir + u"/登记表.pdf"_s;
        win.w.Cell1->SheetExportWorkbook(xlsx);
        win.w.Cell1->SheetExportWorkbook(pdf);
        const QJsonObject book =
            QJsonDocument::fromJson(
                run(u"/usr/bin/python3"_s,
                    {QStringLiteral(RC_SOURCE_DIR "/tests/support/read_workbook.py"), xlsx})
                    .toUtf8())
                .object();
        const QJsonArray cells =
            book.value(u"sheets"_s).toArray().at(0).toObject().value(u"cells"_s).toArray();
        QCOMPARE(cells.size(), int(win.records().size()) + 3);
        QCOMPARE(cells.at(1).toArray().toVariantList(),
                 (QVariantList{u"表号"_s, u"问题描述"_s, u"类别"_s, u"回复情况"_s}));
        for (const auto line : cells)
            for (const auto v : line.toArray())
                QVERIFY2(v.toString() != kXinhe && v.toString() != u"新发现"_s, qPrintable(v.toString()));
        const QString printed = run(u"pdftotext"_s, {pdf, u"-"_s});
        QVERIFY(printed.contains(u"问题描述"_s));
        for (const QString &word : {u"单位代码"_s, u"上级单位"_s, u"状态"_s, u"新发现"_s})
            QVERIFY2(!printed.contains(word), qPrintable(word));

        correctAndBreakCells(dir);
        QVERIFY(win.check());
        QCOMPARE(win.prompts->shown.size(), 0);
        QCOMPARE(recordedChecks(dir), 2);
        for (const FindingRecord &r : win.records())
            QCOMPARE(r.status, r.description == kBroken ? u"新发现"_s : u"仍存在"_s);
        QVERIFY(win.rowOf(kCorrected[0]) == 0 && win.rowOf(kCorrected[1]) == 0);
        QCOMPARE(win.aside(2, win.rowOf(kBroken)), u"新发现"_s);
        QCOMPARE(win.w.RegisterBar->historyNote->text(),
                 u"与上次校核相比：新发现 1 条，仍存在 %1 条，已改正 2 条"_s.arg(win.records().size() - 1));

        // The 状态 choice counts and narrows.
        QComboBox *choice = win.w.RegisterBar->findingStatus;
        QVERIFY(choice->isVisible());
        const int open = int(win.records().size()) - 1;
        QCOMPARE(choice->itemText(choice->findData(u"新发现"_s)), u"新发现（1）"_s);
        QCOMPARE(choice->itemText(choice->findData(u"仍存在"_s)), u"仍存在（%1）"_s.arg(open));
        choice->setCurrentIndex(choice->findData(u"新发现"_s));
        win.w.RegisterBar->flush();
        QCOMPARE(win.w.Cell1->model().text(2, 3), kBroken);
        QCOMPARE(win.w.Cell1->model().rows(), 5);

        // The corrected ones, which the register no longer holds, on demand.
        QToolButton *button = win.w.RegisterBar->corrected;
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), u"已改正 2 条"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        auto *list = win.w.RegisterBar->findChild<TCorrectedList *>();
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible());
        QStringList listed;
        for (int i = 0; i < list->table->rowCount(); ++i) {
            listed << list->table->item(i, 1)->text();
            QCOMPARE(list->table->item(i, 3)->text(), kXinhe);
        }
        listed.sort();
        QCOMPARE(listed, kCorrected);
    }

    // 取消 at every stage: the complete register stays with its statuses and a line saying so,
    // one message without SQL or English, the history as it was; the partial result is there
    // on request, titled （校核未完成） in the sheet and the workbook; the next complete check
    // compares with the last complete one.
    void cancelLeavesTheCompleteRegister_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("rule preparation") << u"preparation"_s;
        QTest::newRow("formula rules") << u"formula rules"_s;
        QTest::newRow("before the register fill") << u"commit"_s;
        QTest::newRow("register fill and history record") << QString();
    }
    void cancelLeavesTheCompleteRegister()
    {
        QFETCH(QString, stage);
        const QString dir =
            m_root.filePath(u"cancel-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(copyFolderFiles(m_demo, dir));
        Window win(dir);
        QVERIFY(win.check());
        QVERIFY(win.check());
        QCOMPARE(recordedChecks(dir), 2);
        const QByteArray before = [&] {
            QFile f(dir + u"/reportcheck-history.db"_s);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const size_t complete = win.records().size();
        const int sheetRows = win.w.Cell1->model().rows();
        const QString title = win.w.Cell1->model().text(1, 1);

        correctAndBreakCells(dir);
        win.cancelAt = stage;
        QVERIFY(win.check());
        win.cancelAt.reset();
        QCOMPARE(win.prompts->shown.size(), 1);
        QCOMPARE(win.prompts->shown.last().text, u"校核已取消，仍显示上次的登记表。"_s);
        QCOMPARE(win.w.RegisterBar->historyNote->text(), u"校核已取消，仍显示上次的登记表"_s);
        QVERIFY(!win.w.checkRunning());
        QCOMPARE(win.records().size(), complete);
        QCOMPARE(win.w.Cell1->model().rows(), sheetRows);
        QCOMPARE(win.w.Cell1->model().text(1, 1), title);
        for (const FindingRecord &r : win.records())
            QCOMPARE(r.status, u"仍存在"_s);
        QCOMPARE(win.w.Cell1->asideCount(), 3);
        QCOMPARE(recordedChecks(dir), 2);
        QFile f(dir + u"/reportcheck-history.db"_s);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();

        // The partial result on request: what was found before 取消, said so in its title.
        QVERIFY(win.w.btnShowPartial->isVisible());
        QTest::mouseClick(win.w.btnShowPartial, Qt::LeftButton);
        QVERIFY(!win.w.btnShowPartial->isVisible());
        QCOMPARE(win.w.Cell1->model().text(1, 1), title + u"（校核未完成）"_s);
        QCOMPARE(win.w.Cell1->model().rows(), int(win.records().size()) + 4);
        for (const FindingRecord &r : win.records())
            QVERIFY(r.status.isEmpty());
        const QString xlsx = dir + u"/未完成.xlsx"_s;
        win.w.Cell1->SheetExportWorkbook(xlsx);
        const QJsonObject book =
            QJsonDocument::fromJson(
                run(u"/usr/bin/python3"_s,
                    {QStringLiteral(RC_SOURCE_DIR "/tests/support/read_workbook.py"), xlsx})
                    .toUtf8())
                .object();
        QCOMPARE(book.value(u"sheets"_s)
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(u"cells"_s)
                     .toArray()
                     .at(0)
                     .toArray()
                     .at(0)
                     .toString(),
                 title + u"（校核未完成）"_s);

        // A partial register shown is replaced by the next check, complete or not.
        QVERIFY(win.check());
        QCOMPARE(recordedChecks(dir), 3);
        QCOMPARE(win.w.RegisterBar->corrected->text(), u"已改正 2 条"_s);
        QCOMPARE(win.aside(2, win.rowOf(kBroken)), u"新发现"_s);
        QCOMPARE(win.w.Cell1->model().text(1, 1), title);
    }

    // At start the last complete register comes back: its rows, statuses, replies, the
    // organization choice and a line saying when it was checked.
    void lastRegisterAtStart()
    {
        const QString dir = m_root.filePath(u"restart"_s);
        QVERIFY(copyFolderFiles(m_demo, dir));
        std::vector<FindingRecord> shown;
        {
            Window win(dir);
            *win.w.SelectedOrgCodes = QStringList{kJiangnan, kXinhe};
            QVERIFY(win.check());
            correctAndBreakCells(dir);
            QVERIFY(win.check());
            TConnection c;
            c.openSqlite(dir + u"/demo.db"_s);
            CheckHistory history(dir + u"/reportcheck-history.db"_s);
            StoreTypedReply(history, c, win.records()[0].id, u"已核实"_s);
            shown.assign(win.records().begin(), win.records().end());
            shown.front().reply = u"已核实"_s;
        }
        Window again(dir);
        QCOMPARE(again.prompts->shown.size(), 0);
        QCOMPARE(*again.w.SelectedOrgCodes, (QStringList{kJiangnan, kXinhe}));
        QCOMPARE(again.records().size(), shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            QCOMPARE(again.records()[i].description, shown[i].description);
            QCOMPARE(again.records()[i].status, shown[i].status);
            QCOMPARE(again.records()[i].orgCode, shown[i].orgCode);
            QCOMPARE(again.records()[i].reply, shown[i].reply);
        }
        QCOMPARE(again.w.Cell1->model().rows(), int(shown.size()) + 4);
        QCOMPARE(again.w.Cell1->model().text(2, 3), shown.front().description);
        QCOMPARE(again.w.Cell1->model().text(4, 3), u"已核实"_s);
        QCOMPARE(again.aside(2, again.rowOf(kBroken)), u"新发现"_s);
        const QString note = again.w.RegisterBar->historyNote->text();
        QVERIFY2(note.startsWith(u"上次校核："_s) && note.contains(u"，%1 条问题；"_s.arg(shown.size())) &&
                     note.endsWith(u"已改正 2 条"_s),
                 qPrintable(note));
        QCOMPARE(again.w.RegisterBar->corrected->text(), u"已改正 2 条"_s);
    }

    // Every check, the first of its scope, one compared with the last and bringing back a reply,
    // and a cancelled one, keeps its Findings as it wrote them and reads none back from the work
    // tables: the sheet, the filter bar, the summary, the corrected list and the history all
    // take the check's own records.
    void findingsAreNotReadBack()
    {
        const QString dir = m_root.filePath(u"once"_s);
        QVERIFY(copyFolderFiles(m_demo, dir));
        Window win(dir);
        const auto readsOf = [&win] {
            const qint64 before = FindingRecordReads();
            if (!win.check())
                return qint64(-1);
            return FindingRecordReads() - before;
        };
        QCOMPARE(readsOf(), 0);
        QCOMPARE(recordedChecks(dir), 1);
        // A reply to a Finding the next check still finds.
        const auto kept =
            std::find_if(win.records().begin(), win.records().end(),
                         [](const FindingRecord &r) { return !kCorrected.contains(r.description); });
        QVERIFY(kept != win.records().end());
        const QString replied = kept->description;
        {
            CheckHistory history(dir + u"/reportcheck-history.db"_s);
            TConnection c;
            c.openSqlite(dir + u"/demo.db"_s);
            StoreTypedReply(history, c, kept->id, u"已核实"_s);
        }

        correctAndBreakCells(dir);
        QCOMPARE(readsOf(), 0);
        QCOMPARE(recordedChecks(dir), 2);
        // The reply came back into the records and the sheet filled from them.
        const int row = win.rowOf(replied);
        QVERIFY(row > 0);
        QCOMPARE(win.w.Cell1->model().text(4, row), u"已核实"_s);
        QCOMPARE(win.w.Cell1->model().rows(), int(win.records().size()) + 4);
        QCOMPARE(win.w.RegisterBar->corrected->text(), u"已改正 2 条"_s);

        win.cancelAt = u"formula rules"_s;
        QCOMPARE(readsOf(), 0);
        win.cancelAt.reset();
        QCOMPARE(recordedChecks(dir), 2);
        QCOMPARE(win.w.Cell1->model().rows(), int(win.records().size()) + 4);
    }

    // A history file that cannot be written: the register is all there, the bar says so.
    void historyFailureKeepsTheRegister()
    {
        const QString dir = m_root.filePath(u"unwritable"_s);
        QVERIFY(copyFolderFiles(m_demo, dir));
        QFile ini(dir + u"/statistics.ini"_s);
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("\r\n[Check]\r\nHistory=no-such-folder/h.db\r\n");
        ini.close();
        Window win(dir);
        QVERIFY(win.check());
        QCOMPARE(win.prompts->shown.size(), 0);
        QVERIFY(win.records().size() > 20);
        QCOMPARE(win.w.Cell1->model().rows(), int(win.records().size()) + 4);
        QCOMPARE(win.w.RegisterBar->historyNote->text(), u"校核历史未能记录"_s);
        QVERIFY2(win.w.RegisterBar->historyNote->toolTip().contains(u"no-such-folder"_s),
                 qPrintable(win.w.RegisterBar->historyNote->toolTip()));
        QCOMPARE(win.w.Cell1->asideCount(), 2);
    }
};

QTEST_MAIN(TstWindowHistory)
#include "tst_window_history.moc"
