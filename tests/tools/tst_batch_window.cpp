// The batch tool and the window's check command on copies of the same demo: the window is
// the real one (its pictures clicked, its save dialog answered), the batch tool the real
// program. Both must leave the same Findings and write the same register.
#include "Prompt.h"
#include "SheetModel.h"
#include "TCell.h"
#include "TestSupport.h"
#include "UCheckEdit.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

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
    p.start(u"/usr/bin/python3"_s, {QStringLiteral(RC_SOURCE_DIR "/tests/results/read_workbook.py"), path});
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
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseClick(w.imgJH, Qt::LeftButton);
        QTRY_VERIFY(w.imgJH->isEnabled());
        QTest::mouseClick(w.imgExport, Qt::LeftButton);
        QTRY_COMPARE(answers->shown,
                     QStringList{u"导出完成！ "_s + QDir::toNativeSeparators(winDir + u"/登记表.xls"_s)});
        const int windowRows = w.Cell1->model().SheetRowTotal(0);

        QProcess batch;
        batch.start(binDir() + u"/reportcheck-batch"_s,
                    {u"--dir"_s, batchDir, u"--out"_s, batchDir + u"/登记表.xls"_s});
        QVERIFY(batch.waitForFinished(300000));
        QVERIFY2(batch.exitCode() == 0, batch.readAllStandardError().constData());

        const QStringList fromWindow = findings(winDir + u"/demo.db"_s);
        QVERIFY(fromWindow.size() > 20);
        QCOMPARE(findings(batchDir + u"/demo.db"_s), fromWindow);
        // Title, heading, one row per Finding, the signature line, and the unused row 0.
        QCOMPARE(windowRows, int(fromWindow.size()) + 4);
        QCOMPARE(workbookText(batchDir + u"/登记表.xls"_s), workbookText(winDir + u"/登记表.xls"_s));
    }
};

QTEST_MAIN(TstBatchWindow)
#include "tst_batch_window.moc"
