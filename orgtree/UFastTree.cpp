/*
 * Builds a checkable tree from a flat list of items and handles its painting and mouse input.
 * Items wait in a linked list until BuildTree moves them into the model, first in one pass over
 * the list and then, if some remain, by descending through the nodes already placed. Check states
 * are plain picture indexes on the nodes, which the ticking methods write and the painting reads.
 * The delegate and the hit tests share one style option and one choice of picture, so a change to
 * what is painted in front of a caption has to keep decoration and the rectangle methods in step.
 */
#include "UFastTree.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------------------------------------
// TLinkList

TLinkList::TLinkList() : m_head(new Entry), m_tail(m_head), m_cursor(m_head) {}

// Starts at the head entry, which carries no item, so an empty list still has one entry to free.
TLinkList::~TLinkList()
{
    Entry *e = m_head;
    while (e) {
        Entry *next = e->next;
        delete e;
        e = next;
    }
}

void TLinkList::Add(TNodeDataItem *item)
{
    auto *e = new Entry;
    e->item = item;
    e->prev = m_tail;
    m_tail->next = e;
    m_tail = e;
    m_cursor = e;
    ++m_count;
}

void TLinkList::Reset()
{
    m_cursor = m_head;
}

bool TLinkList::Next()
{
    // In an empty list head, tail and cursor are the same entry, so this test covers that case
    // too.
    if (m_cursor == m_tail)
        return false;
    m_cursor = m_cursor->next;
    return true;
}

TNodeDataItem *TLinkList::Current() const
{
    return m_cursor->item;
}

// With a, b, c and the cursor on b, the cursor ends on a and the next Next yields c. Callers can
// therefore delete while looping with Next and skip nothing.
void TLinkList::DeleteCurrent()
{
    if (m_cursor == m_head)
        return;
    Entry *e = m_cursor;
    e->prev->next = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        m_tail = e->prev;
    m_cursor = e->prev;
    delete e;
    --m_count;
}

// ---------------------------------------------------------------------------------------------
// TCheckedOption

TCheckedOption &TCheckedOption::operator=(const TCheckedOption &source)
{
    // The owner is left alone as well: the target keeps belonging to its own view.
    m_autoCheckedParent = source.m_autoCheckedParent;
    m_autoCheckedChildren = source.m_autoCheckedChildren;
    m_checkedImageIndex = source.m_checkedImageIndex;
    m_unCheckedImageIndex = source.m_unCheckedImageIndex;
    return *this;
}

// ---------------------------------------------------------------------------------------------
// TFastTreeView

