// bench_orgtree [--rows N] [--sizes a,b,c] | --chooser N [--ini DIR] | --show DB [--shot FILE [TEXT]]
// Prints how long the fast tree view takes to build from depth-first item lists of growing
// size, what disorder in the input costs, and how long the organization chooser takes to open
// (query, build, first paint) on a SQLite D01 of N rows, how long its search takes per
// keystroke as one types, with the process's memory. The organizations are the tests'
// province (ProvinceFixture).
// --chooser alone measures the opening; with --ini it runs on the database of DIR/statistics.ini
// (a missing or empty D01 there is filled first, one with rows is only read).
// --show opens the chooser on an existing statistics database, for looking at it (with
// --shot FILE [TEXT] it saves a picture of it, see shoot).
#include "AppError.h"
#include "Database.h"
#include "ProvinceFixture.h"
#include "Settings.h"
#include "UFastTree.h"
#include "uChoosePartyOrg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Gives freed memory back to the system before a measurement (glibc's malloc_trim; elsewhere the
// figures include what the allocator kept).
void trimHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

using Org = TestSupport::Organization;

std::vector<Org> makeOrgs(qsizetype n)
{
    return TestSupport::provinceOrganizations(n);
}

long statusKb(const char *field)
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void print(const QString &s)
{
    std::fputs((s + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void benchBuild(const std::vector<Org> &orgs, const QString &label)
{
    QElapsedTimer t;
    const long before = statusKb("VmRSS");
    auto view = std::make_unique<TFastTreeView>();
    view->CheckedOption()->setShowCheckBox(true);
    view->CheckedOption()->setCheckedImageIndex(1);
    view->CheckedOption()->setUnCheckedImageIndex(2);
    t.start();
    for (const Org &o : orgs)
        view->AddItem(std::make_unique<TNodeDataItem>(TNodeDataItem{o.name, o.parent, o.code, false}));
    const qint64 add = t.restart();
    view->BuildTree();
    const qint64 build = t.elapsed();
    const long after = statusKb("VmRSS");
    print(u"  %1 %2 items: AddItem %3 ms, BuildTree %4 ms (%5 ns/item), %6 nodes, %7 pending, +%8 MB"_s
              .arg(label)
              .arg(orgs.size(), 8)
              .arg(add, 5)
              .arg(build, 5)
              .arg(double(build) * 1e6 / double(orgs.size()), 0, 'f', 0)
              .arg(view->NodeCount())
              .arg(view->PendingItems().Count())
              .arg((after - before) / 1024));
    t.restart();
    view.reset();
    print(u"      release %1 ms"_s.arg(t.elapsed()));
}

// Fills D01 with rows organizations when it is missing or empty; a D01 with rows is used as
// it stands and never written to.
void fillD01(TConnection &c, qsizetype rows)
{
    bool exists = true;
    try {
        TQuery q(c);
        q.setSql(u"select count(*) as N from D01"_s);
        q.open();
        if (q.fieldAsText(u"N"_s).toLongLong() > 0) {
            print(u"  D01 already holds %1 rows; using them as they are"_s.arg(q.fieldAsText(u"N"_s)));
            return;
        }
    } catch (const AppError &) {
        exists = false;
    }
    if (!exists)
        c.execute(
            u"CREATE TABLE D01 (D0107 VARCHAR(50) PRIMARY KEY, D0101 VARCHAR(200), D0127 VARCHAR(50))"_s);
    TestSupport::fillD01(c, makeOrgs(rows));
}

// Typing into the search field as a user does, one character after the other, for a few
// texts: the time of each keystroke (search, select, open the branch, scroll), the first one
// with the index built.
void benchSearch(TfrmChoosePartyOrg &dlg)
{
    TFastTreeView *tree = dlg.trvPartyOrg;
    // A county's name from the middle of the tree, a town's, a code prefix, a common word.
    QString county, town, code;
    qsizetype seen = 0;
    for (TTreeNode *n = tree->GetFirstNode(); n; n = n->GetNext(), ++seen) {
        if (seen < tree->NodeCount() / 2)
            continue;
        if (county.isEmpty() && n->Level() == 2)
            county = n->Text().mid(2, 3);
        if (town.isEmpty() && n->Level() == 3)
            town = n->Text();
        if (code.isEmpty() && n->Level() == 3)
            code = tree->NodeItem(n)->Id;
    }
    QElapsedTimer index;
    index.start();
    TTreeSearch search;
    search.build(*tree->fastModel());
    print(u"  search index of %1 nodes built in %2 ms (the dialog builds it once, after it shows)"_s
              .arg(search.size())
              .arg(index.elapsed()));
    QList<qint64> all;
    for (const QString &text : {county, town, code, u"党支部"_s}) {
        dlg.edtSearch->clear();
        QList<qint64> times;
        QElapsedTimer t;
        for (qsizetype i = 1; i <= text.size(); ++i) {
            t.start();
            dlg.edtSearch->setText(text.left(i));
            QCoreApplication::processEvents(); // the paint of the opened branch
            times << t.nsecsElapsed() / 1000;
        }
        QStringList shown;
        for (qint64 us : std::as_const(times))
            shown << QString::number(double(us) / 1000, 'f', 1);
        all << times;
        print(u"  search as one types \"%1\" (%2): %3 ms per keystroke"_s.arg(text, dlg.lblMatches->text(),
                                                                              shown.join(u" / "_s)));
    }
    std::sort(all.begin(), all.end());
    print(u"  keystrokes: median %1 ms, slowest %2 ms"_s.arg(double(all.at(all.size() / 2)) / 1000, 0, 'f', 1)
              .arg(double(all.last()) / 1000, 0, 'f', 1));
}

void benchChooser(qsizetype rows, const QString &iniDir)
{
    QTemporaryDir dir;
    TConnection conn;
    QString engine;
    if (iniDir.isEmpty()) {
        const QString path = dir.filePath(u"d01.db"_s);
        QFile(path).open(QIODevice::WriteOnly); // an empty file is a valid, empty database
        conn.openSqlite(path);
        engine = u"SQLite"_s;
    } else {
        const QString d = QDir(iniDir).absolutePath() + u'/';
        conn.open(ReadDatabaseSettings(d), d);
        engine = conn.isSqlite() ? u"SQLite"_s : u"ODBC"_s;
    }
    fillD01(conn, rows);
    trimHeap(); // the generator's memory is not the dialog's
    const long base = statusKb("VmRSS");
    QElapsedTimer t;
    t.start();
    qsizetype delivered = 0;
    {
        TQuery q(conn, TQuery::Cursor::ForwardOnly);
        q.setSql(u"select D0107,D0127,D0101 from D01  ORDER BY D0107"_s);
        q.open();
        while (!q.eof()) {
            ++delivered;
            q.next();
        }
    }
    const qint64 queryOnly = t.restart();
    trimHeap();
    const long base2 = statusKb("VmRSS");
    t.restart();
    auto dlg = std::make_unique<TfrmChoosePartyOrg>(nullptr);
    dlg->setConnection(&conn);
    dlg->LoadOrganizations();
    const qint64 load = t.restart();
    dlg->show();
    if (!QTest::qWaitForWindowExposed(dlg.get()))
        print(u"  (window not exposed)"_s);
    dlg->repaint();
    QCoreApplication::processEvents();
    const qint64 paint = t.elapsed();
    print(u"  chooser on %1 rows of D01 (%2): reading the rows alone %3 ms; LoadOrganizations %4 ms; "
          "first paint %5 ms; open total %6 ms; %7 nodes"_s.arg(delivered)
              .arg(engine)
              .arg(queryOnly)
              .arg(load)
              .arg(paint)
              .arg(load + paint)
              .arg(dlg->trvPartyOrg->NodeCount()));
    benchSearch(*dlg);
    print(u"  memory: %1 MB resident with the dialog open (+%2 MB over the open connection), peak %3 MB"_s
              .arg(statusKb("VmRSS") / 1024)
              .arg((statusKb("VmRSS") - qMin(base, base2)) / 1024)
              .arg(statusKb("VmHWM") / 1024));
    // The heaviest ticking: the cascade box on the top node, then OK's walk over every node.
    TFastTreeView *tree = dlg->trvPartyOrg;
    t.restart();
    tree->CheckedOption()->setAutoCheckedChildren(true);
    tree->SetChecked(tree->GetFirstNode(), true);
    QCoreApplication::processEvents();
    const qint64 cascade = t.restart();
    tree->setSelected(tree->GetFirstNode());
    dlg->btnOKClick();
    const qint64 ok = t.elapsed();
    print(
        u"  cascade tick of the first top-level node %1 ms; OK over all nodes %2 ms (%3 codes)"_s.arg(cascade)
            .arg(ok)
            .arg(dlg->OrgCodes().size()));
    t.restart();
    dlg.reset();
    print(u"  closing the dialog %1 ms"_s.arg(t.elapsed()));
}

// --show DB --shot FILE [TEXT]: for a picture of the chooser as a user meets it. Types TEXT
// into the search field, ticks the first two organizations under the match and the one after
// them, saves the dialog's picture into FILE and closes it.
void shoot(const QString &file, const QString &text)
{
    auto *dlg = qobject_cast<TfrmChoosePartyOrg *>(QApplication::activeModalWidget());
    if (!dlg) {
        QTimer::singleShot(20, [file, text] { shoot(file, text); });
        return;
    }
    if (!QTest::qWaitForWindowExposed(dlg))
        qWarning("the chooser was not shown; its picture may be blank");
    TFastTreeView *tree = dlg->trvPartyOrg;
    if (!text.isEmpty()) {
        dlg->edtSearch->setText(text);
        if (TTreeNode *found = tree->Selected(); found && found->HasChildren()) {
            tree->Expand(found);
            for (int i = 0; i < qMin(2, found->Count()); ++i)
                tree->SetChecked(found->Item(i), true);
            tree->MakeVisible(found->Item(qMin(2, found->Count()) - 1));
        }
    }
    QTest::qWait(100);
    dlg->grab().save(file);
    dlg->reject();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == u"--show"_s) {
        TConnection conn;
        conn.openSqlite(args.value(2));
        QStringList codes, names;
        if (args.value(3) == u"--shot"_s)
            QTimer::singleShot(0, [file = args.value(4), text = args.value(5)] { shoot(file, text); });
        ChooseOrganizations(nullptr, conn, codes, names);
        for (int i = 0; i < codes.size(); ++i)
            print(codes.at(i) + u'\t' + names.at(i));
        return 0;
    }
    if (args.value(1) == u"--chooser"_s) {
        try {
            benchChooser(args.value(2).toLongLong(), args.value(3) == u"--ini"_s ? args.value(4) : QString());
        } catch (const AppError &e) {
            print(u"  failed: "_s + e.message());
            return 1;
        }
        return 0;
    }
    qsizetype rows = 200000;
    QList<qsizetype> sizes{10000, 100000, 1000000};
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == u"--rows"_s)
            rows = args.at(i + 1).toLongLong();
        if (args.at(i) == u"--sizes"_s) {
            sizes.clear();
            for (const QString &s : args.at(i + 1).split(u','))
                sizes << s.toLongLong();
        }
    }
    print(u"BuildTree, depth-first input:"_s);
    for (qsizetype n : sizes)
        benchBuild(makeOrgs(n), u"depth-first"_s);

    // Disorder: a share of the items moved to the front (they arrive before their parents)
    // and a share of orphans; both wait for the descent.
    print(u"BuildTree, disordered input (100000 items):"_s);
    for (int permille : {1, 10}) {
        std::vector<Org> orgs = makeOrgs(100000);
        std::mt19937 rng(7);
        std::vector<Org> early, orphans, rest;
        for (Org &o : orgs) {
            const unsigned r = rng() % 1000;
            if (r < unsigned(permille) && !o.parent.isEmpty())
                early.push_back(o);
            else if (r < unsigned(2 * permille) && !o.parent.isEmpty())
                orphans.push_back({o.code + u"X"_s, o.parent + u"X"_s, o.name});
            else
                rest.push_back(o);
        }
        std::vector<Org> all = early;
        all.insert(all.end(), rest.begin(), rest.end());
        all.insert(all.end(), orphans.begin(), orphans.end());
        benchBuild(all, u"%1‰ early + %1‰ orphans"_s.arg(permille));
    }
    // In a fresh process, so its memory figures are the dialog's alone.
    print(u"Organization chooser:"_s);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--chooser"_s, QString::number(rows)});
    child.waitForFinished(-1);
    return child.exitCode();
}
