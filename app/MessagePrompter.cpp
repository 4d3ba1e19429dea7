/*
 * Asks and tells the user things through modal dialogs owned by m_owner, and turns each outcome
 * into a plain value: a cancelled dialog gives No, an empty list or an empty answer. Each exec()
 * blocks its caller but keeps handling events, which is how withdrawQuestion() can be called while
 * askYesNo() is still waiting. The two startup functions take no owner and stand apart from the
 * class.
 */
#include "MessagePrompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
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
    // Enter answers No, so agreeing takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    // The box lives on this stack frame, so the pointer is set just for the time exec() runs and
    // cleared before the box is gone.
    m_question = &box;
    const bool yes = box.exec() == QMessageBox::Yes;
    m_question = nullptr;
    return yes;
}

// Ends the exec() in askYesNo(), which then returns false as if the user had clicked No. Without
// an open question nothing happens; the other boxes do not register themselves here.
void MessagePrompter::withdrawQuestion()
{
    if (m_question)
        m_question->done(QMessageBox::No);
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
    // The button was added by hand and has no standard result code, so the clicked button itself
    // is compared. Closing the box in another way ends here.
    if (box.clickedButton() != open)
        return;
    // Separators are converted before the path is split: on Windows "C:\out\a.xlsx" gives the
    // folder "C:/out".
    const QString folder = QFileInfo(QDir::fromNativeSeparators(path)).absolutePath();
    // Without a file manager (a bare desktop, a remote session) the click would do nothing.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        showPrompt(
            u"无法打开文件夹 %1：没有找到可用的文件管理器。\n文件已保存，可以在文件管理器中打开这个文件夹找到它。"_s
                .arg(QDir::toNativeSeparators(folder)),
            u"提示"_s);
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
    // The dialog itself asks before an existing file is chosen for overwriting.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    dlg.setSizeGripEnabled(true);
    // Takes the first extension named in a filter: "Excel (*.xlsx *.xls)" gives "xlsx". A filter
    // such as "(*.*)" has no word after the dot and gives an empty suffix.
    static const QRegularExpression pattern(u"\\*\\.(\\w+)"_s);
    const auto suffixOf = [](const QString &filter) {
        const QRegularExpressionMatch m = pattern.match(filter);
        return m.hasMatch() ? m.captured(1) : QString();
    };
    // The handler below runs only when the type is changed, so the type selected at the start
    // needs its suffix set here.
    dlg.setDefaultSuffix(suffixOf(dlg.selectedNameFilter()));
    // A name typed without extension gets the extension of the chosen type, not always the
    // first one's; a name ending in another offered type's extension follows the new type.
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg,
                     [&dlg, &request, suffixOf](const QString &filter) {
                         const QString suffix = suffixOf(filter);
                         dlg.setDefaultSuffix(suffix);
                         // This is the name of the edit inside Qt's own file dialog. A native
                         // dialog has no such child, and then only the default suffix follows the
                         // chosen type.
                         auto *edit = dlg.findChild<QLineEdit *>(u"fileNameEdit"_s);
                         if (!edit || suffix.isEmpty())
                             return;
                         const QString name = edit->text();
                         for (const QString &other : request.filters) {
                             const QString old = u'.' + suffixOf(other);
                             // The size test skips filters without an extension, whose old is just
                             // a dot. With .xlsx and .xls on offer, "plan.xls" does not end in
                             // ".xlsx" but matches ".xls"; switching to xlsx cuts four characters
                             // and makes it "plan.xlsx". A name with some other ending stays as
                             // typed.
                             if (old.size() > 1 && name.endsWith(old, Qt::CaseInsensitive)) {
                                 edit->setText(name.left(name.size() - old.size()) + u'.' + suffix);
                                 break;
                             }
                         }
                     });
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    // The filter is returned with the name, so the caller can tell which type was chosen.
    return {dlg.selectedFiles().constFirst(), dlg.selectedNameFilter()};
}

