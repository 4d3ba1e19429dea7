#include "uChoosePartyOrg.h"

#include "AppError.h"
#include "Database.h"
#include "UFastTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QPixmap boxPicture(bool ticked, bool sheet)
{
    QPixmap pic(14, 14);
    pic.fill(Qt::transparent);
    QPainter p(&pic);
    if (sheet) {
        // A sheet with a folded corner.
        const QPolygonF page({QPointF(2.5, 0.5), QPointF(9.5, 0.5), QPointF(12.5, 3.5), QPointF(12.5, 13.5),
                              QPointF(2.5, 13.5)});
        p.setPen(QColor(0x60, 0x60, 0x60));
        p.setBrush(Qt::white);
        p.drawPolygon(page);
        p.drawLine(QPointF(9.5, 0.5), QPointF(9.5, 3.5));
        p.drawLine(QPointF(9.5, 3.5), QPointF(12.5, 3.5));
    } else {
        p.setPen(QColor(0x1c, 0x51, 0x80));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(0.5, 0.5, 12, 12));
    }
    if (ticked) {
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(0x21, 0xa1, 0x21), 2.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3.5, 7.0), QPointF(6.0, 9.5), QPointF(10.5, 4.0)}));
    }
    p.end();
    return pic;
}

QFont songTi()
{
    QFont f(u"宋体"_s);
    f.setPixelSize(12);
    return f;
}

} // namespace

QList<QPixmap> TfrmChoosePartyOrg::StatePictures()
{
    return {boxPicture(true, true), boxPicture(true, false), boxPicture(false, false)};
}

TfrmChoosePartyOrg::TfrmChoosePartyOrg(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(u"frmChoosePartyOrg"_s);
    setWindowTitle(u"选择党组织"_s);
    setFixedSize(296, 432);
    setModal(true);
    buildTree();
    buildButtonsAndMenu();
    connectHandlers();
}

void TfrmChoosePartyOrg::buildTree()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(u"Panel1"_s);
    Panel1->setGeometry(0, 0, 296, 393);

    CheckBox1 = new QCheckBox(u"级联选择"_s, Panel1);
    CheckBox1->setObjectName(u"CheckBox1"_s);
    CheckBox1->setGeometry(8, 5, 81, 17);
    CheckBox1->setFont(songTi());
    CheckBox1->hide();

    trvPartyOrg = new TFastTreeView(Panel1);
    trvPartyOrg->setObjectName(u"trvPartyOrg"_s);
    trvPartyOrg->setGeometry(3, 24, 286, 360);
    trvPartyOrg->setFont(songTi());
    trvPartyOrg->setIndentation(19);
    trvPartyOrg->setStateImages(StatePictures());
    TCheckedOption *o = trvPartyOrg->CheckedOption();
    o->setCheckedImageIndex(1);
    o->setUnCheckedImageIndex(2);
    o->setAutoCheckedChildren(false);
    o->setAutoCheckedParent(false);
    o->setShowCheckBox(true);
}

void TfrmChoosePartyOrg::buildButtonsAndMenu()
{
    btnOK = new QPushButton(u"确  定"_s, this);
    btnOK->setObjectName(u"btnOK"_s);
    btnOK->setGeometry(120, 400, 75, 25);
    btnOK->setFont(songTi());
    btnCancel = new QPushButton(u"取  消"_s, this);
    btnCancel->setObjectName(u"btnCancel"_s);
    btnCancel->setGeometry(216, 400, 75, 25);
    btnCancel->setFont(songTi());
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    N1 = PopupMenu1->addAction(u"选中本节点及下级节点"_s);
    N1->setObjectName(u"N1"_s);
    N2 = PopupMenu1->addAction(u"选中本级所有节点"_s);
    N2->setObjectName(u"N2"_s);

    // OK, Cancel, then the panel: the tree never has the focus, and so no selected node, at first.
    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, trvPartyOrg);
    setTabOrder(trvPartyOrg, CheckBox1);
    btnOK->setFocus();
}

void TfrmChoosePartyOrg::connectHandlers()
{
    connect(trvPartyOrg, &TFastTreeView::mouseDown, this, &TfrmChoosePartyOrg::trvPartyOrgMouseDown);
    connect(trvPartyOrg, &TFastTreeView::keyboardMenu, this, [this](const QPoint &pos) {
        if (m_menuAttached)
            PopupMenu1->popup(trvPartyOrg->viewport()->mapToGlobal(pos));
    });
    connect(CheckBox1, &QCheckBox::toggled, this, &TfrmChoosePartyOrg::CheckBox1Click);
    connect(N1, &QAction::triggered, this, &TfrmChoosePartyOrg::N1Click);
    connect(N2, &QAction::triggered, this, &TfrmChoosePartyOrg::N2Click);
    connect(btnOK, &QPushButton::clicked, this, &TfrmChoosePartyOrg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmChoosePartyOrg::btnCancelClick);
}

TfrmChoosePartyOrg::~TfrmChoosePartyOrg() = default;

bool TfrmChoosePartyOrg::Execute()
{
    m_orgCodes.clear();
    m_orgNames.clear();
    m_accepted = false;
    m_menuAttached = true;
    CheckBox1->show();
    LoadOrganizations();
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    btnOK->setFocus();
    exec();
    return m_accepted;
}

