/*
 * Shows corrected Findings in a read-only table and copies them as text. ShowCorrectedList finds
 * or creates the dialog and setFindings replaces its content; text() reads the table back, so the
 * clipboard gets what the table holds.
 */
#include "CorrectedList.h"
#include "NumberText.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// The order must match textsOf: setFindings fills columns by position, and the column widths go by
// these indices too.
const QStringList kHeadings = {u"表号"_s, u"问题描述"_s, u"类别"_s, u"单位代码"_s};

QStringList textsOf(const FindingRecord &r)
{
    return {r.table, r.description, r.category, r.orgCode};
}
} // namespace

TCorrectedList::TCorrectedList(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"CorrectedList"_s);
    setWindowTitle(u"已改正的问题"_s);
    // Closing destroys the dialog, so a pointer returned by ShowCorrectedList must not be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    summary = new QLabel(this);
    summary->setObjectName(u"CorrectedSummary"_s);
    summary->setWordWrap(true);
    table = new QTableWidget(this);
    table->setObjectName(u"CorrectedTable"_s);
    table->setColumnCount(int(kHeadings.size()));
    table->setHorizontalHeaderLabels(kHeadings);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(true);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The description takes the width left over, and the rows grow in height to fit its wrapped
    // text.
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *copy = buttons->addButton(u"复制"_s, QDialogButtonBox::ActionRole);
    copy->setObjectName(u"CorrectedCopy"_s);
    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(text()); });
    // The Close button has the reject role, so it arrives here as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(summary);
    layout->addWidget(table, 1);
    layout->addWidget(buttons);
    resize(900, 480);
}

void TCorrectedList::setFindings(const std::vector<FindingRecord> &corrected)
{
    summary->setText(u"与上次校核相比已改正 %1 条：上次校核列出、本次不再查出的问题。"_s.arg(
        GroupedCount(qint64(corrected.size()))));
    // Rows beyond the new count are dropped; in the others setItem replaces the old item, which
    // the table owns and deletes.
    table->setRowCount(int(corrected.size()));
    for (int i = 0; i < int(corrected.size()); ++i) {
        const QStringList texts = textsOf(corrected[size_t(i)]);
        for (int c = 0; c < int(texts.size()); ++c)
            table->setItem(i, c, new QTableWidgetItem(texts[c]));
    }
    table->resizeColumnToContents(0);
    table->resizeColumnToContents(2);
    table->resizeColumnToContents(3);
}

QString TCorrectedList::text() const
{
    QString out = kHeadings.join(u'\t') + u'\n';
    for (int i = 0; i < table->rowCount(); ++i) {
        QStringList cells;
        // A cell without an item becomes an empty text, which keeps the tabs, and so the columns,
        // in line.
        for (int c = 0; c < table->columnCount(); ++c)
            cells << (table->item(i, c) ? table->item(i, c)->text() : QString());
        out += cells.join(u'\t') + u'\n';
    }
    return out;
}

TCorrectedList *ShowCorrectedList(QWidget *parent, const std::vector<FindingRecord> &corrected)
{
    // Only a direct child of this parent is reused. Without a parent each call opens another list.
    auto *list =
        parent ? parent->findChild<TCorrectedList *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!list)
        list = new TCorrectedList(parent);
    list->setFindings(corrected);
    list->show();
    list->raise();
    list->activateWindow();
    return list;
}
