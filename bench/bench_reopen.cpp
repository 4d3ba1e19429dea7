// Opening the window on a checked province: the last register comes back from the history
// (its Findings, statuses, replies, the filter bar and the summary), read beside the window. Beside it, what
// the same Findings cost read from TMP_CONTENT, and the history's own reading, so the opening can be told
// apart from the records it has to read.
//
// QT_QPA_PLATFORM=offscreen bench_reopen <folder of statistics.ini>
// (checked once before, by the window or reportcheck-batch: the history holds the last check)
#include "CheckHistory.h"
#include "Database.h"
#include "FindingRecord.h"
#include "OrgHierarchy.h"
#include "RegisterBar.h"
#include "RegisterRows.h"
#include "ResultsSheet.h"
#include "Settings.h"
#include "TCell.h"
#include "UCheckEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

double seconds(QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_reopen <folder of statistics.ini>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const DatabaseSettings settings = ReadDatabaseSettings(dir);
    QElapsedTimer t;

    {
        TConnection c;
        c.open(settings, dir);
        t.start();
        FindingStore records;
        ReadFindingRecords(c, records);
        std::printf("TMP_CONTENT read: %zu Findings in %.2f s\n", records.size(), seconds(t));
        t.start();
        const OrgHierarchy organizations = OrgHierarchy::read(c);
        std::printf("D01 read in %.2f s\n", seconds(t));
    }
    {
        t.start();
        CheckHistory history(HistoryFilePath(dir));
        const std::optional<StoredCheck> last = history.lastCheck(HistoryDatabaseName(settings, dir));
        if (!last) {
            std::fprintf(stderr, "no check of this database in the history; check once first\n");
            return 2;
        }
        std::printf("history's last check read: %zu Findings in %.2f s\n", last->findings.size(), seconds(t));
    }

    TFmCheckEdit window(dir + u'/');
    window.FormCreate();
    if (!window.DatabaseReady) {
        std::fprintf(stderr, "database not opened: %s\n", qPrintable(window.startupFailure()));
        return 2;
    }
    window.setCommands(DefaultCommands());
    window.resize(1400, 800);
    t.start();
    window.show();
    // The first show starts reading the last register on a thread of its own: the window's
    // thread is free once show() returns, and the register is there when that work has ended.
    std::printf("window shown (its thread free again) in %.2f s\n", seconds(t));
    while (window.taskRunning())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.RegisterBar->flush();
    QApplication::processEvents();
    std::printf("window opened with the last register: %zu rows in %.2f s\n",
                window.RegisterBar->rows().records().size(), seconds(t));
    std::printf("sheet rows %d; status line: %s\n", window.Cell1->model().rows(),
                qPrintable(window.RegisterBar->historyNote->text()));
    return 0;
}
