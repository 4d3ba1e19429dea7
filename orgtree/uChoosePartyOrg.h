#pragma once

// The modal dialog in which the user ticks organizations in the tree of all rows of D01.
// Its result is two lists, codes and names index for index, in tree order; accepted with
// empty lists (全部单位) means every organization. The connection is the caller's and is only
// used. Errors of reading D01 are not caught: Execute throws the AppError of the query and
// the dialog is never shown.
// The dialog keeps its size between uses in the user's settings: those the caller hands over
// (the main window's), else ChooserSettings.

#include "TreeSearch.h"

#include <QDialog>
#include <QSettings>
#include <QStringList>

#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TConnection;
class TFastTreeView;
class TTreeNode;

class TfrmChoosePartyOrg : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmChoosePartyOrg(QWidget *owner);
    ~TfrmChoosePartyOrg() override;

    void setConnection(TConnection *connection) { m_connection = connection; }
    TConnection *Connection() const { return m_connection; }
    // The codes chosen before: LoadOrganizations ticks them and opens the tree down to the
    // first of them.
    void setChoice(const QStringList &codes) { m_choice = codes; }
    // Where the size is kept; used, not owned. Without it, ChooserSettings.
    void setSettings(QSettings *settings) { m_settings = settings; }
    // Loads the organizations and runs the dialog; true when OK found ticked organizations,
    // or 全部单位 was pressed (then both lists are empty).
    bool Execute();
    const QStringList &OrgCodes() const { return m_orgCodes; }
    const QStringList &OrgNames() const { return m_orgNames; }
    bool Accepted() const { return m_accepted; }

    // The 14 x 14 pictures of the state list: 0 a sheet with a tick, 1 a ticked box, 2 an
    // empty box, 3 a partly ticked box (ticked organizations lie below).
    static QList<QPixmap> StatePictures();
    static QSize DefaultSize() { return {380, 560}; }

    // The dialog's widgets; public so that tests reach them as a user sees them.
    QFrame *Panel1;
    QLineEdit *edtSearch;
    QLabel *lblMatches;
    QCheckBox *CheckBox1;
    TFastTreeView *trvPartyOrg;
    QLabel *lblChosen;
    QPushButton *btnAll;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QMenu *PopupMenu1;
    QAction *N1;
    QAction *N2;
    QAction *actNextMatch;
    QAction *actPreviousMatch;

    void LoadOrganizations();
    void CheckSiblings(TTreeNode *node);
    // Ticks an organization or unticks it (and its ticked ancestors): a click or Space.
    void toggleNode(TTreeNode *node);

public Q_SLOTS:
    void trvPartyOrgMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos);
    void CheckBox1Click();
    void N1Click();
    void N2Click();
    void btnOKClick();
    void btnCancelClick();
    void btnAllClick();
    void edtSearchChange(const QString &text);
    // The next or previous match of the search field, round the end.
    void NextMatch();
    void PreviousMatch();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void buildSearch();
    void buildTree();
    void buildButtonsAndMenu();
    void layOut();
    void connectHandlers();
    void revealFirstChosen();
    void stepMatch(int delta);
    void showMatches();
    // "已选 N 个单位", or the hint of an OK with nothing ticked until the next tick.
    void showChosenCount();
    void showChosenLater();
    void restoreSize();
    QSettings &settings();

    TConnection *m_connection = nullptr;
    QSettings *m_settings = nullptr;
    std::unique_ptr<QSettings> m_ownSettings;
    QStringList m_choice;
    QStringList m_orgCodes;
    QStringList m_orgNames;
    bool m_accepted = false;
    bool m_menuAttached = false;
    bool m_countPending = false;
    TTreeSearch m_search;
    std::vector<TTreeNode *> m_matches;
    std::size_t m_match = 0;
};

// The user's settings of reportcheck, where the chooser keeps its size when its caller hands
// none over.
std::unique_ptr<QSettings> ChooserSettings();

// The main window's command for choosing organizations: runs the dialog over conMain with the
// current choice ticked and, when the user confirms, replaces both lists by its result (empty
// after 全部单位); on cancel they keep what they held. The dialog is destroyed in every case; an
// error reading D01 propagates as AppError with the lists unchanged, for the caller's default
// error report. settings: where the dialog keeps its size (ChooserSettings when null).
void ChooseOrganizations(QWidget *owner, TConnection &conMain, QStringList &SelectedOrgCodes,
                         QStringList &SelectedOrgNames, QSettings *settings = nullptr);
