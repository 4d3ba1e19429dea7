// The main window's command for choosing organizations, end to end: the real window with its
// default commands, the real chooser on a SQLite D01, the prompt seam recording the default
// error report.
#include "ChoiceScopeLabel.h"
#include "ChooserDriver.h"
#include "TestSupport.h"
#include "UCheckEdit.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace ChooserDriver;

namespace {

// Presses the captions of the given organizations (a tick, or an untick of what the earlier
// choice ticked), then presses the button.
void answer(const QStringList &codes, QPushButton *TfrmChoosePartyOrg::*button)
{
    QTimer::singleShot(0, [codes, button] {
        auto *d = qobject_cast<TfrmChoosePartyOrg *>(QApplication::activeModalWidget());
        QVERIFY(d);
        for (const QString &code : codes) {
            TTreeNode *n = node(d, code);
            QVERIFY2(n, qPrintable(code));
            for (TTreeNode *p = n->Parent(); p; p = p->Parent())
                d->trvPartyOrg->Expand(p);
            QTest::mouseClick(d->trvPartyOrg->viewport(), Qt::LeftButton, {},
                              d->trvPartyOrg->LabelRect(n).center());
        }
        QTest::mouseClick(d->*button, Qt::LeftButton);
        if (d->isVisible())
            d->reject(); // a failed check above must not hang the test
    });
}

} // namespace

class TstChooserWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    PromptRecorder m_prompts;
    std::unique_ptr<TFmCheckEdit> m_w;

    void clickCheckUnit() { QTest::mouseClick(m_w->imgCheckUnit, Qt::LeftButton, {}, QPoint(44, 44)); }
    int liveDialogs() const { return int(m_w->findChildren<TfrmChoosePartyOrg *>().size()); }

