/*
 * Lets the user tick organizations in a tree filled from D01 and hands the ticks back as parallel
 * lists of codes and names. ChooseOrganizations passes connection, earlier choice and settings
 * before calling Execute, which loads the tree, runs the modal loop and reports m_accepted. While
 * the dialog is open, clicks, Space and the menu commands change ticks in the tree only;
 * btnOKClick copies them into the result lists, so a cancel has nothing to undo. The tree's
 * checksChanged signal drives the count line, and the search field keeps a list of node pointers
 * that must be dropped whenever the tree is refilled.
 */
#include "uChoosePartyOrg.h"

#include "AppError.h"
#include "Database.h"
#include "UFastTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Says which picture boxPicture draws. The index a picture has in the tree comes from its place in
// the list of StatePictures, not from these values.
enum class Box
{
    Sheet,
    Ticked,
    Empty,
    Partly
};

QPixmap boxPicture(Box kind)
{
    QPixmap pic(14, 14);
    // A new QPixmap has undefined pixels; without the fill they would show around the shape.
    pic.fill(Qt::transparent);
    QPainter p(&pic);
    if (kind == Box::Sheet) {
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
    if (kind == Box::Partly) {
        // A filled square: "something below is ticked", plainly not a tick of its own.
        p.fillRect(QRect(4, 4, 6, 6), QColor(0x21, 0xa1, 0x21));
    } else if (kind != Box::Empty) {
        // Ticked and Sheet both come here, so the sheet carries a tick as well. Antialiasing
        // starts only now: it smooths the slanted strokes, while the straight outlines above stay
        // sharp.
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(0x21, 0xa1, 0x21), 2.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3.5, 7.0), QPointF(6.0, 9.5), QPointF(10.5, 4.0)}));
    }
    // The painter would otherwise be destroyed only after the return value is set up, with the
    // pixmap still being painted on.
    p.end();
    return pic;
}

// The size is in pixels rather than points, so the text keeps its proportion to the fixed pixel
// sizes of buttons and dialog whatever the screen's dpi.
QFont songTi()
{
    QFont f(u"宋体"_s);
    f.setPixelSize(12);
    return f;
}

// Positions in the list StatePictures returns: 1 ticked, 2 empty, 3 partly. Reordering that list
// without changing these gives nodes the wrong picture.
constexpr int kChecked = 1, kUnchecked = 2, kPartly = 3;
const auto kSizeKey = u"chooser/size"_s;

} // namespace

QList<QPixmap> TfrmChoosePartyOrg::StatePictures()
{
    return {boxPicture(Box::Sheet), boxPicture(Box::Ticked), boxPicture(Box::Empty), boxPicture(Box::Partly)};
}

// Both names are given outright, so the place of the settings does not depend on what the
// application set on QCoreApplication.
std::unique_ptr<QSettings> ChooserSettings()
{
    return std::make_unique<QSettings>(u"reportcheck"_s, u"reportcheck"_s);
}

// The order of the calls matters: the widget pointers have no initial value, buildButtonsAndMenu
// puts the search field, the cascade box and the tree into the tab order, and layOut and
// connectHandlers need every widget to exist.
TfrmChoosePartyOrg::TfrmChoosePartyOrg(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(u"frmChoosePartyOrg"_s);
    setWindowTitle(u"选择党组织"_s);
    setModal(true);
    setSizeGripEnabled(true);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(u"Panel1"_s);
    buildSearch();
    buildTree();
    buildButtonsAndMenu();
    layOut();
    connectHandlers();
    setMinimumSize(296, 432);
    resize(DefaultSize());
}

