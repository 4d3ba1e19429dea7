/*
 * Loads statistics.ini into a DatabaseSettings and turns that into an ODBC connection string or an
 * SQLite file path; a separate read picks the check engine. The password takes a longer way: raw
 * bytes from the file or the environment variable, descrambled, then decoded from GBK.
 * ScrambleSetting and IniValueFor undo these reading steps and must change together with them.
 */
#include "Settings.h"

#include "AppError.h"
#include "GbkCodec.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

bool DatabaseSettings::isSqlite() const
{
    return Provider.compare(u"SQLite"_s, Qt::CaseInsensitive) == 0;
}

QString ProgramDirectory()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

DatabaseSettings ReadDatabaseSettings(const QString &directory)
{
    QString dir = directory;
    // An empty directory stays empty, so the file is looked up in the working directory; adding
    // '/' would look in the root folder.
    if (!dir.isEmpty() && !dir.endsWith(u'/'))
        dir += u'/';
    const IniFile ini = IniFile::load(dir + u"statistics.ini"_s);
    const QString sec = u"ValidDataBase"_s;
    DatabaseSettings s;
    s.Provider = ini.value(sec, u"Provider"_s, u"MSDASQL.1"_s);
    s.Driver = ini.value(sec, u"DRIVER"_s, u"{KingbaseES 6 ODBC driver}"_s);
    s.ServerName = ini.value(sec, u"ServerName"_s, u"LOCALHOST"_s);
    s.Database = ini.value(sec, u"Database"_s, u"ORGLEDGER"_s);
    s.LogId = ini.value(sec, u"LogId"_s, u"ADMIN"_s);
    QByteArray scrambled;
    if (ini.contains(sec, u"LogPassword"_s))
        scrambled = ini.rawValue(sec, u"LogPassword"_s);
    else
        scrambled = qgetenv(kPasswordEnvVar); // the scrambled bytes as the installation set them
    // Descrambling comes before decoding because it works on bytes and depends on their number,
    // which in Chinese text is not the number of characters.
    s.Password = Gbk::decode(DescrambleSetting(scrambled));
    s.Port = ini.value(sec, u"PORT"_s, u"54321"_s);
    s.UserName = ini.value(sec, u"UserName"_s);
    s.VersionType = ini.value(sec, u"VersionType"_s);
    s.Fetch = ini.value(sec, u"Fetch"_s);
    s.InitRecordCount = ini.value(sec, u"InitRecordCount"_s);
    s.ChangeDegree = ini.value(sec, u"ChangeDegree"_s);
    return s;
}

// Adds a running key to each byte. The key starts from the length, so one lost byte changes the
// key at every position. For the two bytes ;A k starts at 5 and becomes 6, then (6 + 2) % 7 = 1,
// which gives 59 + 6 = 65 and 65 + 1 = 66, the text AB.
QByteArray DescrambleSetting(const QByteArray &stored)
{
    const int n = int(stored.size());
    QByteArray out(n, '\0');
    int k = n + kScrambleAddend;
    for (int i = 1; i <= n; ++i) {
        k = (k + i) % kScrambleModulus;
        out[i - 1] = char((k + uchar(stored[i - 1])) % 256);
    }
    return out;
}

QByteArray ScrambleSetting(const QByteArray &plain)
{
    const int n = int(plain.size());
    QByteArray out(n, '\0');
    int k = n + kScrambleAddend;
    for (int i = 1; i <= n; ++i) {
        k = (k + i) % kScrambleModulus;
        // k is at most 6, so a smaller byte would go negative; adding 256 first wraps it, as 0
        // with k = 5 becomes 251.
        out[i - 1] = char((uchar(plain[i - 1]) - k + 256) % 256);
    }
    return out;
}

qsizetype UnwritableIniByte(const QByteArray &value)
{
    for (qsizetype i = 0; i < value.size(); ++i)
        if (value[i] == '\0' || value[i] == '\r' || value[i] == '\n')
            return i;
    return -1;
}

QByteArray IniValueFor(const QByteArray &value)
{
    // What the reader would change: blanks at the ends are trimmed, one pair of enclosing
    // quotes is removed. Quoting the value keeps both as they are.
    const auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const bool trimmed = !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()));
    // The value "a" with its own quotes is written as ""a"", and the reader's removal of one pair
    // gives it back.
    if (trimmed || IniFile::isQuoted(value))
        return '"' + value + '"';
    return value;
}

QString ConnectionStringValue(const QString &value)
{
    const bool plain = !value.contains(u';') && !value.contains(u'{') && !value.contains(u'}') &&
                       !value.startsWith(u' ') && !value.endsWith(u' ');
    if (plain)
        return value;
    QString braced = value;
    // Doubling has to come before the outer braces are added, or the closing one would be doubled
    // too: a;b} becomes {a;b}}}.
    braced.replace(u"}"_s, u"}}"_s);
    return u'{' + braced + u'}';
}

QString BuildConnectionString(const DatabaseSettings &s)
{
    // Driver does not go through ConnectionStringValue: its default already carries its braces,
    // which would be wrapped and escaped a second time.
    return u"Provider="_s + s.Provider + u";DRIVER="_s + s.Driver + u";Extended Properties=''"_s +
           u";PWD="_s + ConnectionStringValue(s.Password) + u";Persist Security Info=True"_s + u";UID="_s +
           s.LogId + u";MaxVarcharSize=8000 "_s + u";DATABASE="_s + s.Database + u";SERVER="_s +
           s.ServerName + u";PORT= "_s + s.Port;
}

QString SqliteDatabasePath(const DatabaseSettings &settings, const QString &directory)
{
    const QFileInfo fi(settings.Database);
    if (fi.isAbsolute())
        return QDir::cleanPath(settings.Database);
    return QDir::cleanPath(QDir(directory).filePath(settings.Database));
}

std::optional<CheckEngine> CheckEngineFromName(const QString &name)
{
    const QString n = name.trimmed();
    if (n.compare(u"memory"_s, Qt::CaseInsensitive) == 0)
        return CheckEngine::Memory;
    if (n.compare(u"sql"_s, Qt::CaseInsensitive) == 0)
        return CheckEngine::Sql;
    return std::nullopt;
}

CheckEngine ReadCheckEngine(const QString &directory)
{
    QString dir = directory;
    if (!dir.isEmpty() && !dir.endsWith(u'/'))
        dir += u'/';
    const IniFile ini = IniFile::load(dir + u"statistics.ini"_s);
    // Only an absent key means Memory. A blank or misspelt value throws below, so a typing error
    // can't silently choose the engine.
    if (!ini.contains(u"Check"_s, u"Engine"_s))
        return CheckEngine::Memory;
    const QString value = ini.value(u"Check"_s, u"Engine"_s);
    if (const auto engine = CheckEngineFromName(value))
        return *engine;
    throw AppError(u"statistics.ini 的 [Check] Engine=%1 无法识别：应为 Memory 或 SQL"_s.arg(value));
}
