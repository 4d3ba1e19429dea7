// Binds the main window's commands to the folders that do the work. The window itself only
// knows TFmCheckEditCommands, so its tests run with recording stand-ins.
#include "CheckSession.h"
#include "ExportCommand.h"
#include "RegisterBar.h"
#include "TCell.h"
#include "UCheckEdit.h"
#include "UnitExport.h"
#include "uChoosePartyOrg.h"

TFmCheckEditCommands DefaultCommands()
{
    TFmCheckEditCommands c;
    c.chooseOrganizations = [](TFmCheckEdit &w) {
        ChooseOrganizations(&w, w.conMain, *w.SelectedOrgCodes, *w.SelectedOrgNames, &w.userSettings());
    };
    c.check = [](CheckSession &session) { return session.run(); };
    c.exportRegister = [](TFmCheckEdit &w) {
        // The 明细 rows are made with the workbook, off the window's thread, from the register
        // the window holds still meanwhile; the mark is the history's, read here.
        const QString mark = w.checkMark();
        const SheetModel &sheet = w.Cell1->model();
        const RegisterRows &rows = w.RegisterBar->rows();
        RunExportCommand(
            w.prompter(), *w.Cell1, w.userSettings(),
            [&sheet, &rows, mark] {
                ExportOptions options = RegisterExportOptions(sheet, rows.records(), &rows.shown());
                options.keywords = mark;
                return options;
            },
            &w.backgroundWork());
    };
    c.exportByUnit = [](TFmCheckEdit &w) {
        ExportOptions options;
        options.keywords = w.checkMark(); // a returned unit's workbook imports its replies
        RunUnitExportCommand(w.prompter(), w.RegisterBar->rows(), w.registerScope(),
                             w.RegisterBar->filterWords(), w.userSettings(), options, &w.progressFactory(),
                             &w.backgroundWork());
    };
    c.printRegister = [](TFmCheckEdit &w) { RunPrintCommand(w.prompter(), *w.Cell1); };
    return c;
}
