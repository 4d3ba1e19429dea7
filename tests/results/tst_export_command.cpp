// The export and print commands of the main window with the save dialog answered by the
// test: cancel, a name typed without extension, the .xlsx filter, a failing export, the
// folder and type remembered; the print command without a usable printer, and on a PDF
// printer the preview's set-up and the print dialog of a long register.

#include "ExportFixture.h"

#include "ExportCommand.h"
#include "TCell.h"

#include <QDir>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

using namespace ExportFixture;

namespace {

// Plays the user at the save dialog: it returns the prepared answer and keeps what the command
// asked for. The messages shown are gathered in the base class's shown list.
class SavePrompter : public TestSupport::PromptRecorder
{
public:
    // An empty path stands for cancel, so a prompter left as constructed cancels each time. The
    // answer stays in force until a test replaces it.
    SaveAnswer answer;
    SaveRequest request;
    QStringList filters;
    int asked = 0;
    SaveAnswer askSaveFile(const SaveRequest &r) override
    {
        ++asked;
        request = r;
        filters = r.filters;
        return answer;
    }
};

// The user's settings in a file of the test's own.
struct UserSettings
{
    // Must stand before settings, whose path is built from it. Members are destroyed in reverse,
    // so the settings are written out before their folder is removed.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(u"user.ini"_s), QSettings::IniFormat};
};

// A file that cannot be opened gives an empty array, which then fails the comparison with the
// expected bytes.
QByteArray head(const QString &path, int n)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// Hidden files and folders are listed too, so that a temporary left by an export shows up in the
// comparisons.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The opening bytes of the two containers, .xls and .xlsx. They show which format was really
// written, whatever the file is called.
const QByteArray kOle2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const QByteArray kZip("PK\x03\x04", 4);

} // namespace

// Where a command opens a modal dialog, the call blocks until the dialog closes. Those tests
// therefore start a zero timer first; it fires inside the dialog's own event loop, inspects the
// dialog and closes it.
class TestExportCommand : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void exportCommand_data();
    void exportCommand();
    void replacesAnExistingFile();
    void remembersFolderAndType();
    void previewFitsTheWidthWithPrintInSight();
    void longRegisterSkipsThePreview();
    void printWithoutPrinter_data();
    void printWithoutPrinter();
};

// A known extension that was typed wins over the filter, in either case of letters; otherwise the
// filter's extension is added.
void TestExportCommand::exportCommand_data()
{
    QTest::addColumn<QString>("typed");   // empty: cancelled
    QTest::addColumn<int>("filter");      // index into the offered filters
    QTest::addColumn<QString>("written"); // file expected in the folder; empty: none
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("cancel") << QString() << 0 << QString() << QByteArray();
    QTest::newRow("name without extension") << u"登记表"_s << 0 << u"登记表.xls"_s << kOle2;
    QTest::newRow("xlsx filter, no extension") << u"登记表"_s << 1 << u"登记表.xlsx"_s << kZip;
    // The filter says .xls here, but the typed ending decides the format and keeps its capitals.
    QTest::newRow("typed .xlsx") << u"a.XLSX"_s << 0 << u"a.XLSX"_s << kZip;
    QTest::newRow("typed .xls") << u"a.xls"_s << 1 << u"a.xls"_s << kOle2;
    // The part after the dot is no workbook type, so it counts as part of the name and .xls is
    // added behind it.
    QTest::newRow("dotted name") << u"审核.2013"_s << 0 << u"审核.2013.xls"_s << kOle2;
    QTest::newRow("folder missing") << u"missing/x.xls"_s << 0 << QString() << QByteArray();
}

