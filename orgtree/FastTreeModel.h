#pragma once

// The nodes of a TFastTreeView and the item model the view shows them through.
//
// Ownership: the model owns every node, and each node owns the TNodeDataItem it was placed
// from. Nodes are kept in one flat list in creation order, so releasing a deep tree never
// recurses, and a parent always comes before its children there.
// Qt's item-based tree costs a model signal per inserted item, which a province-sized
// organization tree cannot afford; this model builds silently between beginUpdate and
// endUpdate and announces the result once.
// Thread contract: user-interface thread only.

#include <QAbstractItemModel>
#include <QString>

#include <memory>
#include <vector>

class TFastTreeModel;

// One node to be built.
struct TNodeDataItem
{
    QString Text;     // caption
    QString ParentId; // Id of the parent item; equal to RootParentId means top level
    QString Id;       // compared exactly, case-sensitive; "" is an ordinary id
    bool Checked = false;
};

// A node of the tree. Nodes are created by the model only and live until clear or the
// model's end; pointers stay valid that long.
class TTreeNode
{
public:
    TTreeNode *Parent() const { return m_parent; }
    int Count() const { return int(m_children.size()); }
    TTreeNode *Item(int index) const { return m_children.at(std::size_t(index)); }
    bool HasChildren() const { return !m_children.empty(); }
    int Index() const { return m_row; } // position among its siblings
    int Level() const;
    TTreeNode *getFirstChild() const { return m_children.empty() ? nullptr : m_children.front(); }
    TTreeNode *getNextSibling() const;
    TTreeNode *getPrevSibling() const;
    // The next node parent-before-children, collapsed branches included.
    TTreeNode *GetNext() const;
    const QString &Text() const;
    TNodeDataItem *Data() const { return m_item.get(); }
    int StateIndex() const { return m_stateIndex; }
    int ImageIndex() const { return m_imageIndex; }
    int SelectedIndex() const { return m_selectedIndex; }

private:
    friend class TFastTreeModel;
    TFastTreeModel *m_model = nullptr;
    TTreeNode *m_parent = nullptr;
    std::vector<TTreeNode *> m_children;
    std::unique_ptr<TNodeDataItem> m_item;
    int m_row = 0;
    int m_stateIndex = 0;
    int m_imageIndex = 0;
    int m_selectedIndex = 0;
    // Nodes below this one whose state index is the model's counted one (see countWithState);
    // valid only while the model's count is.
    mutable qsizetype m_countedBelow = 0;
};

// One column: the caption as display text (and tool tip), the picture indexes in their own
// roles. Which pictures those indexes stand for is the view's business. Read-only captions.
class TFastTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role
    {
        StateIndexRole = Qt::UserRole + 1, // int: the state picture (the check state)
        ImageIndexRole,                    // int: the node picture while not selected
        SelectedIndexRole,                 // int: the node picture while selected
    };

    explicit TFastTreeModel(QObject *parent = nullptr);
    ~TFastTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QModelIndex indexOf(const TTreeNode *node) const;
    TTreeNode *nodeOf(const QModelIndex &index) const;
    int topCount() const { return int(m_top.size()); }
    TTreeNode *top(int i) const { return m_top.at(std::size_t(i)); }
    const std::vector<TTreeNode *> &topNodes() const { return m_top; }
    qsizetype nodeCount() const { return qsizetype(m_all.size()); }

    // Adds an empty node as the last child of parent (the last top-level node when parent
    // is null).
    TTreeNode *addChild(TTreeNode *parent);
    // The node takes the item.
    void setItem(TTreeNode *node, TNodeDataItem *item) { node->m_item.reset(item); }
    // Picture indexes. Without notify the caller announces the change itself, for example
    // with notifyChildrenChanged once per family.
    void setStateIndex(TTreeNode *node, int index, bool notify = true);
    void setImageIndexes(TTreeNode *node, int image, int selected);
    void notifyChildrenChanged(TTreeNode *parent);

    // How many nodes hold the state index, and whether any node below a given one does. Both
    // are answered from one sweep over every node, made when first asked after a change (a
    // cascade of thousands of ticks costs one sweep, not one walk up per tick).
    qsizetype countWithState(int stateIndex) const;
    bool stateBelow(const TTreeNode *node, int stateIndex) const;

    void clear();
    // Between beginUpdate and endUpdate nothing is announced; endUpdate resets the views.
    void beginUpdate();
    void endUpdate();
    bool updating() const { return m_updateDepth > 0; }

Q_SIGNALS:
    // A state index changed since the count was last made. Emitted once until the count is
    // made again, so listeners should look at the count later (a timer, the next paint), not
    // inside the signal.
    void statesChanged();

private:
    friend class TTreeNode;
    const std::vector<TTreeNode *> &siblingsOf(const TTreeNode *node) const;
    void announce(const TTreeNode *node);
    void statesTouched();
    void recount(int stateIndex) const;

    std::vector<std::unique_ptr<TTreeNode>> m_all; // owner of every node, in creation order
    std::vector<TTreeNode *> m_top;
    int m_updateDepth = 0;
    mutable bool m_counted = false; // the counts below hold for m_countedState
    mutable int m_countedState = 0;
    mutable qsizetype m_countedTotal = 0;
};
