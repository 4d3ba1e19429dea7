// The register and its bar as a window of the program's first size shows them at a province's
// counts: the bar does not push the window wider, its count stays whole, and a long filter
// wraps the title instead of cutting it.
#include "RegisterBar.h"
#include "ResultsSheet.h"
#include "TCell.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The main window's first size.
constexpr int kWindowWidth = 1032;

struct Window
{
    QWidget window;
    TCell *cell = new TCell(&window);
    TRegisterBar *bar = new TRegisterBar(*cell, &window);

    explicit Window(int findings)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(bar);
        layout->addWidget(cell, 1);
        SetupResultsSheet(cell->model());
        const QString cats[] = {u"比重大的要审核"_s, u"原库中表间校核(未通过)"_s, u"不应为零(应该有数据)"_s};
        std::vector<FindingRecord> records;
        for (int i = 0; i < findings; ++i) {
            FindingRecord r;
            r.table = u"第%1表"_s.arg(i % 17 + 1);
            r.rptId = u"150%1"_s.arg(i % 17, 2, 10, QChar(u'0'));
            r.category = cats[i % 3];
            r.description = u"离退休干部党支部 第%1表A%2不等于合计"_s.arg(i % 17 + 1).arg(i % 40);
            r.orgCode = u"001000200350005%1"_s.arg(i % 9000, 4, 10, QChar(u'0'));
            r.source = i % 2 ? u"规则表"_s : u"规则文件"_s;
            records.push_back(std::move(r));
        }
        bar->setRecords(std::move(records), {});
        window.resize(kWindowWidth, 600);
        window.show();
    }
};

} // namespace

class TstRegisterBarFit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void barFitsTheFirstWindowSize_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("corrected");
        QTest::newRow("first check") << u"首次校核，无可比较的记录"_s << 0;
        QTest::newRow("compared") << QString() << 12345;
        QTest::newRow("not recorded") << u"校核历史未能记录"_s << 0;
    }
    void barFitsTheFirstWindowSize()
    {
        QFETCH(QString, note);
        QFETCH(int, corrected);
        Window w(150000);
        if (corrected > 0) {
            std::vector<FindingRecord> fixed(static_cast<size_t>(corrected));
            w.bar->setCorrected(std::move(fixed));
        }
        w.bar->setHistoryNote(note, QString());
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // Six-digit counts in every choice, a long category among them.
        QVERIFY(w.bar->category->sizeHint().width() > 200);
        QVERIFY2(w.window.minimumSizeHint().width() <= kWindowWidth,
                 qPrintable(QString::number(w.window.minimumSizeHint().width())));
        QTRY_COMPARE(w.window.width(), kWindowWidth);
        // What must be read stays whole: the count, the note, the corrected ones.
        for (QWidget *whole :
             std::initializer_list<QWidget *>{w.bar->status, w.bar->historyNote, w.bar->corrected}) {
            if (!whole->isVisible())
                continue;
            QVERIFY2(whole->width() >= whole->sizeHint().width(), qPrintable(whole->objectName()));
            QVERIFY(whole->geometry().right() <= w.bar->width());
        }
        QCOMPARE(w.bar->status->text(), u"显示 150,000 条 / 共 150,000 条"_s);
        // With room every choice is as wide as the item it shows (its list opens wider).
        w.window.resize(1900, 600);
        QTRY_COMPARE(w.bar->category->width(), w.bar->category->maximumWidth());
        QVERIFY(w.bar->category->view()->minimumWidth() > w.bar->category->width());
    }

    void barIsOneLineOnALaptopScreen_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("corrected");
        QTest::newRow("first check") << u"首次校核，无可比较的记录"_s << 0;
        QTest::newRow("compared") << QString() << 12345;
    }
    void barIsOneLineOnALaptopScreen()
    {
        // A maximized window on a 1366-pixel screen: every control on the bar's one line, the
        // register's rows right below it.
        QFETCH(QString, note);
        QFETCH(int, corrected);
        Window w(150000);
        if (corrected > 0)
            w.bar->setCorrected(std::vector<FindingRecord>(static_cast<size_t>(corrected)));
        w.bar->setHistoryNote(note, QString());
        w.window.resize(1366, 700);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QTRY_COMPARE(w.window.width(), 1366);
        QTRY_VERIFY(w.bar->status->isVisible());
        const QRect first = w.bar->search->geometry();
        for (QWidget *c : w.bar->findChildren<QWidget *>()) {
            if (!c->isVisible() || c->parentWidget() != w.bar)
                continue;
            QVERIFY2(c->geometry().top() < first.bottom() && c->geometry().bottom() > first.top(),
                     qPrintable(c->objectName()));
        }
        QVERIFY(w.bar->height() < 2 * first.height());
        QVERIFY(w.bar->status->width() >= w.bar->status->sizeHint().width());
    }

    void longFilterWrapsTheTitle()
    {
        Window w(200);
        SheetModel &sheet = w.cell->model();
        const int oneLine = sheet.rowHeight(1);
        QCOMPARE(sheet.textMode(1, 1), 0);

        RegisterFilter f;
        f.text = u"0010002003"_s;
        f.hideShares = true;
        f.category = u"原库中表间校核(未通过)"_s;
        w.bar->setFilter(f);
        w.bar->flush();
        const QString title = sheet.text(1, 1);
        QVERIFY(title.startsWith(u"2013年党内统计年报表审核情况登记表（筛选："_s));
        QVERIFY(title.endsWith(u"）"_s));
        QCOMPARE(sheet.textMode(1, 1), 2);
        // Every line of it has room: the row is as high as the wrapped text needs.
        QVERIFY(sheet.rowHeight(1) > oneLine);
        QCOMPARE(sheet.rowHeight(1), sheet.SheetFitHeight(1));

        // Without a filter the title is one line of the first height again.
        w.bar->setFilter(RegisterFilter());
        w.bar->flush();
        QCOMPARE(sheet.text(1, 1), u"2013年党内统计年报表审核情况登记表"_s);
        QCOMPARE(sheet.textMode(1, 1), 0);
        QCOMPARE(sheet.rowHeight(1), oneLine);
    }
};

QTEST_MAIN(TstRegisterBarFit)
#include "tst_registerbar_fit.moc"
