// The export and print commands of the main window with the save dialog answered by the
// test: cancel, a name typed without extension, the .xlsx filter, a failing export; and the
// print command without a usable printer.

#include "tst_export_fixture.h"

#include "ExportCommand.h"
#include "TCell.h"

#include <QDir>
#include <QPrinterInfo>
#include <QtTest>

using namespace ExportFixture;

namespace {

class SavePrompter : public TestSupport::PromptRecorder
{
public:
    SaveAnswer answer;
    QStringList filters;
    QString suffix;
    int asked = 0;
    SaveAnswer askSaveFile(const QStringList &f, const QString &defaultSuffix) override
    {
        ++asked;
        filters = f;
        suffix = defaultSuffix;
        return answer;
    }
};

QByteArray head(const QString &path, int n)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

const QByteArray kOle2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const QByteArray kZip("PK\x03\x04", 4);

} // namespace

class TestExportCommand : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void exportCommand_data();
    void exportCommand();
    void replacesAnExistingFile();
    void printWithoutPrinter();
};

void TestExportCommand::exportCommand_data()
{
    QTest::addColumn<QString>("typed");   // empty: cancelled
    QTest::addColumn<int>("filter");      // index into the offered filters
    QTest::addColumn<QString>("written"); // file expected in the folder; empty: none
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("cancel") << QString() << 0 << QString() << QByteArray();
    QTest::newRow("name without extension") << u"登记表"_s << 0 << u"登记表.xls"_s << kOle2;
    QTest::newRow("xlsx filter, no extension") << u"登记表"_s << 1 << u"登记表.xlsx"_s << kZip;
    QTest::newRow("typed .xlsx") << u"a.XLSX"_s << 0 << u"a.XLSX"_s << kZip;
    QTest::newRow("typed .xls") << u"a.xls"_s << 1 << u"a.xls"_s << kOle2;
    QTest::newRow("dotted name") << u"审核.2013"_s << 0 << u"审核.2013.xls"_s << kOle2;
    QTest::newRow("folder missing") << u"missing/x.xls"_s << 0 << QString() << QByteArray();
}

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
    prompt.answer.path = typed.isEmpty() ? QString() : dir.filePath(typed);
    RunExportCommand(prompt, cell); // first to learn the filters the dialog offers
    QCOMPARE(prompt.asked, 1);
    QCOMPARE(prompt.suffix, u"xls"_s);
    QCOMPARE(prompt.filters.size(), 2);
    QCOMPARE(prompt.filters.at(0), u"报表校核情况(.xls) (*.xls)"_s);
    QVERIFY(prompt.filters.at(1).contains(u"(*.xlsx)"_s));

    // Again with the filter the user picked.
    for (const QString &f : entries(dir.path()))
        QVERIFY(QFile::remove(dir.filePath(f)));
    prompt.shown.clear();
    prompt.answer.selectedFilter = prompt.filters.at(filter);
    RunExportCommand(prompt, cell);

    if (typed.isEmpty()) {
        QVERIFY(prompt.shown.isEmpty());
        QVERIFY(entries(dir.path()).isEmpty());
    } else if (written.isEmpty()) {
        QCOMPARE(prompt.shown.size(), 1);
        QVERIFY(prompt.shown.at(0).error);
        QVERIFY2(prompt.shown.at(0).text.contains(u"x.xls"_s), qPrintable(prompt.shown.at(0).text));
        QVERIFY(entries(dir.path()).isEmpty());
    } else {
        QCOMPARE(prompt.shown.size(), 1);
        QCOMPARE(prompt.shown.at(0).text, u"导出完成！"_s);
        QCOMPARE(prompt.shown.at(0).title, u"提示"_s);
        QVERIFY(!prompt.shown.at(0).error);
        QCOMPARE(entries(dir.path()), QStringList{written});
        QCOMPARE(head(dir.filePath(written), int(magic.size())), magic);
    }
}

void TestExportCommand::replacesAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"old.xls"_s);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    TCell cell;
    SetupResultsSheet(cell.model());
    SavePrompter prompt;
    prompt.answer.path = path;
    RunExportCommand(prompt, cell);
    QCOMPARE(prompt.shown.size(), 1);
    QCOMPARE(prompt.shown.at(0).text, u"导出完成！"_s);
    QCOMPARE(head(path, 8), kOle2);
    QCOMPARE(entries(dir.path()), QStringList{u"old.xls"_s}); // no temporary left behind
}

void TestExportCommand::printWithoutPrinter()
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("a printer is installed here; the failure path needs none");
    TCell cell;
    SetupResultsSheet(cell.model());
    const int rows = cell.SheetRowTotal(0);
    TestSupport::PromptRecorder prompt;
    RunPrintCommand(prompt, cell);
    QCOMPARE(prompt.shown.size(), 1);
    QCOMPARE(prompt.shown.at(0).text, u"打印出现异常，请检查打印机是否正常"_s);
    QCOMPARE(prompt.shown.at(0).title, u"提示"_s);
    QVERIFY(!prompt.shown.at(0).error);
    QCOMPARE(cell.SheetRowTotal(0), rows);
    QCOMPARE(cell.model().text(1, 1), kTitle);
}

QTEST_MAIN(TestExportCommand)
#include "tst_export_command.moc"
