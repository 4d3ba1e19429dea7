#include "MessagePrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

void MessagePrompter::showPrompt(const QString &text, const QString &title, const QString &detail)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, m_owner.data());
    box.setObjectName(u"ShowPrompt"_s);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}

void MessagePrompter::showError(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                    m_owner.data());
    box.setObjectName(u"ErrorReport"_s);
    box.exec();
}

Prompter::SaveAnswer MessagePrompter::askSaveFile(const QStringList &filters, const QString &defaultSuffix)
{
    QFileDialog dlg(m_owner.data());
    dlg.setObjectName(u"dlgSavePlan"_s);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilters(filters);
    dlg.setDefaultSuffix(defaultSuffix);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    dlg.setSizeGripEnabled(true);
    // A name typed without extension gets the extension of the chosen type, not always
    // the first one's.
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, defaultSuffix](const QString &filter) {
        static const QRegularExpression pattern(u"\\*\\.(\\w+)"_s);
        const QRegularExpressionMatch m = pattern.match(filter);
        dlg.setDefaultSuffix(m.hasMatch() ? m.captured(1) : defaultSuffix);
    });
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return {dlg.selectedFiles().constFirst(), dlg.selectedNameFilter()};
}

void ShowStartupFailure()
{
    QMessageBox box(QMessageBox::NoIcon, u"提示"_s, u"由于数据库未启动，程序无法使用！"_s, QMessageBox::Ok);
    box.setObjectName(u"StartupFailure"_s);
    box.exec();
}
