// Replies in the window as a clerk gives them: typed into the 回复情况 cell (double-click or F2,
// Enter keeps, Esc drops), shown at once, kept through the next check, an export and a restart
// of the window; not while a check runs; and 导入回复 of a register edited in a spreadsheet
// program.
#include "Prompt.h"
#include "RegisterBar.h"
#include "ReplyWorkbook.h"
#include "SheetModel.h"
#include "TCell.h"
#include "TestSupport.h"
#include "UCheckEdit.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

struct AnsweringPrompter : Prompter
{
    QString saveAs;
    QStringList open;
    QStringList shown;
    void showPrompt(const QString &text, const QString &, const QString &detail) override
    {
        shown << text + u'\n' + detail;
    }
    void showError(const QString &text) override { shown << u"error: "_s + text; }
    SaveAnswer askSaveFile(const SaveRequest &request) override { return {saveAs, request.filters.value(0)}; }
    QStringList askOpenFiles(const OpenRequest &) override { return open; }
};

// The window on dir, shown, with its prompts answered.
struct Window
{
    explicit Window(const QString &dir) : w(dir + u'/')
    {
        auto p = std::make_unique<AnsweringPrompter>();
        prompts = p.get();
        w.FormCreate();
        w.setPrompter(std::move(p));
        w.show();
        // The last register comes back from the history first; the commands wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(!w.taskRunning(), TestSupport::kStateTimeoutMs);
    }
    // Runs a command whose work goes on in the background and waits until it has ended.
    bool endsInBackground(const std::function<void()> &command)
    {
        QSignalSpy ended(&w, &TFmCheckEdit::taskEnded);
        command();
        return ended.wait(kStateTimeoutMs);
    }
    void check()
    {
        QTest::mouseClick(w.imgJH, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.imgJH->isEnabled(), kStateTimeoutMs);
    }
    // The sheet row of the Finding with this description; 0 when not shown.
    int rowOf(const QString &description) const
    {
        const SheetModel &m = w.Cell1->model();
        for (int r = 3; r < m.rows(); ++r)
            if (m.text(2, r) == description)
                return r;
        return 0;
    }
    QString replyOf(const QString &description) const
    {
        const int r = rowOf(description);
        const FindingRecord *record = w.RegisterBar->recordAtRow(r);
        const QString text = w.Cell1->model().text(4, r);
        return record && record->reply == text
                   ? text
                   : u"<record: %1, sheet: %2>"_s.arg(record ? record->reply : u"-"_s, text);
    }
    // Opens the editor of a row's reply cell by a double-click, or F2 on it as the current cell.
    QPlainTextEdit *edit(int row, bool byKey)
    {
        TCell &cell = *w.Cell1;
        cell.scrollToRow(row);
        if (byKey) {
            cell.setCurrentCell({4, row});
            QTest::keyClick(&cell, Qt::Key_F2);
        } else {
            QPoint pos;
            for (int y = 0; y < cell.viewport()->height() && pos.isNull(); y += 2)
                for (int x = 0; x < cell.viewport()->width(); x += 4)
                    if (cell.cellAt({x, y}) == QPoint(4, row)) {
                        pos = {x + 2, y + 2};
                        break;
                    }
            if (pos.isNull())
                return nullptr;
            QTest::mouseDClick(cell.viewport(), Qt::LeftButton, {}, pos);
        }
        return qobject_cast<QPlainTextEdit *>(cell.cellEditor());
    }
    TFmCheckEdit w;
    AnsweringPrompter *prompts = nullptr;
};

QString demo(const QTemporaryDir &root)
{
    const QString dir = root.filePath(u"demo"_s);
    QProcess gen;
    gen.start(binDir() + u"/reportcheck-demo"_s, {dir, u"--orgs"_s, u"60"_s, u"--seed"_s, u"11"_s});
    if (!gen.waitForFinished(120000) || gen.exitCode() != 0)
        return {};
    return dir;
}

QString contentRevert(const QString &dir, const QString &description)
{
    TConnection c;
    c.openSqlite(dir + u"/demo.db"_s);
    return rows(c, u"SELECT CONTENTREVERT FROM TMP_CONTENT WHERE CONTENTSCR = '%1'"_s.arg(description))
        .join(u'|');
}

} // namespace

