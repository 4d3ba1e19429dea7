// The filter bar over a shown register of a province's size (RC_REGISTER_ROWS Findings;
// 200,000 in the normal build, fewer under the sanitizers), driven with keys and mouse:
// typing filters the sheet, a heading click sorts and reverses, the keyboard and the mouse
// move and widen the selection, Ctrl+C copies it as tab-separated lines, and the title and
// the output note name the filter.
#include "CorrectedList.h"
#include "NumberText.h"
#include "RegisterBar.h"
#include "ResultsSheet.h"
#include "TCell.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

int registerRows()
{
    const int n = qEnvironmentVariableIntValue("RC_REGISTER_ROWS");
    return n > 0 ? n : 200000;
}

// Unit u of county u % 10; every fourth Finding a share advisory.
void makeRegister(int n, std::vector<FindingRecord> &records, std::vector<Organization> &orgs)
{
    orgs.push_back({u"1"_s, u"中共某市委员会"_s, QString()});
    for (int c = 0; c < 10; ++c)
        orgs.push_back({u"1%1"_s.arg(c), u"县委%1"_s.arg(c), u"1"_s});
    const int units = std::max(1, n / 4);
    for (int u = 0; u < units; ++u)
        orgs.push_back({u"1%1%2"_s.arg(u % 10).arg(u, 6, 10, QChar(u'0')),
                        u % 2 ? u"机关党支部"_s : u"第%1支部"_s.arg(u), u"1%1"_s.arg(u % 10)});
    const QString cats[] = {u"逻辑错误"_s, u"比重大的要审核"_s, u"提示"_s, u"比重小的要审核"_s};
    for (int i = 0; i < n; ++i) {
        const Organization &o = orgs[size_t(11 + i % units)];
        FindingRecord r;
        r.table = u"第%1表"_s.arg(i % 12 + 1);
        r.rptId = r.table;
        r.category = cats[i % 4];
        r.description = u"%1：第%2行(%3)不等于合计"_s.arg(o.name).arg(i % 40).arg(i);
        r.orgCode = o.code;
        r.source = i % 3 ? u"规则表"_s : u"内置校核"_s;
        records.push_back(std::move(r));
    }
}

// A viewport point inside a sheet cell; null when the cell is not in view.
// The middle of the cell's part in view: a point at its edge would meet the border that a
// press drags to resize the column beside it, not the cell.
QPoint pointOf(const TCell &cell, const QPoint &target)
{
    for (int y = 0; y < cell.viewport()->height(); y += 3)
        for (int x = 0; x < cell.viewport()->width(); x += 6)
            if (cell.cellAt({x, y}) == target) {
                int right = x, bottom = y;
                while (right + 1 < cell.viewport()->width() && cell.cellAt({right + 1, y}) == target)
                    ++right;
                while (bottom + 1 < cell.viewport()->height() && cell.cellAt({x, bottom + 1}) == target)
                    ++bottom;
                return QPoint((x + right) / 2, (y + bottom) / 2);
            }
    return QPoint();
}

struct Shown
{
    TCell cell;
    TRegisterBar bar{cell};
    QWidget window;
    int n = registerRows();

    Shown()
    {
        SetupResultsSheet(cell.model());
        std::vector<FindingRecord> records;
        std::vector<Organization> orgs;
        makeRegister(n, records, orgs);
        bar.setRecords(std::move(records), orgs);
        cell.resize(1000, 500);
        bar.resize(1000, 40);
        cell.show();
        bar.show();
    }
    // Findings in the sheet: rows from 3 to the signature line.
    int sheetFindings() const { return cell.model().rows() - 4; }
    QString text(int c, int r) const { return cell.model().text(c, r); }
};

} // namespace

class TstRegisterBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typingFiltersTheSheet()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.cell));
        QCOMPARE(s.sheetFindings(), s.n);
        QCOMPARE(s.bar.status->text(), u"显示 %1 条 / 共 %1 条"_s.arg(GroupedCount(s.n)));

        s.bar.search->setFocus();
        QTest::keyClicks(s.bar.search, u"(7)"_s);
        // The counts follow each key; the sheet follows when the typing pauses.
        QCOMPARE(s.bar.status->text(), u"显示 1 条 / 共 %1 条"_s.arg(GroupedCount(s.n)));
        s.bar.flush();
        QCOMPARE(s.sheetFindings(), 1);
        QVERIFY(s.text(2, 3).contains(u"(7)"_s));
        QCOMPARE(s.text(1, 1), u"2013年党内统计年报表审核情况登记表（筛选：搜索“(7)”）"_s);
        QCOMPARE(s.cell.outputNote(), u"搜索“(7)”"_s);
        // The printed columns stay the form's four.
        QCOMPARE(s.text(2, 2), u"问题描述"_s);
        QCOMPARE(s.cell.model().columns(), 5);

        s.bar.search->clear();
        s.bar.hideShares->setChecked(true);
        s.bar.flush();
        QCOMPARE(s.sheetFindings(), s.n / 2);
        for (int r = 3; r < 40; ++r)
            QVERIFY(!s.text(3, r).startsWith(u"比重"_s));
        // The category choice counts under the switch and narrows further.
        const int at = s.bar.category->findData(u"提示"_s);
        QVERIFY(at > 0);
        QCOMPARE(s.bar.category->itemText(at), u"提示（%1）"_s.arg(GroupedCount(s.n / 4)));
        QCOMPARE(s.bar.category->findData(u"比重大的要审核"_s), -1);
        s.bar.category->setCurrentIndex(at);
        s.bar.flush();
        QCOMPARE(s.sheetFindings(), s.n / 4);
        QCOMPARE(s.bar.filterWords(), u"类别：提示；不含比重审核"_s);

        // 本单位及下级 of a row's unit: only its county's units remain.
        QVERIFY(s.bar.filterSubtreeOfRow(3));
        s.bar.flush();
        QVERIFY(s.bar.subtree->isVisible());
        const QString county = s.bar.rows().records()[size_t(s.bar.rows().shown()[0])].orgCode.left(2);
        for (int k : s.bar.rows().shown())
            QVERIFY(s.bar.rows().records()[size_t(k)].orgCode.startsWith(county));
        QVERIFY(s.sheetFindings() < s.n / 4);
    }

    void headingClickSortsAndReverses()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.cell));
        // The 表号 heading.
        QPoint at = pointOf(s.cell, {1, 2});
        QVERIFY(!at.isNull());
        QTest::mouseClick(s.cell.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(s.bar.rows().sortColumn(), RegisterColumn::Table);
        QCOMPARE(s.text(1, 3), u"第1表"_s);
        QCOMPARE(s.text(1, s.cell.model().rows() - 2), u"第12表"_s);
        QTest::mouseClick(s.cell.viewport(), Qt::LeftButton, {}, at);
        QVERIFY(s.bar.rows().descending());
        QCOMPARE(s.text(1, 3), u"第12表"_s);

        // Scrolled far down, the heading row stays at the top and still sorts.
        s.cell.scrollToRow(s.cell.model().rows() / 2);
        QVERIFY(s.cell.firstVisibleRow() > 1000);
        at = pointOf(s.cell, {1, 2});
        QVERIFY(!at.isNull());
        QVERIFY(at.y() < 40);
        QTest::mouseClick(s.cell.viewport(), Qt::LeftButton, {}, at);
        QVERIFY(!s.bar.rows().descending());

        // By unit: each unit's rows together.
        s.bar.byOrganization->click();
        const auto &shown = s.bar.rows().shown();
        QSet<QString> done;
        QString current;
        for (int k : shown) {
            const QString code = s.bar.rows().records()[size_t(k)].orgCode;
            if (code != current) {
                QVERIFY2(!done.contains(code), qPrintable(code));
                done.insert(code);
                current = code;
            }
        }
    }

    void selectAndCopy()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.cell));
        s.cell.setFocus();
        // The first arrow starts under the heading row.
        QTest::keyClick(&s.cell, Qt::Key_Down);
        QCOMPARE(s.cell.currentCell(), QPoint(1, 3));
        QTest::keyClick(&s.cell, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&s.cell, Qt::Key_Right, Qt::ShiftModifier);
        for (int i = 0; i < 9; ++i)
            QTest::keyClick(&s.cell, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(s.cell.selection(), QRect(QPoint(1, 3), QPoint(3, 12)));
        QTest::keySequence(&s.cell, QKeySequence::Copy);
        const QStringList lines = QApplication::clipboard()->text().split(u'\n');
        QCOMPARE(lines.size(), 11); // ten rows and the end of the last
        QCOMPARE(lines[0], s.text(1, 3) + u'\t' + s.text(2, 3) + u'\t' + s.text(3, 3));
        QCOMPARE(lines[9].split(u'\t').size(), 3);

        // Without Shift the range collapses to the moved cell.
        QTest::keyClick(&s.cell, Qt::Key_Left);
        QCOMPARE(s.cell.selection(), QRect(QPoint(2, 12), QPoint(2, 12)));
        QTest::keySequence(&s.cell, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), s.text(2, 12));

        // Dragging from one cell to another selects the cells between.
        s.cell.scrollToRow(1);
        const QPoint from = pointOf(s.cell, {1, 4}), to = pointOf(s.cell, {2, 6});
        QVERIFY(!from.isNull() && !to.isNull());
        QTest::mousePress(s.cell.viewport(), Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, s.cell.viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s.cell.viewport(), &move);
        QTest::mouseRelease(s.cell.viewport(), Qt::LeftButton, {}, to);
        QCOMPARE(s.cell.selection(), QRect(QPoint(1, 4), QPoint(2, 6)));

        // Ctrl+A: the whole form, the title's join and the signature line included, and the
        // window's own columns beside it.
        QTest::keySequence(&s.cell, QKeySequence::SelectAll);
        QCOMPARE(s.cell.selection(), QRect(QPoint(1, 1), QPoint(6, s.cell.model().rows() - 1)));
    }

    // Beside the form: each Finding's number, 单位代码 and 上级单位, which the sheet (and so the
    // print and the export) does not hold; their headings sort; arrows and copy reach them.
    void asideColumnsNameTheUnit()
    {
        Shown s;
        s.cell.resize(1600, 500);
        QVERIFY(QTest::qWaitForWindowExposed(&s.cell));
        const int cols = s.cell.model().columns();
        QCOMPARE(cols, 5);
        QCOMPARE(s.cell.asideCount(), 2); // no 状态 without a comparison
        QCOMPARE(s.cell.shownText(cols, 2), u"单位代码"_s);
        QCOMPARE(s.cell.shownText(cols + 1, 2), u"上级单位"_s);
        for (int c = 1; c < cols; ++c)
            for (int r = 1; r < 4; ++r)
                QVERIFY(!s.text(c, r).contains(u"单位代码"_s));
        const auto check = [&](int row) {
            const FindingRecord *r = s.bar.recordAtRow(row);
            QVERIFY(r);
            QCOMPARE(s.cell.shownText(cols, row), r->orgCode);
            // Units are named by their county: 1<county><number>.
            QCOMPARE(s.cell.shownText(cols + 1, row), u"县委"_s + r->orgCode.mid(1, 1));
            QCOMPARE(s.cell.rowLabel(row), QString::number(row - 2));
        };
        check(3);
        check(s.cell.model().rows() - 2);
        // None for the title, heading and signature rows.
        QCOMPARE(s.cell.rowLabel(2), QString());
        QCOMPARE(s.cell.asideText(0, 1), std::nullopt);
        QCOMPARE(s.cell.asideText(0, s.cell.model().rows() - 1), std::nullopt);

        // A click on 单位代码 sorts by code; the column follows the sheet's rows.
        const QPoint at = pointOf(s.cell, {cols, 2});
        QVERIFY(!at.isNull());
        QVERIFY(s.cell.viewport()->rect().contains(at));
        QTest::mouseClick(s.cell.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(s.bar.rows().sortColumn(), RegisterColumn::OrgCode);
        check(3);
        QString last;
        for (int row = 3; row < 200; ++row) {
            const QString code = s.cell.shownText(cols, row);
            QVERIFY2(last <= code, qPrintable(last + u" > "_s + code));
            last = code;
        }
        QCOMPARE(s.text(2, 3), s.bar.recordAtRow(3)->description);
        QTest::mouseClick(s.cell.viewport(), Qt::LeftButton, {}, pointOf(s.cell, {cols + 1, 2}));
        QCOMPARE(s.bar.rows().sortColumn(), RegisterColumn::Parent);
        check(3);
        QCOMPARE(s.cell.shownText(cols + 1, 3), u"县委0"_s);

        // From 回复情况 the arrow goes on into the window's columns; the copy takes them.
        s.cell.setFocus();
        s.cell.setCurrentCell({4, 3});
        QTest::keyClick(&s.cell, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&s.cell, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&s.cell, Qt::Key_Right, Qt::ShiftModifier); // no further
        QCOMPARE(s.cell.selection(), QRect(QPoint(4, 3), QPoint(cols + 1, 3)));
        QCOMPARE(s.cell.selectionText(),
                 u"\t"_s + s.cell.shownText(cols, 3) + u'\t' + s.cell.shownText(cols + 1, 3) + u'\n');
        // The title row has none: Right from it stays in the form.
        s.cell.setCurrentCell({1, 1});
        QTest::keyClick(&s.cell, Qt::Key_Right);
        QCOMPARE(s.cell.currentCell(), QPoint(1, 1));
    }

    // After a check compared with the history: 状态 beside the form, a 状态 choice with counts
    // under the rest of the filter, and the corrected Findings listed on demand.
    void statusColumnChoiceAndCorrected()
    {
        TCell cell;
        TRegisterBar bar(cell);
        SetupResultsSheet(cell.model());
        std::vector<FindingRecord> records;
        const QString statuses[] = {u"新发现"_s, u"仍存在"_s, u"仍存在"_s};
        for (int i = 0; i < 9; ++i) {
            FindingRecord r;
            r.table = u"第%1表"_s.arg(i % 2 + 1);
            r.category = u"逻辑错误"_s;
            r.description = u"单位%1：A1不等于A2"_s.arg(i);
            r.orgCode = u"10%1"_s.arg(i);
            r.status = statuses[i % 3];
            records.push_back(r);
        }
        bar.setRecords(records, {});
        FindingRecord gone;
        gone.table = u"第7表"_s;
        gone.description = u"单位X：B1不等于B2"_s;
        gone.category = u"逻辑错误"_s;
        gone.orgCode = u"1099"_s;
        bar.setCorrected({gone});
        cell.resize(1600, 500);
        bar.show();
        cell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cell));

        QCOMPARE(cell.asideCount(), 3);
        const int statusColumn = cell.model().columns() + 2;
        QCOMPARE(cell.shownText(statusColumn, 2), u"状态"_s);
        QCOMPARE(cell.shownText(statusColumn, 3), u"新发现"_s);
        QCOMPARE(cell.shownText(statusColumn, 4), u"仍存在"_s);
        QVERIFY(bar.findingStatus->isVisible());
        QStringList items;
        for (int i = 0; i < bar.findingStatus->count(); ++i)
            items << bar.findingStatus->itemText(i);
        QCOMPARE(items, (QStringList{u"全部状态（9）"_s, u"新发现（3）"_s, u"仍存在（6）"_s}));

        // Another choice narrows the counts; the status choice narrows the rows.
        bar.table->setCurrentIndex(bar.table->findData(u"第1表"_s));
        QCOMPARE(bar.findingStatus->itemText(bar.findingStatus->findData(u"新发现"_s)), u"新发现（2）"_s);
        bar.findingStatus->setCurrentIndex(bar.findingStatus->findData(u"新发现"_s));
        QCOMPARE(bar.rows().shown().size(), size_t(2));
        QCOMPARE(bar.filterWords(), u"表号：第1表；状态：新发现"_s);
        for (int r = 3; r < 5; ++r)
            QCOMPARE(cell.shownText(statusColumn, r), u"新发现"_s);
        // The form's own columns and title say nothing of it beyond the filter.
        QCOMPARE(cell.model().columns(), 5);

        // The status heading sorts.
        bar.findingStatus->setCurrentIndex(0);
        bar.table->setCurrentIndex(0);
        QTest::mouseClick(cell.viewport(), Qt::LeftButton, {}, pointOf(cell, {statusColumn, 2}));
        QCOMPARE(bar.rows().sortColumn(), RegisterColumn::Status);
        QCOMPARE(cell.shownText(statusColumn, 3), cell.shownText(statusColumn, 8));
        QVERIFY(cell.shownText(statusColumn, 3) != cell.shownText(statusColumn, 11));

        QVERIFY(bar.corrected->isVisible());
        QCOMPARE(bar.corrected->text(), u"已改正 1 条"_s);
        bar.corrected->click();
        auto *list = bar.findChild<TCorrectedList *>();
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->table->rowCount(), 1);
        QCOMPARE(list->text(),
                 u"表号\t问题描述\t类别\t单位代码\n第7表\t单位X：B1不等于B2\t逻辑错误\t1099\n"_s);

        // A register without statuses: no 状态 column, choice or button; a list left open
        // follows it.
        records[0].status.clear();
        bar.setRecords({records[0]}, {});
        QCOMPARE(list->table->rowCount(), 0);
        list->close();
        QCOMPARE(cell.asideCount(), 2);
        QVERIFY(!bar.findingStatus->isVisible());
        QVERIFY(!bar.corrected->isVisible());
    }

    void copyQuotesTextsWithBreaks()
    {
        TCell cell;
        SetupResultsSheet(cell.model());
        FindingRecord r;
        r.table = u"第1表"_s;
        r.description = u"说明\t含\"引号\"\n两行"_s;
        r.category = u"提示"_s;
        FillRegister(cell.model(), std::vector<FindingRecord>{r}, nullptr, QString());
        cell.setCurrentCell({1, 3});
        cell.setFocus();
        QTest::keyClick(&cell, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(cell.selectionText(), u"第1表\t\"说明\t含\"\"引号\"\"\n两行\"\n"_s);
    }

    void enterAndDoubleClickActivate()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.cell));
        QList<std::pair<QPoint, TCell::Activation>> activated;
        connect(&s.cell, &TCell::cellActivated, this, [&](const QPoint &c, TCell::Activation how) {
            activated.append({c, how});
        });
        s.cell.setFocus();
        QTest::keyClick(&s.cell, Qt::Key_Down);
        QTest::keyClick(&s.cell, Qt::Key_Down);
        QTest::keyClick(&s.cell, Qt::Key_Return);
        QCOMPARE(activated,
                 (QList<std::pair<QPoint, TCell::Activation>>{{QPoint(1, 4), TCell::Activation::Key}}));
        // A double-click says it is one: the reply cell edits on it, while Enter opens the row.
        QPoint at;
        for (int y = 0; y < s.cell.viewport()->height() && at.isNull(); y += 2)
            for (int x = 0; x < s.cell.viewport()->width() && at.isNull(); x += 4)
                if (s.cell.cellAt(QPoint(x, y)) == QPoint(4, 5))
                    at = QPoint(x, y);
        QVERIFY(!at.isNull());
        QTest::mouseDClick(s.cell.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(activated.size(), 2);
        QCOMPARE(activated[1], std::pair(QPoint(4, 5), TCell::Activation::DoubleClick));
        QCOMPARE(s.bar.recordAtRow(4)->id, s.bar.rows().records()[size_t(s.bar.rows().shown()[1])].id);
        QCOMPARE(s.bar.recordAtRow(2), nullptr);
        QCOMPARE(s.bar.recordAtRow(s.cell.model().rows() - 1), nullptr); // the signature line
    }
};

QTEST_MAIN(TstRegisterBar)
#include "tst_registerbar.moc"
