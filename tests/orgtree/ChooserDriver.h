#pragma once

// Driving the organization chooser as a user does, for the chooser's tests: presses at the
// rectangles of a node's caption, state picture and expand button, the context menu, and a
// script run against the open modal dialog.

#include "TestSupport.h"
#include "UFastTree.h"
#include "uChoosePartyOrg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace ChooserDriver {

inline TTreeNode *node(const TfrmChoosePartyOrg *dlg, const QString &code)
{
    for (TTreeNode *n = dlg->trvPartyOrg->GetFirstNode(); n; n = n->GetNext()) {
        if (dlg->trvPartyOrg->NodeItem(n)->Id == code)
            return n;
    }
    return nullptr;
}

// The codes of the ticked nodes in tree order, blank-separated.
inline QString ticked(const TfrmChoosePartyOrg *dlg)
{
    QStringList codes;
    for (TTreeNode *n = dlg->trvPartyOrg->GetFirstNode(); n; n = n->GetNext()) {
        if (dlg->trvPartyOrg->IsChecked(n))
            codes << dlg->trvPartyOrg->NodeItem(n)->Id;
    }
    return codes.join(u' ');
}

inline QString code(const TfrmChoosePartyOrg *dlg, const TTreeNode *n)
{
    return n ? dlg->trvPartyOrg->NodeItem(n)->Id : QString();
}

enum class Part
{
    Caption,
    State,
    Button
};

// A press (and release) on one part of a node's row; its parents are expanded first so the
// row is on screen.
inline void press(TfrmChoosePartyOrg *dlg, const QString &code, Part part = Part::Caption,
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
inline void menu(TfrmChoosePartyOrg *dlg, const QString &code, QAction *command)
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

// Whether the node's row lies wholly inside the tree's viewport.
inline bool onScreen(const TfrmChoosePartyOrg *dlg, const TTreeNode *n)
{
    const QRect r = dlg->trvPartyOrg->visualRect(dlg->trvPartyOrg->fastModel()->indexOf(n));
    return !r.isEmpty() && dlg->trvPartyOrg->viewport()->rect().contains(r);
}

// Typing into a field one character at a time: letters and digits as key presses, Chinese
// as an input method hands it over (a commit per character).
inline void type(QWidget *field, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(field, char(c.unicode()));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(field, &commit);
        }
    }
}

// Runs the script against the open dialog from its event loop, as soon as the dialog is the
// active modal window (the main window lets events run while it reads D01, so the dialog can
// come some time after the command starts); whatever the script does, the dialog is closed
// afterwards so a failing check cannot hang the test.
inline void whenShown(std::function<void(TfrmChoosePartyOrg *)> script)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    QObject::connect(poll, &QTimer::timeout, [poll, waited, script] {
        auto *dlg = qobject_cast<TfrmChoosePartyOrg *>(QApplication::activeModalWidget());
        if (!dlg && waited->elapsed() < TestSupport::kStateTimeoutMs)
            return;
        poll->stop();
        poll->deleteLater();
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
    poll->start();
}

} // namespace ChooserDriver
