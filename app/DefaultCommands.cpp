// Binds the main window's commands to the folders that do the work. The window itself only
// knows TFmCheckEditCommands, so its tests run with recording stand-ins. A folder whose code
// is not part of this build leaves its command doing nothing.
#include "UCheckEdit.h"

#if RC_HAVE_RULES
#include "PrepareRules.h"
#endif
#if RC_HAVE_ENGINE
#include "RunChecks.h"
#endif
#if RC_HAVE_ORGTREE
#include "uChoosePartyOrg.h"
#endif
#if RC_HAVE_EXPORT
#include "ExportCommand.h"
#include "TCell.h"
#endif

TFmCheckEditCommands DefaultCommands()
{
    TFmCheckEditCommands c;
#if RC_HAVE_ORGTREE
    c.chooseOrganizations = [](TFmCheckEdit &w) {
        ChooseOrganizations(&w, w.conMain, *w.SelectedOrgCodes, *w.SelectedOrgNames);
    };
#else
    c.chooseOrganizations = [](TFmCheckEdit &) {};
#endif
#if RC_HAVE_RULES
    c.prepareRules = [](CheckContext &ctx) { PrepareRules(ctx); };
#else
    c.prepareRules = [](CheckContext &) {};
#endif
#if RC_HAVE_ENGINE
    c.runChecks = [](CheckContext &ctx) { RunChecks(ctx); };
#else
    c.runChecks = [](CheckContext &) {};
#endif
#if RC_HAVE_EXPORT
    c.exportRegister = [](TFmCheckEdit &w) { RunExportCommand(w.prompter(), *w.Cell1); };
    c.printRegister = [](TFmCheckEdit &w) { RunPrintCommand(w.prompter(), *w.Cell1); };
#else
    c.exportRegister = [](TFmCheckEdit &) {};
    c.printRegister = [](TFmCheckEdit &) {};
#endif
    return c;
}