class TstWindowReplies : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_demo;

private Q_SLOTS:
    void initTestCase()
    {
        m_demo = demo(m_root);
        QVERIFY(!m_demo.isEmpty());
    }

    void typedReplySurvivesCheckExportAndRestart()
    {
        QString first, second;
        {
            Window win(m_demo);
            QVERIFY(QTest::qWaitForWindowExposed(&win.w));
            win.check();
            first = win.w.Cell1->model().text(2, 3);
            second = win.w.Cell1->model().text(2, 4);
            QVERIFY(!first.isEmpty() && !second.isEmpty());

            // A double-click opens the editor; Enter keeps the reply, shown and stored at once.
            QPlainTextEdit *editor = win.edit(win.rowOf(first), false);
            QVERIFY(editor);
            // Chinese text comes from an input method as one commit, not as key presses.
            QTest::keyClicks(editor, u"OK "_s);
            editor->insertPlainText(u"已核实，数据无误"_s);
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_VERIFY(!win.w.Cell1->cellEditor());
            QCOMPARE(win.replyOf(first), u"OK 已核实，数据无误"_s);
            QCOMPARE(contentRevert(m_demo, first), u"OK 已核实，数据无误"_s);
            // F2 opens it too; Esc drops what was typed.
            editor = win.edit(win.rowOf(second), true);
            QVERIFY(editor);
            QTest::keyClicks(editor, u"no"_s);
            QTest::keyClick(editor, Qt::Key_Escape);
            QTRY_VERIFY(!win.w.Cell1->cellEditor());
            QCOMPARE(win.replyOf(second), QString());
            QCOMPARE(contentRevert(m_demo, second), QString());
            // Opening another reply cell keeps the one being typed, under its own Finding.
            const QString third = win.w.Cell1->model().text(2, 5), fourth = win.w.Cell1->model().text(2, 6);
            editor = win.edit(win.rowOf(third), true);
            QVERIFY(editor);
            QTest::keyClicks(editor, u"kept"_s);
            QVERIFY(win.w.Cell1->editCell({4, win.rowOf(fourth)}));
            QCOMPARE(win.replyOf(third), u"kept"_s);
            QTest::keyClick(win.w.Cell1->cellEditor(), Qt::Key_Escape);
            QTRY_VERIFY(!win.w.Cell1->cellEditor());
            QCOMPARE(win.replyOf(fourth), QString());
            QCOMPARE(contentRevert(m_demo, third), u"kept"_s);
            // Other cells are not edited: F2 there opens no editor.
            win.w.Cell1->setCurrentCell({2, win.rowOf(second)});
            QTest::keyClick(win.w.Cell1, Qt::Key_F2);
            QVERIFY(!win.w.Cell1->cellEditor());

            // While a check runs no reply can be typed.
            QTest::mouseClick(win.w.imgJH, Qt::LeftButton);
            QVERIFY(win.w.checkRunning());
            QVERIFY(!win.w.Cell1->editCell({4, 3}));
            QTRY_VERIFY_WITH_TIMEOUT(win.w.imgJH->isEnabled(), kStateTimeoutMs);
            QCOMPARE(win.replyOf(first), u"OK 已核实，数据无误"_s);

            // The export carries it.
            win.prompts->saveAs = m_demo + u"/登记表.xlsx"_s;
            QVERIFY(win.endsInBackground([&] { QTest::mouseClick(win.w.imgExport, Qt::LeftButton); }));
            QVERIFY(QFile::exists(m_demo + u"/登记表.xlsx"_s));
            bool exported = false;
            for (const ReplyRow &r : ReadReplyWorkbook(m_demo + u"/登记表.xlsx"_s))
                exported = exported || (r.description == first && r.reply == u"OK 已核实，数据无误"_s);
            QVERIFY(exported);
        }
        // A new window, a new check: the reply is still there.
        Window again(m_demo);
        QVERIFY(QTest::qWaitForWindowExposed(&again.w));
        again.check();
        QCOMPARE(again.replyOf(first), u"OK 已核实，数据无误"_s);
        QCOMPARE(again.replyOf(second), QString());
    }

    // 导入回复: a register exported by the window and edited with openpyxl.
    void importCommand()
    {
        QTemporaryDir root;
        const QString dir = demo(root);
        Window win(dir);
        QVERIFY(QTest::qWaitForWindowExposed(&win.w));
        win.check();
        win.prompts->saveAs = dir + u"/sent.xlsx"_s;
        QVERIFY(win.endsInBackground([&] { QTest::mouseClick(win.w.imgExport, Qt::LeftButton); }));
        QVERIFY(QFile::exists(dir + u"/sent.xlsx"_s));
        QProcess p;
        p.start(u"/usr/bin/python3"_s, {QStringLiteral(RC_SOURCE_DIR "/tests/tools/edit_register.py"),
                                        dir + u"/sent.xlsx"_s, dir + u"/edited.xlsx"_s});
        QVERIFY(p.waitForFinished(kStateTimeoutMs));
        if (p.exitCode() != 0)
            QSKIP("python3-openpyxl is needed to edit the register");
        // A reply typed after that check, then a new check: the older register's reply for the
        // same Finding does not replace it (the export names its check in its keywords).
        const QString first = win.w.Cell1->model().text(2, 3);
        QPlainTextEdit *editor = win.edit(3, true);
        QVERIFY(editor);
        QTest::keyClicks(editor, u"typed later"_s);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!win.w.Cell1->cellEditor());
        win.check();
        win.prompts->shown.clear();
        win.prompts->open = {dir + u"/edited.xlsx"_s};
        QVERIFY(win.endsInBackground([&] { win.w.importRepliesClick(); }));
        QCOMPARE(win.prompts->shown.size(), 1);
        QVERIFY2(win.prompts->shown[0].startsWith(u"导入回复：4 条已对应，1 条未找到\n"_s),
                 qPrintable(win.prompts->shown[0]));
        QVERIFY2(win.prompts->shown[0].contains(u"（改）"_s), qPrintable(win.prompts->shown[0]));
        QStringList replies;
        for (int r = 3; r < win.w.Cell1->model().rows(); ++r)
            if (const QString t = win.w.Cell1->model().text(4, r); !t.isEmpty())
                replies << win.replyOf(win.w.Cell1->model().text(2, r));
        replies.sort();
        QCOMPARE(replies, (QStringList{u"typed later"_s, u"已核实 1"_s, u"已核实 3"_s, u"已核实 4"_s}));
        QCOMPARE(win.replyOf(first), u"typed later"_s);
    }

    // Replies that reach the history but not TMP_CONTENT (the table gone under the window) are
    // told as a failure, not as a plain import.
    void importThatCannotWriteTheRegisterIsTold()
    {
        QTemporaryDir root;
        const QString dir = demo(root);
        Window win(dir);
        QVERIFY(QTest::qWaitForWindowExposed(&win.w));
        win.check();
        // A reply in the exported register, so that the import has one to write.
        QPlainTextEdit *editor = win.edit(3, true);
        QVERIFY(editor);
        QTest::keyClicks(editor, u"OK checked"_s);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!win.w.Cell1->cellEditor());
        win.prompts->saveAs = dir + u"/sent.xlsx"_s;
        QVERIFY(win.endsInBackground([&] { QTest::mouseClick(win.w.imgExport, Qt::LeftButton); }));
        QVERIFY(QFile::exists(dir + u"/sent.xlsx"_s));
        {
            TConnection other;
            other.openSqlite(dir + u"/demo.db"_s);
            other.execute(u"ALTER TABLE TMP_CONTENT RENAME TO TMP_CONTENT_AWAY"_s);
        }
        win.prompts->shown.clear();
        win.prompts->open = {dir + u"/sent.xlsx"_s};
        QVERIFY(win.endsInBackground([&] { win.w.importRepliesClick(); }));
        const QStringList errors = win.prompts->shown.filter(u"error: "_s);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(u"未能写入登记表"_s), qPrintable(errors[0]));
    }
};

QTEST_MAIN(TstWindowReplies)
#include "tst_window_replies.moc"
