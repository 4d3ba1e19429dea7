// The organization chooser on real widgets: D01 read from a real database, the tree driven by
// QTest mouse presses at the rectangles of a node's caption, state picture and expand button.
#include "AppError.h"
#include "ChooserDriver.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace ChooserDriver;

namespace {

// 省委 with two city committees and their branches; a second top level with a NULL superior;
// an organization whose superior does not exist, with one below it.
const QStringList kRows = {
    u"INSERT INTO D01 VALUES ('0001', '省委', '')"_s,
    u"INSERT INTO D01 VALUES ('00010002', '乙市委', '0001')"_s,
    u"INSERT INTO D01 VALUES ('00010001', '甲市委', '0001')"_s,
    u"INSERT INTO D01 VALUES ('000100010001', '甲一支部', '00010001')"_s,
    u"INSERT INTO D01 VALUES ('000100010002', '甲二支部', '00010001')"_s,
    u"INSERT INTO D01 VALUES ('000100020001', '乙一支部', '00010002')"_s,
    u"INSERT INTO D01 VALUES ('0002', '直属机关工委', NULL)"_s,
    u"INSERT INTO D01 VALUES ('9999', '失联组织', '8888')"_s,
    u"INSERT INTO D01 VALUES ('99990001', '失联下级', '9999')"_s,
};

QString dump(const TFastTreeView &view)
{
    QStringList lines;
    for (TTreeNode *n = view.GetFirstNode(); n; n = n->GetNext())
        lines << QString(n->Level(), u'.') + view.NodeItem(n)->Id + u':' + n->Text();
    return lines.join(u' ');
}

} // namespace

