// reportcheck: the program entry. Reads --dir, --version and --help; the settings are looked
// up as SettingsLocation.h describes.
#include "AboutBox.h"
#include "MessagePrompter.h"
#include "Settings.h"
#include "SettingsStartup.h"
#include "UCheckEdit.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    // Before the application object, so that --version and --help need no display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString givenDir;
    if (const int status = ParseProgramArguments(arguments, givenDir); status >= 0)
        return status;

    QApplication app(argc, argv);
    // The application title. Not the display name: Qt would append that to the main
    // window's caption on X11.
    QApplication::setApplicationName(u"报表审核系统"_s);
    // The users read Chinese: Qt's own buttons and the file dialog speak it too, whatever
    // the machine's locale (the translation is used when the package provides it).
    QTranslator qtText;
    if (qtText.load(u"qtbase_zh_CN"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtText);
    const SettingsLocation location =
        OfferDemoWhenMissing(FindSettings(givenDir, ProgramDirectory()),
                             {AskStartupQuestion, [](const QString &dir) { return RunDemoTool(dir); }});
    return RunProgram(location, [&location](TFmCheckEdit &window) {
        InstallAboutBox(&window,
                        DescribeRun(ReadDatabaseSettings(location.directory), location, window.conMain));
    });
}