void TfrmChoosePartyOrg::buildSearch()
{
    edtSearch = new QLineEdit(Panel1);
    edtSearch->setObjectName(u"edtSearch"_s);
    edtSearch->setFont(songTi());
    edtSearch->setPlaceholderText(u"输入名称或代码查找"_s);
    edtSearch->setClearButtonEnabled(true);
    edtSearch->setToolTip(u"回车或 F3 找下一个，Shift+F3 找上一个，Esc 清除"_s);
    // The filter sees Esc before the field and the dialog do; otherwise QDialog would close on it
    // even with text in the field.
    edtSearch->installEventFilter(this);
    lblMatches = new QLabel(Panel1);
    lblMatches->setObjectName(u"lblMatches"_s);
    lblMatches->setFont(songTi());
    // Wide enough for "200000 个匹配", so the field does not jump while one types.
    lblMatches->setMinimumWidth(lblMatches->fontMetrics().horizontalAdvance(u"000000 个匹配"_s));
    lblMatches->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    actNextMatch = new QAction(u"下一个匹配"_s, this);
    actNextMatch->setObjectName(u"actNextMatch"_s);
    actNextMatch->setShortcut(Qt::Key_F3);
    actPreviousMatch = new QAction(u"上一个匹配"_s, this);
    actPreviousMatch->setObjectName(u"actPreviousMatch"_s);
    actPreviousMatch->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    // A shortcut works only for an action that belongs to a widget. These two stand in no menu, so
    // they are added to the dialog itself.
    addAction(actNextMatch);
    addAction(actPreviousMatch);
}

void TfrmChoosePartyOrg::buildTree()
{
    CheckBox1 = new QCheckBox(u"级联选择"_s, Panel1);
    CheckBox1->setObjectName(u"CheckBox1"_s);
    CheckBox1->setFont(songTi());
    CheckBox1->setToolTip(u"勾选一个单位时连同其下级一起勾选"_s);
    // Hidden until Execute shows it, as the popup menu waits for m_menuAttached.
    CheckBox1->hide();

    trvPartyOrg = new TFastTreeView(Panel1);
    trvPartyOrg->setObjectName(u"trvPartyOrg"_s);
    trvPartyOrg->setFont(songTi());
    trvPartyOrg->setIndentation(19);
    trvPartyOrg->setStateImages(StatePictures());
    trvPartyOrg->setPartlyCheckedImageIndex(kPartly);
    trvPartyOrg->setToolTip(u"空格勾选或取消选中的单位，Enter 确定"_s);
    trvPartyOrg->installEventFilter(this);
    TCheckedOption *o = trvPartyOrg->CheckedOption();
    o->setCheckedImageIndex(kChecked);
    o->setUnCheckedImageIndex(kUnchecked);
    // Matches the unticked CheckBox1; from here on CheckBox1Click carries each change of the box
    // over to this option.
    o->setAutoCheckedChildren(false);
    o->setAutoCheckedParent(false);
    o->setShowCheckBox(true);

    lblChosen = new QLabel(Panel1);
    lblChosen->setObjectName(u"lblChosen"_s);
    lblChosen->setFont(songTi());
}

void TfrmChoosePartyOrg::buildButtonsAndMenu()
{
    const auto button = [this](const QString &name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setFont(songTi());
        b->setMinimumSize(75, 25);
        // Without this QDialog would pick a default button by focus; what Enter does is decided in
        // keyPressEvent.
        b->setAutoDefault(false);
        return b;
    };
    btnAll = button(u"btnAll"_s, u"全部单位"_s);
    btnAll->setToolTip(u"不限单位：下次校核全部单位"_s);
    btnOK = button(u"btnOK"_s, u"确  定"_s);
    btnOK->setToolTip(u"校核勾选的单位（Enter）"_s);
    btnCancel = button(u"btnCancel"_s, u"取  消"_s);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    N1 = PopupMenu1->addAction(u"选中本节点及下级节点"_s);
    N1->setObjectName(u"N1"_s);
    N2 = PopupMenu1->addAction(u"选中本级所有节点"_s);
    N2->setObjectName(u"N2"_s);

    // In the order they stand: the search field first, so one can type at once, then 级联选择,
    // which says what a tick in the tree does; the tree gets the focus, and so a selected node,
    // only when the user goes there.
    setTabOrder(edtSearch, CheckBox1);
    setTabOrder(CheckBox1, trvPartyOrg);
    setTabOrder(trvPartyOrg, btnAll);
    setTabOrder(btnAll, btnOK);
    setTabOrder(btnOK, btnCancel);
}