void TfrmChoosePartyOrg::LoadOrganizations()
{
    if (!m_connection || !m_connection->isOpen())
        throw AppError(u"没有打开的数据库连接，无法读取党组织。"_s);
    // The query streams its rows and is released on every path out of here.
    TQuery qry(*m_connection, TQuery::Cursor::ForwardOnly);
    trvPartyOrg->Clear();
    qry.setSql(u"select D0107,D0127,D0101 from D01  ORDER BY D0107"_s);
    qry.open();
    trvPartyOrg->setRootParentId(QString());
    const QString id = u"D0107"_s, parentId = u"D0127"_s, text = u"D0101"_s;
    while (!qry.eof()) {
        auto item = std::make_unique<TNodeDataItem>();
        item->Id = qry.fieldAsText(id);
        item->ParentId = qry.fieldAsText(parentId);
        item->Text = qry.fieldAsText(text);
        trvPartyOrg->AddItem(std::move(item));
        qry.next();
    }
    trvPartyOrg->BuildTree();
    if (TTreeNode *first = trvPartyOrg->GetFirstNode()) {
        trvPartyOrg->MakeVisible(first);
        trvPartyOrg->Expand(first);
    }
    qry.close();
}

// Enter acts only on a focused button. Qt's automatic default button would otherwise pass to
// Cancel once the tree has the focus, and Enter there would throw the ticks away.
void TfrmChoosePartyOrg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
            button && button->window() == this)
            button->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmChoosePartyOrg::trvPartyOrgMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers,
                                              const QPoint &pos)
{
    if (button == Qt::LeftButton) {
        const THitTest hit = trvPartyOrg->GetHitTestInfoAt(pos);
        if (hit != THitTest::StateIcon && hit != THitTest::Icon && hit != THitTest::Label)
            return;
        TTreeNode *node = trvPartyOrg->Selected();
        if (!node)
            return;
        trvPartyOrg->SetChecked(node, !trvPartyOrg->IsChecked(node));
        if (!trvPartyOrg->IsChecked(node)) {
            // An unticked node cannot stand under a ticked ancestor; the ancestors' other
            // descendants keep their pictures.
            TCheckedOption *o = trvPartyOrg->CheckedOption();
            const bool children = o->AutoCheckedChildren();
            o->setAutoCheckedChildren(false);
            for (TTreeNode *p = node->Parent(); p; p = p->Parent())
                trvPartyOrg->SetChecked(p, false);
            o->setAutoCheckedChildren(children);
        }
    } else if (button == Qt::RightButton) {
        if (TTreeNode *node = trvPartyOrg->GetNodeAt(pos))
            trvPartyOrg->setSelected(node);
        if (m_menuAttached)
            PopupMenu1->popup(trvPartyOrg->viewport()->mapToGlobal(pos));
    }
}

void TfrmChoosePartyOrg::CheckBox1Click()
{
    trvPartyOrg->CheckedOption()->setAutoCheckedChildren(CheckBox1->isChecked());
}

void TfrmChoosePartyOrg::N1Click()
{
    TTreeNode *node = trvPartyOrg->Selected();
    if (!node)
        return;
    CheckBox1->setChecked(false);
    trvPartyOrg->SetChecked(node, true);
    if (node->HasChildren())
        CheckSiblings(node->getFirstChild());
}

void TfrmChoosePartyOrg::N2Click()
{
    CheckBox1->setChecked(false);
    CheckSiblings(trvPartyOrg->Selected());
}

void TfrmChoosePartyOrg::CheckSiblings(TTreeNode *node)
{
    if (!node)
        return;
    trvPartyOrg->SetChecked(node, true);
    for (TTreeNode *s = node->getNextSibling(); s; s = s->getNextSibling())
        trvPartyOrg->SetChecked(s, true);
    for (TTreeNode *s = node->getPrevSibling(); s; s = s->getPrevSibling())
        trvPartyOrg->SetChecked(s, true);
}

void TfrmChoosePartyOrg::btnOKClick()
{
    if (!trvPartyOrg->Selected())
        return;
    m_orgCodes.clear();
    m_orgNames.clear();
    for (TTreeNode *n = trvPartyOrg->GetFirstNode(); n; n = n->GetNext()) {
        if (trvPartyOrg->IsChecked(n)) {
            const TNodeDataItem *item = trvPartyOrg->NodeItem(n);
            m_orgCodes.append(item->Id);
            m_orgNames.append(item->Text);
        }
    }
    if (m_orgCodes.isEmpty())
        return;
    m_accepted = true;
    close();
}

void TfrmChoosePartyOrg::btnCancelClick()
{
    close();
}

void ChooseOrganizations(QWidget *owner, TConnection &conMain, QStringList &SelectedOrgCodes,
                         QStringList &SelectedOrgNames)
{
    // Destroyed on every path, also when Execute throws, unless its owner went first and
    // took it along.
    QPointer<TfrmChoosePartyOrg> dlg = new TfrmChoosePartyOrg(owner);
    const auto release = qScopeGuard([&dlg] { delete dlg.data(); });
    dlg->setConnection(&conMain);
    if (dlg->Execute() && dlg) {
        SelectedOrgCodes.clear();
        SelectedOrgNames.clear();
        SelectedOrgCodes = dlg->OrgCodes();
        SelectedOrgNames = dlg->OrgNames();
    }
}
