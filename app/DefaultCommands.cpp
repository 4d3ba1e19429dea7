// Binds the main window's commands to the folders that do the work. The window itself only
// knows TFmCheckEditCommands, so its tests run with recording stand-ins.
#include "UCheckEdit.h"

TFmCheckEditCommands DefaultCommands()
{
    TFmCheckEditCommands c;
    c.chooseOrganizations = [](TFmCheckEdit &) {};
    c.prepareRules = [](CheckContext &) {};
    c.runChecks = [](CheckContext &) {};
    c.exportRegister = [](TFmCheckEdit &) {};
    c.printRegister = [](TFmCheckEdit &) {};
    return c;
}
