// reportcheck: the program entry. No arguments are read.
#include "Settings.h"
#include "UCheckEdit.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The application title. Not the display name: Qt would append that to the main
    // window's caption on X11.
    QApplication::setApplicationName(u"报表审核系统"_s);
    // The users read Chinese: Qt's own buttons and the file dialog speak it too, whatever
    // the machine's locale (the translation is used when the package provides it).
    QTranslator qtText;
    if (qtText.load(u"qtbase_zh_CN"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtText);
    return RunProgram(ProgramDirectory());
}
