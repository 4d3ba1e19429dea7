// The summary pane beside a shown register, driven with the mouse: the bar's 汇总 shows it, a
// click on a bar or a row sets the register's filter and the status line follows, a second click
// on the chosen category takes it back, an organization drills down and 上一级 comes back, the
// status counts show once the history is known, and a hidden pane counts nothing.
#include "RegisterBar.h"
#include "ResultsSheet.h"
#include "SummaryFixture.h"
#include "SummaryPane.h"
#include "TCell.h"

#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace SummaryFixture;

namespace {

struct Window
{
    QWidget window;
    TCell *cell = new TCell(&window);
    TRegisterBar *bar = new TRegisterBar(*cell, &window);
    TSummaryPane *pane = new TSummaryPane(*bar, &window);

    explicit Window(const QStringList &scope = {})
    {
        auto *v = new QVBoxLayout(&window);
        v->addWidget(bar);
        v->addWidget(cell, 1);
        v->addWidget(pane);
        SetupResultsSheet(cell->model());
        pane->setOrganizations(orgs(), scope);
        bar->setRecords(records(), orgs());
        window.resize(1100, 800);
        window.show();
    }

    QString status() const { return bar->status->text(); }
    // Shows the pane and waits until its layout gave the charts room.
    bool open()
    {
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        pane->toggle->click();
        return QTest::qWaitFor([this] { return !pane->categoryChart->barRect(0).isEmpty(); });
    }
};

int indexOf(const TSummaryChart *chart, const QString &key)
{
    for (int i = 0; i < chart->items().size(); ++i)
        if (chart->items()[i].key == key)
            return i;
    return -1;
}

void clickBar(TSummaryChart *chart, const QString &key)
{
    const int i = indexOf(chart, key);
    QVERIFY2(i >= 0, qPrintable(key));
    const QRect bar = chart->barRect(i);
    QVERIFY(!bar.isEmpty());
    QTest::mouseClick(chart, Qt::LeftButton, {}, bar.center());
}

void clickRow(QTableWidget *table, const QString &key)
{
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0)->data(Qt::UserRole).toString() != key)
            continue;
        const QRect cell = table->visualItemRect(table->item(r, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        return;
    }
    QFAIL(qPrintable(u"no row "_s + key));
}

} // namespace

