#pragma once

// Finding nodes of a tree by what a user types: part of a caption, or the start of an item's
// Id (an organization's code). Built once over the whole tree, then asked as often as the
// user types. The captions and the ids stand in two long folded texts, one line per node, so
// one question is two scans of those texts (fast at any tree size) instead of a walk over
// the nodes comparing strings.
// The index holds node pointers: build it again after the tree's nodes changed.
// Thread contract: none of its own; it reads the nodes only while build runs.

#include <QString>

#include <vector>

class TFastTreeModel;
class TTreeNode;

class TTreeSearch
{
public:
    // Indexes every node of the model, in tree order (parent before children).
    void build(const TFastTreeModel &model);
    void clear();
    bool isBuilt() const { return m_built; }
    qsizetype size() const { return qsizetype(m_nodes.size()); }

    // The nodes whose caption contains text, or whose item's Id starts with it, in tree
    // order; letters compare without case. Empty text matches nothing.
    std::vector<TTreeNode *> find(const QString &text) const;

private:
    void findInCaptions(const QString &needle, std::vector<int> &out) const;
    void findInIds(const QString &needle, std::vector<int> &out) const;
    static int lineOf(const std::vector<qsizetype> &starts, qsizetype pos);

    bool m_built = false;
    std::vector<TTreeNode *> m_nodes;
    QString m_captions;                     // "\n" + folded caption, per node in tree order
    QString m_ids;                          // "\n" + folded Id, per node in tree order
    std::vector<qsizetype> m_captionStarts; // where each node's "\n" stands in m_captions
    std::vector<qsizetype> m_idStarts;
};
