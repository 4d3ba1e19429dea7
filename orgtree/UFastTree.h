#pragma once

// Our tree view: it builds its whole hierarchy in one call from a flat list of items linked by
// id and parent id, and keeps a check state per node in the node's state picture index.
//
// Ownership: every TNodeDataItem handed to AddItem belongs to the view. A placed item belongs
// to its node in the view's model (FastTreeModel.h); the items still pending when the view
// dies are released with it.
// Thread contract: user-interface thread only.

#include "FastTreeModel.h"

#include <QHash>
#include <QPixmap>
#include <QTreeView>

#include <memory>

class TFastTreeView;

// The pending items of one view, in insertion order: doubly linked behind a head entry, with a
// tail and a cursor. Entries are the list's; the items are not, destroying the list never
// releases them.
class TLinkList
{
public:
    TLinkList();
    ~TLinkList();
    TLinkList(const TLinkList &) = delete;
    TLinkList &operator=(const TLinkList &) = delete;

    void Add(TNodeDataItem *item);  // appends at the tail; the cursor moves to it
    void Reset();                   // cursor on the head entry, before the first item
    bool Next();                    // false on the tail, the cursor stays
    TNodeDataItem *Current() const; // nullptr on the head entry
    // Unlinks the entry under the cursor (not the head), steps the cursor back and releases
    // the entry, not its item; the following Next yields the entry after the removed one.
    void DeleteCurrent();
    bool IsEmpty() const { return m_head->next == nullptr; }
    qsizetype Count() const { return m_count; }

private:
    struct Entry
    {
        TNodeDataItem *item = nullptr;
        Entry *next = nullptr;
        Entry *prev = nullptr;
    };
    Entry *m_head;
    Entry *m_tail;
    Entry *m_cursor;
    qsizetype m_count = 0;
};

// How check states are shown and spread. Writing a property only stores it; nothing repaints
// and no node changes until the next operation that reads it.
class TCheckedOption
{
public:
    explicit TCheckedOption(TFastTreeView *owner) : m_owner(owner) {}
    virtual ~TCheckedOption() = default;
    TCheckedOption(const TCheckedOption &) = delete;

    // Copies AutoCheckedParent, AutoCheckedChildren and both image indexes - never
    // ShowCheckBox.
    TCheckedOption &operator=(const TCheckedOption &source);
    void Assign(const TCheckedOption &source) { *this = source; }

    int CheckedImageIndex() const { return m_checkedImageIndex; }
    void setCheckedImageIndex(int v) { m_checkedImageIndex = v; }
    int UnCheckedImageIndex() const { return m_unCheckedImageIndex; }
    void setUnCheckedImageIndex(int v) { m_unCheckedImageIndex = v; }
    bool AutoCheckedChildren() const { return m_autoCheckedChildren; }
    void setAutoCheckedChildren(bool v) { m_autoCheckedChildren = v; }
    bool AutoCheckedParent() const { return m_autoCheckedParent; }
    void setAutoCheckedParent(bool v) { m_autoCheckedParent = v; }
    bool ShowCheckBox() const { return m_showCheckBox; }
    void setShowCheckBox(bool v) { m_showCheckBox = v; }
    TFastTreeView *Owner() const { return m_owner; }

private:
    bool m_autoCheckedParent = false;
    bool m_autoCheckedChildren = false;
    int m_checkedImageIndex = 0;
    int m_unCheckedImageIndex = 0;
    TFastTreeView *m_owner;
    bool m_showCheckBox = false;
};

// Where a point of the viewport lies relative to a node's row.
enum class THitTest
{
    Nowhere,
    Indent,
    Button,
    StateIcon,
    Icon,
    Label,
    Right
};