void ShowStartupFailure(const QString &advice, const QString &reason)
{
    QMessageBox box(QMessageBox::NoIcon, u"提示"_s, u"由于数据库未启动，程序无法使用！"_s, QMessageBox::Ok);
    box.setObjectName(u"StartupFailure"_s);
    box.setInformativeText(advice);
    // The details button appears only when there is a reason to show.
    if (!reason.isEmpty())
        box.setDetailedText(u"原因：%1"_s.arg(reason));
    box.exec();
}

bool AskStartupQuestion(const QString &text)
{
    QMessageBox box(QMessageBox::Question, u"提示"_s, text, QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(u"StartupQuestion"_s);
    // Here Enter means Yes, the reverse of askYesNo().
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

// Widgets created without a parent become children of dlg when they are added to its form, so they
// are destroyed with it at the end of the function. Their values must be read before that.
Prompter::UnitExportAnswer MessagePrompter::askUnitExport(const UnitExportRequest &request)
{
    QDialog dlg(m_owner.data());
    dlg.setObjectName(u"dlgUnitExport"_s);
    dlg.setWindowTitle(request.caption.isEmpty() ? u"按单位导出"_s : request.caption);
    auto *form = new QFormLayout(&dlg);
    auto *note =
        new QLabel(u"为每个有问题的单位写一个只含其本级及下级问题的登记表，文件名为“单位名称_单位代码”。"_s);
    note->setWordWrap(true);
    form->addRow(note);

    // Shown with the platform's separators and converted back in the answer.
    auto *folder = new QLineEdit(QDir::toNativeSeparators(request.directory));
    folder->setObjectName(u"unitExportFolder"_s);
    folder->setMinimumWidth(360);
    auto *browse = new QPushButton(u"浏览…"_s);
    browse->setObjectName(u"unitExportBrowse"_s);
    auto *row = new QHBoxLayout;
    row->addWidget(folder, 1);
    row->addWidget(browse);
    form->addRow(u"文件夹："_s, row);
    QObject::connect(browse, &QPushButton::clicked, &dlg, [&dlg, folder] {
        const QString chosen = QFileDialog::getExistingDirectory(&dlg, u"选择文件夹"_s, folder->text());
        // A cancelled folder dialog returns an empty string and leaves the typed folder as it was.
        if (!chosen.isEmpty())
            folder->setText(QDir::toNativeSeparators(chosen));
    });

    auto *level = new QSpinBox;
    level->setObjectName(u"unitExportLevel"_s);
    level->setRange(1, 20);
    // A level outside the range is pulled in: 0 becomes 1 and 50 becomes 20.
    level->setValue(qBound(1, request.level, 20));
    level->setToolTip(u"1：校核范围内最上级单位的直属下级；2：再下一级；……"_s);
    form->addRow(u"单位级别："_s, level);

    auto *type = new QComboBox;
    type->setObjectName(u"unitExportType"_s);
    type->addItem(u"Excel 工作簿 (*.xlsx)"_s, u"xlsx"_s);
    type->addItem(u"Excel 97-2003 工作簿 (*.xls)"_s, u"xls"_s);
    // Index 1 is the xls entry added second above, so the order of the items matters. Any suffix
    // other than "xls" selects xlsx.
    type->setCurrentIndex(request.suffix == u"xls"_s ? 1 : 0);
    form->addRow(u"文件类型："_s, type);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(u"导出"_s);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"取消"_s);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Export can be pressed only while the folder is more than blanks. Whether the folder exists
    // is not checked here.
    const auto folderGiven = [folder, buttons] {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!folder->text().trimmed().isEmpty());
    };
    QObject::connect(folder, &QLineEdit::textChanged, &dlg, folderGiven);
    // Called once by hand, as textChanged has not fired for the text the edit was created with.
    folderGiven();

    if (dlg.exec() != QDialog::Accepted)
        return {};
    // The suffix comes from the item's data, not from the text shown to the user.
    return {QDir::fromNativeSeparators(folder->text().trimmed()), level->value(),
            type->currentData().toString()};
}
