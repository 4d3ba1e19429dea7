// The tree view's build from flat item lists and its check rules, on real widgets.
#include "TreeSearch.h"
#include "UFastTree.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "Id/ParentId" pairs separated by blanks; "-" stands for the empty id.
void addItems(TFastTreeView &view, const QString &pairs, const QString &checked = {})
{
    // These are the raw tokens of pairs, matched before "-" is turned into the empty id, so "-" in
    // this list would tick the item with the empty id.
    const QStringList checkedIds = checked.split(u' ', Qt::SkipEmptyParts);
    for (const QString &pair : pairs.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList p = pair.split(u'/');
        auto item = std::make_unique<TNodeDataItem>();
        // "A1/A" gives id A1 under parent A, and "A/-" gives A with an empty ParentId, which is
        // the top level unless a root id is set.
        item->Id = p.at(0) == u"-"_s ? QString() : p.at(0);
        // value(1) yields an empty string when the token has no slash, so such an item gets an
        // empty ParentId instead of an out-of-range access.
        item->ParentId = p.value(1) == u"-"_s ? QString() : p.value(1);
        // The caption uses the raw token, so the item with the empty id reads "名称-". dump()
        // rebuilds the same caption to check that node and item belong together.
        item->Text = u"名称"_s + p.at(0);
        item->Checked = checkedIds.contains(p.at(0));
        // The view takes ownership here. The item only waits in the pending list until BuildTree()
        // places it.
        view.AddItem(std::move(item));
    }
}

// The tree as text: one node per line parent before children, a dot per level, the id.
QString dump(const TFastTreeView &view)
{
    // Following GetNext() from the first node visits a parent before its children, so A with child
    // A1 and grandchild A11, followed by B, prints as "A .A1 ..A11 B".
    QStringList lines;
    for (TTreeNode *n = view.GetFirstNode(); n; n = n->GetNext()) {
        const QString id = view.NodeItem(n)->Id;
        lines << QString(n->Level(), u'.') + (id.isEmpty() ? u"-"_s : id);
        // The caption is the item's text, and the node's data reference the item.
        if (n->Text() != u"名称"_s + (id.isEmpty() ? u"-"_s : id))
            lines << u"!caption"_s;
    }
    return lines.join(u' ');
}

// The ids of the items that have no node yet, in list order.
QString pending(const TFastTreeView &view)
{
    QStringList ids;
    // Walking moves the list's own cursor, which a const list does not allow, hence the cast.
    // Items and links stay as they are, but the cursor is left at the end.
    auto &list = const_cast<TLinkList &>(view.PendingItems());
    // Reset() puts the cursor before the first item, so Next() has to come before the first
    // Current().
    list.Reset();
    while (list.Next())
        ids << list.Current()->Id;
    return ids.join(u' ');
}

// Walks the nodes in tree order and compares ids with case. A pending item has no node, so asking
// for its id gives nullptr.
TTreeNode *find(const TFastTreeView &view, const QString &id)
{
    for (TTreeNode *n = view.GetFirstNode(); n; n = n->GetNext()) {
        if (view.NodeItem(n)->Id == id)
            return n;
    }
    return nullptr;
}

// The ids come out in tree order, not in the order of ticking, and the expected strings in the
// rows are written that way.
QString checkedIds(const TFastTreeView &view)
{
    QStringList ids;
    for (TTreeNode *n = view.GetFirstNode(); n; n = n->GetNext()) {
        if (view.IsChecked(n))
            ids << view.NodeItem(n)->Id;
    }
    return ids.join(u' ');
}

// Checked is picture 1 and unchecked picture 2, both different from 0, the state of a node without
// a check box, so StateIndex() alone tells the three cases apart. The tests call this before
// BuildTree(), because changing a picture index later leaves placed nodes as they are.
void setOptions(TFastTreeView &view, bool show, bool parent, bool children)
{
    TCheckedOption *o = view.CheckedOption();
    o->setCheckedImageIndex(1);
    o->setUnCheckedImageIndex(2);
    o->setShowCheckBox(show);
    o->setAutoCheckedParent(parent);
    o->setAutoCheckedChildren(children);
}

} // namespace

