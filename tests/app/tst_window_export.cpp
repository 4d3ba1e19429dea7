// The window while 导出Excel writes a register of many rows: the writing runs beside the event
// loop (an event posted from it is handled before it ends), the register stays as it is and the
// commands are off meanwhile, 取消 leaves no file (and an existing one as it was), an error
// reaches the clerk in words, closing stops it and then ends the program, and the file is the one
// the export writes without a window; 导入回复
// reads its workbooks, and the window at start its last register, beside the event loop too.
#include "ExportCommand.h"
#include "FindingRecord.h"
#include "RegisterBar.h"
#include "ReplyWorkbook.h"
#include "SheetExport.h"
#include "TCell.h"
#include "TestSupport.h"
#include "UCheckEdit.h"
#include "UnitExport.h"
#include "uProgressBar.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

class SavePrompter : public PromptRecorder
{
public:
    SaveAnswer askSaveFile(const SaveRequest &) override { return {path, QString()}; }
    QString path;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A window on an empty SQLite database whose register holds n Findings, with the program's own
// export; during the writing, whatExporting runs on the window's thread from an event the export
// posts there and waits for (it cannot run if the window's thread is the one writing).
struct Fixture
{
    QTemporaryDir dir, out;
    SavePrompter *prompts = nullptr;
    std::unique_ptr<TFmCheckEdit> w;
    std::function<void()> whileExporting;
    bool handledWhileExporting = false;

    explicit Fixture(int n)
    {
        createSqliteDatabase(dir.filePath(u"demo.db"_s));
        QFile ini(dir.filePath(u"statistics.ini"_s));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[ValidDataBase]\nProvider=SQLite\nDatabase=demo.db\n");
        ini.close();
        w = std::make_unique<TFmCheckEdit>(dir.path() + u'/');
        w->FormCreate();
        auto recorder = std::make_unique<SavePrompter>();
        prompts = recorder.get();
        w->setPrompter(std::move(recorder));
        w->setUserSettings(std::make_unique<QSettings>(dir.filePath(u"user.ini"_s), QSettings::IniFormat));
        TFmCheckEditCommands c = DefaultCommands();
        c.exportRegister = [this](TFmCheckEdit &win) {
            RunExportCommand(
                win.prompter(), *win.Cell1, win.userSettings(),
                [this, &win] {
                    // On the export's thread: the window's thread must handle this before the
                    // export goes on.
                    QSemaphore handled;
                    QMetaObject::invokeMethod(
                        &win,
                        [&] {
                            handledWhileExporting = win.taskRunning();
                            if (whileExporting)
                                whileExporting();
                            handled.release();
                        },
                        Qt::QueuedConnection);
                    if (!handled.tryAcquire(1, kStateTimeoutMs))
                        qWarning("the window's thread did not run while the export wrote");
                    return options();
                },
                &win.backgroundWork());
        };
        w->setCommands(std::move(c));
        w->resize(1200, 700);
        w->show();
        std::vector<FindingRecord> records;
        for (int i = 0; i < n; ++i) {
            FindingRecord r;
            r.id = QString::number(i + 1);
            r.rptId = u"150%1"_s.arg(i % 20, 5, 10, QChar(u'0'));
            r.table = u"第%1表"_s.arg(i % 20 + 1);
            r.description = u"中共第%1党支部：党员人数(%2)与上年不符"_s.arg(i).arg(i % 97);
            r.category = i % 3 ? u"表内校核"_s : u"表间校核"_s;
            r.orgCode = u"0010%1"_s.arg(i % 500, 4, 10, QChar(u'0'));
            records.push_back(std::move(r));
        }
        w->RegisterBar->setRecords(std::move(records), {}, true);
    }
    ExportOptions options() const
    {
        const RegisterRows &rows = w->RegisterBar->rows();
        return RegisterExportOptions(w->Cell1->model(), rows.records(), &rows.shown());
    }
    // Clicks 导出Excel and waits until the export has ended and what it did was told.
    bool exportTo(const QString &path)
    {
        prompts->path = path;
        QSignalSpy ended(w.get(), &TFmCheckEdit::taskEnded);
        QTest::mouseClick(w->imgExport, Qt::LeftButton, {}, QPoint(44, 44));
        return ended.wait(kStateTimeoutMs);
    }
    TFmProgressBar *progressWindow() const
    {
        for (auto *p : w->findChildren<TFmProgressBar *>())
            if (p->isVisible())
                return p;
        return nullptr;
    }
};

} // namespace

