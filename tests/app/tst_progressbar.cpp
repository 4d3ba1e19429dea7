// The progress window: the gauge's rules, its size and frame, where it appears and that it
// follows the main window, the check's time, count and 取消, and the factory the commands use.
#include "TestSupport.h"
#include "uProgressBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks the gauge's arithmetic and the progress window built around it, by calling them directly
// and reading back labels, geometry and position. TGauge is tried alone first, from a table of
// steps; TFmProgressBar is then expected to follow the same clamping through its own setters.
// Later tests place the window against a hidden, a visible and a moving owner, and run its clock
// and cancel button. Two tests go through TFmProgressBarFactory, whose ProgressSink stands between
// an operation and the window: dropping the sink deletes the window, and deleting the owner leaves
// a sink that can still be called.
class TstProgressBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gauge_data()
    {
        // Steps: "min:N", "max:N", "pos:N" applied in order to a fresh gauge.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("percent");
        QTest::newRow("fresh gauge") << QStringList{} << 0 << 0;
        // 5 is only passed through; 145 of 150 is 96.67 %, which must read 96.
        QTest::newRow("start-up steps") << QStringList{u"max:150"_s, u"pos:5"_s, u"pos:145"_s} << 145 << 96;
        QTest::newRow("percentage is cut, not rounded")
            << QStringList{u"max:150"_s, u"pos:148"_s} << 148 << 98; // 98.67
        QTest::newRow("above maximum stores maximum") << QStringList{u"pos:250"_s} << 100 << 100;
        QTest::newRow("below minimum stores minimum")
            << QStringList{u"min:10"_s, u"max:20"_s, u"pos:-3"_s} << 10 << 0;
        // An empty range would divide by zero, so the percentage is expected to be 0 although the
        // progress stands at its maximum.
        QTest::newRow("minimum equals maximum") << QStringList{u"max:0"_s, u"pos:7"_s} << 0 << 0;
        QTest::newRow("raised maximum lowers the percentage")
            << QStringList{u"pos:50"_s, u"max:200"_s} << 50 << 25;
        // The stored 80 no longer fits under 40, so it drops to 40, and 40 of 40 reads 100.
        QTest::newRow("lowered maximum pulls the progress down")
            << QStringList{u"pos:80"_s, u"max:40"_s} << 40 << 100;
        // The percentage counts from the minimum: (150 - 100) of (300 - 100) is 50 of 200, so 25.
        QTest::newRow("offset range") << QStringList{u"max:300"_s, u"min:100"_s, u"pos:150"_s} << 150 << 25;
        // The span is 4,000,000,000, more than a 32-bit int holds, and the progress lies
        // 3,000,000,000 above the minimum, which is 75 %. Both differences need a wider type.
        QTest::newRow("huge range does not overflow")
            << QStringList{u"min:-2000000000"_s, u"max:2000000000"_s, u"pos:1000000000"_s} << 1000000000
            << 75;
    }
    void gauge()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, progress);
        QFETCH(int, percent);
        TGauge g;
        for (const QString &s : steps) {
            // Takes all after the first colon, so "pos:-3" gives -3. A step that starts with
            // neither min nor max counts as a position.
            const int v = s.section(u':', 1).toInt();
            if (s.startsWith(u"min"_s))
                g.setMinimum(v);
            else if (s.startsWith(u"max"_s))
                g.setMaximum(v);
            else
                g.setProgress(v);
        }
        QCOMPARE(g.Progress(), progress);
        QCOMPARE(g.PercentDone(), percent);
    }

    void sinkFollowsTheGaugeRules()
    {
        TFmProgressBar bar(nullptr);
        bar.setRange(0, 100);
        bar.advance(5);
        bar.advance(5);
        QCOMPARE(bar.position(), 10);
        bar.setPosition(1000);
        QCOMPARE(bar.position(), 100);
        QCOMPARE(bar.Gauge1->PercentDone(), 100);
        bar.setMaximum(400);
        QCOMPARE(bar.Gauge1->PercentDone(), 25);
        // A new range above the old one must not leave the progress outside it.
        bar.setRange(500, 600);
        // 100 lies below the new minimum and is lifted to 500, the start of the range, hence 0 %.
        QCOMPARE(bar.position(), 500);
        QCOMPARE(bar.Gauge1->PercentDone(), 0);
    }

    void layout()
    {
        TFmProgressBar bar(nullptr);
        bar.setText(u"正在进行校核"_s);
        bar.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.size(), QSize(401, 93));
        QVERIFY(bar.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!bar.isModal());
        QCOMPARE(bar.LabInfo->text(), u"正在进行校核"_s);
        // The text stands whole above the gauge, both inside the window's frame.
        const QRect text = bar.LabInfo->geometry(), gauge = bar.Gauge1->geometry();
        QVERIFY(bar.Panel1->geometry().contains(text));
        QVERIFY(bar.Panel1->geometry().contains(gauge));
        QCOMPARE(bar.Panel1->geometry(), bar.rect());
        QVERIFY(text.bottom() < gauge.top());
        QVERIFY(bar.LabInfo->fontMetrics().horizontalAdvance(bar.LabInfo->text()) <= text.width());
        QVERIFY(gauge.width() >= bar.width() / 2);
        QCOMPARE(bar.findChild<QLabel *>(u"LabInfo"_s), bar.LabInfo);
    }

    void centredOnTheScreenWhileTheOwnerIsHidden()
    {
        QWidget owner;
        owner.setGeometry(10, 10, 300, 200);
        TFmProgressBar bar(&owner);
        bar.showCentred();
        QVERIFY(bar.isWindow());
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // The distance adds the horizontal and vertical offsets. Two pixels are allowed because
        // QRect::center() is cut to whole pixels.
        QVERIFY2((bar.geometry().center() - screenCentre).manhattanLength() <= 2,
                 qPrintable(u"%1,%2"_s.arg(bar.geometry().center().x()).arg(bar.geometry().center().y())));
    }

    void centredOnTheVisibleOwner()
    {
        QWidget owner;
        owner.setGeometry(40, 60, 1000, 600);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        TFmProgressBarFactory factory(&owner);
        std::unique_ptr<ProgressSink> sink = factory.create();
        auto *bar = owner.findChild<TFmProgressBar *>();
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->parentWidget(), &owner);
        QVERIFY((bar->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength() <= 2);
        // The owner stays usable while the progress window is shown.
        QVERIFY(!QApplication::activeModalWidget());
        sink->setPosition(40);
        QCOMPARE(bar->Gauge1->Progress(), 40);
        // Nothing runs the event loop before the next check, so the window must be deleted at once
        // and not by a deferred delete.
        sink.reset();
        QVERIFY(owner.findChildren<TFmProgressBar *>().isEmpty());
    }

    void followsTheOwner()
    {
        QWidget owner;
        owner.setGeometry(40, 60, 1000, 600);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        TFmProgressBar bar(&owner);
        bar.setCancellable([] {});
        bar.showCentred();
        const auto centred = [&] {
            return (bar.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength() <= 2;
        };
        QVERIFY(centred());
        owner.move(300, 200);
        // Move and resize events may arrive from the window system later, so the check is repeated
        // until it holds or times out.
        QTRY_VERIFY(centred());
        owner.resize(700, 500);
        QTRY_VERIFY(centred());
    }

    void checkWindowShowsTimeCountAndCancel()
    {
        QWidget owner;
        owner.setGeometry(40, 60, 1000, 600);
        owner.show();
        QElapsedTimer age; // started before the window's clock
        age.start();
        TFmProgressBar bar(&owner);
        int cancels = 0;
        bar.setCancellable([&] { ++cancels; });
        // The seconds shown, never more than the window has been there, however late a tick.
        const auto shownSeconds = [&]() -> qint64 {
            const QRegularExpressionMatch m =
                QRegularExpression(u"^已用时间 (\\d+):(\\d\\d)$"_s).match(bar.LabTime->text());
            // -1 marks a text that does not fit the pattern: honest() then fails, and a wait for
            // one second goes on. "1:05" gives 65.
            return m.hasMatch() ? m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong() : -1;
        };
        const auto honest = [&] {
            const qint64 s = shownSeconds();
            // age started first, so it is never behind the window's clock; a label showing 2 s
            // while age reads 1,900 ms would be ahead of the truth.
            return s >= 0 && s * 1000 <= age.elapsed();
        };
        QVERIFY2(honest(), qPrintable(bar.LabTime->text()));
        bar.showCentred();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.setStage(u"校核规则"_s);
        bar.setFindingCount(12345);
        QCOMPARE(bar.LabInfo->text(), u"校核规则"_s);
        QCOMPARE(bar.LabCount->text(), u"已查出问题 12,345 条"_s);
        QVERIFY2(honest(), qPrintable(bar.LabTime->text()));
        // Nothing else moves: the clock does, and the bar starts sweeping.
        QTRY_VERIFY_WITH_TIMEOUT(shownSeconds() >= 1, TestSupport::kStateTimeoutMs);
        QVERIFY2(honest(), qPrintable(bar.LabTime->text()));
        QTRY_VERIFY_WITH_TIMEOUT(bar.Gauge1->sweeping(), TestSupport::kStateTimeoutMs);
        bar.setPosition(10);
        QVERIFY(!bar.Gauge1->sweeping());
        // Every control inside the window, none over another.
        const QList<QWidget *> parts{bar.LabInfo, bar.Gauge1, bar.LabTime, bar.LabCount, bar.btnCancel};
        for (QWidget *a : parts) {
            QVERIFY(bar.rect().contains(a->geometry()));
            for (QWidget *b : parts)
                QVERIFY(a == b || !a->geometry().intersects(b->geometry()));
        }
        QTest::mouseClick(bar.btnCancel, Qt::LeftButton);
        // The first click disables the button and changes its text, so the second must not reach
        // the callback: cancels stays at 1.
        QTest::mouseClick(bar.btnCancel, Qt::LeftButton);
        QCOMPARE(cancels, 1);
        QVERIFY(!bar.btnCancel->isEnabled());
        QCOMPARE(bar.btnCancel->text(), u"正在取消…"_s);
    }

    void elapsedText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // Milliseconds are cut: 999 is still second 0.
        QTest::newRow("start") << qint64(999) << u"0:00"_s;
        QTest::newRow("minutes") << qint64(754000) << u"12:34"_s;
        // 3,723 s is 3,600 + 2 * 60 + 3; from an hour on, the minutes are padded to two digits.
        QTest::newRow("hours") << qint64(3723000) << u"1:02:03"_s;
    }
    void elapsedText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(TFmProgressBar::elapsedText(ms), text);
    }

    // The owner may go while an operation still holds its progress window: the window goes
    // with it, once, and the operation's further reports are harmless.
    void ownerGoesFirst()
    {
        auto owner = std::make_unique<QWidget>();
        owner->show();
        TFmProgressBarFactory factory(owner.get());
        std::unique_ptr<ProgressSink> sink = factory.create();
        // QPointer turns null when the window is destroyed, which lets the test see the deletion
        // without touching freed memory.
        QPointer<TFmProgressBar> bar = owner->findChild<TFmProgressBar *>();
        QVERIFY(bar);
        QCOMPARE(TFmProgressBarFactory::windowOf(sink.get()), bar.data());
        owner.reset();
        QVERIFY(!bar);
        QCOMPARE(TFmProgressBarFactory::windowOf(sink.get()), nullptr);
        sink->setText(u"正在进行校核"_s);
        sink->setRange(0, 10);
        sink->advance(3);
        // With the window gone the sink keeps no count of its own: range 0 to 10 and advance(3)
        // leave position() at 0.
        QCOMPARE(sink->position(), 0);
        // The window already went with its owner; dropping the sink must not delete it a second
        // time.
        sink.reset();
    }
};

QTEST_MAIN(TstProgressBar)
#include "tst_progressbar.moc"