// Search above the tree, the cascade box, the tree taking every pixel the dialog grows by,
// the count line under it; 全部单位 apart at the left of OK and Cancel.
void TfrmChoosePartyOrg::layOut()
{
    auto *search = new QHBoxLayout;
    search->setSpacing(6);
    search->addWidget(edtSearch, 1);
    search->addWidget(lblMatches);
    auto *panel = new QVBoxLayout(Panel1);
    panel->setContentsMargins(6, 6, 6, 2);
    panel->setSpacing(4);
    panel->addLayout(search);
    panel->addWidget(CheckBox1);
    panel->addWidget(trvPartyOrg, 1);
    panel->addWidget(lblChosen);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 0, 6, 0);
    buttons->addWidget(btnAll);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addSpacing(21);
    buttons->addWidget(btnCancel);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    outer->setSpacing(4);
    outer->addWidget(Panel1, 1);
    outer->addLayout(buttons);
}

void TfrmChoosePartyOrg::connectHandlers()
{
    connect(trvPartyOrg, &TFastTreeView::mouseDown, this, &TfrmChoosePartyOrg::trvPartyOrgMouseDown);
    connect(trvPartyOrg, &TFastTreeView::keyboardMenu, this, [this](const QPoint &pos) {
        if (m_menuAttached)
            PopupMenu1->popup(trvPartyOrg->viewport()->mapToGlobal(pos));
    });
    connect(trvPartyOrg, &TFastTreeView::checksChanged, this, &TfrmChoosePartyOrg::showChosenLater);
    // toggled, not clicked: N1Click and N2Click untick the box by code, and only toggled reports
    // that, so the tree's cascade option follows.
    connect(CheckBox1, &QCheckBox::toggled, this, &TfrmChoosePartyOrg::CheckBox1Click);
    connect(N1, &QAction::triggered, this, &TfrmChoosePartyOrg::N1Click);
    connect(N2, &QAction::triggered, this, &TfrmChoosePartyOrg::N2Click);
    connect(btnOK, &QPushButton::clicked, this, &TfrmChoosePartyOrg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmChoosePartyOrg::btnCancelClick);
    connect(btnAll, &QPushButton::clicked, this, &TfrmChoosePartyOrg::btnAllClick);
    connect(edtSearch, &QLineEdit::textChanged, this, &TfrmChoosePartyOrg::edtSearchChange);
    connect(edtSearch, &QLineEdit::returnPressed, this, &TfrmChoosePartyOrg::NextMatch);
    connect(actNextMatch, &QAction::triggered, this, &TfrmChoosePartyOrg::NextMatch);
    connect(actPreviousMatch, &QAction::triggered, this, &TfrmChoosePartyOrg::PreviousMatch);
}

TfrmChoosePartyOrg::~TfrmChoosePartyOrg() = default;

bool TfrmChoosePartyOrg::Execute()
{
    m_orgCodes.clear();
    m_orgNames.clear();
    m_accepted = false;
    m_menuAttached = true;
    CheckBox1->show();
    restoreSize();
    // Can throw. Nothing has been shown by then, the result lists are empty and m_accepted is
    // false.
    LoadOrganizations();
    // Needs the size restoreSize has just set. With 380 x 560 on a free area of 1920 x 1040 at the
    // origin, the centre is (959, 519) and the dialog goes to (769, 239).
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    edtSearch->setFocus();
    // The owner may close, and take the dialog along, while it runs.
    const QPointer<TfrmChoosePartyOrg> self(this);
    exec();
    return self && m_accepted;
}

void TfrmChoosePartyOrg::restoreSize()
{
    // A missing entry gives an invalid QSize, which is replaced by DefaultSize. The screen limits
    // the size first and the minimum is applied last, so the minimum wins: a stored 2000 x 300 on
    // a free area of 1920 x 1040 becomes 1920 x 300, then 1920 x 432.
    QSize size = settings().value(kSizeKey).toSize();
    if (!size.isValid())
        size = DefaultSize();
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(s->availableGeometry().size());
    resize(size.expandedTo(minimumSize()));
}

// The caller's object comes first and must outlive the dialog's run, because done still writes to
// it. The dialog's own object is made at the first need and kept, so reading and writing use the
// same one.
QSettings &TfrmChoosePartyOrg::settings()
{
    if (m_settings)
        return *m_settings;
    if (!m_ownSettings)
        m_ownSettings = ChooserSettings();
    return *m_ownSettings;
}