// Paints a row with the view's pictures for the node's indexes, and gives the view the same
// style option for its hit tests, so a press lands where the picture is painted.
class TFastTreeDelegate : public QStyledItemDelegate
{
public:
    explicit TFastTreeDelegate(TFastTreeView *view) : QStyledItemDelegate(view), m_view(view) {}
    // Opens the protected initStyleOption to the view, which needs the option outside a paint.
    void fill(QStyleOptionViewItem *option, const QModelIndex &index) const
    {
        initStyleOption(option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QPixmap picture = m_view->decoration(index);
        if (picture.isNull())
            return;
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = QIcon(picture);
        // The size follows this row's own picture, not the view's icon size, because the rectangle
        // methods place the state and node pictures inside the decoration area.
        option->decorationSize = picture.size();
    }

private:
    TFastTreeView *m_view;
};

TFastTreeView::TFastTreeView(QWidget *owner)
    : QTreeView(owner), m_checkedOption(std::make_unique<TCheckedOption>(this)),
      m_model(new TFastTreeModel(this))
{
    setItemDelegate(new TFastTreeDelegate(this));
    // setModel installs the selection model too, which Selected and setSelected depend on.
    setModel(m_model);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setRootIsDecorated(true);
    setExpandsOnDoubleClick(false);
    connect(m_model, &TFastTreeModel::statesChanged, this, [this] {
        // A tick below a collapsed or scrolled-away node can change the pictures of the
        // ancestors on screen.
        if (m_partlyCheckedImageIndex > 0)
            viewport()->update();
        Q_EMIT checksChanged();
    });
}

TFastTreeView::~TFastTreeView()
{
    // Nodes release their items with the model; the pending items are the view's too.
    m_pending.Reset();
    while (m_pending.Next()) {
        // Deleting the item first is fine for the list: DeleteCurrent touches only the entry, not
        // the item.
        delete m_pending.Current();
        m_pending.DeleteCurrent();
    }
    // The view lets go of the model before it dies. The model is also a child object of the view,
    // but deleting it here ends it while the view's own members still exist.
    setModel(nullptr);
    delete m_model;
}

void TFastTreeView::AddItem(TNodeDataItem *item)
{
    if (item)
        m_pending.Add(item);
}

// Can be called again after more AddItem calls: new items may then hang under nodes from an
// earlier build. Items whose parent is not found stay pending for the next call.
void TFastTreeView::BuildTree()
{
    TNodeDataItem root;
    root.Id = m_rootParentId;
    BeginUpdate();
    try {
        PlaceItems(nullptr, &root);
    } catch (...) {
        // Counts left over from a broken build would make the next one skip passes that have
        // something to place, so they go before the exception travels on. EndUpdate balances
        // BeginUpdate on this path too.
        m_countingParents = false;
        m_pendingParents.clear();
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TFastTreeView::Clear()
{
    // The selection goes first, so that selectionChanged still meets living nodes when it resets
    // their pictures.
    setSelected(nullptr);
    m_model->clear();
}

// One walk over the pending items that places the direct children of parentItem and, on the way,
// items that belong to the branch placed last. With root id 0 and the items A(0), B(A), C(0),
// D(A), the pass puts A on top, B under A and C on top. D finds no A on the way up from C and
// stays pending for a later pass under A.
bool TFastTreeView::PlacePass(TTreeNode *parentNode, const TNodeDataItem *parentItem)
{
    if (m_countingParents && !m_pendingParents.contains(parentItem->Id))
        return false; // nothing pending names this node: the pass would place nothing
    const bool showCheckBox = m_checkedOption->ShowCheckBox();
    bool placedAny = false;
    TTreeNode *last = nullptr;
    m_pending.Reset();
    while (m_pending.Next()) {
        TNodeDataItem *x = m_pending.Current();
        TTreeNode *placed = nullptr;
        if (x->ParentId == parentItem->Id) {
            placed = m_model->addChild(parentNode);
        } else if (last) {
            // Climbs from the node placed last through its ancestors. A list in which each parent
            // is directly followed by its whole branch is thus placed in a single pass.
            TTreeNode *n = last;
            while (n && !(n->Data() && n->Data()->Id == x->ParentId))
                n = n->Parent();
            if (n)
                placed = m_model->addChild(n);
            else
                last = nullptr;
        }
        if (!placed)
            continue;
        last = placed;
        placedAny = true;
        // From here the node owns the item, and only the list entry is removed; x stays valid for
        // the lines below.
        m_model->setItem(placed, x);
        m_pending.DeleteCurrent();
        // The item's own flag sets only its own node; nothing spreads to parents or children
        // during a build.
        if (showCheckBox)
            m_model->setStateIndex(placed, x->Checked ? m_checkedOption->CheckedImageIndex()
                                                      : m_checkedOption->UnCheckedImageIndex());
        if (m_countingParents) {
            auto it = m_pendingParents.find(x->ParentId);
            // An id is erased when its last pending item is placed, so contains in the test above
            // means at least one is still waiting.
            if (it != m_pendingParents.end() && --*it == 0)
                m_pendingParents.erase(it);
        }
    }
    return placedAny;
}

void TFastTreeView::PlaceItems(TTreeNode *parentNode, const TNodeDataItem *parentItem)
{
    // The first pass runs without counts. A list sorted branch by branch is finished here and
    // never pays for the counting or the descent.
    PlacePass(parentNode, parentItem);
    if (m_pending.IsEmpty())
        return;
    // Only the call that switched the counting on may switch it off.
    const bool outermost = !m_countingParents;
    if (outermost)
        countPendingParents();
    descend(parentNode);
    if (outermost) {
        m_countingParents = false;
        m_pendingParents.clear();
    }
}

void TFastTreeView::countPendingParents()
{
    // For pending items with parents A, A and B the result is {A: 2, B: 1}. PlacePass keeps these
    // numbers current, so the list must not change elsewhere during the descent.
    m_pendingParents.clear();
    m_pending.Reset();
    while (m_pending.Next())
        ++m_pendingParents[m_pending.Current()->ParentId];
    m_countingParents = true;
}

// The passes below parentNode, with an explicit stack so a deep tree cannot exhaust the call
// stack. Each frame is one PlaceItems call after its pass: below a node the child count is
// read once; at the top level the siblings are followed as they stand.
void TFastTreeView::descend(TTreeNode *parentNode)
{
    struct Frame
    {
        TTreeNode *node;
        int next;
        int count;
    };
    std::vector<Frame> stack;
    // The -1 is never compared: a frame without a node asks the model for topCount instead.
    stack.push_back({parentNode, 0, parentNode ? parentNode->Count() : -1});
    while (!stack.empty() && !m_pending.IsEmpty()) {
        // This reference ends with the push_back below, which may move the frames; next has to be
        // advanced before that.
        Frame &f = stack.back();
        TTreeNode *child = nullptr;
        if (!f.node) {
            if (f.next < m_model->topCount())
                child = m_model->top(f.next++);
        } else if (f.next < f.count) {
            child = f.node->Item(f.next++);
        }
        if (!child) {
            stack.pop_back();
            continue;
        }
        PlacePass(child, child->Data());
        // Stops as soon as the last item is placed, without visiting the rest of the tree.
        if (m_pending.IsEmpty())
            break;
        stack.push_back({child, 0, child->Count()});
    }
}

TNodeDataItem *TFastTreeView::NodeItem(const TTreeNode *node) const
{
    return node ? node->Data() : nullptr;
}

// The check state is nothing but a comparison of picture indexes. The checked and unchecked
// indexes both start at 0 and must be set to different values, or a ticked node cannot be told
// from an unticked one.
bool TFastTreeView::IsChecked(const TTreeNode *node) const
{
    return node && m_checkedOption->ShowCheckBox() &&
           node->StateIndex() == m_checkedOption->CheckedImageIndex();
}

void TFastTreeView::SetChecked(TTreeNode *node, bool checked)
{
    if (!node || !m_checkedOption->ShowCheckBox())
        return;
    // The node's own index is written first because CheckAncestors, when unticking, looks at all
    // children of the parent, this node among them.
    m_model->setStateIndex(node, checked ? m_checkedOption->CheckedImageIndex()
                                         : m_checkedOption->UnCheckedImageIndex());
    if (m_checkedOption->AutoCheckedParent())
        CheckAncestors(node, checked);
    if (m_checkedOption->AutoCheckedChildren())
        CheckSubtree(node, checked);
}

// Writes every node below the given one but not the node itself, which SetChecked has already set.
// It does not ask ShowCheckBox; that test is in SetChecked.
void TFastTreeView::CheckSubtree(TTreeNode *node, bool checked)
{
    if (!node)
        return;
    const int index = checked ? m_checkedOption->CheckedImageIndex() : m_checkedOption->UnCheckedImageIndex();
    // Each node before its own children, children in index order; one change notice per
    // family instead of one per node.
    std::vector<std::pair<TTreeNode *, int>> stack;
    stack.emplace_back(node, 0);
    while (!stack.empty()) {
        auto &[n, next] = stack.back();
        if (next >= n->Count()) {
            // Reached once all children of n and their branches carry the new index, and for a
            // leaf right away.
            m_model->notifyChildrenChanged(n);
            stack.pop_back();
            continue;
        }
        // The child is taken and next advanced before emplace_back, which may move the stack and
        // leave n and next dangling.
        TTreeNode *child = n->Item(next++);
        m_model->setStateIndex(child, index, false);
        stack.emplace_back(child, 0);
    }
}

// Ticking marks every ancestor. Unticking clears an ancestor only when none of its children
// differs from the unchecked index: with A and B ticked under P, unticking A leaves P ticked, and
// unticking B then clears P.
void TFastTreeView::CheckAncestors(TTreeNode *node, bool checked)
{
    if (!node)
        return;
    if (checked) {
        for (TTreeNode *p = node->Parent(); p; p = p->Parent())
            m_model->setStateIndex(p, m_checkedOption->CheckedImageIndex());
        return;
    }
    const int unchecked = m_checkedOption->UnCheckedImageIndex();
    for (TTreeNode *p = node->Parent(); p; p = p->Parent()) {
        for (int i = 0; i < p->Count(); ++i) {
            // An ancestor that stays as it is cannot change anything further up, so the climb ends
            // here.
            if (p->Item(i)->StateIndex() != unchecked)
                return;
        }
        m_model->setStateIndex(p, unchecked);
    }
}

qsizetype TFastTreeView::CheckedCount() const
{
    if (!m_checkedOption->ShowCheckBox())
        return 0;
    return m_model->countWithState(m_checkedOption->CheckedImageIndex());
}

void TFastTreeView::setPartlyCheckedImageIndex(int index)
{
    m_partlyCheckedImageIndex = index;
    viewport()->update();
}

// The cheap tests stand first, so the model is asked about the nodes below only when the feature
// is on and the node is not checked itself.
bool TFastTreeView::IsPartlyChecked(const TTreeNode *node) const
{
    return node && m_partlyCheckedImageIndex > 0 && m_checkedOption->ShowCheckBox() && !IsChecked(node) &&
           m_model->stateBelow(node, m_checkedOption->CheckedImageIndex());
}

// Both decoration and StateIconRect take the index from here, so the painted picture and its hit
// area agree for partly checked nodes too.
int TFastTreeView::ShownStateIndex(const TTreeNode *node) const
{
    if (!node)
        return 0;
    return IsPartlyChecked(node) ? m_partlyCheckedImageIndex : node->StateIndex();
}

TTreeNode *TFastTreeView::Selected() const
{
    if (!selectionModel())
        return nullptr;
    const QModelIndexList list = selectionModel()->selectedIndexes();
    return list.isEmpty() ? nullptr : m_model->nodeOf(list.first());
}

void TFastTreeView::setSelected(TTreeNode *node)
{
    if (!selectionModel())
        return;
    if (!node) {
        // Clears the selection but leaves Qt's current index where it was.
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(m_model->indexOf(node), QItemSelectionModel::ClearAndSelect);
}

void TFastTreeView::Reveal(TTreeNode *node)
{
    if (!node)
        return;
    std::vector<TTreeNode *> ancestors;
    for (TTreeNode *p = node->Parent(); p; p = p->Parent())
        ancestors.push_back(p);
    // Collected from the parent upwards, expanded from the top down, so each ancestor is already
    // on show when its turn comes. Selecting and scrolling wait until the whole path is open.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        Expand(*it);
    setSelected(node);
    MakeVisible(node);
}

TTreeNode *TFastTreeView::GetNodeAt(const QPoint &viewportPos) const
{
    return m_model->nodeOf(indexAt(viewportPos));
}

// Builds the option as for painting. For a row hidden under a collapsed parent the rectangle is
// empty, and the rectangle methods test for that.
QStyleOptionViewItem TFastTreeView::itemOption(const QModelIndex &index) const
{
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = visualRect(index);
    // The cast relies on the delegate set in the constructor; replacing it with another type would
    // break this line.
    static_cast<const TFastTreeDelegate *>(itemDelegate())->fill(&opt, index);
    return opt;
}

QRect TFastTreeView::ButtonRect(const TTreeNode *node) const
{
    if (!node || !node->HasChildren())
        return {};
    const QRect r = visualRect(m_model->indexOf(node));
    if (r.isEmpty() || (!rootIsDecorated() && !node->Parent()))
        return {};
    // The button fills the last indentation step before the row: with the row at x 40 and an
    // indentation of 20 it covers 20 to 39.
    return {r.left() - indentation(), r.top(), indentation(), r.height()};
}

QRect TFastTreeView::StateIconRect(const TTreeNode *node) const
{
    if (!node)
        return {};
    const int s = ShownStateIndex(node);
    if (s <= 0 || s >= m_stateImages.size())
        return {};
    const QModelIndex idx = m_model->indexOf(node);
    const QStyleOptionViewItem opt = itemOption(idx);
    if (opt.rect.isEmpty())
        return {};
    const QRect deco = style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, this);
    const QPixmap &pic = m_stateImages.at(s);
    // The state picture stands at the left edge of the decoration, centred in height as decoration
    // paints it: 16 pixels in an area of 20 start 2 below the top.
    return {deco.left(), deco.top() + (deco.height() - pic.height()) / 2, pic.width(), pic.height()};
}

QRect TFastTreeView::IconRect(const TTreeNode *node) const
{
    if (!node || m_images.isEmpty())
        return {};
    const QModelIndex idx = m_model->indexOf(node);
    const QStyleOptionViewItem opt = itemOption(idx);
    if (opt.rect.isEmpty() || !(opt.features & QStyleOptionViewItem::HasDecoration))
        return {};
    QRect deco = style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, this);
    const QRect state = StateIconRect(node);
    // The node picture gets what remains right of the state picture. If both areas end at x 35,
    // the left edge moves to 36, the width becomes 0 and the rectangle counts as empty.
    if (!state.isEmpty())
        deco.setLeft(state.right() + 1);
    return deco;
}

QRect TFastTreeView::LabelRect(const TTreeNode *node) const
{
    if (!node)
        return {};
    const QModelIndex idx = m_model->indexOf(node);
    const QStyleOptionViewItem opt = itemOption(idx);
    if (opt.rect.isEmpty())
        return {};
    QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // Cuts the text area down to the caption, so that the space behind it is not part of the
    // label. With a frame margin of 2, margin is 3 and a caption of 50 gets 56. A caption wider
    // than the area keeps the area's width.
    const int width = opt.fontMetrics.horizontalAdvance(opt.text) + 2 * margin;
    if (width < text.width())
        text.setWidth(width);
    return text;
}

// The row is found first, then only x counts: the parts are tried from left to right, each by its
// right edge. A point above or below a small picture, or in a gap before it, therefore still hits
// that picture.
THitTest TFastTreeView::GetHitTestInfoAt(const QPoint &viewportPos) const
{
    const TTreeNode *node = GetNodeAt(viewportPos);
    if (!node)
        return THitTest::Nowhere;
    const QRect row = visualRect(m_model->indexOf(node));
    const int x = viewportPos.x();
    if (x < row.left()) {
        const QRect b = ButtonRect(node);
        return (!b.isEmpty() && x >= b.left()) ? THitTest::Button : THitTest::Indent;
    }
    const QRect state = StateIconRect(node);
    if (!state.isEmpty() && x <= state.right())
        return THitTest::StateIcon;
    const QRect icon = IconRect(node);
    if (!icon.isEmpty() && x <= icon.right())
        return THitTest::Icon;
    const QRect label = LabelRect(node);
    if (x <= label.right())
        return THitTest::Label;
    return THitTest::Right;
}

QPixmap TFastTreeView::decoration(const QModelIndex &index) const
{
    const TTreeNode *n = m_model->nodeOf(index);
    if (!n)
        return {};
    const int s = ShownStateIndex(n);
    const bool showState = s > 0 && s < m_stateImages.size();
    int img = -1;
    if (!m_images.isEmpty()) {
        const bool selected = selectionModel() && selectionModel()->isSelected(index);
        img = selected ? n->SelectedIndex() : n->ImageIndex();
        // An index outside the list means no node picture, and the state picture may still show
        // alone.
        if (img < 0 || img >= m_images.size())
            img = -1;
    }
    if (img < 0)
        return showState ? m_stateImages.at(s) : QPixmap();
    if (!showState)
        return m_images.at(img);
    // State index in the upper half, picture index in the lower: 2 and 3 give 0x200000003.
    const quint64 key = (quint64(quint32(s)) << 32) | quint32(img);
    auto it = m_decorations.constFind(key);
    if (it != m_decorations.constEnd())
        return *it;
    const QPixmap &a = m_stateImages.at(s);
    const QPixmap &b = m_images.at(img);
    // A 16x16 state picture and a 20x18 node picture make 36x18, with the smaller one drawn 1
    // pixel down.
    QPixmap both(a.width() + b.width(), qMax(a.height(), b.height()));
    both.fill(Qt::transparent);
    QPainter p(&both);
    p.drawPixmap(0, (both.height() - a.height()) / 2, a);
    p.drawPixmap(a.width(), (both.height() - b.height()) / 2, b);
    // Painting must end before the pixmap is copied into the cache.
    p.end();
    m_decorations.insert(key, both);
    return both;
}

void TFastTreeView::setStateImages(const QList<QPixmap> &images)
{
    m_stateImages = images;
    syncIconSize();
}

void TFastTreeView::setImages(const QList<QPixmap> &images)
{
    m_images = images;
    syncIconSize();
}

void TFastTreeView::syncIconSize()
{
    QSize s(0, 0);
    for (const QPixmap &p : std::as_const(m_stateImages))
        s = s.expandedTo(p.size());
    QSize i(0, 0);
    for (const QPixmap &p : std::as_const(m_images))
        i = i.expandedTo(p.size());
    // Room for the widest possible pair: states up to 16x16 and node pictures up to 20x18 give
    // 36x18.
    setIconSize(QSize(s.width() + i.width(), qMax(s.height(), i.height())));
    // The cache is keyed by index, not by picture, so new lists would otherwise keep showing old
    // pairs.
    m_decorations.clear();
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// Where a press lands decides what it does: the state picture, the node picture and the
// caption select the node; the expand button only expands or collapses; the indent, the space
// right of the caption and any right press leave the selection alone, for the handler of
// mouseDown to decide.
void TFastTreeView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const THitTest hit = GetHitTestInfoAt(pos);
    // Assumed for every press and taken back only in the branch that hands the press to QTreeView;
    // the move and release handlers rely on it.
    m_pressBypassed = true;
    if (event->button() == Qt::LeftButton && hit == THitTest::Button) {
        setFocus(Qt::MouseFocusReason);
        const QModelIndex idx = indexAt(pos);
        setExpanded(idx, !isExpanded(idx));
        event->accept();
    } else if (event->button() == Qt::LeftButton &&
               (hit == THitTest::StateIcon || hit == THitTest::Icon || hit == THitTest::Label)) {
        m_pressBypassed = false;
        QTreeView::mousePressEvent(event);
    } else {
        setFocus(Qt::MouseFocusReason);
        event->accept();
    }
    Q_EMIT mouseDown(event->button(), event->modifiers(), pos);
}

// The second press of a double click is a press like the first; expansion stays with the
// button.
void TFastTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void TFastTreeView::mouseMoveEvent(QMouseEvent *event)
{
    // QTreeView would take a move with a button held as a selecting drag, although it never saw
    // the press. Moves without a button still reach it.
    if (m_pressBypassed && event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void TFastTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressBypassed) {
        // Cleared at the first release, so later events go the normal way again.
        m_pressBypassed = false;
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void TFastTreeView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    if (event->reason() == QContextMenuEvent::Mouse)
        return;
    // The fallback point, (100, 50) in a viewport of 400x200. It stays when nothing is selected or
    // the selected caption is out of view, since an empty rectangle intersects nothing.
    QPoint at(viewport()->width() / 4, viewport()->height() / 4);
    if (TTreeNode *n = Selected()) {
        const QRect r = LabelRect(n);
        if (viewport()->rect().intersects(r))
            at = r.center();
    }
    Q_EMIT keyboardMenu(at);
}

// Qt lets Ctrl take the single selection away; our tree keeps a selected node once there is
// one (the chooser's OK needs it).
QItemSelectionModel::SelectionFlags TFastTreeView::selectionCommand(const QModelIndex &index,
                                                                    const QEvent *event) const
{
    const QItemSelectionModel::SelectionFlags cmd = QTreeView::selectionCommand(index, event);
    // NoUpdate keeps the present selection. Other selection modes keep Qt's behaviour.
    if (selectionMode() == QAbstractItemView::SingleSelection && (cmd & QItemSelectionModel::Deselect))
        return QItemSelectionModel::NoUpdate;
    return cmd;
}

void TFastTreeView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // Selected nodes get picture 1 and the others go back to 0, so the list needs at least two
    // pictures: with only one, index 1 is out of range and a selected node shows no node picture.
    if (!m_images.isEmpty()) {
        for (const QModelIndex &i : deselected.indexes()) {
            if (TTreeNode *n = m_model->nodeOf(i))
                m_model->setImageIndexes(n, 0, 0);
        }
        for (const QModelIndex &i : selected.indexes()) {
            if (TTreeNode *n = m_model->nodeOf(i))
                m_model->setImageIndexes(n, 1, 1);
        }
    }
    QTreeView::selectionChanged(selected, deselected);
}
