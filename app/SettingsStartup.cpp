/*
 * Start-up helpers that settle where the settings come from before the main window is used:
 * offering demo data, wording the failure message and reading the command line. Failures of the
 * demo steps travel as text, an empty string meaning success. A declined or failed offer hands
 * back the location it was given, so the caller's ordinary start-up failure can still follow.
 */
#include "SettingsStartup.h"

#include "Version.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

using namespace Qt::StringLiterals;

SettingsLocation OfferDemoWhenMissing(const SettingsLocation &loc, const DemoOffer &offer)
{
    if (loc.found())
        return loc;
    const QString home = UserSettingsDirectory();
    QStringList looked;
    for (const QString &dir : loc.searched)
        looked << u"  "_s + QDir::toNativeSeparators(dir);
    const QString text = u"没有找到设置文件 statistics.ini。查找过：\n%1\n\n是否在 %2 中创建演示数据？"_s.arg(
        looked.join(u'\n'), QDir::toNativeSeparators(home));
    if (!offer.ask || !offer.ask(text) || !offer.writeDemo)
        return loc;
    const QString failure = QDir().mkpath(home) ? offer.writeDemo(home) : u"无法创建文件夹 %1"_s.arg(home);
    if (!failure.isEmpty()) {
        qWarning().noquote() << u"演示数据未能创建："_s + failure;
        return loc;
    }
    // Only the folder and its source change; searched keeps the folders already looked in.
    SettingsLocation made = loc;
    made.directory = home;
    made.source = SettingsLocation::Source::UserFolder;
    return made;
}

QString StartupFailureAdvice(const SettingsLocation &loc)
{
    // Folder and file name are joined without a separator, so loc.directory has to end in one.
    const QString ini = loc.directory + u"statistics.ini"_s;
    if (QFileInfo(ini).isFile())
        return u"无法按设置文件 %1 打开统计数据库。\n请检查其中 [ValidDataBase] 的数据库设置，并确认数据库已启动。"_s
            .arg(QDir::toNativeSeparators(ini));
    QStringList looked;
    for (const QString &dir : loc.searched)
        looked << u"  "_s + QDir::toNativeSeparators(dir);
    if (looked.isEmpty())
        looked << u"  "_s + QDir::toNativeSeparators(loc.directory);
    return u"没有找到设置文件 statistics.ini。查找过：\n%1\n\n请把 statistics.ini 放到其中一个文件夹，或用 "
           u"--dir "
           u"指定它所在的文件夹，然后重新启动。"_s.arg(looked.join(u'\n'));
}

QString RunDemoTool(const QString &directory, const QString &given)
{
    QString tool = given;
    if (tool.isEmpty()) {
#ifdef Q_OS_WIN
        tool = QCoreApplication::applicationDirPath() + u"/reportcheck-demo.exe"_s;
#else
        tool = QCoreApplication::applicationDirPath() + u"/reportcheck-demo"_s;
#endif
        if (!QFileInfo(tool).isExecutable())
            tool = QStandardPaths::findExecutable(u"reportcheck-demo"_s);
    }
    if (tool.isEmpty() || !QFileInfo(tool).isExecutable())
        return u"找不到 reportcheck-demo"_s;
    QProcess p;
    // With the channels merged, readAll below also returns what the tool wrote to its error
    // stream, and that text becomes the failure reason.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, {directory});
    // The tool gets 300000 ms, five minutes, to finish; a process still running when p goes out of
    // scope is killed by its destructor.
    if (!p.waitForStarted() || !p.waitForFinished(300000))
        return u"reportcheck-demo 无法运行：%1"_s.arg(p.errorString());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAll()).trimmed();
    return {};
}

// The list must not contain the program's own name, since the loop starts at index 0 and would
// take it for an unknown argument.
int ParseProgramArguments(const QStringList &arguments, QString &dir)
{
    static const char usage[] = "用法: reportcheck [--dir 文件夹]\n"
                                "  --dir DIR   从 DIR 读取 statistics.ini 和校核规则文件\n"
                                "  --version   显示版本\n";
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == u"--version"_s) {
            std::printf("reportcheck %s\n", kReportCheckVersion);
            return 0;
        }
        if (a == u"--help"_s || a == u"-h"_s) {
            std::fputs(usage, stdout);
            return 0;
        }
        // A trailing --dir without a folder fails this test and the next one, and so ends as a
        // usage error with status 2.
        if (a == u"--dir"_s && i + 1 < arguments.size()) {
            dir = arguments[++i];
        } else if (a.startsWith(u"--dir="_s)) {
            dir = a.mid(6);
        } else {
            std::fprintf(stderr, "reportcheck: 未知的参数 %s\n", a.toLocal8Bit().constData());
            std::fputs(usage, stderr);
            return 2;
        }
    }
    return -1;
}