void TfrmChoosePartyOrg::done(int result)
{
    // OK, Cancel, Esc and the title bar's close button all end here while the dialog is visible.
    // The size is read before QDialog::done hides the window, and a dialog that is not on screen
    // leaves the stored size alone.
    if (isVisible())
        settings().setValue(kSizeKey, size());
    QDialog::done(result);
}

void TfrmChoosePartyOrg::LoadOrganizations()
{
    if (!m_connection || !m_connection->isOpen())
        throw AppError(u"没有打开的数据库连接，无法读取党组织。"_s);
    // The query streams its rows and is released on every path out of here.
    TQuery qry(*m_connection, TQuery::Cursor::ForwardOnly);
    trvPartyOrg->Clear();
    // The matches are pointers to nodes that Clear has just removed, so they and the index go at
    // the same time. The index is built again after showing or at the first keystroke.
    m_search.clear();
    m_matches.clear();
    qry.setSql(u"select D0107,D0127,D0101 from D01  ORDER BY D0107"_s);
    qry.open();
    trvPartyOrg->setRootParentId(QString());
    // A set, so that each row needs one hash lookup instead of a scan of the whole choice. A
    // chosen code without a row in D01 ticks nothing and is therefore missing from the lists of
    // the next OK.
    const QSet<QString> chosen(m_choice.cbegin(), m_choice.cend());
    const QString id = u"D0107"_s, parentId = u"D0127"_s, text = u"D0101"_s;
    while (!qry.eof()) {
        auto item = std::make_unique<TNodeDataItem>();
        item->Id = qry.fieldAsText(id);
        item->ParentId = qry.fieldAsText(parentId);
        item->Text = qry.fieldAsText(text);
        item->Checked = chosen.contains(item->Id);
        // The tree takes over the item; the pointer is empty afterwards, so every field must be
        // filled before this.
        trvPartyOrg->AddItem(std::move(item));
        qry.next();
    }
    trvPartyOrg->BuildTree();
    if (TTreeNode *first = trvPartyOrg->GetFirstNode()) {
        trvPartyOrg->MakeVisible(first);
        trvPartyOrg->Expand(first);
    }
    // Comes after the first node is opened, so that an earlier choice has the last word on what is
    // in view.
    revealFirstChosen();
    showChosenCount();
    qry.close();
}

void TfrmChoosePartyOrg::revealFirstChosen()
{
    if (m_choice.isEmpty())
        return;
    // Walks in tree order, so the node shown is the topmost ticked one, not the first entry of
    // m_choice.
    for (TTreeNode *n = trvPartyOrg->GetFirstNode(); n; n = n->GetNext()) {
        if (trvPartyOrg->IsChecked(n)) {
            trvPartyOrg->Reveal(n);
            return;
        }
    }
}

// The tree's viewport has its real size only now; what LoadOrganizations scrolled to is
// brought into view again.
void TfrmChoosePartyOrg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (TTreeNode *n = trvPartyOrg->Selected())
        trvPartyOrg->MakeVisible(n);
    // The search index is made while the user looks at the tree, before the first keystroke.
    QTimer::singleShot(0, this, [this] {
        // Typing may have built the index before the timer fires, and a second showing finds it
        // already there. The timer is bound to the dialog and lapses if that is destroyed first.
        if (!m_search.isBuilt())
            m_search.build(*trvPartyOrg->fastModel());
    });
}

void TfrmChoosePartyOrg::showChosenCount()
{
    // Also calls off a queued recount, whose timer then finds the flag false. The default palette
    // takes away the red that btnOKClick may have set.
    m_countPending = false;
    lblChosen->setPalette(QPalette());
    lblChosen->setText(u"已选 %1 个单位"_s.arg(trvPartyOrg->CheckedCount()));
}

