// reportcheck: the program entry. No arguments are read.
#include "Settings.h"
#include "UCheckEdit.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The application title. Not the display name: Qt would append that to the main
    // window's caption on X11.
    QApplication::setApplicationName(u"报表审核系统"_s);
    return RunProgram(ProgramDirectory());
}
