/*
 * Builds the window that explains one finding. The constructor does all the work: it renders the
 * explanation twice, as HTML for the text view and as plain text kept in m_text for the copy
 * button.
 */
#include "FindingDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TFindingDialog::TFindingDialog(const FindingExplanation &e, QWidget *parent)
    : QDialog(parent), m_text(ExplanationText(e))
{
    setObjectName(u"FindingDialog"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(e.orgName.isEmpty() ? u"问题详情"_s : u"问题详情 — "_s + e.orgName);
    setSizeGripEnabled(true);

    auto *layout = new QVBoxLayout(this);
    txtDetails = new QTextBrowser(this);
    txtDetails->setObjectName(u"txtDetails"_s);
    // A click on a link would otherwise make the view load it in place of the explanation.
    txtDetails->setOpenLinks(false);
    txtDetails->setHtml(ExplanationHtml(e));
    layout->addWidget(txtDetails);

    auto *buttons = new QDialogButtonBox(this);
    btnCopy = buttons->addButton(u"复制全部"_s, QDialogButtonBox::ActionRole);
    btnCopy->setObjectName(u"btnCopy"_s);
    // Otherwise Enter could trigger copying while this button has the focus.
    btnCopy->setAutoDefault(false);
    btnClose = buttons->addButton(u"关闭"_s, QDialogButtonBox::RejectRole);
    btnClose->setObjectName(u"btnClose"_s);
    connect(btnCopy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(m_text); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Wide enough for the table of cells without wrapping; never beyond the screen.
    QSize size(820, 620);
    // On a screen with 800 by 600 available the limit is 720 by 540, and the dialog takes that
    // size.
    if (const QScreen *screen = parent ? parent->screen() : QApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 0.9);
    resize(size);
    txtDetails->setFocus();
}