// Many ticks can change in one action (the cascade box, the menu commands): count once after it.
void TfrmChoosePartyOrg::showChosenLater()
{
    // The first change queues a timer; further ones return here until the event loop runs it, so a
    // row of 40 nodes ticked at once is counted once.
    if (m_countPending)
        return;
    m_countPending = true;
    QTimer::singleShot(0, this, [this] {
        // btnOKClick clears the flag to keep its hint on the line; without this test the late
        // recount would overwrite it.
        if (m_countPending)
            showChosenCount();
    });
}

void TfrmChoosePartyOrg::edtSearchChange(const QString &text)
{
    // Someone who types before the timer of showEvent has fired waits here for the index. An empty
    // text needs none.
    if (!text.isEmpty() && !m_search.isBuilt())
        m_search.build(*trvPartyOrg->fastModel());
    m_matches = m_search.find(text);
    // An old position could lie beyond the end of the new, shorter list.
    m_match = 0;
    showMatches();
    if (!m_matches.empty())
        trvPartyOrg->Reveal(m_matches.front());
}

void TfrmChoosePartyOrg::showMatches()
{
    // Tests the text, not the matches: a search without result says 0, an empty field says
    // nothing.
    lblMatches->setText(edtSearch->text().isEmpty() ? QString() : u"%1 个匹配"_s.arg(m_matches.size()));
}

void TfrmChoosePartyOrg::NextMatch()
{
    stepMatch(1);
}

void TfrmChoosePartyOrg::PreviousMatch()
{
    stepMatch(-1);
}

void TfrmChoosePartyOrg::stepMatch(int delta)
{
    // Also keeps the remainder below from dividing by zero.
    if (m_matches.empty())
        return;
    const qsizetype n = qsizetype(m_matches.size());
    // Adding n keeps the dividend from going negative, since a C++ remainder takes its sign. With
    // 5 matches, back from 0 gives (0 + 5 - 1) % 5 = 4, and on from 4 gives (4 + 5 + 1) % 5 = 0.
    // The sum is signed because delta can be -1.
    m_match = std::size_t((qsizetype(m_match) + n + delta) % n);
    trvPartyOrg->Reveal(m_matches[m_match]);
}

// Esc in a search field with text clears it; the next Esc closes the dialog. Space in the
// tree ticks or unticks the selected organization, as a click on it does.
bool TfrmChoosePartyOrg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == trvPartyOrg && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space &&
        !(static_cast<QKeyEvent *>(event)->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // With nothing selected toggleNode does nothing, yet the key is still swallowed. Space
        // with Ctrl or Alt goes on to the tree.
        toggleNode(trvPartyOrg->Selected());
        return true;
    }
    if (watched == edtSearch && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !edtSearch->text().isEmpty()) {
        // Clearing emits textChanged, so edtSearchChange brings matches and label up to date.
        edtSearch->clear();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Enter on a focused button presses it; in the search field it finds the next match;
// anywhere else (the tree, 级联选择) it confirms, as OK does. Qt's automatic default button
// would otherwise pass to Cancel once the tree has the focus, and Enter there would throw the
// ticks away.
void TfrmChoosePartyOrg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget *focus = QApplication::focusWidget();
        // Only a button of this window is pressed. In the search field returnPressed has already
        // called NextMatch, so the key is merely swallowed; passing it to QDialog would start its
        // own search for a default button.
        if (auto *button = qobject_cast<QPushButton *>(focus); button && button->window() == this)
            button->click();
        else if (focus != edtSearch)
            btnOKClick();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmChoosePartyOrg::trvPartyOrgMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers,
                                              const QPoint &pos)
{
    if (button == Qt::LeftButton) {
        // Only the picture or the text of a node ticks it; a click elsewhere, such as on the
        // expand mark, must leave the ticks alone.
        const THitTest hit = trvPartyOrg->GetHitTestInfoAt(pos);
        if (hit != THitTest::StateIcon && hit != THitTest::Icon && hit != THitTest::Label)
            return;
        // Toggles the selected node, not the one at pos, and so relies on the tree moving its
        // selection before it emits mouseDown.
        toggleNode(trvPartyOrg->Selected());
    } else if (button == Qt::RightButton) {
        // The menu commands work on the selected node, so the one under the pointer is selected
        // first. Over blank space the selection stays and the menu still opens.
        if (TTreeNode *node = trvPartyOrg->GetNodeAt(pos))
            trvPartyOrg->setSelected(node);
        if (m_menuAttached)
            PopupMenu1->popup(trvPartyOrg->viewport()->mapToGlobal(pos));
    }
}

