// Prints how long a register of N findings takes to fill through the sheet calls (the same
// calls Datetocell makes, fitted heights included), to fill from a check's Findings in memory
// (and what the sheet then holds per row), to refill in another order, to take one reply in
// the window, to read from a SQLite TMP_CONTENT and fill, to show, and to repaint while
// scrolling. Usage: bench_sheet [rows=200000]
// Run it with QT_QPA_PLATFORM=offscreen, or under Xvfb for a real window system.
// bench_sheet --preview [rows=40] [seconds=5] [file.png]: shows a register of that many
// findings in a window (and saves a grab of it) to look at the drawing under Xvfb.
#include "Database.h"
#include "FindingRecord.h"
#include "RegisterForm.h"
#include "ResultsSheet.h"
#include "TCell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <malloc.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct Row
{
    QString rptscr, scr, type;
};

// Descriptions of the lengths the built-in checks write: a unit's name and a few values, some
// long enough to wrap over two or three lines.
std::vector<Row> makeRows(int n)
{
    std::vector<Row> rows;
    rows.reserve(size_t(n));
    QRandomGenerator rng(20131231);
    for (int i = 0; i < n; ++i) {
        QString scr = u"中共某某县第%1党支部：第%2表第%3行第%4列(%5) 不等于 第%6行合计(%7)"_s.arg(i)
                          .arg(rng.bounded(1, 30))
                          .arg(rng.bounded(1, 40))
                          .arg(rng.bounded(1, 12))
                          .arg(rng.bounded(0, 500))
                          .arg(rng.bounded(1, 40))
                          .arg(rng.bounded(0, 500));
        if (i % 3 == 0)
            scr += u"，请核实党员人数、发展党员人数及本年内减少党员人数的填报口径是否一致"_s;
        if (i % 10 == 0)
            scr += u"；同时检查上年度结转数与本年度年初数是否相符，并说明差异原因"_s;
        rows.push_back({u"第%1表"_s.arg(i % 30 + 1), scr, i % 4 ? u"逻辑错误"_s : u"提示"_s});
    }
    return rows;
}

// Datetocell's calls, from memory instead of a query.
void fillFromMemory(TCell &cell, const std::vector<Row> &rows)
{
    int r = 3;
    for (const Row &x : rows) {
        cell.SheetRows(cell.SheetRowTotal(0) + 1, 0);
        cell.SheetCellStyle(1, r, 0, SheetModel::Regular);
        cell.SheetAlign(1, r, 0, SheetModel::AlignLeft | SheetModel::AlignMiddle);
        cell.SheetPutText(1, r, 0, x.rptscr);
        cell.SheetCellStyle(2, r, 0, SheetModel::Regular);
        cell.SheetAlign(2, r, 0, SheetModel::AlignLeft | SheetModel::AlignMiddle);
        cell.SheetTextMode(2, r, 0, SheetModel::WrapText);
        cell.SheetPutText(2, r, 0, x.scr);
        cell.SheetCellStyle(3, r, 0, SheetModel::Regular);
        cell.SheetAlign(3, r, 0, SheetModel::AlignLeft | SheetModel::AlignMiddle);
        cell.SheetPutText(3, r, 0, x.type);
        ++r;
    }
    const int g = cell.SheetRowTotal(0);
    cell.SheetRuleRange(1, 2, 4, g, 0, 2, -1);
    for (int i = 2; i <= g - 1; ++i)
        cell.SheetRowHeight(1, cell.SheetFitHeight(i), i, 0);
    cell.SheetRows(g + 1, 0);
    cell.SheetPutText(1, g, 0, u"审核人签名：                      "_s);
    cell.SheetJoinCells(0, g, 4, g);
}

// Bytes the heap holds now (glibc): what a structure costs is the difference around it.
double heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

std::shared_ptr<FindingStore> makeStore(const std::vector<Row> &rows)
{
    auto store = std::make_shared<FindingStore>();
    store->reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        FindingRecord r;
        r.id = QString::number(i);
        r.rptId = QString::number(15000100 + i % 30);
        r.table = rows[i].rptscr;
        r.description = rows[i].scr;
        r.category = rows[i].type;
        store->append(std::move(r));
    }
    return store;
}

