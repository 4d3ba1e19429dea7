#pragma once

#include <QString>
#include <QStringList>

// Every message a command shows goes through one Prompter: the GUI gives message boxes,
// the batch tool standard error, tests a recorder that answers and records.
class Prompter
{
public:
    virtual ~Prompter() = default;
    // ShowPrompt: information box, topmost, owned by the main window, one OK button.
    virtual void showPrompt(const QString &text, const QString &title = QStringLiteral("提示"),
                            const QString &detail = {}) = 0;
    // The application's default error report: a box with the error's own text.
    virtual void showError(const QString &text) = 0;

    // The save dialog (dlgSavePlan): opens in directory with fileName suggested and
    // selectedFilter chosen; filters are Qt filter texts. An empty path means the user
    // cancelled.
    struct SaveRequest
    {
        QStringList filters;
        QString selectedFilter;
        QString directory;
        QString fileName;
        QString caption; // the dialog's title; empty: the platform's own
    };
    struct SaveAnswer
    {
        QString path;
        QString selectedFilter;
    };
    virtual SaveAnswer askSaveFile(const SaveRequest &request)
    {
        (void)request;
        return {};
    }

    // The open dialog for one or more existing files; empty when the user cancelled.
    struct OpenRequest
    {
        QStringList filters;
        QString directory;
        QString caption;
    };
    virtual QStringList askOpenFiles(const OpenRequest &request)
    {
        (void)request;
        return {};
    }

    // 按单位导出's question: the folder to write into, the level of the units below the check's
    // top organizations (1: directly below) and the type ("xlsx" or "xls"), offered as in
    // the request. An empty folder means the user cancelled.
    struct UnitExportRequest
    {
        QString directory;
        int level = 1;
        QString suffix = QStringLiteral("xlsx");
        QString caption; // the dialog's title
    };
    struct UnitExportAnswer
    {
        QString folder;
        int level = 1;
        QString suffix = QStringLiteral("xlsx");
    };
    virtual UnitExportAnswer askUnitExport(const UnitExportRequest &request)
    {
        (void)request;
        return {};
    }

    // Closes the question askYesNo shows now, as if answered no: its reason went away (the
    // check it asks to stop has ended). Nothing when none is open.
    virtual void withdrawQuestion() {}
    // A question with 是 and 否, owned by the main window; true for 是. Without a window
    // there is nobody to ask: the default goes ahead.
    virtual bool askYesNo(const QString &text, const QString &title)
    {
        (void)text;
        (void)title;
        return true;
    }

    // A file was written: ShowPrompt with the file's path as detail; the window adds a
    // button that opens the file's folder.
    virtual void showFileWritten(const QString &text, const QString &path)
    {
        showPrompt(text, QStringLiteral("提示"), path);
    }
};