void TfrmChoosePartyOrg::toggleNode(TTreeNode *node)
{
    if (!node)
        return;
    trvPartyOrg->SetChecked(node, !trvPartyOrg->IsChecked(node));
    if (!trvPartyOrg->IsChecked(node)) {
        // An unticked node cannot stand under a ticked ancestor; the ancestors' other
        // descendants keep their pictures.
        TCheckedOption *o = trvPartyOrg->CheckedOption();
        // Cascading is off for the walk upwards, because unticking a parent would otherwise spread
        // to the node's siblings. If A is ticked with its children B and C, unticking B unticks A
        // and leaves C ticked. The user's setting is put back afterwards.
        const bool children = o->AutoCheckedChildren();
        o->setAutoCheckedChildren(false);
        for (TTreeNode *p = node->Parent(); p; p = p->Parent())
            trvPartyOrg->SetChecked(p, false);
        o->setAutoCheckedChildren(children);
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
    // Must precede the ticking: through CheckBox1Click it turns cascading off, so only the node
    // and its direct children are ticked, not the levels below. The box stays unticked afterwards.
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

// Ticks a whole row from any member of it: given the third of five, it ticks 3, then 4 and 5, then
// 2 and 1. N1Click passes a first child, N2Click the selected node, which may be null.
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
    if (trvPartyOrg->CheckedCount() == 0) {
        // Stops a queued recount from replacing the hint. The dialog stays open, and the next
        // change of a tick brings the count back.
        m_countPending = false;
        QPalette warn;
        warn.setColor(QPalette::WindowText, QColor(0xc0, 0x00, 0x00));
        lblChosen->setPalette(warn);
        lblChosen->setText(u"请至少勾选一个单位"_s);
        return;
    }
    if (!trvPartyOrg->Selected())
        return;
    m_orgCodes.clear();
    m_orgNames.clear();
    // Code and name are appended in the same step, which keeps the two lists index for index and
    // in tree order.
    for (TTreeNode *n = trvPartyOrg->GetFirstNode(); n; n = n->GetNext()) {
        if (trvPartyOrg->IsChecked(n)) {
            const TNodeDataItem *item = trvPartyOrg->NodeItem(n);
            m_orgCodes.append(item->Id);
            m_orgNames.append(item->Text);
        }
    }
    if (m_orgCodes.isEmpty())
        return;
    // close() ends in QDialog's reject, so the result of exec is the same for OK and Cancel; this
    // flag alone tells Execute that the user confirmed.
    m_accepted = true;
    close();
}

void TfrmChoosePartyOrg::btnCancelClick()
{
    close();
}

void TfrmChoosePartyOrg::btnAllClick()
{
    // Ticks in the tree are disregarded. btnOKClick never accepts with empty lists, so accepted
    // and empty together can only come from here.
    m_orgCodes.clear();
    m_orgNames.clear();
    m_accepted = true;
    close();
}

void ChooseOrganizations(QWidget *owner, TConnection &conMain, QStringList &SelectedOrgCodes,
                         QStringList &SelectedOrgNames, QSettings *settings)
{
    // Destroyed on every path, also when Execute throws, unless its owner went first and
    // took it along.
    QPointer<TfrmChoosePartyOrg> dlg = new TfrmChoosePartyOrg(owner);
    // If the owner has already destroyed the dialog, the pointer is null and the delete does
    // nothing.
    const auto release = qScopeGuard([&dlg] { delete dlg.data(); });
    // All three must be set before Execute: it reads the size from the settings, then needs an
    // open connection and the earlier choice to load the tree.
    dlg->setConnection(&conMain);
    dlg->setChoice(SelectedOrgCodes);
    dlg->setSettings(settings);
    if (dlg->Execute() && dlg) {
        SelectedOrgCodes.clear();
        SelectedOrgNames.clear();
        SelectedOrgCodes = dlg->OrgCodes();
        SelectedOrgNames = dlg->OrgNames();
    }
}
