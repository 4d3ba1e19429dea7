// reportcheck-demo DIR [--orgs N] [--seed S] [--many-findings] [--force]: writes a demo statistics database,
// the four rule files and a statistics.ini that points at the database into DIR.
#include "AppError.h"
#include "DemoData.h"
#include "Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Text goes out as UTF-8 whatever the locale, with the program's name in front and a newline
// added, so callers pass neither.
void printErr(const QString &text)
{
    std::fputs((u"reportcheck-demo: "_s + text + u"\n"_s).toUtf8().constData(), stderr);
}

// Returns 2 so that a caller can report the mistake and end the run in one return statement; the
// value travels through std::optional<int> to main, which exits with it.
int usageError(const QString &text)
{
    printErr(text);
    std::fputs("用法: reportcheck-demo 目录 [--orgs 组织数] [--seed 种子] [--many-findings] [--force]\n",
               stderr);
    return 2;
}

const char kHelp[] =
    "用法: reportcheck-demo 目录 [--orgs 组织数] [--seed 种子] [--many-findings] [--force]\n"
    "在目录中写入演示用的统计数据库 demo.db、校核规则文件 checkRuler_11.xml 至 checkRuler_14.xml\n"
    "和指向该数据库的 statistics.ini（GBK，Provider=SQLite）。\n"
    "  --orgs N   组织数，20 至 5000000，默认 600\n"
    "  --seed S   随机种子（非负整数），默认 2013；同一种子生成相同的数据\n"
    "  --many-findings  每个单位约 24 个问题（如全省当年首次校核），默认约 2 个\n"
    "  --force    覆盖目录中已有的演示文件\n";

// parseArguments fills this and prepareDirectory completes it. The directory member keeps the path
// as typed, for messages, while options.directory stays unset until prepareDirectory stores the
// absolute path there.
struct Arguments
{
    DemoOptions options;
    bool force = false;
    QString directory;
};

// Reads the command line; returns an exit status when the run ends here (help, usage error).
std::optional<int> parseArguments(const QStringList &args, Arguments &out)
{
    // Arguments are handled left to right and the first one that ends the run wins: "--help --bad"
    // prints the help, "--bad --help" is a usage error.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--version"_s) {
            std::printf("reportcheck-demo %s\n", kReportCheckVersion);
            return 0;
        }
        if (a == u"--help"_s || a == u"-h"_s) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == u"--force"_s) {
            out.force = true;
        } else if (a == u"--many-findings"_s) {
            out.options.manyFindings = true;
        } else if (a == u"--orgs"_s || a == u"--seed"_s) {
            if (i + 1 >= args.size())
                return usageError(u"%1 后缺少数值"_s.arg(a));
            // The next argument is taken as the value whatever it looks like, so "--orgs --force"
            // fails as a bad number and does not switch on force.
            const QString value = args[++i];
            bool ok = false;
            if (a == u"--orgs"_s) {
                // Parsed as 64 bits so that the range check comes before the narrowing to int.
                // 4294967896 would otherwise wrap to 600 and pass as a valid count.
                const qlonglong n = value.toLongLong(&ok);
                if (!ok || n < kDemoMinOrganizations || n > kDemoMaxOrganizations)
                    return usageError(
                        u"--orgs 应为 %1 至 %2 之间的整数，而不是“%3”"_s.arg(kDemoMinOrganizations)
                            .arg(kDemoMaxOrganizations)
                            .arg(value));
                out.options.organizations = int(n);
            } else {
                out.options.seed = value.toULongLong(&ok);
                // The sign test stands beside the conversion's own result because a text such as
                // "+5" converts without error.
                if (!ok || value.startsWith(u'-') || value.startsWith(u'+'))
                    return usageError(u"--seed 应为非负整数，而不是“%1”"_s.arg(value));
            }
        } else if (a.startsWith(u'-') && a.size() > 1) {
            // A lone "-" has length 1, so it misses this branch and is taken as the directory
            // name. A directory whose name begins with a dash has to be given as "./-name".
            return usageError(u"未知选项 %1"_s.arg(a));
        } else if (out.directory.isEmpty()) {
            out.directory = a;
        } else {
            return usageError(u"只能给一个目录，多余的参数：%1"_s.arg(a));
        }
    }
    // Also catches an empty argument, which leaves the directory as empty as if none had been
    // given.
    if (out.directory.isEmpty())
        return usageError(u"缺少目标目录"_s);
    return std::nullopt;
}

