/*
 * Gathers what is known about the running program into an AboutFacts and shows it as text in a
 * small dialog. DescribeRun reads the settings, their location and the connection once;
 * InstallAboutBox copies the result into its action's handler, so the box shows the state at the
 * time the facts were gathered, not at the time it is opened.
 */
#include "AboutBox.h"

#include "Database.h"
#include "Settings.h"
#include "SettingsLocation.h"
#include "SqlDialect.h"
#include "Version.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QStringList AboutFacts::lines() const
{
    QStringList out{u"报表审核系统 %1"_s.arg(version), u"数据库引擎：%1"_s.arg(engine)};
    // The embedded engine has no server, so its text has four lines and not five.
    if (!server.isEmpty())
        out << u"服务器：%1"_s.arg(server);
    out << u"数据库：%1"_s.arg(database) << u"设置：%1"_s.arg(settings);
    return out;
}

AboutFacts DescribeRun(const DatabaseSettings &s, const SettingsLocation &location, TConnection &connection)
{
    AboutFacts f;
    f.version = QString::fromLatin1(kReportCheckVersion);
    f.settings = location.describe();
    if (s.isSqlite()) {
        f.engine = u"SQLite（嵌入式）"_s;
        f.database = QDir::toNativeSeparators(SqliteDatabasePath(s, location.directory));
        return f;
    }
    // Only an open connection is asked for its dialect; a closed one is shown under the general
    // name ODBC.
    const QString dialect = connection.isOpen() ? connection.dialect().name() : u"ODBC"_s;
    f.engine = u"%1（ODBC 驱动 %2）"_s.arg(dialect, s.Driver);
    // ServerName "db1" with Port "1433" gives "db1:1433"; an empty Port leaves the bare name.
    f.server = s.Port.isEmpty() ? s.ServerName : s.ServerName + u':' + s.Port;
    f.database = s.Database;
    return f;
}

void InstallAboutBox(QWidget *window, const AboutFacts &facts)
{
    auto *about = new QAction(u"关于报表审核系统"_s, window);
    about->setObjectName(u"actAbout"_s);
    about->setShortcut(QKeySequence(Qt::Key_F1));
    about->setShortcutContext(Qt::WindowShortcut);
    window->addAction(about);
    // With this policy Qt builds the context menu from the window's actions, so another action
    // added to the window shows up there too.
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
    QObject::connect(about, &QAction::triggered, window, [window, facts] {
        auto *box = new QDialog(window);
        box->setObjectName(u"AboutBox"_s);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowTitle(u"关于报表审核系统"_s);
        auto *layout = new QVBoxLayout(box);
        auto *text = new QLabel(facts.lines().join(u'\n'), box);
        text->setObjectName(u"aboutText"_s);
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box);
        QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
        layout->addWidget(buttons);
        box->open();
    });
}