// Runs the command twice on an empty register: once to learn the filters, which the test data
// names only by index, and once with the chosen filter for the real checks.
void TestExportCommand::exportCommand()
{
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, written);
    QFETCH(QByteArray, magic);

    QTemporaryDir dir;
    TCell cell;
    SetupResultsSheet(cell.model());
    SavePrompter prompt;
    UserSettings user;
    prompt.answer.path = typed.isEmpty() ? QString() : dir.filePath(typed);
    RunExportCommand(prompt, cell, user.settings); // first to learn the filters the dialog offers
    QCOMPARE(prompt.asked, 1);
    QCOMPARE(prompt.filters, (QStringList{u"Excel 97-2003 工作簿 (*.xls)"_s, u"Excel 工作簿 (*.xlsx)"_s}));
    // Nothing is remembered yet, so the dialog starts on the .xls type.
    QCOMPARE(prompt.request.selectedFilter, prompt.filters.at(0));

    // Again with the filter the user picked.
    for (const QString &f : entries(dir.path()))
        QVERIFY(QFile::remove(dir.filePath(f)));
    // The first run's messages would otherwise be counted with the second's.
    prompt.shown.clear();
    prompt.answer.selectedFilter = prompt.filters.at(filter);
    // A successful first run has stored its folder and type; clearing them makes the second run
    // start like a first one.
    user.settings.clear();
    RunExportCommand(prompt, cell, user.settings);

    if (typed.isEmpty()) {
        // Cancelling is silent: no message and no file.
        QVERIFY(prompt.shown.isEmpty());
        QVERIFY(entries(dir.path()).isEmpty());
    } else if (written.isEmpty()) {
        // One error message naming the file, and the missing folder is not created on the way.
        QCOMPARE(prompt.shown.size(), 1);
        QVERIFY(prompt.shown.at(0).error);
        QVERIFY2(prompt.shown.at(0).text.contains(u"x.xls"_s), qPrintable(prompt.shown.at(0).text));
        QVERIFY(entries(dir.path()).isEmpty());
    } else {
        QCOMPARE(prompt.shown.size(), 1);
        // An empty register's sheet: no Finding rows.
        QCOMPARE(prompt.shown.at(0).text, u"导出完成！共 0 条问题，已保存为 %1"_s.arg(written));
        QCOMPARE(prompt.shown.at(0).title, u"提示"_s);
        QCOMPARE(prompt.shown.at(0).detail, QDir::toNativeSeparators(dir.filePath(written)));
        QVERIFY(!prompt.shown.at(0).error);
        // Exactly one entry: the name as expected and nothing beside it.
        QCOMPARE(entries(dir.path()), QStringList{written});
        QCOMPARE(head(dir.filePath(written), int(magic.size())), magic);
    }
}

void TestExportCommand::replacesAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"old.xls"_s);
    {
        // The inner block closes the file, so its text is on disk and the handle is released
        // before the export replaces it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    TCell cell;
    SetupResultsSheet(cell.model());
    SavePrompter prompt;
    UserSettings user;
    prompt.answer.path = path;
    RunExportCommand(prompt, cell, user.settings);
    QCOMPARE(prompt.shown.size(), 1);
    QCOMPARE(prompt.shown.at(0).text, u"导出完成！共 0 条问题，已保存为 old.xls"_s);
    QCOMPARE(head(path, 8), kOle2);
    QCOMPARE(entries(dir.path()), QStringList{u"old.xls"_s}); // no temporary left behind
}

// Follows one settings file through a series of runs, each relying on what the runs before it
// stored. A run with an empty answer cancels, which makes it a way to read what the dialog would
// offer without changing what is remembered.
void TestExportCommand::remembersFolderAndType()
{
    TCell cell;
    SetupResultsSheet(cell.model());
    UserSettings user;
    SavePrompter prompt;
    // Today's name; a command that ran across midnight may have either day.
    const auto todays = [](const QString &before, const QString &name, const QString &suffix) {
        // The day is put in twice, as it was before the command and as it is now, and either name
        // passes.
        const QString pattern = u"2013年党内统计年报表审核情况登记表_%1"_s + suffix;
        const QString after = QDate::currentDate().toString(u"yyyyMMdd"_s);
        return name == pattern.arg(before) || name == pattern.arg(after);
    };
    QString today = QDate::currentDate().toString(u"yyyyMMdd"_s);

    // First time: Documents (or home), today's name, .xls.
    RunExportCommand(prompt, cell, user.settings);
    QVERIFY2(todays(today, prompt.request.fileName, u".xls"_s), qPrintable(prompt.request.fileName));
    QVERIFY(QFileInfo(prompt.request.directory).isDir());
    QCOMPARE(prompt.request.selectedFilter, ExportXlsFilter());
    QVERIFY(prompt.shown.isEmpty());

    // An .xlsx written into a folder: the next dialog opens there, with that type.
    QTemporaryDir out;
    // The name has no extension, so the .xlsx file comes from the chosen type alone.
    prompt.answer = {out.filePath(u"a"_s), ExportXlsxFilter()};
    RunExportCommand(prompt, cell, user.settings);
    QCOMPARE(entries(out.path()), QStringList{u"a.xlsx"_s});
    prompt.answer = {};
    // Read again just before the run, so that it is at most one midnight behind the name.
    today = QDate::currentDate().toString(u"yyyyMMdd"_s);
    RunExportCommand(prompt, cell, user.settings);
    QCOMPARE(prompt.request.directory, QFileInfo(out.path()).absoluteFilePath());
    QCOMPARE(prompt.request.selectedFilter, ExportXlsxFilter());
    QVERIFY2(todays(today, prompt.request.fileName, u".xlsx"_s), qPrintable(prompt.request.fileName));

    // A failed export changes nothing; a folder since removed falls back.
    prompt.answer = {out.filePath(u"missing/b.xls"_s), ExportXlsFilter()};
    RunExportCommand(prompt, cell, user.settings);
    prompt.answer = {};
    RunExportCommand(prompt, cell, user.settings);
    QCOMPARE(prompt.request.directory, QFileInfo(out.path()).absoluteFilePath());
    QCOMPARE(prompt.request.selectedFilter, ExportXlsxFilter());
    // Kept before the folder is removed, to compare with the directory offered afterwards.
    const QString gone = QFileInfo(out.path()).absoluteFilePath();
    QVERIFY(out.remove());
    RunExportCommand(prompt, cell, user.settings);
    QVERIFY(prompt.request.directory != gone);
    QVERIFY(QFileInfo(prompt.request.directory).isDir());

    // A filtered register suggests a name of its own, so that the part never passes for the whole.
    cell.setOutputNote(u"类别：错误"_s);
    // Still .xlsx: losing the folder does not lose the remembered type.
    RunExportCommand(prompt, cell, user.settings);
    QVERIFY2(prompt.request.fileName.startsWith(u"2013年党内统计年报表审核情况登记表_"_s) &&
                 prompt.request.fileName.endsWith(u"（已筛选）.xlsx"_s),
             qPrintable(prompt.request.fileName));
}

