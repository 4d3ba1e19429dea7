#include "MessagePrompter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>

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

bool MessagePrompter::askYesNo(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, m_owner.data());
    box.setObjectName(u"AskYesNo"_s);
    box.button(QMessageBox::Yes)->setText(u"是"_s);
    box.button(QMessageBox::No)->setText(u"否"_s);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MessagePrompter::showFileWritten(const QString &text, const QString &path)
{
    QMessageBox box(QMessageBox::Information, u"提示"_s, text, QMessageBox::Ok, m_owner.data());
    box.setObjectName(u"ShowPrompt"_s);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setDetailedText(path);
    QPushButton *open = box.addButton(u"打开所在文件夹"_s, QMessageBox::ActionRole);
    open->setObjectName(u"openFolder"_s);
    box.exec();
    if (box.clickedButton() == open)
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QFileInfo(QDir::fromNativeSeparators(path)).absolutePath()));
}

QStringList MessagePrompter::askOpenFiles(const OpenRequest &request)
{
    QFileDialog dlg(m_owner.data());
    dlg.setObjectName(u"dlgOpenFiles"_s);
    if (!request.caption.isEmpty())
        dlg.setWindowTitle(request.caption);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFiles);
    dlg.setNameFilters(request.filters);
    if (!request.directory.isEmpty())
        dlg.setDirectory(request.directory);
    dlg.setSizeGripEnabled(true);
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles() : QStringList();
}

Prompter::SaveAnswer MessagePrompter::askSaveFile(const SaveRequest &request)
{
    QFileDialog dlg(m_owner.data());
    dlg.setObjectName(u"dlgSavePlan"_s);
    if (!request.caption.isEmpty())
        dlg.setWindowTitle(request.caption);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilters(request.filters);
    if (!request.selectedFilter.isEmpty())
        dlg.selectNameFilter(request.selectedFilter);
    if (!request.directory.isEmpty())
        dlg.setDirectory(request.directory);
    if (!request.fileName.isEmpty())
        dlg.selectFile(request.fileName);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    dlg.setSizeGripEnabled(true);
    static const QRegularExpression pattern(u"\\*\\.(\\w+)"_s);
    const auto suffixOf = [](const QString &filter) {
        const QRegularExpressionMatch m = pattern.match(filter);
        return m.hasMatch() ? m.captured(1) : QString();
    };
    dlg.setDefaultSuffix(suffixOf(dlg.selectedNameFilter()));
    // A name typed without extension gets the extension of the chosen type, not always the
    // first one's; a name ending in another offered type's extension follows the new type.
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg,
                     [&dlg, &request, suffixOf](const QString &filter) {
                         const QString suffix = suffixOf(filter);
                         dlg.setDefaultSuffix(suffix);
                         auto *edit = dlg.findChild<QLineEdit *>(u"fileNameEdit"_s);
                         if (!edit || suffix.isEmpty())
                             return;
                         const QString name = edit->text();
                         for (const QString &other : request.filters) {
                             const QString old = u'.' + suffixOf(other);
                             if (old.size() > 1 && name.endsWith(old, Qt::CaseInsensitive)) {
                                 edit->setText(name.left(name.size() - old.size()) + u'.' + suffix);
                                 break;
                             }
                         }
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

bool AskStartupQuestion(const QString &text)
{
    QMessageBox box(QMessageBox::Question, u"提示"_s, text, QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(u"StartupQuestion"_s);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}
