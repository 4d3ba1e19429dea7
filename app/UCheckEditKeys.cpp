// The main window's keys: every command of the banner and of the register has one, and the
// pictures' tooltips name it.
#include "RegisterBar.h"
#include "TCell.h"
#include "UCheckEdit.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// Esc in the register's search field clears it; with the field empty it goes back to the
// register.
class SearchKeys : public QObject
{
public:
    SearchKeys(QLineEdit *search, QWidget *back) : QObject(search), m_search(search), m_back(back) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_search && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            if (!m_search->text().isEmpty())
                m_search->clear();
            else
                m_back->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit *m_search;
    QWidget *m_back;
};

} // namespace

QString TFmCheckEdit::commandTip(const QString &command, const QAction *action)
{
    return action ? u"%1（%2）"_s.arg(command, action->shortcut().toString(QKeySequence::NativeText))
                  : command;
}

void TFmCheckEdit::buildShortcuts()
{
    const auto key = [this](const QString &name, const QKeySequence &keys, const std::function<void()> &run) {
        auto *a = new QAction(this);
        a->setObjectName(name);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    // The pictures' own state decides: while a check runs they are off, and so are their keys.
    actCheck = key(u"actCheck"_s, Qt::Key_F5, [this] { imgJHClick(); });
    actExport = key(u"actExport"_s, QKeySequence(Qt::CTRL | Qt::Key_E), [this] {
        if (imgExport->isEnabled())
            imgExportClick();
    });
    actPrint = key(u"actPrint"_s, QKeySequence(Qt::CTRL | Qt::Key_P), [this] {
        if (imgPrint->isEnabled())
            imgPrintClick();
    });
    actSearch = key(u"actSearch"_s, QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        RegisterBar->search->setFocus(Qt::ShortcutFocusReason);
        RegisterBar->search->selectAll();
    });
    RegisterBar->search->installEventFilter(new SearchKeys(RegisterBar->search, Cell1));
    RegisterBar->search->setToolTip(u"搜索单位名称、代码或问题描述（%1；Esc 清除）"_s.arg(
        actSearch->shortcut().toString(QKeySequence::NativeText)));
    imgJH->setToolTip(commandTip(u"校核"_s, actCheck));
    imgExport->setToolTip(commandTip(u"导出Excel"_s, actExport));
    imgPrint->setToolTip(commandTip(u"打印"_s, actPrint));
}
