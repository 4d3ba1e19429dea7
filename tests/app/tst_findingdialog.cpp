// 问题详情 in the real window after a real check of a demo: Enter or a double-click on a
// Finding opens its details, a double-click on its 回复情况 cell does not (that cell edits the
// reply); the dialog names the Finding's organization and rule, copies its text and closes
// with Esc.
#include "FindingDialog.h"
#include "RegisterBar.h"
#include "TCell.h"
#include "TestSupport.h"
#include "UCheckEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <atomic>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

QList<TFindingDialog *> openDialogs()
{
    QList<TFindingDialog *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<TFindingDialog *>(w); d && d->isVisible())
            out << d;
    return out;
}

// A viewport point inside sheet cell (column, row), which must be on screen.
QPoint pointOf(TCell &cell, const QPoint &sheetCell)
{
    for (int y = 1; y < cell.viewport()->height(); y += 3)
        for (int x = 1; x < cell.viewport()->width(); x += 5)
            if (cell.cellAt(QPoint(x, y)) == sheetCell)
                return {x, y};
    return {-1, -1};
}

} // namespace

class TstFindingDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo::exists(binDir() + u"/reportcheck-demo"_s))
            QSKIP("reportcheck-demo has not been built");
        QProcess gen;
        gen.start(binDir() + u"/reportcheck-demo"_s, {m_root.filePath(u"demo"_s), u"--orgs"_s, u"60"_s});
        QVERIFY(gen.waitForFinished(120000));
        QCOMPARE(gen.exitCode(), 0);
        m_window = std::make_unique<TFmCheckEdit>(m_root.filePath(u"demo"_s) + u'/');
        TFmCheckEdit &w = *m_window;
        w.FormCreate();
        QVERIFY(w.DatabaseReady);
        auto prompt = std::make_unique<PromptRecorder>();
        m_prompt = prompt.get();
        w.setPrompter(std::move(prompt));
        w.resize(1200, 800);
        w.show();
        // The last register comes back from the history first; the commands wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(!w.taskRunning(), TestSupport::kStateTimeoutMs);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.imgJH, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.imgJH->isEnabled(), kStateTimeoutMs);
        QVERIFY(w.RegisterBar->rows().records().size() > 10);
    }

    void enterOpensEachSource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("rule table") << u"规则表"_s;
        QTest::newRow("rule file") << u"规则文件"_s;
        QTest::newRow("built-in") << u"内置校核"_s;
    }
    void enterOpensEachSource()
    {
        QFETCH(QString, source);
        TFmCheckEdit &w = *m_window;
        const int row = rowOf(source);
        QVERIFY2(row > 0, qPrintable(source));
        const FindingRecord record = *w.RegisterBar->recordAtRow(row);
        w.Cell1->scrollToRow(row);
        w.Cell1->setCurrentCell(QPoint(2, row));
        w.Cell1->setFocus();
        QTest::keyClick(w.Cell1, Qt::Key_Return);
        QTRY_COMPARE(openDialogs().size(), 1);
        QPointer<TFindingDialog> d = openDialogs().first();
        QCOMPARE(d->parentWidget(), &w);
        QVERIFY(!d->isModal());
        QVERIFY(d->isSizeGripEnabled());
        QVERIFY2(d->windowTitle().contains(record.orgName), qPrintable(d->windowTitle()));
        const QString shown = d->txtDetails->toPlainText();
        for (const QString &part : {record.orgCode, record.description, record.source, record.ruleText()})
            QVERIFY2(shown.contains(part), qPrintable(part + u"\nnot in\n"_s + shown));
        QVERIFY(d->text().contains(u"单位："_s + record.orgCode + u' ' + record.orgName));
        // The table of cells reads well: no cell of it is wider than the dialog.
        QVERIFY(d->txtDetails->document()->idealWidth() <= d->txtDetails->viewport()->width());

        QTest::mouseClick(d->btnCopy, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), d->text());
        QTest::keyClick(d, Qt::Key_Escape);
        QTRY_VERIFY(d.isNull()); // closed and deleted
        QCOMPARE(m_prompt->shown.size(), 0);
    }

    // A double-click opens the details from any cell of the row but 回复情况, whose editor it
    // opens instead.
    void doubleClick()
    {
        TFmCheckEdit &w = *m_window;
        const int row = rowOf(u"规则表"_s);
        w.Cell1->scrollToRow(row);
        const QPoint reply = pointOf(*w.Cell1, QPoint(4, row));
        QVERIFY(reply.x() >= 0);
        QTest::mouseDClick(w.Cell1->viewport(), Qt::LeftButton, {}, reply);
        QTRY_VERIFY(w.Cell1->cellEditor());
        QCOMPARE(openDialogs().size(), 0);
        w.Cell1->finishEdit(false);
        QVERIFY(!w.Cell1->cellEditor());
        const QPoint table = pointOf(*w.Cell1, QPoint(1, row));
        QTest::mouseDClick(w.Cell1->viewport(), Qt::LeftButton, {}, table);
        QTRY_COMPARE(openDialogs().size(), 1);
        QVERIFY(openDialogs().first()->text().contains(w.RegisterBar->recordAtRow(row)->orgCode));
        openDialogs().first()->close();
        QTRY_COMPARE(openDialogs().size(), 0);
        // The heading and the title open nothing: a Finding's double-click after theirs opens
        // one dialog, its own, which any dialog of theirs would have come before.
        w.Cell1->scrollToRow(1);
        QTest::mouseDClick(w.Cell1->viewport(), Qt::LeftButton, {}, pointOf(*w.Cell1, QPoint(2, 2)));
        int first = 3;
        while (first < w.Cell1->model().rows() && !w.RegisterBar->recordAtRow(first))
            ++first;
        const QPoint finding = pointOf(*w.Cell1, QPoint(2, first));
        QVERIFY(finding.x() >= 0);
        QTest::mouseDClick(w.Cell1->viewport(), Qt::LeftButton, {}, finding);
        QTRY_COMPARE(openDialogs().size(), 1);
        QVERIFY(openDialogs().first()->text().contains(w.RegisterBar->recordAtRow(first)->orgCode));
        openDialogs().first()->close();
        QTRY_COMPARE(openDialogs().size(), 0);
    }

    // While a check rebuilds the work tables the details cannot be read: the window says so.
    // (Last: the register is the stand-in check's afterwards.)
    void duringACheck()
    {
        TFmCheckEdit &w = *m_window;
        const int row = rowOf(u"规则表"_s);
        std::atomic<bool> release{false};
        TFmCheckEditCommands c = DefaultCommands();
        c.check = [&release](CheckSession &) {
            while (!release)
                QThread::msleep(5);
            return CheckOutcome{};
        };
        w.setCommands(std::move(c));
        QTest::mouseClick(w.imgJH, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.checkRunning(), kStateTimeoutMs);
        w.Cell1->scrollToRow(row);
        w.Cell1->setCurrentCell(QPoint(2, row));
        w.Cell1->setFocus();
        QTest::keyClick(w.Cell1, Qt::Key_Return);
        QTRY_COMPARE(m_prompt->shown.size(), 1);
        QCOMPARE(m_prompt->shown[0].text, u"校核正在进行，请在校核结束后再查看问题详情。"_s);
        QCOMPARE(openDialogs().size(), 0);
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(!w.checkRunning(), kStateTimeoutMs);
    }

private:
    // The first sheet row showing a Finding of the source.
    int rowOf(const QString &source) const
    {
        for (int r = 1; r < m_window->Cell1->model().rows(); ++r)
            if (const FindingRecord *rec = m_window->RegisterBar->recordAtRow(r);
                rec && rec->source == source)
                return r;
        return -1;
    }

    QTemporaryDir m_root;
    std::unique_ptr<TFmCheckEdit> m_window;
    PromptRecorder *m_prompt = nullptr;
};

QTEST_MAIN(TstFindingDialog)
#include "tst_findingdialog.moc"