// The register filled from a check's Findings as the window and the batch tool fill it; what
// the sheet holds per row beyond the Findings; a refill in the reverse order; one reply taken
// in the window with the 回复情况 column shown wider than printed.
void fillFromStore(const std::vector<Row> &rows)
{
    const auto store = makeStore(rows);
    const double n = double(rows.size());
    std::vector<int> reversed(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        reversed[i] = int(rows.size() - 1 - i);
    {
        const double before = heapBytes();
        SheetModel sheet;
        SetupResultsSheet(sheet);
        QElapsedTimer t;
        t.start();
        FillRegister(sheet, store, nullptr, QString());
        const double fill = t.nsecsElapsed() / 1e6;
        const double held = heapBytes() - before;
        t.restart();
        FillRegister(sheet, store, &reversed, QString());
        const double refill = t.nsecsElapsed() / 1e6;
        std::printf("register from the Findings in memory: fill %.0f ms, refill in reverse order %.0f ms; "
                    "the sheet holds %.1f MB, %.0f bytes per row\n",
                    fill, refill, held / 1e6, held / n);
    }
    {
        TCell cell;
        cell.resize(1024, 700);
        SetupResultsSheet(cell.model());
        FillRegister(cell.model(), store, nullptr, QString());
        cell.setHeadingRow(RegisterForm::kHeadingRow);
        cell.setShownWidth(RegisterForm::kReplyColumn, 700);
        cell.firstVisibleRow(); // fitted to the shown widths
        QElapsedTimer t;
        t.start();
        PutRegisterReply(cell.model(), RegisterForm::kFirstFindingRow + int(rows.size() / 2),
                         u"已核实，系统计数口径不同，已按要求更正并重新上报"_s);
        cell.firstVisibleRow();
        std::printf("one reply taken in the window (columns shown at their own widths): %.1f ms\n",
                    t.nsecsElapsed() / 1e6);
    }
}

double showAndPaint(TCell &cell)
{
    QElapsedTimer t;
    t.start();
    cell.show();
    cell.viewport()->repaint();
    QCoreApplication::processEvents();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int preview(const QStringList &args)
{
    const int n = args.size() > 2 ? args[2].toInt() : 40;
    const int seconds = args.size() > 3 ? args[3].toInt() : 5;
    const std::vector<Row> rows = makeRows(n);
    TCell cell;
    cell.setWindowTitle(u"报表审核系统"_s);
    cell.resize(1200, 900);
    SetupResultsSheet(cell.model());
    fillFromMemory(cell, rows);
    cell.SheetAlign(1, cell.SheetRowTotal(0) - 1, 0, SheetModel::AlignRight | SheetModel::AlignMiddle);
    cell.SheetFontSize(1, cell.SheetRowTotal(0) - 1, 0, 12.0f);
    cell.SheetRowHeight(0, 100, cell.SheetRowTotal(0) - 1, 0);
    cell.show();
    QTimer::singleShot(seconds * 1000, &cell, [&] {
        if (args.size() > 4)
            cell.grab().save(args[4]);
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (QCoreApplication::arguments().value(1) == u"--preview"_s)
        return preview(QCoreApplication::arguments());
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200000;
    const std::vector<Row> rows = makeRows(n);
    std::printf("findings: %d, platform: %s\n", n, qPrintable(QGuiApplication::platformName()));

    {
        TCell cell;
        cell.resize(1024, 700);
        SetupResultsSheet(cell.model());
        QElapsedTimer t;
        t.start();
        fillFromMemory(cell, rows);
        const double fill = t.nsecsElapsed() / 1e6;
        const double show = showAndPaint(cell);
        std::printf(
            "fill through the sheet calls incl. fitted heights: %.0f ms; show and first paint: %.0f ms; "
            "total %.0f ms\n",
            fill, show, fill + show);

        // Scrolling: repaint at 200 random positions and while paging down.
        QRandomGenerator rng(7);
        QElapsedTimer s;
        s.start();
        for (int i = 0; i < 200; ++i) {
            cell.verticalScrollBar()->setValue(int(rng.bounded(cell.verticalScrollBar()->maximum() + 1)));
            cell.viewport()->repaint();
        }
        std::printf("repaint after a jump: %.2f ms on average\n", s.nsecsElapsed() / 1e6 / 200);
        s.restart();
        for (int i = 0; i < 200; ++i) {
            cell.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            cell.viewport()->repaint();
        }
        std::printf("repaint per scroll step: %.2f ms on average\n", s.nsecsElapsed() / 1e6 / 200);
    }

    fillFromStore(rows);

    {
        // The real road: rows in a SQLite TMP_CONTENT read by Datetocell.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"bench.db"_s);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"benchcreate"_s);
            db.setDatabaseName(path);
            db.open();
            QSqlQuery q(db);
            q.exec(
                u"CREATE TABLE TMP_CONTENT(id varchar(100),RPTID VARCHAR(10),RPTSCR VARCHAR(1000),CONTENTSCR "
                "VARCHAR(1000),CONTENTTYPE VARCHAR(1000), CONTENTREVERT VARCHAR(500),PRIMARY KEY(id))"_s);
            db.transaction();
            q.prepare(u"INSERT INTO TMP_CONTENT VALUES (?, ?, ?, ?, ?, '')"_s);
            for (int i = 0; i < n; ++i) {
                q.addBindValue(QString::number(i));
                q.addBindValue(QString::number(15000100 + i % 30));
                q.addBindValue(rows[size_t(i)].rptscr);
                q.addBindValue(rows[size_t(i)].scr);
                q.addBindValue(rows[size_t(i)].type);
                q.exec();
            }
            db.commit();
            db.close();
        }
        QSqlDatabase::removeDatabase(u"benchcreate"_s);
        TConnection conn;
        conn.openSqlite(path);
        TQuery qry2(conn);
        TCell cell;
        cell.resize(1024, 700);
        SetupResultsSheet(cell.model());
        QElapsedTimer t;
        t.start();
        Datetocell(qry2, cell.model());
        const double fill = t.nsecsElapsed() / 1e6;
        const double show = showAndPaint(cell);
        std::printf("Datetocell from SQLite (query, fill, fit): %.0f ms; show and first paint: %.0f ms\n",
                    fill, show);
    }
    return 0;
}
