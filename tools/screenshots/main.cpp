// reportcheck-screenshots: the README's pictures of the main window, taken the same way each
// time. Opens the window on a settings folder (the demo beside the programs), runs a check,
// and writes what a user sees at each size asked for, scrolled to the left and to the right.
// Run by hand under a display or QT_QPA_PLATFORM=offscreen:
//   reportcheck-screenshots --dir build/bin --out docs --size 1366x768 --size 1920x1080
// --summary opens 汇总 under the register, --beside beside it; --export-progress also takes the
// screen while 导出Excel writes an .xlsx of the register (the progress window over the window).
#include "Prompt.h"
#include "RegisterBar.h"
#include "SummaryPane.h"
#include "TCell.h"
#include "UCheckEdit.h"
#include "uProgressBar.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Messages go to the terminal: a box would wait for a click nobody gives.
class QuietPrompter : public Prompter
{
public:
    void showPrompt(const QString &text, const QString &, const QString &) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    void showError(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    SaveAnswer askSaveFile(const SaveRequest &) override { return {saveAs, QString()}; }
    QString saveAs;
};

// The screen while the export writes: once its gauge has moved, the progress window and the
// main window under it as the screen shows them.
bool saveExportProgress(TFmCheckEdit &window, QuietPrompter &prompter, const QString &path)
{
    QTemporaryDir out;
    prompter.saveAs = out.filePath(u"登记表.xlsx"_s);
    window.Cell1->scrollHome();
    QSignalSpy ended(&window, &TFmCheckEdit::taskEnded);
    window.imgExportClick();
    bool taken = false;
    while (window.taskRunning() && !taken) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        for (auto *p : window.findChildren<TFmProgressBar *>())
            if (p->isVisible() && p->Gauge1->PercentDone() >= 5) {
                QApplication::processEvents();
                const QPixmap screen = window.screen()->grabWindow(0);
                taken = screen.copy(window.frameGeometry()).save(path);
                std::printf("%s %s\n", taken ? "wrote" : "could not write", qPrintable(path));
                break;
            }
    }
    if (window.taskRunning())
        ended.wait(600000);
    return taken;
}

bool save(QWidget &w, const QString &path)
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString dir = u"."_s, out = u"."_s;
    QList<QSize> sizes;
    bool summary = false, beside = false;
    QString exportShot;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--dir"_s && i + 1 < args.size())
            dir = args[++i];
        else if (args[i] == u"--out"_s && i + 1 < args.size())
            out = args[++i];
        else if (args[i] == u"--summary"_s)
            summary = true;
        else if (args[i] == u"--beside"_s)
            summary = beside = true;
        else if (args[i] == u"--export-progress"_s && i + 1 < args.size())
            exportShot = args[++i];
        else if (args[i] == u"--size"_s && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(u'x');
            if (wh.size() == 2)
                sizes << QSize(wh[0].toInt(), wh[1].toInt());
        } else {
            std::fprintf(stderr, "usage: reportcheck-screenshots --dir DIR --out DIR [--summary|--beside] "
                                 "[--export-progress PNG] "
                                 "--size WxH...\n");
            return 2;
        }
    }
    if (sizes.isEmpty())
        sizes << QSize(1366, 768);
    QTemporaryDir home; // the user's settings start empty, as on a new machine
    TFmCheckEdit window(QDir(dir).absolutePath());
    window.setUserSettings(std::make_unique<QSettings>(home.filePath(u"user.ini"_s), QSettings::IniFormat));
    auto quiet = std::make_unique<QuietPrompter>();
    QuietPrompter &prompter = *quiet;
    window.setPrompter(std::move(quiet));
    window.FormCreate();
    if (!window.DatabaseReady) {
        std::fprintf(stderr, "%s\n", qPrintable(window.startupFailure()));
        return 1;
    }
    window.resize(sizes.first());
    window.show();
    // A last register from the history comes back first.
    while (window.taskRunning())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QSignalSpy ended(&window, &TFmCheckEdit::checkEnded);
    window.imgJHClick();
    if (!ended.wait(600000))
        return 1;
    if (summary)
        window.SummaryPane->toggle->setChecked(true);
    if (beside)
        window.SummaryPane->place->click();
    bool ok = true;
    for (const QSize &size : sizes) {
        window.resize(size);
        window.Cell1->scrollHome();
        const QString name =
            u"%1/%2-%3x%4"_s
                .arg(out, summary ? (beside ? u"summary-beside"_s : u"summary-under"_s) : u"main-window"_s)
                .arg(size.width())
                .arg(size.height());
        ok = save(window, name + u".png"_s) && ok;
        QScrollBar *h = window.Cell1->horizontalScrollBar();
        if (h->maximum() > 0) {
            h->setValue(h->maximum());
            window.Cell1->scrollToRow(40);
            ok = save(window, name + u"-scrolled.png"_s) && ok;
        }
    }
    if (!exportShot.isEmpty()) {
        window.resize(sizes.first());
        ok = saveExportProgress(window, prompter, exportShot) && ok;
    }
    return ok ? 0 : 1;
}
