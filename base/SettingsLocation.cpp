/*
 * Decides which folder statistics.ini is taken from. FindSettings settles for a named folder at
 * once; otherwise it tests the program's, the user's and the system's folder in that order and
 * records where it looked. The folders pass through withSeparator first, so a file name can be
 * appended directly.
 */
#include "SettingsLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

QString withSeparator(const QString &dir)
{
    // The separator is added last because cleanPath removes a trailing one, except for the root
    // folder, which is why the test is needed.
    QString d = QDir::cleanPath(QDir(dir).absolutePath());
    if (!d.endsWith(u'/'))
        d += u'/';
    return d;
}

bool holdsSettings(const QString &dir)
{
    return QFileInfo(dir + u"statistics.ini"_s).isFile();
}

} // namespace

#ifdef Q_OS_WIN

// Qt's generic config location on Windows is the local AppData; settings belong in the roaming one.
QString UserSettingsDirectory()
{
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        base = QDir::homePath() + u"/AppData/Roaming"_s;
    return withSeparator(QDir::fromNativeSeparators(base) + u"/reportcheck"_s);
}

QString SystemSettingsDirectory()
{
    QString base = qEnvironmentVariable("PROGRAMDATA");
    if (base.isEmpty())
        base = u"C:/ProgramData"_s;
    return withSeparator(QDir::fromNativeSeparators(base) + u"/reportcheck"_s);
}

#else

QString UserSettingsDirectory()
{
    // The generic location leaves out the application's name, so programs with different names
    // share this folder.
    return withSeparator(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         u"/reportcheck"_s);
}

QString SystemSettingsDirectory()
{
    return u"/etc/reportcheck/"_s;
}

#endif

SettingsLocation FindSettings(const QString &given, const QString &programDirectory,
                              const QString &systemDirectory)
{
    SettingsLocation loc;
    const QString chosen = given.isEmpty() ? qEnvironmentVariable(kSettingsDirEnvVar) : given;
    // A named folder ends the search unchecked, so a mistyped --dir leads to the defaults, not to
    // another folder's settings.
    if (!chosen.isEmpty()) {
        loc.directory = withSeparator(chosen);
        loc.searched << loc.directory;
        loc.source = SettingsLocation::Source::Given;
        return loc;
    }
    const std::pair<QString, SettingsLocation::Source> candidates[] = {
        {withSeparator(programDirectory), SettingsLocation::Source::ProgramFolder},
        {UserSettingsDirectory(), SettingsLocation::Source::UserFolder},
        {withSeparator(systemDirectory), SettingsLocation::Source::SystemFolder},
    };
    for (const auto &[dir, source] : candidates) {
        // Recorded before the test, so searched also lists the folder that matched: a file only in
        // the user's folder gives two entries.
        loc.searched << dir;
        if (holdsSettings(dir)) {
            loc.directory = dir;
            loc.source = source;
            return loc;
        }
    }
    // source stays NotFound here, so found() is false although directory is set.
    loc.directory = withSeparator(programDirectory);
    return loc;
}

QString SettingsLocation::describe() const
{
    const QString dir = QDir::toNativeSeparators(directory);
    switch (source) {
    case Source::Given:
        return u"指定的文件夹 %1"_s.arg(dir);
    case Source::ProgramFolder:
        return u"程序所在文件夹 %1"_s.arg(dir);
    case Source::UserFolder:
        return u"用户配置文件夹 %1"_s.arg(dir);
    case Source::SystemFolder:
        return u"系统配置文件夹 %1"_s.arg(dir);
    case Source::NotFound:
        break;
    }
    return u"未找到 statistics.ini（按默认设置）"_s;
}
