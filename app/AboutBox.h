#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class TConnection;
struct DatabaseSettings;
struct SettingsLocation;

// What the About box says: the version, the database in use (engine, server and database
// name, never the password) and where the settings were found.
struct AboutFacts
{
    QString version;
    QString engine;
    QString server; // empty for the embedded engine
    QString database;
    QString settings;

    QStringList lines() const;
};

AboutFacts DescribeRun(const DatabaseSettings &settings, const SettingsLocation &location,
                       TConnection &connection);

// F1 and the window's context menu (关于报表审核系统) open the About box of window.
void InstallAboutBox(QWidget *window, const AboutFacts &facts);