// Makes the directory and makes sure the demo may be written there; an exit status if not.
std::optional<int> prepareDirectory(Arguments &a)
{
    const QString shown = QDir::toNativeSeparators(a.directory);
    if (!QDir().mkpath(a.directory))
        return usageError(u"无法创建目录 %1"_s.arg(shown));
    // WriteDemo receives just the options, so the resolved path must be stored here before it
    // runs.
    a.options.directory = QFileInfo(a.directory).absoluteFilePath();
    const QDir dir(a.options.directory);
    {
        // The real test of writability: root may write where the mode bits say no.
        QFile probe(dir.filePath(u".reportcheck-demo-probe"_s));
        if (!probe.open(QIODevice::WriteOnly)) {
            printErr(u"无法在目录 %1 中写入文件：%2"_s.arg(shown, probe.errorString()));
            return 2;
        }
        probe.close();
        // The probe must not stay behind among the demo's files. It is made and removed with
        // --force too, since that option waives just the check for existing files.
        probe.remove();
    }
    if (!a.force) {
        QStringList existing;
        // Names are gathered before reporting, so one message lists every file in the way and
        // nothing has been overwritten yet.
        for (const QString &name : DemoOutputFiles())
            if (QFileInfo::exists(dir.filePath(name)))
                existing << name;
        if (!existing.isEmpty()) {
            printErr(u"目录 %1 中已有 %2，未做改动；要覆盖请加 --force"_s.arg(shown, existing.join(u"、"_s)));
            return 2;
        }
    }
    return std::nullopt;
}

void printSummary(const Arguments &a, const DemoSummary &s, qint64 elapsedMs)
{
    // The arg calls bind to the last literal, not to the whole sum, so a percent sign in the path
    // is never taken for a placeholder. Each arg fills the lowest number left, which is why
    // starting at %2 works: the seed goes there, and 1234 ms becomes 1.2 at %3.
    const QString summary =
        u"已在 "_s + QDir::toNativeSeparators(a.directory) +
        u" 写入演示数据（种子 %2，用时 %3 秒）\n"
        "  组织 %4 个，%5 级，其中无报表 %6 个\n"
        "  报表 %7 份（含 2012 年 %8 份），单元格 %9 个\n"
        "  原库规则 %10 条，公式 %11 个，公式项 %12 个；规则文件 4 个，公式 %13 个\n"_s.arg(a.options.seed)
            .arg(double(elapsedMs) / 1000.0, 0, 'f', 1)
            .arg(s.organizations)
            .arg(s.levels)
            .arg(s.withoutReports)
            .arg(s.reports)
            .arg(s.reports2012)
            .arg(s.cells)
            .arg(s.rules)
            .arg(s.formulas)
            .arg(s.terms)
            .arg(s.planFormulas);
    std::fputs(summary.toUtf8().constData(), stdout);
}

} // namespace

// Arguments are parsed, then the directory is prepared, then the data is written. Exit status is 0
// on success, help or version, 1 when WriteDemo throws AppError, and 2 for a usage or directory
// problem.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Arguments a;
    // An optional holding 0 still tests as true, so --help and --version stop here with status 0.
    if (const auto exit = parseArguments(app.arguments().mid(1), a))
        return *exit;
    if (const auto exit = prepareDirectory(a))
        return *exit;

    // Progress only where it is worth watching.
    const bool big = a.options.organizations >= 20000;
    QString lastStep;
    const auto progress = [&](const QString &step, int percent) {
        if (!big)
            return;
        // A carriage return redraws the percentage on the same line; the newline at a change of
        // step keeps the finished step's last figure on screen.
        if (step != lastStep && !lastStep.isEmpty())
            std::fputc('\n', stderr);
        lastStep = step;
        std::fputs((u"\r正在生成%1 %2%"_s.arg(step).arg(percent)).toUtf8().constData(), stderr);
        std::fflush(stderr);
    };

    QElapsedTimer timer;
    timer.start();
    DemoSummary s;
    try {
        s = WriteDemo(a.options, progress);
    } catch (const AppError &e) {
        // Ends the open progress line, or the error would be printed behind the percentage.
        if (big)
            std::fputc('\n', stderr);
        printErr(e.message());
        return 1;
    }
    if (big)
        std::fputc('\n', stderr);
    printSummary(a, s, timer.elapsed());
    return 0;
}