class TstSummaryPane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toggleShowsTheCounts()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(!w.pane->isVisible());
        QCOMPARE(w.pane->toggle->text(), u"汇总"_s);
        QVERIFY(w.bar->isAncestorOf(w.pane->toggle));
        QTest::mouseClick(w.pane->toggle, Qt::LeftButton);
        QTRY_VERIFY(w.pane->isVisible());
        QCOMPARE(w.pane->title->text(), u"汇总：共 10 条"_s);
        QCOMPARE(w.pane->categoryChart->items().size(), 3);
        QCOMPARE(w.pane->categoryTable->rowCount(), 3);
        QCOMPARE(w.pane->categoryTable->item(0, 0)->text(), u"提示"_s);
        QCOMPARE(w.pane->categoryTable->item(0, 1)->text(), u"5"_s);
        QCOMPARE(w.pane->categoryTable->item(0, 2)->text(), u"50.0%"_s);
        QCOMPARE(w.pane->organizationTitle->text(), u"按单位（校核范围的下一级）"_s);
        QCOMPARE(w.pane->organizationChart->items().first().name, u"甲市委"_s);
        QTest::mouseClick(w.pane->toggle, Qt::LeftButton);
        QTRY_VERIFY(!w.pane->isVisible());
    }

    void clickingFiltersTheRegister()
    {
        Window w;
        QVERIFY(w.open());
        QCOMPARE(w.status(), u"显示 10 条 / 共 10 条"_s);

        clickBar(w.pane->categoryChart, u"逻辑错误"_s);
        QCOMPARE(w.bar->rows().filter().category, u"逻辑错误"_s);
        QCOMPARE(w.status(), u"显示 3 条 / 共 10 条"_s);
        QCOMPARE(w.bar->category->currentData().toString(), u"逻辑错误"_s);
        QCOMPARE(w.pane->title->text(), u"汇总：显示 3 条 / 共 10 条"_s);
        // The other categories stay to be chosen; the tables follow the rows shown.
        QCOMPARE(w.pane->categoryChart->items().size(), 3);
        QCOMPARE(w.pane->tableChart->items().size(), 2);
        QCOMPARE(w.pane->categoryTable->selectionModel()->selectedRows().size(), 1);

        clickRow(w.pane->tableTable, u"第7表"_s);
        QCOMPARE(w.bar->rows().filter().table, u"第7表"_s);
        QCOMPARE(w.status(), u"显示 1 条 / 共 10 条"_s);

        clickBar(w.pane->categoryChart, u"逻辑错误"_s);
        QCOMPARE(w.bar->rows().filter().category, QString());
        QCOMPARE(w.status(), u"显示 3 条 / 共 10 条"_s);
        // The sheet shows the rows filtered: title, heading, three Findings, signature line.
        w.bar->flush();
        QCOMPARE(w.cell->model().rows(), 7);
    }

    void organizationsDrillDown()
    {
        Window w;
        QVERIFY(w.open());
        QVERIFY(!w.pane->organizationUp->isVisible());

        clickBar(w.pane->organizationChart, u"A"_s);
        QCOMPARE(w.bar->rows().filter().orgCode, u"A"_s);
        QCOMPARE(w.status(), u"显示 4 条 / 共 10 条"_s);
        QCOMPARE(w.bar->subtree->text(), u"本单位及下级：甲市委"_s);
        QCOMPARE(w.pane->organizationTitle->text(), u"按单位：甲市委 的下级"_s);
        QCOMPARE(w.pane->organizationTable->rowCount(), 3);
        QCOMPARE(w.pane->organizationTable->item(0, 0)->text(), u"甲一县委"_s);

        clickRow(w.pane->organizationTable, u"A1"_s);
        QCOMPARE(w.bar->rows().filter().orgCode, u"A1"_s);
        QCOMPARE(w.status(), u"显示 2 条 / 共 10 条"_s);
        // A Finding of the chosen organization itself shows nothing more.
        clickRow(w.pane->organizationTable, u"A1"_s);
        QCOMPARE(w.bar->rows().filter().orgCode, u"A1"_s);

        QVERIFY(w.pane->organizationUp->isVisible());
        QTest::mouseClick(w.pane->organizationUp, Qt::LeftButton);
        QCOMPARE(w.bar->rows().filter().orgCode, u"A"_s);
        QTest::mouseClick(w.pane->organizationUp, Qt::LeftButton);
        QCOMPARE(w.bar->rows().filter().orgCode, QString());
        QCOMPARE(w.status(), u"显示 10 条 / 共 10 条"_s);
        QVERIFY(!w.pane->organizationUp->isVisible());
    }

    void statusCountsOnceKnown()
    {
        Window w;
        QVERIFY(w.open());
        QVERIFY(!w.pane->statusCounts->isVisible());
        std::vector<FindingRecord> compared = records();
        for (FindingRecord &r : compared)
            r.status = r.id == u"1"_s ? u"新发现"_s : u"仍存在"_s;
        w.bar->setRecords(compared, orgs());
        w.bar->setCorrected(std::vector<FindingRecord>(2));
        QVERIFY(w.pane->statusCounts->isVisible());
        QCOMPARE(w.pane->statusCounts->text(),
                 u"<a href=\"新发现\">新发现 1 条</a>　<a href=\"仍存在\">仍存在 9 条</a>　<a "
                 "href=\"已改正\">已改正 2 条</a>"_s);
        // A status chosen from the pane filters the register; again, all show.
        QMetaObject::invokeMethod(w.pane->statusCounts, "linkActivated", Q_ARG(QString, u"新发现"_s));
        QCOMPARE(w.bar->rows().filter().status, u"新发现"_s);
        QCOMPARE(w.status(), u"显示 1 条 / 共 10 条"_s);
        QVERIFY(w.pane->statusCounts->text().contains(u"<b>新发现 1 条</b>"_s));
        QMetaObject::invokeMethod(w.pane->statusCounts, "linkActivated", Q_ARG(QString, u"新发现"_s));
        QCOMPARE(w.bar->rows().filter().status, QString());
        // 已改正 lists the corrected ones.
        QMetaObject::invokeMethod(w.pane->statusCounts, "linkActivated", Q_ARG(QString, u"已改正"_s));
        QWidget *list = nullptr;
        QTRY_VERIFY((list = w.window.findChild<QWidget *>(u"CorrectedList"_s)) && list->isVisible());
        list->close();
    }

    // Hidden, the pane leaves the counting to the time it is shown again.
    void hiddenPaneCountsWhenShown()
    {
        Window w;
        QVERIFY(w.open());
        w.pane->toggle->click();
        RegisterFilter f;
        f.table = u"第8表"_s;
        w.bar->setFilter(f);
        QCOMPARE(w.pane->summary().shown, 10);
        w.pane->toggle->click();
        QTRY_VERIFY(w.pane->isVisible());
        QCOMPARE(w.pane->summary().shown, 4);
        QCOMPARE(w.pane->tableChart->items().first().key, u"第8表"_s);
    }

    // Every control of the bar at once (status choice, subtree, history note, 汇总) fits a
    // narrow window: the bar takes a second line instead of widening the window.
    void barFitsANarrowWindow()
    {
        Window w;
        QVERIFY(w.open());
        std::vector<FindingRecord> compared = records();
        for (FindingRecord &r : compared)
            r.status = u"仍存在"_s;
        w.bar->setRecords(compared, orgs());
        w.bar->setCorrected(std::vector<FindingRecord>(2));
        w.bar->setHistoryNote(u"首次校核，无可比较的记录"_s, QString());
        RegisterFilter f;
        f.orgCode = u"A1"_s;
        w.bar->setFilter(f);
        const int oneLine = w.bar->sizeHint().height();
        w.window.resize(760, 600);
        QTRY_COMPARE(w.window.width(), 760);
        QTRY_VERIFY(w.bar->height() > oneLine);
        QVERIFY(w.bar->minimumSizeHint().width() < 760);
        for (QWidget *c : w.bar->findChildren<QWidget *>()) {
            if (!c->isVisible() || c->parentWidget() != w.bar)
                continue;
            QVERIFY2(w.bar->rect().contains(c->geometry()), qPrintable(c->objectName()));
        }
        // The counts stand at the right end, 已改正 last.
        const QRect last(w.bar->corrected->mapTo(w.bar, QPoint(0, 0)), w.bar->corrected->size());
        QCOMPARE(last.right(), w.bar->width() - 1 - 6);
    }

    // A new register (another check) is counted under its own scope.
    void newScopeNewGroups()
    {
        Window w;
        QVERIFY(w.open());
        w.pane->setOrganizations(orgs(), {u"A"_s, u"A1"_s, u"A1x"_s, u"A2"_s});
        w.bar->setRecords(records(), orgs());
        QCOMPARE(w.pane->organizationChart->items().first().key, u"A1"_s);
        QCOMPARE(w.pane->organizationChart->items().first().count, 2);
    }
};

QTEST_MAIN(TstSummaryPane)
#include "tst_summarypane.moc"
