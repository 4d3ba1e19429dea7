#pragma once

#include <QString>
#include <QStringList>

// Where statistics.ini, the rule files and the default history file are looked up. First
// match wins: the folder given by --dir or REPORTCHECK_DIR; the program's own folder when
// statistics.ini stands there (the portable layout); the user's folder
// ($XDG_CONFIG_HOME or ~/.config)/reportcheck/, on Windows %APPDATA%\reportcheck\; the
// machine's /etc/reportcheck/, on Windows %PROGRAMDATA%\reportcheck\.
struct SettingsLocation
{
    enum class Source
    {
        Given,
        ProgramFolder,
        UserFolder,
        SystemFolder,
        NotFound
    };
    // With its trailing separator. When nothing was found: the program's folder, so that the
    // defaults apply as they always did.
    QString directory;
    Source source = Source::NotFound;
    // The folders looked in, in order, with their trailing separator.
    QStringList searched;

    bool found() const { return source != Source::NotFound; }
    // "用户配置文件夹 /home/x/.config/reportcheck/" and the like, for the About box.
    QString describe() const;
};

inline constexpr char kSettingsDirEnvVar[] = "REPORTCHECK_DIR";

// /etc/reportcheck/, on Windows %PROGRAMDATA%\reportcheck\ (with '/' separators).
QString SystemSettingsDirectory();

// given: the --dir argument, empty when there was none (then REPORTCHECK_DIR counts).
// A given folder wins even without statistics.ini in it. systemDirectory exists for tests.
SettingsLocation FindSettings(const QString &given, const QString &programDirectory,
                              const QString &systemDirectory = SystemSettingsDirectory());

// ($XDG_CONFIG_HOME or ~/.config)/reportcheck/, on Windows %APPDATA%\reportcheck\: where the
// window offers to write a demo.
QString UserSettingsDirectory();