// The tree widget itself: builds the nodes (AddItem, BuildTree), ticks them (SetChecked with
// the spreading of TCheckedOption), answers where a point lies on a row, and tells its user
// about presses after it has handled them itself.
class TFastTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit TFastTreeView(QWidget *owner = nullptr);
    ~TFastTreeView() override;

    const QString &RootParentId() const { return m_rootParentId; }
    void setRootParentId(const QString &id) { m_rootParentId = id; }
    TCheckedOption *CheckedOption() const { return m_checkedOption.get(); }

    // Takes ownership; the item waits until BuildTree.
    void AddItem(TNodeDataItem *item);
    void AddItem(std::unique_ptr<TNodeDataItem> item) { AddItem(item.release()); }
    void BuildTree();
    // Removes every node and releases their items; pending items stay.
    void Clear();

    TNodeDataItem *NodeItem(const TTreeNode *node) const;
    bool IsChecked(const TTreeNode *node) const;
    void SetChecked(TTreeNode *node, bool checked);
    void CheckSubtree(TTreeNode *node, bool checked);
    void CheckAncestors(TTreeNode *node, bool checked);
    // How many nodes are checked.
    qsizetype CheckedCount() const;

    // The state picture painted for a node that is not checked itself but has checked nodes
    // below it; 0 (the default) paints its own state picture as it is. Only painted: the
    // node's state index, and so IsChecked, stay as they are.
    void setPartlyCheckedImageIndex(int index);
    int PartlyCheckedImageIndex() const { return m_partlyCheckedImageIndex; }
    bool IsPartlyChecked(const TTreeNode *node) const;
    // The state picture index the view paints for the node.
    int ShownStateIndex(const TTreeNode *node) const;

    // The node collection.
    int TopCount() const { return m_model->topCount(); }
    TTreeNode *TopItem(int i) const { return m_model->top(i); }
    TTreeNode *GetFirstNode() const { return TopCount() ? TopItem(0) : nullptr; }
    qsizetype NodeCount() const { return m_model->nodeCount(); }
    void BeginUpdate() { m_model->beginUpdate(); }
    void EndUpdate() { m_model->endUpdate(); }
    const TLinkList &PendingItems() const { return m_pending; }

    TTreeNode *Selected() const;
    void setSelected(TTreeNode *node);
    TTreeNode *GetNodeAt(const QPoint &viewportPos) const;
    THitTest GetHitTestInfoAt(const QPoint &viewportPos) const;
    // Viewport rectangles of a node's parts, empty when the part is not shown (tests aim at them).
    QRect ButtonRect(const TTreeNode *node) const;
    QRect StateIconRect(const TTreeNode *node) const;
    QRect IconRect(const TTreeNode *node) const;
    QRect LabelRect(const TTreeNode *node) const;
    void Expand(TTreeNode *node) { expand(m_model->indexOf(node)); }
    void Collapse(TTreeNode *node) { collapse(m_model->indexOf(node)); }
    bool Expanded(const TTreeNode *node) const { return isExpanded(m_model->indexOf(node)); }
    void MakeVisible(TTreeNode *node) { scrollTo(m_model->indexOf(node)); }
    // Expands every ancestor of the node, selects it and scrolls it into view.
    void Reveal(TTreeNode *node);

    // Picture lists; index 0 of the state list never shows. Without node pictures the
    // selection hooks change nothing.
    void setStateImages(const QList<QPixmap> &images);
    const QList<QPixmap> &StateImages() const { return m_stateImages; }
    void setImages(const QList<QPixmap> &images);
    const QList<QPixmap> &Images() const { return m_images; }

    TFastTreeModel *fastModel() const { return m_model; }

Q_SIGNALS:
    // After the view has handled a press (selection, expansion), so a handler sees the
    // selection the press made.
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &viewportPos);
    // The menu key (or another non-mouse request) asks for the context menu at viewportPos;
    // requests from a right press are left to mouseDown.
    void keyboardMenu(const QPoint &viewportPos);
    // Some node's check picture changed. Sent once until CheckedCount or a paint has looked
    // at the checks again: read them later (from a timer), not inside the signal.
    void checksChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    friend class TFastTreeDelegate;
    void PlaceItems(TTreeNode *parentNode, const TNodeDataItem *parentItem);
    bool PlacePass(TTreeNode *parentNode, const TNodeDataItem *parentItem);
    void countPendingParents();
    void descend(TTreeNode *parentNode);
    QStyleOptionViewItem itemOption(const QModelIndex &index) const;
    // The picture shown before a node's caption: its state picture, its node picture, or
    // both side by side.
    QPixmap decoration(const QModelIndex &index) const;
    void syncIconSize();

    QString m_rootParentId;
    std::unique_ptr<TCheckedOption> m_checkedOption;
    TLinkList m_pending;
    TFastTreeModel *m_model;
    QList<QPixmap> m_stateImages;
    QList<QPixmap> m_images;
    int m_partlyCheckedImageIndex = 0;
    mutable QHash<quint64, QPixmap> m_decorations; // state and node picture side by side
    // Parent ids of the pending items, counted only while the descent runs: a pass under a
    // node whose id no pending item names cannot place anything and is skipped.
    QHash<QString, int> m_pendingParents;
    bool m_countingParents = false;
    bool m_pressBypassed = false; // the last press did not go to QTreeView; neither does its release
};
