#pragma once

#include "Prompt.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

// The message boxes and the save dialog of the program: the one place that shows
// QMessageBox and QFileDialog. Every box is owned by the given window (the main window).
// Tests replace the whole Prompter with a recorder; this class is tested by answering its
// real boxes.
class MessagePrompter : public Prompter
{
public:
    explicit MessagePrompter(QWidget *owner) : m_owner(owner) {}

    // ShowPrompt: information icon, one OK button, on top of other windows.
    void showPrompt(const QString &text, const QString &title = QStringLiteral("提示"),
                    const QString &detail = {}) override;
    // The default error report: the error's own text, titled with the application name.
    void showError(const QString &text) override;
    bool askYesNo(const QString &text, const QString &title) override;
    void withdrawQuestion() override;
    // "导出完成！" and the like: the path as detailed text, and 打开所在文件夹, which opens
    // the file's folder in the desktop's file manager.
    void showFileWritten(const QString &text, const QString &path) override;
    // dlgSavePlan: asks before overwriting, resizable; the chosen type's extension is appended
    // to a name typed without one.
    SaveAnswer askSaveFile(const SaveRequest &request) override;
    QStringList askOpenFiles(const OpenRequest &request) override;
    // 按单位导出: a small dialog (dlgUnitExport) with the folder (and 浏览… for a folder
    // dialog), the level and the type.
    UnitExportAnswer askUnitExport(const UnitExportRequest &request) override;

private:
    QPointer<QWidget> m_owner;
    QPointer<QMessageBox> m_question; // the question askYesNo shows now
};

// The start-up failure: a box without owner window, no icon, one OK button, titled "提示".
// advice: which settings and what to do; reason: the driver's own words, under the details.
void ShowStartupFailure(const QString &advice = {}, const QString &reason = {});
// A question at start-up, before the main window exists: 是 or 否, titled "提示".
bool AskStartupQuestion(const QString &text);