namespace {
// A register of n Findings.
void fill(TCell &cell, int n)
{
    QTemporaryDir dir;
    std::unique_ptr<TConnection> conn = TestSupport::openEmptySqlite(dir);
    conn->execute(kCreateTmpContent);
    TQuery q(*conn);
    // One transaction for the whole loop: SQLite would otherwise commit each insert by itself,
    // which is slow for 12000 rows.
    conn->beginTransaction();
    for (int i = 0; i < n; ++i)
        ValuetoDate(q, u"15000700"_s, u"第7表"_s, u"中共第%1党支部：党员总数不等于各项之和"_s.arg(i),
                    u"表内校核"_s, QString());
    conn->commit();
    // Back to the three head rows, since the fill adds its rows below them.
    cell.SheetRows(3, 0);
    Datetocell(q, cell.model());
}

// The caller owns the printer. A PDF printer needs no installed device, and its file lies in dir,
// so dir has to outlive it.
QPrinter *pdfPrinter(QTemporaryDir &dir)
{
    auto *p = new QPrinter(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(dir.filePath(u"out.pdf"_s));
    return p;
}
} // namespace

void TestExportCommand::previewFitsTheWidthWithPrintInSight()
{
    TCell cell;
    SetupResultsSheet(cell.model());
    fill(cell, 60);
    QTemporaryDir dir;
    std::unique_ptr<QPrinter> printer(pdfPrinter(dir));
    // The first is set after the last check in the timer's function, so it stays false if a check
    // fails or no preview appears. The second would show that the preview was left out.
    bool seen = false, skipped = false;
    QTimer::singleShot(0, this, [&] {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        QVERIFY(preview);
        // The narrow screen of an office machine.
        preview->resize(1024, 768);
        // Before the window is exposed, its layout and the visibility of its buttons cannot be
        // relied on.
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        auto *view = preview->findChild<QPrintPreviewWidget *>();
        QVERIFY(view);
        QCOMPARE(view->zoomMode(), QPrintPreviewWidget::FitToWidth);
        QVERIFY(view->pageCount() > 1);
        QVERIFY(preview->windowTitle().contains(u"共 %1 页"_s.arg(view->pageCount())));
        auto *button = preview->findChild<QToolButton *>(u"printButton"_s);
        QVERIFY(button);
        QVERIFY(button->isVisible());
        auto *bar = preview->findChild<QToolBar *>();
        // A tool bar too narrow for its buttons moves some out of sight, so the button's place
        // must also lie within the bar.
        QVERIFY(bar->rect().contains(button->geometry()));
        seen = true;
        // Ends the dialog's event loop, which lets printOn return.
        preview->reject();
    });
    cell.printOn(*printer, [&](int) { skipped = true; });
    QVERIFY(seen);
    QVERIFY(!skipped);
}

void TestExportCommand::longRegisterSkipsThePreview()
{
    TCell cell;
    SetupResultsSheet(cell.model());
    // Enough rows to pass TCell::MaxPreviewPages, which the page count reported below confirms.
    fill(cell, 12000);
    QTemporaryDir dir;
    std::unique_ptr<QPrinter> printer(pdfPrinter(dir));
    int told = 0;
    QString title;
    QTimer::singleShot(0, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        // The first dialog to appear is the print dialog itself, with no preview before it.
        QCOMPARE(modal->objectName(), u"printDialog"_s);
        title = modal->windowTitle();
        static_cast<QDialog *>(modal)->reject();
    });
    // The callback receives the page count when the preview is skipped; the zero in told fails the
    // next check if it is not called. The dialog's title must give the same number.
    cell.printOn(*printer, [&](int pages) { told = pages; });
    QVERIFY2(told > TCell::MaxPreviewPages, qPrintable(QString::number(told)));
    QCOMPARE(title, u"打印（共 %1 页）"_s.arg(told));
}