class TstWindowExport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void exportBesideTheEventLoop_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xls") << u"xls"_s;
        QTest::newRow("xlsx") << u"xlsx"_s;
    }
    void exportBesideTheEventLoop()
    {
        QFETCH(QString, suffix);
        Fixture f(5000);
        TFmCheckEdit &w = *f.w;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString path = f.out.filePath(u"登记表."_s + suffix);
        const quint64 generation = w.Cell1->model().generation();
        QString progressText;
        QStringList stillOn;
        bool editable = true;
        f.whileExporting = [&] {
            // The progress window with its 取消; every command that would change the register or
            // read it half-changed is off, and neither a sort nor a filter nor a reply gets through.
            if (TFmProgressBar *p = f.progressWindow()) {
                progressText = p->LabInfo->text();
                if (!p->btnCancel || !p->btnCancel->isVisible())
                    stillOn << u"no 取消"_s;
            }
            for (QWidget *c :
                 std::initializer_list<QWidget *>{w.imgExport, w.imgJH, w.imgPrint, w.imgCheckUnit,
                                                  w.btnUnitExport, w.RegisterBar->search})
                if (c->isEnabled())
                    stillOn << c->objectName();
            w.RegisterBar->sortBy(RegisterColumn::Description);
            w.RegisterBar->filterSubtreeOfRow(3);
            editable = w.Cell1->editCell(QPoint(4, 3));
        };
        QVERIFY(f.exportTo(path));
        QVERIFY(f.handledWhileExporting);
        QCOMPARE(progressText, u"正在导出 5,000 条问题到 登记表.%1"_s.arg(suffix));
        QVERIFY2(stillOn.isEmpty(), qPrintable(stillOn.join(u", "_s)));
        QVERIFY(!editable);
        QCOMPARE(w.Cell1->model().generation(), generation);
        QVERIFY(!f.progressWindow());

        // Told, with the file's name; the commands are back.
        QCOMPARE(f.prompts->shown.size(), 1);
        QCOMPARE(f.prompts->shown.at(0).text, ExportDoneText(5000, path));
        QVERIFY(w.imgExport->isEnabled() && w.imgJH->isEnabled() && w.RegisterBar->search->isEnabled());

        // The file is the one the export writes without a window.
        const QString plain = f.out.filePath(u"plain."_s + suffix);
        ExportSheet(w.Cell1->model(), plain, f.options());
        if (suffix == u"xls"_s) {
            QCOMPARE(bytesOf(path), bytesOf(plain));
        } else {
            const QList<ReplyRow> a = ReadReplyWorkbook(plain), b = ReadReplyWorkbook(path);
            QCOMPARE(b.size(), 5000);
            QCOMPARE(b.size(), a.size());
            for (qsizetype i = 0; i < a.size(); ++i)
                QVERIFY(a.at(i).table == b.at(i).table && a.at(i).description == b.at(i).description &&
                        a.at(i).orgCode == b.at(i).orgCode);
        }
    }

    void cancelLeavesNoFile_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("existing");
        for (const char *suffix : {"xls", "xlsx"})
            for (const bool existing : {false, true})
                QTest::addRow("%s%s", suffix, existing ? ", replacing a file" : "")
                    << QString::fromLatin1(suffix) << existing;
    }
    void cancelLeavesNoFile()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, existing);
        Fixture f(3000);
        TFmCheckEdit &w = *f.w;
        const QString path = f.out.filePath(u"登记表."_s + suffix);
        if (existing) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier");
        }
        bool pressed = false;
        f.whileExporting = [&] {
            if (TFmProgressBar *p = f.progressWindow(); p && p->btnCancel) {
                QTest::mouseClick(p->btnCancel, Qt::LeftButton);
                pressed = p->btnCancel->text() == u"正在取消…"_s;
            }
        };
        QVERIFY(f.exportTo(path));
        QVERIFY(pressed);
        QCOMPARE(entries(f.out.path()), existing ? QStringList{u"登记表."_s + suffix} : QStringList{});
        if (existing)
            QCOMPARE(bytesOf(path), QByteArray("earlier"));
        // Nothing to tell: the clerk stopped it.
        QVERIFY(f.prompts->shown.isEmpty());
        QVERIFY(!w.taskRunning());
        QVERIFY(w.imgExport->isEnabled() && w.RegisterBar->search->isEnabled());
    }

    // Closing the window while it exports stops the export, leaves no file and then ends the
    // program, saying nothing more.
    void closingDuringAnExport()
    {
        Fixture f(3000);
        TFmCheckEdit &w = *f.w;
        const QString path = f.out.filePath(u"登记表.xlsx"_s);
        f.prompts->path = path;
        bool stillOpen = false;
        f.whileExporting = [&] {
            w.close();
            stillOpen = w.isVisible() && w.taskRunning();
        };
        QTimer::singleShot(0, &w,
                           [&] { QTest::mouseClick(w.imgExport, Qt::LeftButton, {}, QPoint(44, 44)); });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        guard.start(kStateTimeoutMs);
        const int rc = QCoreApplication::exec();
        guard.stop();
        QCOMPARE(rc, 0);
        QVERIFY(stillOpen); // the window waited for the export to stop
        QVERIFY(!w.taskRunning());
        QVERIFY(!w.isVisible());
        QVERIFY(entries(f.out.path()).isEmpty());
        QVERIFY(f.prompts->shown.isEmpty());
    }

    // 导入回复 reads its workbooks on a thread of its own: the command returns while they are
    // read, with the commands off; what could not be read is told in words, naming the file.
    void importBesideTheEventLoop()
    {
        Fixture f(100);
        TFmCheckEdit &w = *f.w;
        const QString broken = f.out.filePath(u"坏的登记表.xlsx"_s),
                      missing = f.out.filePath(u"没有的.xls"_s);
        writeFile(broken, "PK\x03\x04 not really a workbook");
        f.prompts->openAnswer = {broken, missing};
        QSignalSpy ended(&w, &TFmCheckEdit::taskEnded);
        w.importRepliesClick();
        QVERIFY(w.taskRunning());
        QVERIFY(f.progressWindow());
        QVERIFY(!w.imgJH->isEnabled() && !w.imgExport->isEnabled() && !w.RegisterBar->search->isEnabled());
        QVERIFY(!w.Cell1->editCell(QPoint(4, 3)));
        QVERIFY(ended.wait(kStateTimeoutMs));
        QVERIFY(!f.progressWindow());
        QVERIFY(w.imgJH->isEnabled() && w.RegisterBar->search->isEnabled());
        QCOMPARE(f.prompts->shown.size(), 1);
        const auto &told = f.prompts->shown.at(0);
        QVERIFY(told.error);
        const QStringList lines = told.text.split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).contains(u"坏的登记表.xlsx"_s), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).contains(u"没有的.xls"_s) && lines.at(1).contains(u"不存在"_s),
                 qPrintable(lines.at(1)));
        for (const QString &line : lines)
            QVERIFY2(!line.contains(u"No such"_s), qPrintable(line));
    }

    // At start the last check comes back from the history while the window shows: the window is
    // up with the progress window over it and the commands waiting; then the register is there.
    void lastRegisterBesideTheEventLoop()
    {
        QTemporaryDir dir;
        const QString failed = writeDemo(dir.path(), 60, 7);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        size_t findings = 0;
        {
            TFmCheckEdit first(dir.path() + u'/');
            first.FormCreate();
            QVERIFY(first.DatabaseReady);
            first.setPrompter(std::make_unique<PromptRecorder>());
            first.show();
            QSignalSpy checked(&first, &TFmCheckEdit::checkEnded);
            QTest::mouseClick(first.imgJH, Qt::LeftButton, {}, QPoint(44, 44));
            QVERIFY(checked.wait(kStateTimeoutMs));
            findings = first.RegisterBar->rows().records().size();
            QVERIFY(findings > 10);
        }
        TFmCheckEdit w(dir.path() + u'/');
        w.FormCreate();
        auto recorder = std::make_unique<PromptRecorder>();
        PromptRecorder &prompts = *recorder;
        w.setPrompter(std::move(recorder));
        QSignalSpy ended(&w, &TFmCheckEdit::taskEnded);
        w.show();
        QVERIFY(w.taskRunning());
        QVERIFY(w.isVisible());
        const auto progress = w.findChildren<TFmProgressBar *>();
        QCOMPARE(progress.size(), 1);
        QVERIFY(progress.at(0)->isVisible() && progress.at(0)->btnCancel);
        QVERIFY(!w.imgJH->isEnabled() && !w.imgExport->isEnabled());
        QVERIFY(w.RegisterBar->rows().records().empty());
        QVERIFY(ended.wait(kStateTimeoutMs));
        QCOMPARE(w.RegisterBar->rows().records().size(), findings);
        QCOMPARE(w.Cell1->model().rows(), int(findings) + 4);
        QVERIFY(w.imgJH->isEnabled() && w.imgExport->isEnabled());
        QVERIFY2(w.RegisterBar->historyNote->text().startsWith(u"上次校核："_s),
                 qPrintable(w.RegisterBar->historyNote->text()));
        QVERIFY(w.findChildren<TFmProgressBar *>().isEmpty());
        QVERIFY(prompts.shown.isEmpty());
    }

    // A reply still being typed when the export begins is kept, and the workbook carries it.
    void replyBeingTypedIsExported()
    {
        QTemporaryDir dir;
        const QString failed = writeDemo(dir.path(), 60, 7);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        TFmCheckEdit w(dir.path() + u'/');
        w.FormCreate();
        auto recorder = std::make_unique<SavePrompter>();
        SavePrompter &prompts = *recorder;
        w.setPrompter(std::move(recorder));
        w.show();
        QSignalSpy checked(&w, &TFmCheckEdit::checkEnded);
        QTest::mouseClick(w.imgJH, Qt::LeftButton, {}, QPoint(44, 44));
        QVERIFY(checked.wait(kStateTimeoutMs));
        const QString description = w.Cell1->model().text(2, 3);
        QVERIFY(w.Cell1->editCell(QPoint(4, 3)));
        auto *editor = qobject_cast<QPlainTextEdit *>(w.Cell1->cellEditor());
        QVERIFY(editor);
        editor->insertPlainText(u"已核实"_s);
        prompts.path = dir.filePath(u"登记表.xlsx"_s);
        QSignalSpy ended(&w, &TFmCheckEdit::taskEnded);
        w.imgExportClick();
        QVERIFY(ended.wait(kStateTimeoutMs));
        QVERIFY(!w.Cell1->cellEditor());
        QCOMPARE(w.Cell1->model().text(4, 3), u"已核实"_s);
        bool carried = false;
        for (const ReplyRow &r : ReadReplyWorkbook(prompts.path))
            carried = carried || (r.description == description && r.reply == u"已核实"_s);
        QVERIFY(carried);
    }

    void errorsReachTheClerk_data()
    {
        QTest::addColumn<QString>("name");  // in the output folder
        QTest::addColumn<QString>("words"); // what the message says besides the file
        QTest::newRow("folder missing") << u"无此文件夹/登记表.xls"_s << u"文件或文件夹不存在"_s;
        QTest::newRow("a folder of that name") << u"目录.xlsx"_s << u"这是一个文件夹"_s;
    }
    void errorsReachTheClerk()
    {
        QFETCH(QString, name);
        QFETCH(QString, words);
        Fixture f(200);
        TFmCheckEdit &w = *f.w;
        QVERIFY(QDir(f.out.path()).mkdir(u"目录.xlsx"_s));
        QVERIFY(f.exportTo(f.out.filePath(name)));
        QCOMPARE(f.prompts->shown.size(), 1);
        const auto &shown = f.prompts->shown.at(0);
        QVERIFY(shown.error);
        QVERIFY2(shown.text.contains(QDir::toNativeSeparators(f.out.filePath(name))) &&
                     shown.text.contains(words),
                 qPrintable(shown.text));
        QVERIFY(w.imgExport->isEnabled());
        QCOMPARE(entries(f.out.path()), QStringList{u"目录.xlsx"_s});
    }
};

QTEST_MAIN(TstWindowExport)
#include "tst_window_export.moc"
