// The window's exports on a real demo after a check, with the filter bar narrowing the
// register: 导出Excel's 明细 sheet holds the rows shown, and 按单位导出 writes one workbook per
// unit of them, says how many and where, and remembers its answers.
#include "BatchDriver.h"
#include "Prompt.h"
#include "RegisterBar.h"
#include "TCell.h"
#include "TestSupport.h"
#include "UCheckEdit.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// Answers the save dialog and 按单位导出's question as told, and records what was asked.
class ExportPrompter : public PromptRecorder
{
public:
    SaveAnswer askSaveFile(const SaveRequest &) override { return {savePath, QString()}; }
    UnitExportAnswer askUnitExport(const UnitExportRequest &request) override
    {
        unitRequests.append(request);
        return unitAnswer;
    }
    QString savePath;
    UnitExportAnswer unitAnswer;
    QList<UnitExportRequest> unitRequests;
};

struct Window
{
    ExportPrompter *prompts = nullptr;
    TFmCheckEdit w;

    explicit Window(const QString &dir) : w(dir + u'/')
    {
        w.FormCreate();
        auto recorder = std::make_unique<ExportPrompter>();
        prompts = recorder.get();
        w.setPrompter(std::move(recorder));
        w.setCommands(DefaultCommands());
        w.setUserSettings(std::make_unique<QSettings>(dir + u"/user.conf"_s, QSettings::IniFormat));
        w.resize(1400, 700);
        w.show();
    }
    bool check()
    {
        QSignalSpy ended(&w, &TFmCheckEdit::checkEnded);
        QTest::mouseClick(w.imgJH, Qt::LeftButton, {}, QPoint(44, 44));
        return ended.wait(kStateTimeoutMs);
    }
    // The descriptions of the rows shown, in order.
    QStringList shownDescriptions() const
    {
        QStringList out;
        const RegisterRows &rows = w.RegisterBar->rows();
        for (const int i : rows.shown())
            out << rows.records()[size_t(i)].description;
        return out;
    }
};

QJsonObject readBack(const QString &path)
{
    QProcess p;
    p.start(u"/usr/bin/python3"_s,
            {QStringLiteral(RC_SOURCE_DIR "/tests/support/read_workbook.py"), u"--texts"_s, path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QString keywordsOf(const QString &path)
{
    return readBack(path)[u"properties"_s][u"keywords"_s].toString();
}

// The rows of a sheet of a workbook read back (xlrd, openpyxl), column c of each from `first`.
QStringList columnOf(const QString &path, int sheet, int c, int first)
{
    const QJsonArray sheets = readBack(path)[u"sheets"_s].toArray();
    if (sheets.isEmpty())
        return {u"<reader failed>"_s};
    const QJsonArray cells = sheets.at(sheet).toObject()[u"cells"_s].toArray();
    QStringList out;
    for (qsizetype r = first; r < cells.size(); ++r)
        out << cells.at(r).toArray().at(c).toString();
    return out;
}

} // namespace

class TstWindowUnitExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_demo;

private Q_SLOTS:
    void initTestCase()
    {
        m_demo = m_root.filePath(u"demo"_s);
        BatchDriver::makeDemo(m_demo, 60);
    }

    void exportsTakeTheRowsShown()
    {
        const QString dir = m_root.filePath(u"w"_s);
        BatchDriver::copyDir(m_demo, dir);
        Window win(dir);
        QVERIFY(win.check());
        const size_t all = win.w.RegisterBar->rows().records().size();
        win.w.RegisterBar->hideShares->setChecked(true);
        win.w.RegisterBar->flush();
        const QStringList shown = win.shownDescriptions();
        QVERIFY(shown.size() > 10 && size_t(shown.size()) < all);

        // 导出Excel: the 明细 sheet lists the rows shown, in the order shown.
        // Both exports write in the background; the window says when they have ended.
        QSignalSpy ended(&win.w, &TFmCheckEdit::taskEnded);
        win.prompts->savePath = dir + u"/登记表.xlsx"_s;
        QTest::mouseClick(win.w.imgExport, Qt::LeftButton, {}, QPoint(44, 44));
        QVERIFY(ended.wait(kStateTimeoutMs));
        QVERIFY(QFileInfo::exists(win.prompts->savePath));
        QCOMPARE(columnOf(win.prompts->savePath, 1, 9, 1), shown);

        // 按单位导出: one workbook per unit with rows shown; together they are the rows shown.
        win.prompts->unitAnswer = {dir + u"/下发"_s, 1, u"xls"_s};
        win.prompts->shown.clear();
        QTest::mouseClick(win.w.btnUnitExport, Qt::LeftButton);
        QVERIFY(ended.wait(kStateTimeoutMs));
        QCOMPARE(win.prompts->unitRequests.size(), 1);
        QCOMPARE(win.prompts->unitRequests.at(0).level, 1);
        QVERIFY2(win.prompts->unitRequests.at(0).caption.contains(u"已筛选"_s),
                 qPrintable(win.prompts->unitRequests.at(0).caption));
        const QStringList files = QDir(dir + u"/下发"_s).entryList(QDir::Files, QDir::Name);
        QVERIFY(files.size() >= 2);
        QCOMPARE(win.prompts->shown.size(), 1);
        const auto &message = win.prompts->shown.at(0);
        QVERIFY(!message.error);
        QVERIFY2(message.text.startsWith(u"按单位导出完成！共 %1 个文件，保存在 "_s.arg(files.size())) &&
                     message.text.endsWith(QDir::toNativeSeparators(dir + u"/下发"_s)),
                 qPrintable(message.text));
        QStringList listed = message.detail.split(u'\n');
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, files);
        QStringList together;
        for (const QString &f : files) {
            QVERIFY(f.endsWith(u".xls"_s));
            const QStringList d = columnOf(dir + u"/下发/"_s + f, 0, 1, 2);
            together << d.mid(0, d.size() - 1); // the signature line ends each register
        }
        QStringList expected = shown;
        std::sort(expected.begin(), expected.end());
        // Each names the check it came from as the whole register does, for its replies.
        const QString mark = keywordsOf(win.prompts->savePath);
        QVERIFY(!mark.isEmpty());
        QCOMPARE(keywordsOf(dir + u"/下发/"_s + files.first()), mark);
        std::sort(together.begin(), together.end());
        QCOMPARE(together, expected);

        // The answers are offered again; a cancel writes and says nothing.
        win.prompts->unitAnswer = {QString(), 2, u"xlsx"_s};
        win.prompts->shown.clear();
        QTest::mouseClick(win.w.btnUnitExport, Qt::LeftButton);
        QCOMPARE(win.prompts->unitRequests.size(), 2);
        QCOMPARE(win.prompts->unitRequests.at(1).suffix, u"xls"_s);
        QCOMPARE(QDir(win.prompts->unitRequests.at(1).directory).absolutePath(),
                 QDir(dir + u"/下发"_s).absolutePath());
        QVERIFY(win.prompts->shown.isEmpty());
        QCOMPARE(QDir(dir + u"/下发"_s).entryList(QDir::Files).size(), files.size());
    }
};

QTEST_MAIN(TstWindowUnitExport)
#include "tst_window_unitexport.moc"