// The preview opens without a printer: its print button is off and says why, 打印为 PDF
// writes the pages to the file the user names (.pdf added), and the command names it; a file
// that cannot be written is reported with its reason.
void TestExportCommand::printWithoutPrinter_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("pdf written") << true;
    QTest::newRow("folder missing") << false;
}

void TestExportCommand::printWithoutPrinter()
{
    QFETCH(bool, writable);
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("a printer is installed here; the failure path needs none");
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    const QList<Finding> findings = sampleFindings();
    Register reg(findings);
    TCell cell;
    // Puts the fixture's filled sheet into the cell. Its row count is noted next, to show later
    // that printing left the register alone.
    cell.model().swapContent(reg.sheet);
    const int rows = cell.SheetRowTotal(0);
    QTemporaryDir dir;
    // Accepts whatever filter the command proposes and keeps each request, so the test can tell
    // that the user was asked once.
    struct PdfPrompter : TestSupport::PromptRecorder
    {
        QString answer;
        QList<SaveRequest> asked;
        SaveAnswer askSaveFile(const SaveRequest &r) override
        {
            asked << r;
            return {answer, r.selectedFilter};
        }
    } prompt;
    // The first path lacks an extension, so .pdf has to be added; the second lies in a folder that
    // does not exist.
    prompt.answer = writable ? dir.filePath(u"登记表"_s) : dir.filePath(u"没有/登记表.pdf"_s);
    bool printOff = false;
    QString reason, seen;
    // Gathers what it sees into variables and leaves the checks until the command has returned, so
    // that it gets as far as closing the preview.
    QTimer::singleShot(0, this, [&] {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        seen = preview->objectName();
        const auto *print = preview->findChild<QAction *>(u"printAction"_s);
        printOff = print && !print->isEnabled() && print->toolTip() == u"没有可用的打印机"_s;
        if (const auto *label = preview->findChild<QLabel *>(u"noPrinter"_s); label && label->isVisible())
            reason = label->text();
        // The trigger asks for the file name through the prompter and handles the output before it
        // returns. If the preview is still open then, it is closed here so that the command can
        // finish.
        preview->findChild<QAction *>(u"printPdfAction"_s)->trigger();
        if (preview->isVisible())
            preview->reject();
    });
    RunPrintCommand(prompt, cell);
    QCOMPARE(seen, u"printPreview"_s);
    QVERIFY(printOff);
    QVERIFY(reason.contains(u"没有可用的打印机"_s));
    QCOMPARE(prompt.asked.size(), 1);
    QCOMPARE(prompt.asked.first().filters, QStringList{u"PDF 文件 (*.pdf)"_s});
    QCOMPARE(prompt.shown.size(), 1);
    // Neither outcome is flagged as an error, so the message text has to tell them apart.
    QVERIFY(!prompt.shown.first().error);
    // The register is as it was.
    QCOMPARE(cell.SheetRowTotal(0), rows);
    if (!writable) {
        QVERIFY2(prompt.shown.first().text.startsWith(u"打印出现异常，请检查打印机是否正常\n原因："_s),
                 qPrintable(prompt.shown.first().text));
        // The fixed opening is 21 characters long, line break included, so more than 24 means that
        // at least four characters of reason follow.
        QVERIFY(prompt.shown.first().text.size() > 24);
        return;
    }
    const QString pdf = prompt.answer + u".pdf"_s;
    QVERIFY(QFile::exists(pdf));
    QCOMPARE(prompt.shown.first().text, u"已打印为 PDF：%1（共 1 页）"_s.arg(QDir::toNativeSeparators(pdf)));
    QProcess text;
    // The last argument, a dash, sends the text to standard output, where it is read back as
    // UTF-8.
    text.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    QVERIFY(text.waitForFinished(60000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY(printed.contains(kTitle));
    // Descriptions may wrap in their column, so the first four characters are looked for instead
    // of the whole text, which a line break could split.
    for (const Finding &f : findings)
        QVERIFY2(printed.contains(f.description.left(4)), qPrintable(f.description.left(4)));
}

QTEST_MAIN(TestExportCommand)
#include "tst_export_command.moc"
