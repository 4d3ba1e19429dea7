/*
 * Holds a tree of nodes and presents it to Qt views as a one-column model. Each index carries its
 * node's pointer, and m_row with m_parent leads from a node back to its index without a search, so
 * m_row must equal the node's position in its sibling list. addChild, setStateIndex and clear
 * change the tree, signal the views unless an update is open, and drop the cached state counts
 * where these may have changed. recount rebuilds them only when countWithState or stateBelow asks.
 */
#include "FastTreeModel.h"

// ---------------------------------------------------------------------------------------------
// TTreeNode

int TTreeNode::Level() const
{
    int level = 0;
    for (const TTreeNode *p = m_parent; p; p = p->m_parent)
        ++level;
    return level;
}

TTreeNode *TTreeNode::getNextSibling() const
{
    const auto &siblings = m_model->siblingsOf(this);
    const std::size_t next = std::size_t(m_row) + 1;
    return next < siblings.size() ? siblings[next] : nullptr;
}

TTreeNode *TTreeNode::getPrevSibling() const
{
    return m_row > 0 ? m_model->siblingsOf(this)[std::size_t(m_row) - 1] : nullptr;
}

// Goes down to the first child, else up from this node through its ancestors until one has a next
// sibling. After the last node of the tree it returns null, which ends a walk.
TTreeNode *TTreeNode::GetNext() const
{
    if (!m_children.empty())
        return m_children.front();
    for (const TTreeNode *n = this; n; n = n->m_parent) {
        if (TTreeNode *s = n->getNextSibling())
            return s;
    }
    return nullptr;
}

const QString &TTreeNode::Text() const
{
    static const QString none;
    return m_item ? m_item->Text : none;
}

// ---------------------------------------------------------------------------------------------
// TFastTreeModel

TFastTreeModel::TFastTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

TFastTreeModel::~TFastTreeModel() = default;

const std::vector<TTreeNode *> &TFastTreeModel::siblingsOf(const TTreeNode *node) const
{
    return node->m_parent ? node->m_parent->m_children : m_top;
}

QModelIndex TFastTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const std::vector<TTreeNode *> &list = parent.isValid() ? nodeOf(parent)->m_children : m_top;
    if (std::size_t(row) >= list.size())
        return {};
    return createIndex(row, 0, list[std::size_t(row)]);
}

QModelIndex TFastTreeModel::parent(const QModelIndex &child) const
{
    const TTreeNode *n = nodeOf(child);
    if (!n || !n->m_parent)
        return {};
    return createIndex(n->m_parent->m_row, 0, n->m_parent);
}

int TFastTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_top.size());
    // By Qt's convention only column 0 has children.
    if (parent.column() != 0)
        return 0;
    return nodeOf(parent)->Count();
}

int TFastTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant TFastTreeModel::data(const QModelIndex &index, int role) const
{
    const TTreeNode *n = nodeOf(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return n->Text();
    case StateIndexRole:
        return n->m_stateIndex;
    case ImageIndexRole:
        return n->m_imageIndex;
    case SelectedIndexRole:
        return n->m_selectedIndex;
    default:
        return {};
    }
}

Qt::ItemFlags TFastTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QModelIndex TFastTreeModel::indexOf(const TTreeNode *node) const
{
    if (!node)
        return {};
    return createIndex(node->m_row, 0, const_cast<TTreeNode *>(node));
}

// An index keeps a bare node pointer, so one held across clear must not be passed in.
TTreeNode *TFastTreeModel::nodeOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<TTreeNode *>(index.internalPointer());
}

TTreeNode *TFastTreeModel::addChild(TTreeNode *parent)
{
    std::vector<TTreeNode *> &list = parent ? parent->m_children : m_top;
    const int row = int(list.size());
    auto node = std::make_unique<TTreeNode>();
    node->m_model = this;
    node->m_parent = parent;
    node->m_row = row;
    TTreeNode *raw = node.get();
    // A new node has state index 0, which may be the counted one.
    statesTouched();
    // Qt requires the rows to be announced before the list changes. During an update the model is
    // already inside a reset, so the row signals are left out.
    if (!updating())
        beginInsertRows(indexOf(parent), row, row);
    m_all.push_back(std::move(node));
    list.push_back(raw);
    if (!updating())
        endInsertRows();
    return raw;
}

void TFastTreeModel::announce(const TTreeNode *node)
{
    if (updating())
        return;
    const QModelIndex i = indexOf(node);
    Q_EMIT dataChanged(i, i, {StateIndexRole, ImageIndexRole, SelectedIndexRole});
}

void TFastTreeModel::setStateIndex(TTreeNode *node, int index, bool notify)
{
    // An unchanged index keeps the count valid, yet with notify the views are still told.
    if (node->m_stateIndex != index) {
        node->m_stateIndex = index;
        statesTouched();
    }
    if (notify)
        announce(node);
}

void TFastTreeModel::setImageIndexes(TTreeNode *node, int image, int selected)
{
    node->m_imageIndex = image;
    node->m_selectedIndex = selected;
    announce(node);
}

void TFastTreeModel::notifyChildrenChanged(TTreeNode *parent)
{
    // One signal spans the whole family. For a null parent nothing is sent, so top-level nodes
    // need their own announcement.
    if (updating() || !parent || parent->m_children.empty())
        return;
    Q_EMIT dataChanged(indexOf(parent->m_children.front()), indexOf(parent->m_children.back()),
                       {StateIndexRole});
}

void TFastTreeModel::clear()
{
    if (m_all.empty())
        return;
    if (!updating())
        beginResetModel();
    m_top.clear();
    m_all.clear();
    statesTouched();
    if (!updating())
        endResetModel();
}

void TFastTreeModel::statesTouched()
{
    // m_counted turns false before the signal, so a burst of changes emits once; nothing is
    // emitted before the first count.
    if (!m_counted)
        return;
    m_counted = false;
    Q_EMIT statesChanged();
}

void TFastTreeModel::recount(int stateIndex) const
{
    // Only one state index is cached, so asking in turn about two different ones sweeps all nodes
    // each time.
    if (m_counted && m_countedState == stateIndex)
        return;
    for (const auto &n : m_all)
        n->m_countedBelow = 0;
    qsizetype total = 0;
    // Children come after their parents in m_all, so going backwards every node is complete
    // before it is added to its parent.
    for (auto it = m_all.rbegin(); it != m_all.rend(); ++it) {
        const TTreeNode *n = it->get();
        const qsizetype own = n->m_stateIndex == stateIndex ? 1 : 0;
        total += own;
        // For top node T, its child A and A's child B, with A and B matching: B adds 1 to A, then
        // A adds 1 + 1 to T, so T has 2 below it and total is 2.
        if (n->m_parent)
            n->m_parent->m_countedBelow += n->m_countedBelow + own;
    }
    m_counted = true;
    m_countedState = stateIndex;
    m_countedTotal = total;
}

qsizetype TFastTreeModel::countWithState(int stateIndex) const
{
    recount(stateIndex);
    return m_countedTotal;
}

bool TFastTreeModel::stateBelow(const TTreeNode *node, int stateIndex) const
{
    if (!node)
        return false;
    recount(stateIndex);
    return node->m_countedBelow > 0;
}

void TFastTreeModel::beginUpdate()
{
    if (m_updateDepth++ == 0)
        beginResetModel();
}

void TFastTreeModel::endUpdate()
{
    // Nested updates reset the views only at the outermost end; a surplus call does nothing.
    if (m_updateDepth > 0 && --m_updateDepth == 0)
        endResetModel();
}