// The class has no fields and each test builds its own views or list, so no test depends on what
// another left behind.
class TstFastTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the root id, the items in the order they are added, the tree as dump() prints
    // it and the ids left pending. The order of the items matters, since it decides the order of
    // siblings.
    void buildTree_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("left");

        QTest::newRow("no items") << QString() << QString() << QString() << QString();
        QTest::newRow("depth-first, one pass")
            << QString() << u"A/- A1/A A11/A1 A2/A B/- B1/B"_s << u"A .A1 ..A11 .A2 B .B1"_s << QString();
        QTest::newRow("after the parent is not enough")
            << QString() << u"A/- B/- A1/A A2/A"_s << u"A .A1 .A2 B"_s << QString();
        // B1 is added first but its parent B comes later, so B2, which follows B, is placed ahead
        // of it. Siblings therefore do not always stand in the order they were added.
        QTest::newRow("before its parent: after the first-pass children")
            << QString() << u"B1/B B/- B2/B B21/B2"_s << u"B .B2 ..B21 .B1"_s << QString();
        // X1 stands between A and A1 and its parent never arrives. It must neither stop A1 from
        // being placed nor be lost from the list.
        QTest::newRow("reset walk waits for the descent")
            << QString() << u"A/- X1/X A1/A"_s << u"A .A1"_s << u"X1"_s;
        // When A2 turns up, B has already been read. A2 still goes under A, behind A1, and B keeps
        // its own child.
        QTest::newRow("parent in the tree but not the pass's parent")
            << QString() << u"A/- A1/A B/- A2/A B1/B"_s << u"A .A1 .A2 B .B1"_s << QString();
        QTest::newRow("descent places grandchildren in order")
            << QString() << u"A/- A11/A1 A12/A1 A1/A"_s << u"A .A1 ..A11 ..A12"_s << QString();
        // X1 is a known item but not in the tree, so X11 cannot be placed under it either. Having
        // the parent in the list is not enough.
        QTest::newRow("orphan subtree stays pending")
            << QString() << u"A/- X1/X X11/X1 A1/A"_s << u"A .A1"_s << u"X1 X11"_s;
        QTest::newRow("ids are case-sensitive") << QString() << u"A/- a1/a A1/A"_s << u"A .A1"_s << u"a1"_s;
        // With root id R the top level is made of items whose ParentId is R. B has an empty
        // ParentId and no item has the empty id, so B stays pending and holds back B1.
        QTest::newRow("root id set: only its children are top level")
            << u"R"_s << u"A/R B/- B1/B C/R C1/C"_s << u"A C .C1"_s << u"B B1"_s;
        // Here an item with the empty id hangs under R, so B's empty ParentId names a real parent
        // and B becomes its child instead of staying pending.
        QTest::newRow("root id set: the empty id is an ordinary id")
            << u"R"_s << u"A/R -/R B/-"_s << u"A - .B"_s << QString();
        // S could only be placed under a node S that is already in the tree, which can never
        // happen. The build must still come to an end.
        QTest::newRow("an item naming itself never shows") << QString() << u"A/- S/S"_s << u"A"_s << u"S"_s;
        // After A111 on level 3 the next item belongs on level 1, and after A21 on level 2 the
        // next one on level 0, so the way back up can skip several levels.
        QTest::newRow("walk climbs to the top level")
            << QString() << u"A/- A1/A A11/A1 A111/A11 A2/A A21/A2 B/-"_s
            << u"A .A1 ..A11 ...A111 .A2 ..A21 B"_s << QString();
    }
    void buildTree()
    {
        QFETCH(QString, root);
        QFETCH(QString, items);
        QFETCH(QString, tree);
        QFETCH(QString, left);
        TFastTreeView view;
        // The tester is attached while the model is still empty, so it follows the insertions made
        // by BuildTree() and reports a broken model signal or index as a test failure.
        QAbstractItemModelTester tester(view.fastModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        view.setRootParentId(root);
        addItems(view, items);
        // Adding items creates no nodes; that is left to BuildTree().
        QCOMPARE(view.NodeCount(), 0);
        view.BuildTree();
        QCOMPARE(dump(view), tree);
        QCOMPARE(pending(view), left);
        // The count has to agree with the walk in pending(). Skipping empty parts makes an empty
        // column count as 0, not 1.
        QCOMPARE(view.PendingItems().Count(), qsizetype(left.split(u' ', Qt::SkipEmptyParts).size()));
    }

    // Pending items survive another build and are placed once their parent arrives.
    void pendingItemsWaitForALaterBuild()
    {
        TFastTreeView view;
        addItems(view, u"A/- X1/X"_s);
        view.BuildTree();
        QCOMPARE(pending(view), u"X1"_s);
        // X belongs under A, which the first build placed. The second build must therefore attach
        // new items to nodes that already exist, and then go on to X1, which has been waiting for
        // X.
        addItems(view, u"X/A"_s);
        view.BuildTree();
        QCOMPARE(dump(view), u"A .X ..X1"_s);
        QCOMPARE(pending(view), QString());
    }

    void linkList_data()
    {
        QTest::addColumn<QList<int>>("drop");
        QTest::addColumn<QList<int>>("rest");
        QTest::newRow("none") << QList<int>{} << QList<int>{1, 2, 3, 4};
        QTest::newRow("first") << QList<int>{1} << QList<int>{2, 3, 4};
        QTest::newRow("last") << QList<int>{4} << QList<int>{1, 2, 3};
        QTest::newRow("neighbours") << QList<int>{2, 3} << QList<int>{1, 4};
        QTest::newRow("all") << QList<int>{1, 2, 3, 4} << QList<int>{};
    }
    // One pass that removes some items visits every item; the rest keep their order, and
    // the tail stays right for the next Add.
    void linkList()
    {
        QFETCH(QList<int>, drop);
        QFETCH(QList<int>, rest);
        // The items live on the stack and are declared before the list, so they outlive it. The
        // list only links them; DeleteCurrent() takes an item out of the chain without freeing it.
        TNodeDataItem items[5];
        TLinkList list;
        QCOMPARE(list.Current(), nullptr);
        list.DeleteCurrent(); // on the head entry: nothing
        for (int i = 0; i < 4; ++i) {
            items[i].Id = QString::number(i + 1);
            list.Add(&items[i]);
            // Add() also moves the cursor to the new item, so a walk after adding has to begin
            // with Reset().
            QCOMPARE(list.Current(), &items[i]);
        }
        QList<int> visited;
        list.Reset();
        while (list.Next()) {
            const int id = list.Current()->Id.toInt();
            visited << id;
            // Removing the current item must leave the cursor where the next Next() reaches its
            // successor. In the row "neighbours", dropping 2 must still lead to 3, and dropping 3
            // to 4.
            if (drop.contains(id))
                list.DeleteCurrent();
        }
        QCOMPARE(visited, (QList<int>{1, 2, 3, 4}));
        QVERIFY(!list.Next());
        items[4].Id = u"5"_s;
        // In the row "last" the old tail 4 is gone, so 5 must be linked behind 3. In the row "all"
        // the list is empty and 5 becomes its only item.
        list.Add(&items[4]);
        rest << 5;
        QList<int> left;
        list.Reset();
        // After Reset() the cursor is on the head entry again, so this removes nothing even though
        // the list has items; the walk below must still find the first one.
        list.DeleteCurrent();
        while (list.Next())
            left << list.Current()->Id.toInt();
        QCOMPARE(left, rest);
        QCOMPARE(list.Count(), rest.size());
    }

    // Assignment carries over both picture indexes and both spreading flags but not ShowCheckBox,
    // which stays as the target had it. A caller who wants the check boxes shown has to switch
    // them on separately.
    void checkedOptionAssign()
    {
        TFastTreeView a, b;
        TCheckedOption *from = a.CheckedOption();
        TCheckedOption *to = b.CheckedOption();
        QCOMPARE(to->Owner(), &b);
        QCOMPARE(to->CheckedImageIndex(), 0);
        QVERIFY(!to->ShowCheckBox());
        from->setCheckedImageIndex(4);
        from->setUnCheckedImageIndex(5);
        from->setAutoCheckedChildren(true);
        from->setAutoCheckedParent(true);
        from->setShowCheckBox(true);
        *to = *from;
        QCOMPARE(to->CheckedImageIndex(), 4);
        QCOMPARE(to->UnCheckedImageIndex(), 5);
        QVERIFY(to->AutoCheckedChildren());
        QVERIFY(to->AutoCheckedParent());
        QVERIFY(!to->ShowCheckBox());
    }

    // Steps run from left to right on one view. The parent flag spreads a change to the ancestors
    // and the children flag to the descendants; a node is expected checked only if a step or one
    // of these rules left it so.
    void checkRules_data()
    {
        QTest::addColumn<bool>("parent");
        QTest::addColumn<bool>("children");
        QTest::addColumn<QString>("steps"); // +id checks, -id unchecks
        QTest::addColumn<QString>("expected");
        // Tree: A(A1(A11, A12(A121)), A2), B
        QTest::newRow("no spreading") << false << false << u"+A1 +A11"_s << u"A1 A11"_s;
        QTest::newRow("parent: a leaf checks every ancestor")
            << true << false << u"+A121"_s << u"A A1 A12 A121"_s;
        // Unchecking A121 leaves A12 without a checked child, so A12 goes too. A1 still has A11
        // checked, so the climb ends there and A stays checked.
        QTest::newRow("parent: a checked sibling keeps the parent")
            << true << false << u"+A11 +A121 -A121"_s << u"A A1 A11"_s;
        QTest::newRow("parent: the last unchecked child unchecks upward")
            << true << false << u"+A11 -A11"_s << QString();
        // A1 loses its only checked child and is unchecked, while A keeps its mark because A2 is
        // still checked.
        QTest::newRow("parent: stops at an ancestor with a checked child")
            << true << false << u"+A11 +A2 -A11"_s << u"A A2"_s;
        QTest::newRow("children: every descendant at any depth")
            << false << true << u"+A"_s << u"A A1 A11 A12 A121 A2"_s;
        // Unchecking A1 clears A11, A12 and A121 with it. A stays checked although a branch below
        // it is now empty, since the parent rule is off.
        QTest::newRow("children: unchecking a branch") << false << true << u"+A -A1"_s << u"A A2"_s;
        // A121 is checked from above, A1 and A from below. The siblings A11 and A2 stay unchecked:
        // an ancestor checked by the parent rule does not spread down again.
        QTest::newRow("both: ancestors and descendants") << true << true << u"+A12"_s << u"A A1 A12 A121"_s;
        QTest::newRow("both: unchecking the only checked branch")
            << true << true << u"+A12 -A12"_s << QString();
    }
    void checkRules()
    {
        QFETCH(bool, parent);
        QFETCH(bool, children);
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        TFastTreeView view;
        QAbstractItemModelTester tester(view.fastModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        setOptions(view, true, parent, children);
        addItems(view, u"A/- A1/A A11/A1 A12/A1 A121/A12 A2/A B/-"_s);
        view.BuildTree();
        // The sign picks checking or unchecking and the rest is the id, so "-A1" becomes
        // SetChecked(A1, false).
        for (const QString &s : steps.split(u' ', Qt::SkipEmptyParts))
            view.SetChecked(find(view, s.mid(1)), s.startsWith(u'+'));
        QCOMPARE(checkedIds(view), expected);
        // Unchecked nodes show the unchecked picture, never none.
        for (TTreeNode *n = view.GetFirstNode(); n; n = n->GetNext())
            QCOMPARE(n->StateIndex(), view.IsChecked(n) ? 1 : 2);
    }

    void itemsStartWithTheirCheckedState()
    {
        TFastTreeView view;
        setOptions(view, true, true, true);
        addItems(view, u"A/- A1/A A2/A"_s, u"A1"_s);
        view.BuildTree(); // placing is not checking: no spreading
        // Had the build applied the rules, A would be checked as well and this would read "A A1".
        QCOMPARE(checkedIds(view), u"A1"_s);
    }

    // With the check boxes off, the Checked flag of an item and calls to SetChecked() have no
    // effect. The checked picture is set to 0 on purpose: if IsChecked() only compared pictures,
    // every node here would read as checked.
    void withoutCheckBoxNothingIsChecked()
    {
        TFastTreeView view;
        setOptions(view, false, true, true);
        view.CheckedOption()->setCheckedImageIndex(0); // equal to the state of every node
        addItems(view, u"A/- A1/A"_s, u"A A1"_s);
        view.BuildTree();
        for (TTreeNode *n = view.GetFirstNode(); n; n = n->GetNext()) {
            QCOMPARE(n->StateIndex(), 0);
            QVERIFY(!view.IsChecked(n));
            view.SetChecked(n, true);
            QCOMPARE(n->StateIndex(), 0);
        }
        // A null node is accepted by these calls: nothing is checked, it reads as unchecked and it
        // has no item.
        view.SetChecked(nullptr, true);
        QVERIFY(!view.IsChecked(nullptr));
        QCOMPARE(view.NodeItem(nullptr), nullptr);
    }

    // Whether a node is checked is read from its picture, compared with the option's present
    // index. A keeps picture 1 and stops counting once the index is 3, while B, checked
    // afterwards, gets 3 and counts.
    void changedCheckedIndexReadsAsUnchecked()
    {
        TFastTreeView view;
        setOptions(view, true, false, false);
        addItems(view, u"A/- B/-"_s);
        view.BuildTree();
        TTreeNode *a = find(view, u"A"_s);
        view.SetChecked(a, true);
        view.CheckedOption()->setCheckedImageIndex(3);
        QCOMPARE(a->StateIndex(), 1); // nothing repainted or changed
        QVERIFY(!view.IsChecked(a));
        view.SetChecked(find(view, u"B"_s), true);
        QCOMPARE(checkedIds(view), u"B"_s);
    }

    // With a node picture list the selected node shows picture 1 and the one that lost the
    // selection picture 0; without one the hooks change nothing.
    void selectionHooks_data()
    {
        QTest::addColumn<bool>("images");
        QTest::newRow("node pictures") << true;
        QTest::newRow("none") << false;
    }
    void selectionHooks()
    {
        QFETCH(bool, images);
        TFastTreeView view;
        QPixmap p(16, 16);
        p.fill(Qt::red);
        if (images)
            view.setImages({p, p});
        addItems(view, u"A/- B/-"_s);
        view.BuildTree();
        TTreeNode *a = find(view, u"A"_s);
        TTreeNode *b = find(view, u"B"_s);
        // 5 is neither of the values the selection writes, so a node still showing 5 was left
        // alone.
        view.fastModel()->setImageIndexes(a, 5, 5);
        view.fastModel()->setImageIndexes(b, 5, 5);
        view.setSelected(a);
        QCOMPARE(view.Selected(), a);
        QCOMPARE(a->ImageIndex(), images ? 1 : 5);
        QCOMPARE(a->SelectedIndex(), images ? 1 : 5);
        view.setSelected(b);
        // Only the node that loses the selection goes to 0. Before this step A had 1, so both
        // halves of the change are seen.
        QCOMPARE(a->ImageIndex(), images ? 0 : 5);
        QCOMPARE(b->ImageIndex(), images ? 1 : 5);
    }

    // Hit test on real mouse positions: the expand button only expands, the caption and the
    // state picture select, the indent and the space right of the caption do not.
    void pressRegions_data()
    {
        QTest::addColumn<QString>("region");
        QTest::addColumn<bool>("selects");
        QTest::addColumn<bool>("expands");
        QTest::newRow("button") << u"button"_s << false << true;
        QTest::newRow("state picture") << u"state"_s << true << false;
        QTest::newRow("caption") << u"label"_s << true << false;
        QTest::newRow("right of caption") << u"right"_s << false << false;
    }
    void pressRegions()
    {
        QFETCH(QString, region);
        QFETCH(bool, selects);
        QFETCH(bool, expands);
        TFastTreeView view;
        setOptions(view, true, false, false);
        // The list is indexed by state: entry 0 is a null picture, and 1 and 2 are the checked and
        // unchecked pictures from setOptions(). Only their size matters here, since it gives the
        // state picture an area to press.
        view.setStateImages({QPixmap(), QPixmap(14, 14), QPixmap(14, 14)});
        view.resize(300, 200);
        // A needs a child, otherwise it would have no expand button to press.
        addItems(view, u"A/- A1/A B/-"_s);
        view.BuildTree();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        TTreeNode *a = find(view, u"A"_s);
        QList<THitTest> hits;
        connect(&view, &TFastTreeView::mouseDown, this,
                [&](Qt::MouseButton, Qt::KeyboardModifiers, const QPoint &pos) {
                    // The hit test is taken while the press is being handled, at the position the
                    // view reports, as a user of the signal would do it.
                    hits << view.GetHitTestInfoAt(pos);
                });
        QPoint at;
        THitTest want;
        if (region == u"button"_s) {
            at = view.ButtonRect(a).center();
            want = THitTest::Button;
        } else if (region == u"state"_s) {
            at = view.StateIconRect(a).center();
            want = THitTest::StateIcon;
        } else if (region == u"label"_s) {
            at = view.LabelRect(a).center();
            want = THitTest::Label;
        } else {
            // 20 pixels past the end of the caption but at the same height, so the point is still
            // in A's row.
            at = QPoint(view.LabelRect(a).right() + 20, view.LabelRect(a).center().y());
            want = THitTest::Right;
        }
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        // Comparing the whole list also checks that one click gives exactly one mouseDown.
        QCOMPARE(hits, QList<THitTest>{want});
        QCOMPARE(view.Selected() == a, selects);
        QCOMPARE(view.Expanded(a), expands);
        // This point is 2 pixels above the lower edge of a view 200 high that shows at most three
        // rows, so it lies below the last one.
        QCOMPARE(view.GetHitTestInfoAt(QPoint(5, view.viewport()->height() - 2)), THitTest::Nowhere);
    }

    // Once a node is selected it stays selected: Ctrl with a press does not
    // take the selection away (OK needs a selected node).
    void ctrlPressKeepsSelection()
    {
        TFastTreeView view;
        view.resize(300, 200);
        addItems(view, u"A/- B/-"_s);
        view.BuildTree();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        TTreeNode *a = find(view, u"A"_s);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.LabelRect(a).center());
        QCOMPARE(view.Selected(), a);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, view.LabelRect(a).center());
        QCOMPARE(view.Selected(), a);
        // In Qt's item views Ctrl+Space toggles the current item from the keyboard, a second way
        // in which the selection could be lost.
        QTest::keyClick(view.viewport(), Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(view.Selected(), a);
        TTreeNode *b = find(view, u"B"_s);
        // On another node Ctrl acts like a plain press: the selection moves to B.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, view.LabelRect(b).center());
        QCOMPARE(view.Selected(), b);
    }

    // The search index answers in tree order, one node once, captions by any part and
    // ids by their beginning, letters without case.
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");
        QTest::newRow("empty text finds nothing") << QString() << QString();
        QTest::newRow("caption part, tree order") << u"名称a"_s << u"A A1 A2 B1"_s;
        // B is found by caption and id, but B1 has no b in its caption and comes in through its id
        // alone.
        QTest::newRow("id from its beginning only") << u"b"_s << u"B B1"_s;
        // A1 is found through its caption. B1 has the 1 only inside its id, and its caption has
        // none.
        QTest::newRow("an id holding it inside does not count") << u"1"_s << u"A1"_s; // B1 is out
        QTest::newRow("caption and id: once") << u"a1"_s << u"A1"_s;
        QTest::newRow("letters without case") << u"名称A"_s << u"A A1 A2 B1"_s;
        QTest::newRow("a line break in a caption splits nothing") << u"下级"_s << u"A2"_s;
        // A's caption ends in A and the next one begins with "名称", so this text would be found if
        // captions were searched as one run without a boundary.
        QTest::newRow("nothing across two captions") << u"A名称"_s << QString();
        QTest::newRow("no match") << u"无"_s << QString();
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QString, found);
        TFastTreeView view;
        // A2 arrives before its parent and is placed by the descent, after A1.
        view.AddItem(
            std::make_unique<TNodeDataItem>(TNodeDataItem{u"名称A2\n下级"_s, u"A"_s, u"A2"_s, false}));
        addItems(view, u"A/- A1/A B/-"_s);
        // The fields are caption, parent id, own id and checked state, in that order.
        view.AddItem(std::make_unique<TNodeDataItem>(TNodeDataItem{u"名称a名"_s, u"B"_s, u"B1"_s, false}));
        view.BuildTree();
        TTreeSearch search;
        QVERIFY(!search.isBuilt());
        // The index is built from the nodes, so it has to come after BuildTree(). It holds one
        // entry per node, five here.
        search.build(*view.fastModel());
        QCOMPARE(search.size(), 5);
        QStringList ids;
        for (const TTreeNode *n : search.find(text))
            ids << view.NodeItem(n)->Id;
        QCOMPARE(ids.join(u' '), found);
    }

    // A deep chain must neither exhaust the stack in the descent, the spreading or the release.
    void deepChain()
    {
        TFastTreeView view;
        setOptions(view, true, true, true);
        const int depth = 100000;
        // This item's parent never arrives and it stands first in the list, so it must still be
        // pending when the long chain has been placed.
        view.AddItem(std::make_unique<TNodeDataItem>(TNodeDataItem{u"孤"_s, u"none"_s, u"o"_s, false}));
        // Item 0 has an empty parent and is the only top node; each later item i hangs under i -
        // 1, giving one node per level.
        for (int i = 0; i < depth; ++i)
            view.AddItem(std::make_unique<TNodeDataItem>(TNodeDataItem{
                QString::number(i), i ? QString::number(i - 1) : QString(), QString::number(i), false}));
        view.BuildTree();
        QCOMPARE(view.NodeCount(), depth);
        QCOMPARE(view.PendingItems().Count(), 1);
        view.SetChecked(view.GetFirstNode(), true);
        TTreeNode *leaf = view.GetFirstNode();
        while (leaf->HasChildren())
            leaf = leaf->getFirstChild();
        // Levels start at 0, so 100000 nodes in one chain end at level 99999.
        QCOMPARE(leaf->Level(), depth - 1);
        QVERIFY(view.IsChecked(leaf));
        // The leaf has no siblings, so no parent on the way up keeps a checked child and the
        // unchecking has to climb through the whole chain to the top.
        view.SetChecked(leaf, false);
        QVERIFY(!view.IsChecked(view.GetFirstNode()));
    }

    // The view owns every item: placed, pending, and those of cleared nodes (LeakSanitizer
    // checks the release).
    void clearReleasesNodes()
    {
        TFastTreeView view;
        addItems(view, u"A/- A1/A X1/X"_s);
        view.BuildTree();
        // A node is selected first, so that a selection still pointing at a released node would
        // show up after Clear().
        view.setSelected(find(view, u"A1"_s));
        view.Clear();
        QCOMPARE(view.NodeCount(), 0);
        QCOMPARE(view.Selected(), nullptr);
        QCOMPARE(view.GetFirstNode(), nullptr);
        // Clear() drops only the nodes and their items. X1 never had a node, so it goes on waiting
        // for its parent.
        QCOMPARE(pending(view), u"X1"_s);
    }
};

// The main function made here creates the application object before any test runs; the widgets and
// pixmaps above cannot be constructed without it.
QTEST_MAIN(TstFastTree)
#include "tst_fasttree.moc"
