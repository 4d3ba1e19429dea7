#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Connection settings of statistics.ini, section "ValidDataBase".
struct DatabaseSettings
{
    QString Provider;
    QString Driver;
    QString ServerName;
    QString Database;
    QString LogId;
    QString Password; // already descrambled; never logged or shown
    QString Port;

    // The five keys the file may hold and the program reads without giving them effect.
    QString UserName, VersionType, Fetch, InitRecordCount, ChangeDegree;

    bool isSqlite() const;
};

// The environment variable holding the scrambled password when LogPassword is absent.
inline constexpr char kPasswordEnvVar[] = "REPORTCHECK_LOGPASSWORD";

// Parameters of the password scrambling; whoever writes LogPassword uses the same.
// M is small so that printable passwords scramble to printable bytes in most cases.
inline constexpr int kScrambleAddend = 3;  // A
inline constexpr int kScrambleModulus = 7; // M

// The executable's folder with its trailing separator.
QString ProgramDirectory();

// Reads <directory>statistics.ini; a missing file, section or key gives the defaults.
DatabaseSettings ReadDatabaseSettings(const QString &directory);

QByteArray DescrambleSetting(const QByteArray &stored);
// The inverse of DescrambleSetting, used by reportcheck-passwd.
QByteArray ScrambleSetting(const QByteArray &plain);
// The position of the first byte that no INI line can hold (NUL, CR, LF), or -1.
qsizetype UnwritableIniByte(const QByteArray &value);
// The value as written after "Key=" so that IniFile reads back exactly these bytes: in
// double quotes when it begins or ends with a blank or is itself enclosed in quotes.
QByteArray IniValueFor(const QByteArray &value);

// The 17 pieces joined; values as read, without quoting, except a password that the driver
// manager would otherwise cut or misread (ConnectionStringValue). Holds the password: never
// show it.
QString BuildConnectionString(const DatabaseSettings &settings);
// A value as it stands in an ODBC connection string: unchanged, or in the braces form
// {…} with '}' doubled when it holds ';', '{' or '}' or begins or ends with a blank.
QString ConnectionStringValue(const QString &value);

// The SQLite file of Provider=SQLite: Database, relative to directory unless absolute.
QString SqliteDatabasePath(const DatabaseSettings &settings, const QString &directory);

// How the check evaluates its rules: section "Check", key "Engine" of statistics.ini.
// Memory (the default) evaluates the prepared rules in memory over one read of the report
// cells; SQL runs the statements on the database. Both give the same Findings.
enum class CheckEngine
{
    Memory,
    Sql,
};
// "memory" or "sql", letter case and blanks around ignored; nullopt for anything else.
std::optional<CheckEngine> CheckEngineFromName(const QString &name);
// [Check] Engine of <directory>statistics.ini; absent gives Memory. Throws AppError naming the
// key for any other value.
CheckEngine ReadCheckEngine(const QString &directory);
