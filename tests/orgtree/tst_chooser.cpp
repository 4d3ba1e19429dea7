// The organization chooser on real widgets: D01 read from a real database, the tree driven by
// QTest mouse presses at the rectangles of a node's caption, state picture and expand button.
#include "AppError.h"
#include "TestSupport.h"
#include "UFastTree.h"
#include "uChoosePartyOrg.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using namespace TestSupport;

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

TTreeNode *node(const TfrmChoosePartyOrg *dlg, const QString &code)
{
    for (TTreeNode *n = dlg->trvPartyOrg->GetFirstNode(); n; n = n->GetNext()) {
        if (dlg->trvPartyOrg->NodeItem(n)->Id == code)
            return n;
    }
    return nullptr;
}

QString ticked(const TfrmChoosePartyOrg *dlg)
{
    QStringList codes;
    for (TTreeNode *n = dlg->trvPartyOrg->GetFirstNode(); n; n = n->GetNext()) {
        if (dlg->trvPartyOrg->IsChecked(n))
            codes << dlg->trvPartyOrg->NodeItem(n)->Id;
    }
    return codes.join(u' ');
}

enum class Part
{
    Caption,
    State,
    Button
};

// A left press (and release) on one part of a node's row; its parents are expanded first so
// the row is on screen.
void press(TfrmChoosePartyOrg *dlg, const QString &code, Part part = Part::Caption,
           Qt::MouseButton button = Qt::LeftButton)
{
    TFastTreeView *t = dlg->trvPartyOrg;
    TTreeNode *n = node(dlg, code);
    QVERIFY2(n, qPrintable(code));
    for (TTreeNode *p = n->Parent(); p; p = p->Parent())
        t->Expand(p);
    t->MakeVisible(n);
    const QRect r = part == Part::Caption ? t->LabelRect(n)
                    : part == Part::State ? t->StateIconRect(n)
                                          : t->ButtonRect(n);
    QVERIFY2(!r.isEmpty(), qPrintable(code));
    QTest::mouseClick(t->viewport(), button, {}, r.center());
}

// Right press on a node (or on the empty space below the rows), then a click on a menu command.
void menu(TfrmChoosePartyOrg *dlg, const QString &code, QAction *command)
{
    TFastTreeView *t = dlg->trvPartyOrg;
    if (code.isEmpty()) {
        QTest::mouseClick(t->viewport(), Qt::RightButton, {}, QPoint(40, t->viewport()->height() - 3));
    } else {
        press(dlg, code, Part::Caption, Qt::RightButton);
    }
    QTRY_VERIFY(dlg->PopupMenu1->isVisible());
    QTest::mouseClick(dlg->PopupMenu1, Qt::LeftButton, {}, dlg->PopupMenu1->actionGeometry(command).center());
    QTRY_VERIFY(!dlg->PopupMenu1->isVisible());
}

// Runs the script against the open dialog from the event loop; whatever the script does, the
// dialog is closed afterwards so a failing check cannot hang the test.
void whenShown(std::function<void(TfrmChoosePartyOrg *)> script)
{
    QTimer::singleShot(0, [script] {
        auto *dlg = qobject_cast<TfrmChoosePartyOrg *>(QApplication::activeModalWidget());
        if (!dlg) {
            QFAIL("the chooser is not the active modal window");
            return;
        }
        auto closer = qScopeGuard([dlg] {
            if (dlg->isVisible())
                dlg->reject();
        });
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        script(dlg);
    });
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
    }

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
            QCOMPARE(d->size(), QSize(296, 432));
            QVERIFY(d->CheckBox1->isVisible());
            QVERIFY(!d->CheckBox1->isChecked());
            QCOMPARE(d->trvPartyOrg->Selected(), nullptr);
            QVERIFY(!d->trvPartyOrg->hasFocus());
            QCOMPARE(QApplication::focusWidget(), d->btnOK);
            QCOMPARE(d->btnOK->text(), u"确  定"_s);
            QCOMPARE(d->btnCancel->text(), u"取  消"_s);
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

    // Cancel, the close box and Escape keep the earlier choice, however much was ticked.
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
            press(d, u"0001"_s);
            press(d, u"00010001"_s);
            QCOMPARE(ticked(d), u"0001 00010001"_s);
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

    // OK without a selected node or without a ticked node leaves the dialog open and silent;
    // no action brings back an empty choice.
    void noEmptyChoice_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("no selected node") << QString();
        QTest::newRow("ticked and unticked again") << u"00010001"_s;
        QTest::newRow("expand button only") << u"button"_s;
        QTest::newRow("ticks but no selected node") << u"deselect"_s;
    }
    void noEmptyChoice()
    {
        QFETCH(QString, before);
        QStringList codes{u"0002"_s}, names{u"直属机关工委"_s};
        bool stayedOpen = false;
        whenShown([&](TfrmChoosePartyOrg *d) {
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
            QTest::qWait(20);
            stayedOpen = d->isVisible() && QApplication::activeModalWidget() == d;
            QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        });
        ChooseOrganizations(nullptr, *m_db, codes, names);
        QVERIFY(stayedOpen);
        QCOMPARE(codes, QStringList{u"0002"_s});
        QCOMPARE(names, QStringList{u"直属机关工委"_s});
    }

    // Enter while the tree has the focus neither confirms nor cancels: the ticks stay, and
    // Enter on the focused OK button confirms.
    void enterInTree()
    {
        QStringList codes, names;
        bool stayedOpen = false;
        whenShown([&](TfrmChoosePartyOrg *d) {
            press(d, u"00010002"_s);
            QCOMPARE(QApplication::focusWidget(), d->trvPartyOrg);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
            QTest::qWait(20);
            stayedOpen = d->isVisible();
            QCOMPARE(ticked(d), u"00010002"_s);
            QVERIFY(!d->btnOK->isDefault() && !d->btnCancel->isDefault());
            d->btnOK->setFocus();
            QTest::keyClick(d->btnOK, Qt::Key_Return);
            QTRY_VERIFY(!d->isVisible());
        });
        ChooseOrganizations(nullptr, *m_db, codes, names);
        QVERIFY(stayedOpen);
        QCOMPARE(codes, QStringList{u"00010002"_s});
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
            QTest::qWait(20);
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
