/*
 * Turns the tree into two long case-folded texts, captions and ids, with one line per node, and
 * answers a query by scanning them. Line number i in either text stands for node i, and that
 * shared numbering ties match positions back to nodes. A query is folded the same way, scanned for
 * in both texts, and the two ascending line lists are merged into one node list.
 */
#include "TreeSearch.h"

#include "FastTreeModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// One line of an index text: a line break inside a caption would split it in two.
void appendLine(QString &text, std::vector<qsizetype> &starts, const QString &value)
{
    starts.push_back(text.size());
    text += u'\n';
    const qsizetype from = text.size();
    text += value.toCaseFolded();
    // Folding may change the length, so the scan runs over the appended text rather than over
    // value.
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text.at(i) == u'\n')
            text[i] = u' ';
    }
}

} // namespace

void TTreeSearch::build(const TFastTreeModel &model)
{
    clear();
    m_nodes.reserve(std::size_t(model.nodeCount()));
    m_captionStarts.reserve(std::size_t(model.nodeCount()));
    m_idStarts.reserve(std::size_t(model.nodeCount()));
    for (TTreeNode *n = model.topCount() ? model.top(0) : nullptr; n; n = n->GetNext()) {
        m_nodes.push_back(n);
        appendLine(m_captions, m_captionStarts, n->Text());
        appendLine(m_ids, m_idStarts, n->Data() ? n->Data()->Id : QString());
    }
    m_built = true;
}

void TTreeSearch::clear()
{
    m_built = false;
    m_nodes.clear();
    m_captions.clear();
    m_ids.clear();
    m_captionStarts.clear();
    m_idStarts.clear();
}

// With starts {0, 4, 9} and pos 5, upper_bound stops at index 2, so the line is 1.
int TTreeSearch::lineOf(const std::vector<qsizetype> &starts, qsizetype pos)
{
    // The last line starting at or before pos.
    return int(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
}

void TTreeSearch::findInCaptions(const QString &needle, std::vector<int> &out) const
{
    qsizetype from = 0;
    while (true) {
        const qsizetype pos = m_captions.indexOf(needle, from);
        if (pos < 0)
            return;
        const int line = lineOf(m_captionStarts, pos);
        out.push_back(line);
        // On to the next node: one match per node is enough.
        if (std::size_t(line) + 1 >= m_captionStarts.size())
            return;
        from = m_captionStarts[std::size_t(line) + 1];
    }
}

void TTreeSearch::findInIds(const QString &needle, std::vector<int> &out) const
{
    // Each line has just one break, at its front, so this prefix matches only where an Id begins.
    const QString start = u'\n' + needle;
    qsizetype from = 0;
    while (true) {
        const qsizetype pos = m_ids.indexOf(start, from);
        if (pos < 0)
            return;
        out.push_back(lineOf(m_idStarts, pos));
        from = pos + 1;
    }
}

std::vector<TTreeNode *> TTreeSearch::find(const QString &text) const
{
    const QString needle = text.toCaseFolded();
    // A break in the needle could match across two nodes' lines.
    if (needle.isEmpty() || needle.contains(u'\n'))
        return {};
    std::vector<int> captions, ids;
    findInCaptions(needle, captions);
    findInIds(needle, ids);
    std::vector<int> lines;
    lines.reserve(captions.size() + ids.size());
    // Both lists ascend, as set_union requires; a node found by caption and by Id comes out once.
    std::set_union(captions.begin(), captions.end(), ids.begin(), ids.end(), std::back_inserter(lines));
    std::vector<TTreeNode *> nodes;
    nodes.reserve(lines.size());
    for (int line : lines)
        nodes.push_back(m_nodes[std::size_t(line)]);
    return nodes;
}
