#pragma once

// The modal dialog in which the user ticks organizations in the tree of all rows of D01.
// Its result is two lists, codes and names index for index, in tree order. The connection is
// the caller's and is only used. Errors of reading D01 are not caught: Execute throws the
// AppError of the query and the dialog is never shown.

#include <QDialog>
#include <QStringList>

class QAction;
class QCheckBox;
class QFrame;
class QMenu;
class QPushButton;
class TConnection;
class TFastTreeView;

class TfrmChoosePartyOrg : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmChoosePartyOrg(QWidget *owner);
    ~TfrmChoosePartyOrg() override;

    void setConnection(TConnection *connection) { m_connection = connection; }
    TConnection *Connection() const { return m_connection; }
    // Loads the organizations and runs the dialog; true when OK found ticked organizations.
    bool Execute();
    const QStringList &OrgCodes() const { return m_orgCodes; }
    const QStringList &OrgNames() const { return m_orgNames; }
    bool Accepted() const { return m_accepted; }

    // The 14 x 14 pictures of the state list: 0 a sheet with a tick, 1 a ticked box, 2 an empty box.
    static QList<QPixmap> StatePictures();

    // The dialog's widgets; public so that tests reach them by name as a user sees them.
    QFrame *Panel1;
    QCheckBox *CheckBox1;
    TFastTreeView *trvPartyOrg;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QMenu *PopupMenu1;
    QAction *N1;
    QAction *N2;

    void LoadOrganizations();
    void CheckSiblings(class TTreeNode *node);

public Q_SLOTS:
    void trvPartyOrgMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos);
    void CheckBox1Click();
    void N1Click();
    void N2Click();
    void btnOKClick();
    void btnCancelClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildTree();
    void buildButtonsAndMenu();
    void connectHandlers();

    TConnection *m_connection = nullptr;
    QStringList m_orgCodes;
    QStringList m_orgNames;
    bool m_accepted = false;
    bool m_menuAttached = false;
};

// The main window's command for choosing organizations: runs the dialog over conMain and, when
// the user confirms, replaces both lists by its result; on cancel they keep what they held. The
// dialog is destroyed in every case; an error reading D01 propagates as AppError with the
// lists unchanged, for the caller's default error report.
void ChooseOrganizations(QWidget *owner, TConnection &conMain, QStringList &SelectedOrgCodes,
                         QStringList &SelectedOrgNames);
