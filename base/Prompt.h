#pragma once

#include <QString>
#include <QStringList>

using namespace Qt::StringLiterals;

// Every message a command shows goes through one Prompter: the GUI gives message boxes,
// the batch tool standard error, tests a recorder that answers and records.
class Prompter
{
public:
    virtual ~Prompter() = default;
    // ShowPrompt: information box, topmost, owned by the main window, one OK button.
    virtual void showPrompt(const QString &text, const QString &title = u"提示"_s,
                            const QString &detail = {}) = 0;
    // The application's default error report: a box with the error's own text.
    virtual void showError(const QString &text) = 0;

    // The save dialog's answer (dlgSavePlan). filters are Qt filter texts, the first the
    // default; an empty path means the user cancelled.
    struct SaveAnswer
    {
        QString path;
        QString selectedFilter;
    };
    virtual SaveAnswer askSaveFile(const QStringList &filters, const QString &defaultSuffix)
    {
        (void)filters;
        (void)defaultSuffix;
        return {};
    }
};
