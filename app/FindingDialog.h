#pragma once

#include "FindingExplanation.h"

#include <QDialog>

class QPushButton;
class QTextBrowser;

// 问题详情: one Finding explained (organization, rule, the cells it reads and their values, the
// values compared). Only shows what FindingExplanation worked out; the text can be selected
// and copied, 复制全部 copies all of it as plain text. Not modal, so the clerk can keep several
// open beside the register; deletes itself when closed (Esc closes it). GUI thread only.
class TFindingDialog : public QDialog
{
    Q_OBJECT
public:
    TFindingDialog(const FindingExplanation &explanation, QWidget *parent);

    // The plain text 复制全部 copies.
    const QString &text() const { return m_text; }

    QTextBrowser *txtDetails = nullptr;
    QPushButton *btnCopy = nullptr;
    QPushButton *btnClose = nullptr;

private:
    QString m_text;
};