private Q_SLOTS:
    void initTestCase()
    {
        useOwnUserSettings(m_dir.path()); // the window's settings and the chooser's size
        {
            QFile f(m_dir.filePath(u"demo.db"_s));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        {
            TConnection c;
            c.openSqlite(m_dir.filePath(u"demo.db"_s));
            createStatisticsSchema(c);
            execAll(c, {u"INSERT INTO D01 VALUES ('0001', '省委', '')"_s,
                        u"INSERT INTO D01 VALUES ('00010001', '甲市委', '0001')"_s,
                        u"INSERT INTO D01 VALUES ('00010002', '乙市委', '0001')"_s,
                        u"INSERT INTO D01 VALUES ('0002', '直属机关工委', NULL)"_s});
        }
        QFile ini(m_dir.filePath(u"statistics.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[ValidDataBase]\nProvider=SQLite\nDatabase=demo.db\n");
        ini.close();
        m_w = std::make_unique<TFmCheckEdit>(m_dir.path() + u'/');
        m_w->FormCreate();
        QVERIFY(m_w->DatabaseReady);
        m_w->setPrompter(std::make_unique<LentPrompter>(m_prompts));
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        QVERIFY(m_w->SelectedOrgCodes && m_w->SelectedOrgCodes->isEmpty());
    }

    // In order: OK takes the lists over, Cancel keeps them, a second OK replaces them,
    // 全部单位 empties them; the dialog is gone after each use, and the line under the register
    // says what the next check covers.
    void chooseThenCancelThenChooseAgain()
    {
        const auto scope = [this] { return m_w->lblScope->text(); };
        QCOMPARE(scope(), u"校核范围：全部单位"_s);
        QVERIFY(m_w->lblScope->isVisible());
        answer({u"00010002"_s, u"0001"_s}, &TfrmChoosePartyOrg::btnOK);
        clickCheckUnit();
        QCOMPARE(*m_w->SelectedOrgCodes, (QStringList{u"0001"_s, u"00010002"_s}));
        QCOMPARE(*m_w->SelectedOrgNames, (QStringList{u"省委"_s, u"乙市委"_s}));
        QCOMPARE(scope(), u"校核范围：2 个单位：省委、乙市委"_s);
        QTRY_COMPARE(liveDialogs(), 0);

        answer({u"0002"_s}, &TfrmChoosePartyOrg::btnCancel);
        clickCheckUnit();
        QCOMPARE(*m_w->SelectedOrgCodes, (QStringList{u"0001"_s, u"00010002"_s}));
        QCOMPARE(scope(), u"校核范围：2 个单位：省委、乙市委"_s);
        QTRY_COMPARE(liveDialogs(), 0);

        // The earlier choice shows ticked: two presses untick it.
        answer({u"0001"_s, u"00010002"_s, u"0002"_s}, &TfrmChoosePartyOrg::btnOK);
        clickCheckUnit();
        QCOMPARE(*m_w->SelectedOrgCodes, QStringList{u"0002"_s});
        QCOMPARE(*m_w->SelectedOrgNames, QStringList{u"直属机关工委"_s});
        QCOMPARE(scope(), u"校核范围：1 个单位：直属机关工委"_s);
        QTRY_COMPARE(liveDialogs(), 0);

        answer({}, &TfrmChoosePartyOrg::btnAll);
        clickCheckUnit();
        QVERIFY(m_w->SelectedOrgCodes->isEmpty());
        QVERIFY(m_w->SelectedOrgNames->isEmpty());
        QCOMPARE(scope(), u"校核范围：全部单位"_s);
        QTRY_COMPARE(liveDialogs(), 0);
        QVERIFY(m_prompts.shown.isEmpty());
    }

    // A long choice shows the whole names that fit and "、…"; it never widens the window.
    void longChoiceInTheScopeLine_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1032;
        QTest::newRow("narrow") << 500;
    }
    void longChoiceInTheScopeLine()
    {
        QFETCH(int, width);
        QStringList names;
        for (int i = 1; i <= 300; ++i)
            names << u"中共第%1市委员会"_s.arg(i);
        TChoiceScopeLabel label;
        label.resize(width, 20);
        label.setChoice(names);
        const QString text = label.text();
        QVERIFY2(text.startsWith(u"校核范围：300 个单位：中共第1市委员会、中共第2市委员会"_s),
                 qPrintable(text));
        QVERIFY2(text.endsWith(u"委员会、…"_s), qPrintable(text));
        QVERIFY(label.fontMetrics().horizontalAdvance(text) <=
                width - label.contentsMargins().left() - label.contentsMargins().right());
        QVERIFY(label.minimumSizeHint().width() < 100);
        QVERIFY(label.toolTip().startsWith(u"中共第1市委员会\n中共第2市委员会"_s));
        label.setChoice({u"中共甲市委员会"_s});
        QCOMPARE(label.text(), u"校核范围：1 个单位：中共甲市委员会"_s);
    }

    // D01 unreadable: the default error report shows the error, no dialog appears or stays,
    // the choice stands, and the window remains usable.
    void failingQueryReachesTheErrorReport()
    {
        *m_w->SelectedOrgCodes = QStringList{u"0002"_s};
        *m_w->SelectedOrgNames = QStringList{u"直属机关工委"_s};
        m_w->conMain.execute(u"ALTER TABLE D01 RENAME TO D01_GONE"_s);
        bool dialogShown = false;
        QTimer::singleShot(0, [&] {
            if (auto *d = qobject_cast<TfrmChoosePartyOrg *>(QApplication::activeModalWidget())) {
                dialogShown = true;
                d->reject();
            }
        });
        clickCheckUnit();
        QCoreApplication::processEvents(); // the watcher runs now if no dialog ran it
        QVERIFY(!dialogShown);
        QCOMPARE(m_prompts.shown.size(), 1);
        QVERIFY(m_prompts.shown.first().error);
        QVERIFY2(m_prompts.shown.first().text.contains(u"D01"_s, Qt::CaseInsensitive),
                 qPrintable(m_prompts.shown.first().text));
        QCOMPARE(*m_w->SelectedOrgCodes, QStringList{u"0002"_s});
        QCOMPARE(*m_w->SelectedOrgNames, QStringList{u"直属机关工委"_s});
        QCOMPARE(liveDialogs(), 0);
        QVERIFY(m_w->isVisible());

        m_w->conMain.execute(u"ALTER TABLE D01_GONE RENAME TO D01"_s);
        answer({u"0002"_s, u"00010001"_s}, &TfrmChoosePartyOrg::btnOK);
        clickCheckUnit();
        QCOMPARE(*m_w->SelectedOrgCodes, QStringList{u"00010001"_s});
        QCOMPARE(m_w->lblScope->text(), u"校核范围：1 个单位：甲市委"_s);
    }

    void cleanupTestCase() { m_w.reset(); }
};

QTEST_MAIN(TstChooserWindow)
#include "tst_chooser_window.moc"