class TstChooser : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<TConnection> m_db;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = openEmptySqlite(m_dir, u"chooser.db"_s);
        createStatisticsSchema(*m_db);
        execAll(*m_db, kRows);
        useOwnUserSettings(m_dir.path()); // the remembered size is this test's alone
    }

    void init() { ChooserSettings()->clear(); }

    // Both engines deliver the same tree: codes in order, NULL superiors at the top, orphans
    // and everything below them left out.
    void loadOrganizations_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &e : engines())
            QTest::newRow(qPrintable(e)) << e;
    }
    void loadOrganizations()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        auto conn = openEngine(engine, dir, u"chooser_load"_s);
        QVERIFY(conn);
        createStatisticsSchema(*conn);
        execAll(*conn, kRows);
        TfrmChoosePartyOrg dlg(nullptr);
        dlg.setConnection(conn.get());
        dlg.LoadOrganizations();
        QCOMPARE(dump(*dlg.trvPartyOrg),
                 u"0001:省委 .00010001:甲市委 ..000100010001:甲一支部 ..000100010002:甲二支部 "
                 ".00010002:乙市委 ..000100020001:乙一支部 0002:直属机关工委"_s);
        QCOMPARE(dlg.trvPartyOrg->PendingItems().Count(), 2);
        QVERIFY(dlg.trvPartyOrg->Expanded(dlg.trvPartyOrg->TopItem(0)));
        QVERIFY(!dlg.trvPartyOrg->Expanded(node(&dlg, u"00010001"_s)));
        QCOMPARE(ticked(&dlg), QString());
    }

    // What the user sees when the dialog opens.
    void opens()
    {
        TfrmChoosePartyOrg dlg(nullptr);
        dlg.setConnection(m_db.get());
        bool ran = false;
        whenShown([&](TfrmChoosePartyOrg *d) {
            ran = true;
            QCOMPARE(d->windowTitle(), u"选择党组织"_s);
            QCOMPARE(d->size(), TfrmChoosePartyOrg::DefaultSize());
            QVERIFY(d->CheckBox1->isVisible());
            QVERIFY(!d->CheckBox1->isChecked());
            QCOMPARE(d->trvPartyOrg->Selected(), nullptr);
            QVERIFY(!d->trvPartyOrg->hasFocus());
            QCOMPARE(QApplication::focusWidget(), d->edtSearch); // one can type at once
            QVERIFY(d->edtSearch->text().isEmpty());
            QVERIFY(d->lblMatches->text().isEmpty());
            QCOMPARE(d->lblChosen->text(), u"已选 0 个单位"_s);
            QCOMPARE(d->btnOK->text(), u"确  定"_s);
            QCOMPARE(d->btnCancel->text(), u"取  消"_s);
            QCOMPARE(d->btnAll->text(), u"全部单位"_s);
            QCOMPARE(d->N1->text(), u"选中本节点及下级节点"_s);
            QCOMPARE(d->N2->text(), u"选中本级所有节点"_s);
            QCOMPARE(d->trvPartyOrg->font().pixelSize(), 12);
            QCOMPARE(d->trvPartyOrg->indentation(), 19);
            // Every node starts with the empty box.
            for (TTreeNode *n = d->trvPartyOrg->GetFirstNode(); n; n = n->GetNext())
                QCOMPARE(n->StateIndex(), 2);
            QCOMPARE(d->trvPartyOrg->StateImages().at(1).size(), QSize(14, 14));
        });
        QVERIFY(!dlg.Execute());
        QVERIFY(ran);
        QVERIFY(dlg.OrgCodes().isEmpty());
    }

    // OK lists the ticked organizations in tree order, names index for index, whatever the
    // order of ticking; the expand button only expands.
    void okInTreeOrder()
    {
        QStringList codes{u"old"_s}, names{u"旧"_s};
        whenShown([](TfrmChoosePartyOrg *d) {
            press(d, u"0002"_s);
            press(d, u"00010002"_s, Part::Button);
            QVERIFY(d->trvPartyOrg->Expanded(node(d, u"00010002"_s)));
            QCOMPARE(ticked(d), u"0002"_s);
            QCOMPARE(d->trvPartyOrg->Selected(), node(d, u"0002"_s));
            press(d, u"000100020001"_s);
            press(d, u"00010001"_s, Part::State);
            QCOMPARE(d->trvPartyOrg->Selected(), node(d, u"00010001"_s));
            QCOMPARE(ticked(d), u"00010001 000100020001 0002"_s);
            press(d, u"00010001"_s, Part::Button); // collapsed branches still count
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
            QTRY_VERIFY(!d->isVisible());
        });
        ChooseOrganizations(nullptr, *m_db, codes, names);
        QCOMPARE(codes, (QStringList{u"00010001"_s, u"000100020001"_s, u"0002"_s}));
        QCOMPARE(names, (QStringList{u"甲市委"_s, u"乙一支部"_s, u"直属机关工委"_s}));
    }

    // Cancel, the close box and Escape keep the earlier choice, however much was ticked; the
    // earlier choice shows ticked when the dialog opens.
    void cancelKeepsChoice_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << u"cancel"_s;
        QTest::newRow("close box") << u"close"_s;
        QTest::newRow("escape") << u"escape"_s;
    }
    void cancelKeepsChoice()
    {
        QFETCH(QString, how);
        QStringList codes{u"0002"_s}, names{u"直属机关工委"_s};
        whenShown([how](TfrmChoosePartyOrg *d) {
            QCOMPARE(ticked(d), u"0002"_s);
            press(d, u"0001"_s);
            press(d, u"00010001"_s);
            QCOMPARE(ticked(d), u"0001 00010001 0002"_s);
            if (how == u"cancel"_s)
                QTest::mouseClick(d->btnCancel, Qt::LeftButton);
            else if (how == u"close"_s)
                d->close();
            else
                QTest::keyClick(d, Qt::Key_Escape);
            QTRY_VERIFY(!d->isVisible());
        });
        ChooseOrganizations(nullptr, *m_db, codes, names);
        QCOMPARE(codes, QStringList{u"0002"_s});
        QCOMPARE(names, QStringList{u"直属机关工委"_s});
    }

    // OK with nothing ticked leaves the dialog open and says so in the count line; with ticks
    // but no selected node it stays open as built. The earlier choice stays in both cases
    // (here a code that D01 no longer holds, so nothing shows ticked).
    void okWithoutChoice_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("hint");
        QTest::newRow("no selected node") << QString() << true;
        QTest::newRow("ticked and unticked again") << u"00010001"_s << true;
        QTest::newRow("expand button only") << u"button"_s << true;
        QTest::newRow("ticks but no selected node") << u"deselect"_s << false;
    }
    void okWithoutChoice()
    {
        QFETCH(QString, before);
        QFETCH(bool, hint);
        QStringList codes{u"7777"_s}, names{u"已撤销的组织"_s};
        bool stayedOpen = false;
        QString line, lineAfterTick;
        whenShown([&](TfrmChoosePartyOrg *d) {
            QCOMPARE(ticked(d), QString());
            if (before == u"button"_s) {
                press(d, u"00010001"_s, Part::Button);
            } else if (before == u"deselect"_s) {
                press(d, u"0002"_s);
                d->trvPartyOrg->setSelected(nullptr);
                QCOMPARE(ticked(d), u"0002"_s);
            } else if (!before.isEmpty()) {
                press(d, before);
                press(d, before);
                QCOMPARE(ticked(d), QString());
            }
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
            QCoreApplication::processEvents(); // a press is answered at once: nothing comes later
            stayedOpen = d->isVisible() && QApplication::activeModalWidget() == d;
            line = d->lblChosen->text();
            press(d, u"0001"_s); // the next tick brings the count back
            QTRY_COMPARE(d->lblChosen->text(), hint ? u"已选 1 个单位"_s : u"已选 2 个单位"_s);
            lineAfterTick = d->lblChosen->text();
            QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        });
        ChooseOrganizations(nullptr, *m_db, codes, names);
        QVERIFY(stayedOpen);
        QCOMPARE(line, hint ? u"请至少勾选一个单位"_s : u"已选 1 个单位"_s);
        QCOMPARE(lineAfterTick, hint ? u"已选 1 个单位"_s : u"已选 2 个单位"_s);
        QCOMPARE(codes, QStringList{u"7777"_s});
        QCOMPARE(names, QStringList{u"已撤销的组织"_s});
    }

    // Enter while the tree has the focus confirms what is ticked, as OK does (never Cancel,
    // which would throw the ticks away); with nothing ticked it says so and stays open.
    void enterInTree()
    {
        QStringList codes, names;
        bool stayedOpen = false;
        QString hint;
        whenShown([&](TfrmChoosePartyOrg *d) {
            press(d, u"00010002"_s);
            press(d, u"00010002"_s); // ticked and unticked again: nothing is ticked
            QCOMPARE(QApplication::focusWidget(), d->trvPartyOrg);
            QVERIFY(!d->btnOK->isDefault() && !d->btnCancel->isDefault());
            QTest::keyClick(d->trvPartyOrg, Qt::Key_Return);
            stayedOpen = d->isVisible();
            hint = d->lblChosen->text();
            press(d, u"00010002"_s);
            QTest::keyClick(d->trvPartyOrg, Qt::Key_Enter);
            QTRY_VERIFY(!d->isVisible());
        });
        ChooseOrganizations(nullptr, *m_db, codes, names);
        QVERIFY(stayedOpen);
        QCOMPARE(hint, u"请至少勾选一个单位"_s);
        QCOMPARE(codes, QStringList{u"00010002"_s});
    }

    // Enter in the search field finds the next match and confirms nothing; on a focused
    // button it presses that button.
    void enterElsewhere_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("search field") << u"edtSearch"_s << false << QStringList{u"0002"_s};
        QTest::newRow("全部单位") << u"btnAll"_s << true << QStringList{};
        QTest::newRow("cancel") << u"btnCancel"_s << false << QStringList{u"0002"_s};
        QTest::newRow("级联选择") << u"CheckBox1"_s << true << QStringList{u"00010002"_s};
    }
    void enterElsewhere()
    {
        QFETCH(QString, focus);
        QFETCH(bool, accepted);
        QFETCH(QStringList, codes);
        QStringList chosen{u"0002"_s}, names{u"直属机关工委"_s};
        bool open = false;
        whenShown([&](TfrmChoosePartyOrg *d) {
            press(d, u"0002"_s); // unticks what was chosen before
            press(d, u"00010002"_s);
            auto *w = d->findChild<QWidget *>(focus);
            QVERIFY(w);
            w->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), w);
            QTest::keyClick(w, Qt::Key_Return);
            open = d->isVisible();
        });
        ChooseOrganizations(nullptr, *m_db, chosen, names);
        QCOMPARE(open, focus == u"edtSearch"_s);
        QCOMPARE(chosen, accepted ? codes : QStringList{u"0002"_s});
    }

    // Space ticks or unticks the selected organization as a click on it does, the cascade
    // box included.
    void spaceTicks_data()
    {
        QTest::addColumn<bool>("cascade");
        QTest::addColumn<QStringList>("spaces"); // codes selected, then Space, in order
        QTest::addColumn<QString>("expected");
        const QString a = u"00010001"_s, a1 = u"000100010001"_s, a2 = u"000100010002"_s;
        QTest::newRow("ticks") << false << QStringList{a1} << a1;
        QTest::newRow("again unticks it and its ancestors")
            << false << QStringList{u"0001"_s, a, u"00010002"_s, a2, a2} << u"00010002"_s;
        QTest::newRow("cascade ticks the subtree")
            << true << QStringList{a} << QString(a + u' ' + a1 + u' ' + a2);
    }
    void spaceTicks()
    {
        QFETCH(bool, cascade);
        QFETCH(QStringList, spaces);
        QFETCH(QString, expected);
        QString result;
        TfrmChoosePartyOrg dlg(nullptr);
        dlg.setConnection(m_db.get());
        whenShown([&](TfrmChoosePartyOrg *d) {
            d->CheckBox1->setChecked(cascade);
            TFastTreeView *t = d->trvPartyOrg;
            t->setFocus();
            for (const QString &c : std::as_const(spaces)) {
                TTreeNode *n = node(d, c);
                QVERIFY2(n, qPrintable(c));
                for (TTreeNode *p = n->Parent(); p; p = p->Parent())
                    t->Expand(p);
                t->setSelected(n);
                QTest::keyClick(t, Qt::Key_Space);
            }
            result = ticked(d);
        });
        dlg.Execute();
        QCOMPARE(result, expected);
    }

    // Tab goes through the dialog in the order it reads: search, 级联选择 (what a tick does),
    // the tree, then the buttons.
    void tabOrder()
    {
        QStringList order;
        TfrmChoosePartyOrg dlg(nullptr);
        dlg.setConnection(m_db.get());
        whenShown([&](TfrmChoosePartyOrg *d) {
            QTRY_COMPARE(QApplication::focusWidget(), d->edtSearch);
            for (int i = 0; i < 5; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                order << QApplication::focusWidget()->objectName();
            }
        });
        dlg.Execute();
        QCOMPARE(order,
                 (QStringList{u"CheckBox1"_s, u"trvPartyOrg"_s, u"btnAll"_s, u"btnOK"_s, u"btnCancel"_s}));
    }

    // Unticking a child unticks every ancestor and nothing else; ticking a child leaves the
    // ancestors as they are. With the cascade box a press spreads over the whole subtree.
    void tickRules_data()
    {
        QTest::addColumn<bool>("cascade");
        QTest::addColumn<QStringList>("presses"); // codes pressed on the caption, in order
        QTest::addColumn<QString>("expected");
        const QString a = u"00010001"_s, a1 = u"000100010001"_s, a2 = u"000100010002"_s, b = u"00010002"_s;
        QTest::newRow("tick a child, ancestors stay") << false << QStringList{a1} << a1;
        QTest::newRow("untick a child unticks all ancestors")
            << false << QStringList{u"0001"_s, a, b, a1, a2, a1} << QString(a2 + u' ' + b);
        QTest::newRow("retick keeps ancestors unticked")
            << false << QStringList{u"0001"_s, a, a1, a1, a1} << a1;
        QTest::newRow("cascade ticks the subtree")
            << true << QStringList{a} << QString(a + u' ' + a1 + u' ' + a2);
        QTest::newRow("cascade unticks subtree and ancestors, not the siblings' subtrees")
            << true << QStringList{u"0001"_s, a} << QString(b + u" 000100020001"_s);
        QTest::newRow("cascade on a leaf") << true << QStringList{b, u"000100020001"_s} << QString();
    }
    void tickRules()
    {
        QFETCH(bool, cascade);
        QFETCH(QStringList, presses);
        QFETCH(QString, expected);
        QString result;
        TfrmChoosePartyOrg dlg(nullptr);
        dlg.setConnection(m_db.get());
        whenShown([&](TfrmChoosePartyOrg *d) {
            if (cascade) {
                QTest::mouseClick(d->CheckBox1, Qt::LeftButton, {}, QPoint(6, d->CheckBox1->height() / 2));
                QVERIFY(d->CheckBox1->isChecked());
                QVERIFY(d->trvPartyOrg->CheckedOption()->AutoCheckedChildren());
            }
            for (const QString &code : std::as_const(presses))
                press(d, code);
            QVERIFY(!d->trvPartyOrg->CheckedOption()->AutoCheckedParent());
            QCOMPARE(d->trvPartyOrg->CheckedOption()->AutoCheckedChildren(), cascade);
            result = ticked(d);
        });
        dlg.Execute();
        QCOMPARE(result, expected);
    }

    // The two menu commands act on the node under a right press (or the earlier selection
    // when the press hits empty space) and always untick the cascade box.
    void menuCommands_data()
    {
        QTest::addColumn<QString>("select"); // left press first, or empty
        QTest::addColumn<QString>("target"); // right press, empty for the space below the rows
        QTest::addColumn<int>("command");    // 1 or 2
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("selected");
        QTest::newRow("N1: node and direct children only")
            << QString() << u"0001"_s << 1 << u"0001 00010001 00010002"_s << u"0001"_s;
        QTest::newRow("N1 on a leaf")
            << QString() << u"000100010002"_s << 1 << u"000100010002"_s << u"000100010002"_s;
        QTest::newRow("N2: every top-level node, nothing below")
            << QString() << u"0002"_s << 2 << u"0001 0002"_s << u"0002"_s;
        QTest::newRow("N2 on a middle child ticks both neighbours")
            << QString() << u"000100010002"_s << 2 << u"000100010001 000100010002"_s << u"000100010002"_s;
        QTest::newRow("empty space keeps the selection for N2")
            << u"00010002"_s << QString() << 2 << u"00010001 00010002"_s << u"00010002"_s;
        QTest::newRow("empty space keeps the selection for N1")
            << u"00010001"_s << QString() << 1 << u"00010001 000100010001 000100010002"_s << u"00010001"_s;
        QTest::newRow("empty space without selection: N1 does nothing")
            << QString() << QString() << 1 << QString() << QString();
        QTest::newRow("empty space without selection: N2 does nothing")
            << QString() << QString() << 2 << QString() << QString();
    }
    void menuCommands()
    {
        QFETCH(QString, select);
        QFETCH(QString, target);
        QFETCH(int, command);
        QFETCH(QString, expected);
        QFETCH(QString, selected);
        QString result, selectedCode;
        bool cascadeAfter = true;
        TfrmChoosePartyOrg dlg(nullptr);
        dlg.setConnection(m_db.get());
        whenShown([&](TfrmChoosePartyOrg *d) {
            d->trvPartyOrg->Expand(node(d, u"00010001"_s));
            if (!select.isEmpty()) {
                press(d, select);
                press(d, select); // selected, but unticked again
            }
            d->CheckBox1->setChecked(true);
            menu(d, target, command == 1 ? d->N1 : d->N2);
            result = ticked(d);
            cascadeAfter =
                d->CheckBox1->isChecked() || d->trvPartyOrg->CheckedOption()->AutoCheckedChildren();
            TTreeNode *s = d->trvPartyOrg->Selected();
            selectedCode = s ? d->trvPartyOrg->NodeItem(s)->Id : QString();
        });
        dlg.Execute();
        QCOMPARE(result, expected);
        QCOMPARE(selectedCode, selected);
        if (command == 2 || !selected.isEmpty())
            QVERIFY(!cascadeAfter);
    }

    // The menu key opens the menu for the selected node; a right press opens it once.
    void menuKey()
    {
        QString result;
        int shown = 0;
        TfrmChoosePartyOrg dlg(nullptr);
        dlg.setConnection(m_db.get());
        connect(dlg.PopupMenu1, &QMenu::aboutToShow, this, [&] { ++shown; });
        whenShown([&](TfrmChoosePartyOrg *d) {
            press(d, u"0002"_s, Part::Caption, Qt::RightButton);
            QContextMenuEvent fromMouse(QContextMenuEvent::Mouse, QPoint(40, 5),
                                        d->trvPartyOrg->viewport()->mapToGlobal(QPoint(40, 5)));
            QApplication::sendEvent(d->trvPartyOrg->viewport(), &fromMouse);
            QTRY_VERIFY(d->PopupMenu1->isVisible());
            QCOMPARE(shown, 1);
            d->PopupMenu1->hide();
            QContextMenuEvent fromKey(QContextMenuEvent::Keyboard, QPoint(0, 0),
                                      d->trvPartyOrg->viewport()->mapToGlobal(QPoint(0, 0)));
            QApplication::sendEvent(d->trvPartyOrg->viewport(), &fromKey);
            QTRY_VERIFY(d->PopupMenu1->isVisible());
            QCOMPARE(shown, 2);
            QTest::mouseClick(d->PopupMenu1, Qt::LeftButton, {},
                              d->PopupMenu1->actionGeometry(d->N2).center());
            QTRY_VERIFY(!d->PopupMenu1->isVisible());
            result = ticked(d);
        });
        dlg.Execute();
        QCOMPARE(result, u"0001 0002"_s);
    }

    // A failing D01 query reaches the caller as AppError before any dialog shows; the lists
    // stay and no dialog is left behind.
    void failingQuery()
    {
        QTemporaryDir dir;
        auto broken = openEmptySqlite(dir, u"noD01.db"_s); // no statistics tables at all
        QStringList codes{u"0002"_s}, names{u"直属机关工委"_s};
        QWidget owner;
        bool thrown = false;
        try {
            ChooseOrganizations(&owner, *broken, codes, names);
        } catch (const AppError &e) {
            thrown = true;
            QVERIFY2(e.message().contains(u"D01"_s, Qt::CaseInsensitive), qPrintable(e.message()));
        }
        QVERIFY(thrown);
        QCOMPARE(codes, QStringList{u"0002"_s});
        QCOMPARE(names, QStringList{u"直属机关工委"_s});
        QVERIFY(owner.findChildren<TfrmChoosePartyOrg *>().isEmpty());
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TfrmChoosePartyOrg *>(w));
    }

    // A node that is not ticked but has ticked nodes below shows the partly ticked picture;
    // the picture follows every tick and untick, and OK hands back only the ticked nodes.
    void partlyTicked_data()
    {
        QTest::addColumn<bool>("cascade");
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("partly");
        QTest::addColumn<QString>("chosen");
        const QString a = u"00010001"_s, a1 = u"000100010001"_s, a2 = u"000100010002"_s,
                      b1 = u"000100020001"_s;
        QTest::newRow("a branch marks its city and the province")
            << false << QStringList{a1} << QString(u"0001 "_s + a) << a1;
        QTest::newRow("two branches of two cities")
            << false << QStringList{a1, b1} << u"0001 00010001 00010002"_s << QString(a1 + u' ' + b1);
        QTest::newRow("unticked again: no mark left")
            << false << QStringList{a1, a1} << QString() << QString();
        QTest::newRow("one of two unticked: the mark stays")
            << false << QStringList{a1, a2, a2} << QString(u"0001 "_s + a) << a1;
        QTest::newRow("a ticked city shows ticked, its province partly")
            << false << QStringList{a, a1} << u"0001"_s << QString(a + u' ' + a1);
        QTest::newRow("cascade: the subtree ticked, only the province partly")
            << true << QStringList{a} << u"0001"_s << QString(a + u' ' + a1 + u' ' + a2);
        QTest::newRow("cascade untick clears the marks")
            << true << QStringList{a, a} << QString() << QString();
    }
    void partlyTicked()
    {
        QFETCH(bool, cascade);
        QFETCH(QStringList, presses);
        QFETCH(QString, partly);
        QFETCH(QString, chosen);
        QStringList codes, names;
        QString marked, pictures, line;
        whenShown([&](TfrmChoosePartyOrg *d) {
            d->CheckBox1->setChecked(cascade);
            for (const QString &c : std::as_const(presses))
                press(d, c);
            QStringList m, shown;
            for (TTreeNode *n = d->trvPartyOrg->GetFirstNode(); n; n = n->GetNext()) {
                if (d->trvPartyOrg->IsPartlyChecked(n)) {
                    m << code(d, n);
                    QVERIFY(!d->trvPartyOrg->IsChecked(n));
                    QCOMPARE(n->StateIndex(), 2); // painted only
                }
                shown << QString::number(d->trvPartyOrg->ShownStateIndex(n));
            }
            marked = m.join(u' ');
            pictures = shown.join(QString());
            // What the user sees: the filled square of the partly ticked picture in the
            // province's row, or the white of a box without it.
            TTreeNode *top = node(d, u"0001"_s);
            d->trvPartyOrg->MakeVisible(top);
            const QRect r = d->trvPartyOrg->StateIconRect(top);
            const QColor green(0x21, 0xa1, 0x21);
            QTRY_COMPARE(d->trvPartyOrg->viewport()->grab(r).toImage().pixelColor(5, 5) == green,
                         d->trvPartyOrg->IsPartlyChecked(top));
            QTRY_COMPARE(d->lblChosen->text(),
                         u"已选 %1 个单位"_s.arg(chosen.split(u' ', Qt::SkipEmptyParts).size()));
            if (!chosen.isEmpty()) {
                d->trvPartyOrg->setSelected(d->trvPartyOrg->GetFirstNode());
                QTest::mouseClick(d->btnOK, Qt::LeftButton);
            }
        });
        ChooseOrganizations(nullptr, *m_db, codes, names);
        QCOMPARE(marked, partly);
        QCOMPARE(codes.join(u' '), chosen);
        QVERIFY(pictures.contains(u'3') == !partly.isEmpty());
    }

    // The dialog can be made larger, the tree takes the room, and the next opening has the
    // size again; a remembered size never exceeds the screen nor undercuts the smallest.
    void rememberedSize()
    {
        int treeGrew = 0;
        whenShown([&](TfrmChoosePartyOrg *d) {
            const QSize tree = d->trvPartyOrg->size();
            d->resize(d->width() + 120, d->height() + 200);
            QTRY_COMPARE(d->trvPartyOrg->width(), tree.width() + 120);
            treeGrew = d->trvPartyOrg->height() - tree.height();
            QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        });
        QStringList codes, names;
        ChooseOrganizations(nullptr, *m_db, codes, names);
        QCOMPARE(treeGrew, 200);
        const QSize grown = TfrmChoosePartyOrg::DefaultSize() + QSize(120, 200);
        QCOMPARE(ChooserSettings()->value(u"chooser/size"_s).toSize(), grown);
        QSize reopened;
        whenShown([&](TfrmChoosePartyOrg *d) { reopened = d->size(); });
        ChooseOrganizations(nullptr, *m_db, codes, names);
        QCOMPARE(reopened, grown);

        ChooserSettings()->setValue(u"chooser/size"_s, QSize(100000, 50));
        whenShown([&](TfrmChoosePartyOrg *d) { reopened = d->size(); });
        ChooseOrganizations(nullptr, *m_db, codes, names);
        QVERIFY(reopened.width() <= QGuiApplication::primaryScreen()->availableGeometry().width());
        QCOMPARE(reopened.height(), 432);
    }

    // An empty D01: an empty tree, OK never succeeds, only Cancel closes.
    void emptyTable()
    {
        QTemporaryDir dir;
        auto empty = openEmptySqlite(dir, u"empty.db"_s);
        createStatisticsSchema(*empty);
        QStringList codes, names;
        bool stayedOpen = false;
        whenShown([&](TfrmChoosePartyOrg *d) {
            QCOMPARE(d->trvPartyOrg->NodeCount(), 0);
            QTest::mouseClick(d->trvPartyOrg->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
            QCoreApplication::processEvents(); // a press is answered at once: nothing comes later
            stayedOpen = d->isVisible();
            QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        });
        ChooseOrganizations(nullptr, *empty, codes, names);
        QVERIFY(stayedOpen);
        QVERIFY(codes.isEmpty());
    }
};

QTEST_MAIN(TstChooser)
#include "tst_chooser.moc"
