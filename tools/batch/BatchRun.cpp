/*
 * Runs a check from the command line without a window and turns its outcome into an exit status.
 * The arguments are parsed into one Options value, and what can be refused early (bad
 * combinations, outputs that cannot be written, unknown unit codes) is refused before the check
 * starts. After that the run takes one of three ways: importing replies, preparing the rules only,
 * or a full check. The full check yields one CheckResult, and the sheet, the unit workbooks, the
 * detail and summary files and the printed counts are all derived from it. Results go to standard
 * output, while problems and progress go to standard error, so the two can be redirected
 * separately.
 */
#include "BatchRun.h"

#include "CancelOnSignal.h"

#include "AppError.h"
#include "CheckHistory.h"
#include "CheckLock.h"
#include "CheckReplies.h"
#include "CheckResult.h"
#include "CheckSession.h"
#include "Database.h"
#include "FindingDetailFile.h"
#include "FindingRecords.h"
#include "NumberText.h"
#include "Progress.h"
#include "Prompt.h"
#include "RegisterSummary.h"
#include "ReplyWorkbook.h"
#include "ResultsSheet.h"
#include "Settings.h"
#include "SettingsLocation.h"
#include "SheetExport.h"
#include "SheetModel.h"
#include "SqlLiteral.h"
#include "UnitExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Text and line end go out in one write and are flushed at once, so a message is visible even if
// the run ends abruptly afterwards.
void err(const QString &text)
{
    const QByteArray b = text.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

// Not flushed, unlike err(): with both streams sent to one file, these lines can appear later than
// errors that were written after them.
void out(const QString &text)
{
    const QByteArray b = text.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

// Kept by hand in step with parse() and RunBatch(): a new option needs its line here, and the exit
// statuses listed at the end are what scripts rely on.
const char kUsage[] =
    "用法: reportcheck-batch [--dir 文件夹] [--org 单位代码]... [--out 文件]... [--engine memory|sql]\n"
    "                         [--history 文件 | --no-history] [--details 文件] [--summary 文件]\n"
    "                         [--split-level N --out 文件夹/] [--wait 秒]\n"
    "      reportcheck-batch [--dir 文件夹] --rules-only\n"
    "      reportcheck-batch [--dir 文件夹] [--history 文件] [--wait 秒] --import-replies 文件...\n"
    "\n"
    "不打开窗口运行校核：重建校核表，导入规则库与 checkRuler_11.xml … checkRuler_14.xml，\n"
    "校核所有（或所选）单位，输出问题登记表。未能导入的公式和提醒写在标准错误上。\n"
    "\n"
    "  --dir 文件夹     statistics.ini 与规则文件所在的文件夹（默认依次查找：环境变量\n"
    "                   REPORTCHECK_DIR、本程序所在文件夹（其中有 statistics.ini 时）、\n"
    "                   ~/.config/reportcheck/、/etc/reportcheck/）\n"
    "  --org 单位代码   只校核这些单位（D0107，可重复，按给出的顺序）；不给出则校核全部单位\n"
    "  --out 文件       写出登记表（可重复）；扩展名决定格式：.xls .xlsx .pdf .csv\n"
    "  --split-level N  按单位导出：为校核范围以下第 N 级（1 为直属下级）的每个有问题的单位\n"
    "                   写一个只含其本级及下级问题的登记表“单位名称_单位代码.xlsx”，写入以 /\n"
    "                   结尾或已存在的文件夹 --out 文件夹/\n"
    "  --split-format 格式  按单位导出的格式：xlsx（默认）或 xls\n"
    "  --engine 方式    memory：在内存中校核（默认）；sql：由数据库执行校核语句；\n"
    "                   不给出时按 statistics.ini 的 [Check] Engine\n"
    "  --history 文件   校核历史文件（默认按 statistics.ini 的 [Check] History，\n"
    "                   未设时为其旁的 reportcheck-history.db）\n"
    "  --no-history     不读也不记校核历史\n"
    "  --details 文件   写出每个问题的明细：单位代码、单位名称、上级单位、表号、来源、规则、\n"
    "                   左值、右值、类别、问题描述、状态；扩展名 .csv（UTF-8，带 BOM）或\n"
    "                   .jsonl（每行一个 JSON 对象）\n"
    "  --summary 文件   写出按类别、表号、来源和单位（校核范围下一级）的问题数及与上次\n"
    "                   校核相比的状态数（.json）\n"
    "  --rules-only     只导入规则并列出导入情况，不校核（修改规则文件后用）\n"
    "  --import-replies 文件...  导入在别处填写了回复情况的登记表（.xls 或 .xlsx，可给出多个），\n"
    "                   记入校核历史并写入当前登记表，不校核\n"
    "  --wait 秒        另一个校核正在使用同一数据库时，最多等它这么多秒（默认不等，退出状态 2）\n"
    "  --help           显示本说明\n"
    "  --version        显示版本\n"
    "\n"
    "退出状态：0 规则全部导入且校核完成；\n"
    "          1 只完成了一部分：有公式或规则文件未能导入、内置校核出错、校核中途停止\n"
    "            （已得到的问题仍写入输出文件），或校核历史未能记录；\n"
    "          2 用法或配置错误、无法连接数据库、另一个校核正在进行（或数据库正被其他程序\n"
    "            使用）、无法写出输出文件，或导入的回复未能写入数据库。\n";

// A progress bar on standard error, only when it is a terminal.
class TerminalProgress : public ProgressSink
{
public:
    explicit TerminalProgress(bool tty) : m_tty(tty) {}
    ~TerminalProgress() override
    {
        // Clears the bar's line so that the next message starts on an empty one. Nothing is sent
        // unless a bar was drawn, which keeps escape sequences out of a redirected standard error.
        if (m_tty && m_drawn)
            std::fputs("\r\033[K", stderr);
    }
    void setText(const QString &text) override
    {
        m_text = text;
        draw();
    }
    void setRange(int minimum, int maximum) override
    {
        m_min = minimum;
        m_max = maximum;
        // The old position is pulled into the new range: at 50 of 0..100, a change to 0..20 leaves
        // it at 20. The inner qMax keeps the upper bound from falling below the lower one, which
        // qBound requires.
        m_pos = qBound(m_min, m_pos, qMax(m_min, m_max));
        draw();
    }
    void setMaximum(int maximum) override { setRange(m_min, maximum); }
    int position() const override { return m_pos; }
    void setPosition(int position) override
    {
        m_pos = qBound(m_min, position, qMax(m_min, m_max));
        draw();
    }
    // Empty because this sink has no window whose events would need handling during the work.
    void processEvents() override {}

private:
    void draw()
    {
        if (!m_tty)
            return;
        // An empty range counts as 0 % instead of dividing by zero. The product is made in 64
        // bits, since 100 times a position above about 21 million no longer fits an int. Position
        // 45 of 0..60 gives 75.
        const int pct = m_max == m_min ? 0 : int(100LL * (m_pos - m_min) / (m_max - m_min));
        // Draws only when the percentage or the text has changed, so thousands of small steps cost
        // at most about a hundred writes per text while the position rises. The starting value -1
        // of m_lastPct lets the first call through.
        if (pct == m_lastPct && m_text == m_lastText)
            return;
        m_lastPct = pct;
        m_lastText = m_text;
        // Integer division rounds down: 75 % fills 75 * 30 / 100 = 22 places and leaves 8 dots,
        // and the bar is full only at 100 %.
        const int width = 30, filled = pct * width / 100;
        const QString bar = QString(filled, u'#') + QString(width - filled, u'.');
        const QByteArray line =
            (u"\r\033[K"_s + m_text + u" ["_s + bar + u"] "_s + QString::number(pct) + u'%').toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        m_drawn = true;
    }
    bool m_tty;
    bool m_drawn = false;
    QString m_text, m_lastText;
    int m_min = 0, m_max = 100, m_pos = 0, m_lastPct = -1;
};

class TerminalProgressFactory : public ProgressFactory
{
public:
    std::unique_ptr<ProgressSink> create() override
    {
        // Whether standard error is a terminal is asked here once for each sink; a sink made
        // without one still keeps its position but draws nothing.
        return std::make_unique<TerminalProgress>(isatty(STDERR_FILENO) == 1);
    }
};

// Messages of the check go to standard error, with their detail.
class StderrPrompter : public Prompter
{
public:
    void showPrompt(const QString &text, const QString &title, const QString &detail) override
    {
        (void)title;
        // The title is dropped, and a detail follows on the lines below the text.
        err(detail.isEmpty() ? text : text + u"\n"_s + detail);
    }
    void showError(const QString &text) override { err(text); }
};

// What parse() read from the command line. Empty strings and lists, a splitLevel of 0 and an unset
// engine mean "not given"; the checks on combinations and the fallbacks in RunBatch depend on
// that.
struct Options
{
    QString dir;
    QStringList orgs;
    QStringList outs;
    QStringList imports; // registers whose replies are read back
    int splitLevel = 0;  // one workbook per unit of this level into each of splitDirs
    QString splitFormat = QStringLiteral("xlsx");
    QStringList splitDirs;
    QString details, summary;
    // Left unset rather than defaulted, so that RunBatch can fall back to the settings and parse()
    // can refuse an engine given together with --import-replies.
    std::optional<CheckEngine> engine;
    QString history;
    bool noHistory = false;
    bool rulesOnly = false;
    int waitSeconds = 0; // for another check on the same database
};

// Returns -1 to go on, or an exit status.
int parse(const QStringList &args, Options &o)
{
    bool importing = false; // after --import-replies, further bare arguments are files too (a shell glob)
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // In "--import-replies a.xls b.xls --wait 5" the first file is taken as the option's value
        // further down, b.xls is taken here, and --wait ends the list because it starts with two
        // dashes.
        if (importing && !a.startsWith(u"--"_s)) {
            o.imports << a;
            continue;
        }
        importing = false;
        // Answers at once with status 0, so later arguments are not looked at; an error in an
        // earlier argument has already returned 2.
        if (a == u"--help"_s || a == u"-h"_s) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == u"--version"_s) {
            out(u"reportcheck-batch "_s + QCoreApplication::applicationVersion());
            return 0;
        }
        if (a == u"--no-history"_s) {
            o.noHistory = true;
            continue;
        }
        if (a == u"--rules-only"_s) {
            o.rulesOnly = true;
            continue;
        }
        // The options that need a value. A name added here also needs its own branch below:
        // without one it would fall into the last else and its value would be taken as an output
        // file.
        static const QStringList valued = {
            u"--dir"_s,         u"--org"_s,          u"--out"_s,     u"--engine"_s,
            u"--history"_s,     u"--details"_s,      u"--summary"_s, u"--import-replies"_s,
            u"--split-level"_s, u"--split-format"_s, u"--wait"_s};
        const bool takesValue = valued.contains(a);
        QString name = a, value;
        bool hasValue = false;
        // Splits at the first equals sign only, so "--out=a=b.xls" gives the name --out and the
        // value a=b.xls.
        if (a.startsWith(u"--"_s) && a.contains(u'=')) {
            name = a.left(a.indexOf(u'='));
            value = a.mid(a.indexOf(u'=') + 1);
            hasValue = true;
        } else if (takesValue) {
            if (i + 1 >= args.size()) {
                err(u"reportcheck-batch: 选项 %1 缺少参数（--help 查看用法）"_s.arg(a));
                return 2;
            }
            value = args[++i];
            hasValue = true;
        }
        // Catches unknown names, bare words that belong to no option, and switches written with a
        // value, such as --no-history=1.
        if (!hasValue || !valued.contains(name)) {
            err(u"reportcheck-batch: 未知的参数 %1（--help 查看用法）"_s.arg(a));
            return 2;
        }
        if (name == u"--dir"_s)
            o.dir = value;
        else if (name == u"--history"_s)
            o.history = value;
        else if (name == u"--engine"_s) {
            o.engine = CheckEngineFromName(value);
            if (!o.engine) {
                err(u"reportcheck-batch: --engine 应为 memory 或 sql，而不是 %1"_s.arg(value));
                return 2;
            }
        } else if (name == u"--details"_s || name == u"--summary"_s) {
            // Both options share this branch through a reference to their field. A second file is
            // refused here, whereas a repeated --dir, --history or --engine simply replaces the
            // earlier value.
            QString &file = name == u"--details"_s ? o.details : o.summary;
            if (!file.isEmpty()) {
                err(u"reportcheck-batch: %1 只能给出一次"_s.arg(name));
                return 2;
            }
            file = value;
        } else if (name == u"--org"_s)
            o.orgs << value;
        else if (name == u"--import-replies"_s) {
            o.imports << value;
            importing = true;
        } else if (name == u"--split-level"_s) {
            bool ok = false;
            o.splitLevel = value.toInt(&ok);
            // Values below 1 are refused, which leaves 0 free to mean that no level was given.
            if (!ok || o.splitLevel < 1) {
                err(u"reportcheck-batch: --split-level 应为 1 或更大的整数，而不是 %1"_s.arg(value));
                return 2;
            }
        } else if (name == u"--wait"_s) {
            bool ok = false;
            o.waitSeconds = value.toInt(&ok);
            // 0 is allowed and means not to wait at all.
            if (!ok || o.waitSeconds < 0) {
                err(u"reportcheck-batch: --wait 应为 0 或更大的整数（秒），而不是 %1"_s.arg(value));
                return 2;
            }
        } else if (name == u"--split-format"_s) {
            o.splitFormat = value.toLower();
            if (o.splitFormat != u"xlsx"_s && o.splitFormat != u"xls"_s) {
                err(u"reportcheck-batch: --split-format 应为 xlsx 或 xls，而不是 %1"_s.arg(value));
                return 2;
            }
        } else
            o.outs << value;
    }
    // A folder (ending in / or one that exists) takes the split export.
    for (qsizetype i = o.outs.size() - 1; i >= 0; --i) {
        // Walking from the back keeps the indexes still to be visited valid when an entry is
        // removed, and prepending restores the given order: a/, b.xls, c/ leaves b.xls in outs and
        // a/, c/ in splitDirs. Since f refers into o.outs, it has to be copied into splitDirs
        // before removeAt().
        const QString &f = o.outs.at(i);
        if (f.endsWith(u'/') || f.endsWith(u'\\') || QFileInfo(f).isDir()) {
            if (o.splitLevel == 0) {
                err(u"reportcheck-batch: --out %1 是文件夹：按单位导出须给出 --split-level N"_s.arg(f));
                return 2;
            }
            o.splitDirs.prepend(f);
            o.outs.removeAt(i);
        }
    }
    // The counterpart of the check in the loop above: a folder needs a level, and a level needs a
    // folder.
    if (o.splitLevel > 0 && o.splitDirs.isEmpty()) {
        err(u"reportcheck-batch: --split-level 须与一个文件夹 --out 文件夹/ 同用（--help 查看用法）"_s);
        return 2;
    }
    if (o.rulesOnly && (!o.outs.isEmpty() || !o.splitDirs.isEmpty())) {
        err(u"reportcheck-batch: --rules-only 不校核，不能与 --out 同用（--help 查看用法）"_s);
        return 2;
    }
    if ((o.rulesOnly || !o.imports.isEmpty()) && (!o.details.isEmpty() || !o.summary.isEmpty())) {
        // If both modes were given, --rules-only is the one named in the message.
        err(u"reportcheck-batch: %1 不校核，不能与 --details 或 --summary 同用（--help 查看用法）"_s.arg(
            o.rulesOnly ? u"--rules-only"_s : u"--import-replies"_s));
        return 2;
    }
    // Runs after the folders have been moved out, so only file names are left to judge. The suffix
    // is compared in lower case, so A.XLSX passes, while a name without an extension is refused.
    static const QStringList formats = {u"xls"_s, u"xlsx"_s, u"pdf"_s, u"csv"_s};
    for (const QString &f : o.outs) {
        if (!formats.contains(QFileInfo(f).suffix().toLower())) {
            err(u"reportcheck-batch: 无法识别输出文件 %1 的格式：扩展名须为 .xls、.xlsx、.pdf 或 .csv"_s.arg(
                f));
            return 2;
        }
    }
    // --details and --summary are not listed because the check further up has already refused them
    // with an import. RunBatch relies on noHistory being refused here: it dereferences the history
    // when importing.
    if (!o.imports.isEmpty() && (o.rulesOnly || o.noHistory || !o.outs.isEmpty() || !o.splitDirs.isEmpty() ||
                                 !o.orgs.isEmpty() || o.engine)) {
        err(u"reportcheck-batch: --import-replies 只导入回复，不校核，不能与 --rules-only、--no-history、--out、--org、--engine 同用"_s);
        return 2;
    }
    if (!o.details.isEmpty() && !FindingDetailFile::supports(o.details)) {
        err(u"reportcheck-batch: 无法识别明细文件 %1 的格式：扩展名须为 .csv 或 .jsonl"_s.arg(o.details));
        return 2;
    }
    if (!o.summary.isEmpty() && QFileInfo(o.summary).suffix().toLower() != u"json"_s) {
        err(u"reportcheck-batch: 无法识别汇总文件 %1 的格式：扩展名须为 .json"_s.arg(o.summary));
        return 2;
    }
    if (o.noHistory && !o.history.isEmpty()) {
        err(u"reportcheck-batch: --history 与 --no-history 不能同时给出"_s);
        return 2;
    }
    // RunBatch treats 0 and above as a final exit status, so "go on" has to be negative.
    return -1;
}

// Why a file could not be created or replaced at path, in words; empty when it can. A missing
// folder is said as such rather than as the system's English text.
QString whyNotWritable(const QString &path, bool folder)
{
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    if (folder) {
        // The split export makes its folder: the nearest folder that exists must take it.
        QFileInfo existing(info.absoluteFilePath());
        // Climbs to the nearest ancestor that exists: for /a/b/c with only /a present it stops at
        // /a. The second condition ends the climb at the root, whose parent path is the root
        // itself.
        while (!existing.exists() && existing.absolutePath() != existing.absoluteFilePath())
            existing = QFileInfo(existing.absolutePath());
        // A plain file somewhere on the path would keep the folders below it from being made.
        if (existing.exists() && !existing.isDir())
            return u"无法写入文件夹 %1：%2 不是文件夹"_s.arg(
                shown, QDir::toNativeSeparators(existing.absoluteFilePath()));
        if (!existing.isWritable())
            return u"无法写入文件夹 %1：没有写入 %2 的权限"_s.arg(
                shown, QDir::toNativeSeparators(existing.absoluteFilePath()));
        return {};
    }
    // An existing folder given to --out was already moved to splitDirs by parse(), so this answers
    // for --details and --summary.
    if (info.isDir())
        return u"无法写出 %1：这是一个文件夹"_s.arg(shown);
    const QFileInfo parent(info.absolutePath());
    // Asked before the test for a missing folder, because isDir() is false in both cases and the
    // reader should learn which one it is.
    if (parent.exists() && !parent.isDir())
        return u"无法写出 %1：%2 不是文件夹"_s.arg(shown,
                                                   QDir::toNativeSeparators(parent.absoluteFilePath()));
    if (!parent.isDir())
        return u"无法写出 %1：文件夹 %2 不存在"_s.arg(shown,
                                                      QDir::toNativeSeparators(parent.absoluteFilePath()));
    // The writers save through a temporary file beside the target, so the folder must take files.
    if (!parent.isWritable())
        return u"无法写出 %1：没有写入文件夹 %2 的权限"_s.arg(
            shown, QDir::toNativeSeparators(parent.absoluteFilePath()));
    if (info.exists() && !info.isWritable())
        return u"无法写出 %1：该文件只读"_s.arg(shown);
    return {};
}

// The first output of the run that cannot be written, in words; empty when all can.
QString unwritableOutput(const Options &o)
{
    QStringList files = o.outs;
    for (const QString &f : {o.details, o.summary})
        if (!f.isEmpty())
            files << f;
    // Files are tried before folders and the first reason found is returned. This only looks
    // ahead: a disk can still fill up or a permission change during the check, so each writer
    // handles its own errors as well.
    for (const QString &f : files)
        if (const QString why = whyNotWritable(f, false); !why.isEmpty())
            return why;
    for (const QString &d : o.splitDirs)
        if (const QString why = whyNotWritable(d, true); !why.isEmpty())
            return why;
    return {};
}

// The counts per category and per table and the total, from the check's records.
void printSummary(const FindingStore &findings)
{
    // Prints the map in key order but shows only the value pair, a name and its count. The count
    // is padded to 7 places and filled in before the name, so a "%1" inside a name is not read as
    // a place marker.
    const auto group = [](const QString &title, const QMap<QString, std::pair<QString, qint64>> &counts) {
        out(title);
        if (counts.isEmpty())
            out(u"  （无）"_s);
        for (const auto &[name, n] : counts)
            out(u"  %1  %2"_s.arg(GroupedCount(n), 7).arg(name));
    };
    // Keyed as the database groups and orders them: by category; by table code and caption.
    // Counted from the fields alone, a run of equal ones at a time: the register's order keeps
    // a table's Findings together, and a whole record made per Finding copied every text.
    QMap<QString, std::pair<QString, qint64>> byCategory, byTable;
    const size_t n = findings.size();
    for (size_t i = 0; i < n;) {
        // Finds the end j of the run of equal categories starting at i and adds its length in one
        // step. For A A B A the runs are 2, 1 and 1 long, and A ends at 3 because a later run adds
        // to the same entry.
        const QString &category = findings.category(i);
        size_t j = i + 1;
        while (j < n && findings.category(j) == category)
            ++j;
        auto &c = byCategory[category];
        c.first = category;
        c.second += qint64(j - i);
        i = j;
    }
    for (size_t i = 0; i < n;) {
        const QString &rptId = findings.rptId(i), &table = findings.table(i);
        size_t j = i + 1;
        while (j < n && findings.rptId(j) == rptId && findings.table(j) == table)
            ++j;
        // The separator keeps code and caption apart: "1" with "2x" and "12" with "x" would
        // otherwise share a key. Two tables with the same caption but different codes are
        // therefore listed separately.
        auto &t = byTable[rptId + QChar(0x1f) + table];
        t.first = table;
        t.second += qint64(j - i);
        i = j;
    }
    group(u"按类别："_s, byCategory);
    group(u"按表："_s, byTable);
    out(u"问题合计：%1"_s.arg(GroupedCount(qint64(findings.size()))));
}

// --import-replies: each file's line, then the replies into the register of TMP_CONTENT, under
// the check lock so that no check rebuilds the register meanwhile.
int importReplies(const QStringList &files, CheckHistory &history, TConnection &conMain, int waitSeconds)
{
    // One status for the whole import: a file that fails sets it to 2, but the files after it are
    // still read.
    int status = 0;
    for (const QString &file : files) {
        try {
            QString keywords;
            const QList<ReplyRow> rows = ReadReplyWorkbook(file, &keywords);
            // The keywords read from the workbook are the mark RunBatch puts into its exports;
            // they tie the replies to the check they were written for.
            const ReplyImport result = ImportReplies(history, rows, CheckOfMark(history, keywords));
            out(QDir::toNativeSeparators(file) + u'：' + ReplyImportLine(result));
            // Rows without a matching Finding are listed on standard error but leave the exit
            // status as it is.
            for (const QString &row : result.notFoundRows)
                err(u"未找到：%1"_s.arg(row));
        } catch (...) {
            err(u"无法导入回复 %1：%2"_s.arg(QDir::toNativeSeparators(file),
                                             ErrorMessage(std::current_exception())));
            status = 2;
        }
    }
    try {
        if (!TableExists(conMain, u"TMP_CONTENT"_s)) {
            // A database that answers but was never checked: the replies wait in the history.
            TQuery probe(conMain);
            // If this query throws, the catch below reports a failure with status 2 instead of the
            // plain notice that there is no register yet.
            probe.setSql(u"SELECT COUNT(*) AS N FROM D01"_s);
            probe.open();
            err(u"统计数据库中还没有登记表，回复已记入校核历史，下次校核时写入"_s);
            return status;
        }
        CheckLock lock(conMain);
        // Widened before multiplying, because a wait of more than about 2.1 million seconds would
        // overflow an int in milliseconds.
        lock.acquire(qint64(waitSeconds) * 1000);
        ApplyReplies(history, conMain);
    } catch (...) {
        err(u"回复已记入校核历史，但未能写入统计数据库的登记表（下次校核时写入）：%1"_s.arg(
            ErrorMessage(std::current_exception())));
        status = 2;
    }
    return status;
}

// For the messages about files written: a relative name is resolved against the current folder, so
// the line shows where the file really is.
QString nativeAbsolute(const QString &file)
{
    return QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
}

// --details and --summary from the check's result, each Finding with its status when the
// history was compared. Returns 2 when a file could not be written, else 0.
int writeFindingFiles(const CheckResult &result, const Options &o)
{
    int status = 0;
    // Call this only from inside a catch block, since it takes its text from the exception being
    // handled. A failed detail file does not keep the summary from being tried.
    const auto failed = [&status](const QString &file) {
        err(u"无法写出 %1：%2"_s.arg(file, ErrorMessage(std::current_exception())));
        status = 2;
    };
    if (!o.details.isEmpty()) {
        try {
            FindingDetailFile details(o.details);
            for (const FindingRecord &f : *result.findings)
                details.add(f, f.status);
            // Reached only when every Finding was added without an exception, and success is
            // reported only after the commit.
            details.commit();
            out(u"明细已写入：%1"_s.arg(nativeAbsolute(o.details)));
        } catch (...) {
            failed(o.details);
        }
    }
    if (!o.summary.isEmpty()) {
        try {
            RegisterSummarizer summarizer(ScopeGroups(result.organizations, o.orgs));
            // Without a comparison the number of fixed Findings is passed as unknown rather than
            // as 0, which would claim that nothing had been fixed.
            const RegisterSummary counts = summarizer.summarize(
                RegisterRowsOf(result),
                result.comparison ? std::optional(result.comparison->fixedCount) : std::nullopt);
            QSaveFile file(o.summary);
            // Without the fallback, a temporary file that cannot be created makes open() fail
            // instead of the target being overwritten in place, so an earlier summary is not left
            // half replaced.
            file.setDirectWriteFallback(false);
            const QByteArray json = SummaryJson(counts, o.orgs);
            // The three steps stop at the first failure. A short write counts as one too, and only
            // commit() puts the new file in the target's place.
            if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
                throw AppError(FileErrorInWords(file.errorString()));
            out(u"汇总已写入：%1"_s.arg(nativeAbsolute(o.summary)));
        } catch (...) {
            failed(o.summary);
        }
    }
    return status;
}

} // namespace

// Each early return before the check stands for a run that produced no outputs. Once the check has
// run, failures of single outputs are only noted in the status, so one bad file does not cost the
// others.
int RunBatch(const QStringList &arguments)
{
    Options o;
    if (const int status = parse(arguments, o); status >= 0)
        return status;
    // An output that cannot be written is said before the check, not after minutes of it.
    if (const QString problem = unwritableOutput(o); !problem.isEmpty()) {
        err(u"reportcheck-batch: "_s + problem);
        return 2;
    }
    // Ctrl+C, SIGINT, SIGTERM: the check stops as 取消 stops it; the outputs are still written.
    CancelOnSignal signals;

    const SettingsLocation location = FindSettings(o.dir, QCoreApplication::applicationDirPath());
    const QString dir = location.directory;
    if (!QFileInfo(dir).isDir()) {
        err(u"reportcheck-batch: 文件夹不存在：%1"_s.arg(QDir::toNativeSeparators(dir)));
        return 2;
    }

    CheckEngine engine = CheckEngine::Memory;
    try {
        // An engine given on the command line wins, and the setting is then not read at all, so an
        // unusable setting matters only when it is needed.
        engine = o.engine ? *o.engine : ReadCheckEngine(dir);
    } catch (...) {
        err(u"reportcheck-batch: "_s + ErrorMessage(std::current_exception()));
        return 2;
    }

    const DatabaseSettings settings = ReadDatabaseSettings(dir);
    TConnection conMain;
    try {
        conMain.open(settings, dir);
    } catch (...) {
        // With no settings found the driver's complaint is only a consequence: say the cause first.
        if (!location.found())
            err(u"没有找到 statistics.ini，查找过：%1"_s.arg(
                QDir::toNativeSeparators(location.searched.join(u"、"_s))));
        err(u"由于数据库未启动，程序无法使用！"_s);
        err(u"原因："_s + ErrorMessage(std::current_exception()));
        return 2;
    }

    try {
        TQuery q(conMain);
        // One unknown code refuses the whole run before any checking. Without --org the loop does
        // nothing and the check covers all units.
        for (const QString &code : o.orgs) {
            q.close();
            q.setSql(u"SELECT D0107 FROM D01 WHERE D0107 = "_s + SqlLiteral(code));
            q.open();
            if (q.isEmpty()) {
                err(u"reportcheck-batch: 单位代码 %1 不在单位表 D01 中"_s.arg(code));
                return 2;
            }
        }
    } catch (...) {
        err(u"reportcheck-batch: 无法读取单位表 D01："_s + ErrorMessage(std::current_exception()));
        return 2;
    }

    std::unique_ptr<CheckHistory> history;
    // Tells a history that could not be opened from one switched off by --no-history: the first
    // lowers the result to status 1, the second does not.
    bool historyFailed = false;
    if (!o.noHistory) {
        const QString file =
            o.history.isEmpty() ? HistoryFilePath(dir) : QFileInfo(o.history).absoluteFilePath();
        try {
            history = std::make_unique<CheckHistory>(file);
            history->setKeep(HistoryKeepSetting(dir));
        } catch (...) {
            err(u"reportcheck-batch: 无法打开校核历史 %1：%2"_s.arg(QDir::toNativeSeparators(file),
                                                                    ErrorMessage(std::current_exception())));
            // Replies have nowhere to go; a check still gives its register, unrecorded.
            if (!o.imports.isEmpty())
                return 2;
            historyFailed = true;
        }
    }

    // The history exists here: parse() refuses --no-history together with an import, and a failed
    // opening has returned above.
    if (!o.imports.isEmpty())
        return importReplies(o.imports, *history, conMain, o.waitSeconds);

    TerminalProgressFactory progress;
    StderrPrompter prompt;
    CheckSession check(conMain, dir, o.orgs, progress, prompt);
    check.setEngine(engine);
    check.setLockWait({o.waitSeconds, {}});
    if (o.rulesOnly) {
        const CheckOutcome prepared = check.prepareOnly();
        // Busy is asked first, because its status is 2, whereas rules that could not be prepared,
        // or only in part, give 1.
        if (prepared.busy) {
            err(prepared.failures.join(u'\n'));
            return 2;
        }
        if (!prepared.prepared) {
            err(u"校核规则准备失败："_s + prepared.failures.join(u'\n'));
            return 1;
        }
        err(prepared.loadReport.fullText());
        return prepared.loadReport.rulesComplete() ? 0 : 1;
    }

    // The same description goes to the recorder and later to MakeCheckResult, so both speak of the
    // same run. It uses the engine actually chosen, not the one the settings name.
    const CheckRun run{
        HistoryDatabaseName(settings, dir), o.orgs, engine == CheckEngine::Sql ? u"sql"_s : u"memory"_s, {}};
    // Recorded while the check runs.
    const std::unique_ptr<HistoryRecorder> recorder =
        history ? std::make_unique<HistoryRecorder>(*history, run) : nullptr;
    // Null when no history is kept; the check then runs without a sink.
    check.setFindingsSink(recorder.get());
    // A signal has to reach both the session and the connection. The callback is taken away right
    // after run(), so a signal that comes while the outputs are being written no longer touches
    // either.
    signals.setCancel([&check, &conMain] {
        check.requestCancel();
        conMain.interrupt();
    });
    const CheckOutcome outcome = check.run();
    signals.setCancel({});
    if (outcome.busy) {
        // Nothing ran and nothing is written: the register of the check holding the database
        // is that check's.
        err(outcome.failures.join(u'\n'));
        return 2;
    }
    // No return here: what was found before the cancel still goes through the outputs below.
    if (outcome.cancelled)
        err(u"校核已取消，登记表中只列出了取消前查出的问题。"_s);
    if (!outcome.prepared)
        err(u"校核规则准备失败，校核没有进行："_s + outcome.failures.join(u'\n'));
    // The run's own problems were written as they were met; what rule preparation left out
    // and what the check met without failing (values that are no number, Findings written
    // shortened) follow, the latter without changing the exit status.
    if (outcome.loadReport.hasNotices())
        err(outcome.loadReport.fullText());

    // The window's after-check step: the Findings read once, the history recorded before the
    // outputs are written (so the comparison and the replies are the check's own); every output
    // below is derived from this result.
    const CheckResult result =
        MakeCheckResult(conMain, outcome, o.orgs,
                        {history.get(), {}, kDefaultHistoryKeep, run, recorder.get()}, progress, &prompt);
    // From here on the status only rises, through qMax or by being set to 2. An output that failed
    // with 2 stays 2 even if a later step asks for 1.
    int status = result.outcome.whole() && !historyFailed ? 0 : 1;
    if (!result.historyError.isEmpty()) {
        err(u"无法记录校核历史：%1"_s.arg(result.historyError));
        status = qMax(status, 1);
    }
    if (result.comparison && !result.comparison->repliesError.isEmpty()) {
        err(result.comparison->repliesError);
        status = qMax(status, 1);
    }

    // Without a register the sheet keeps just what SetupResultsSheet gave it, and the --out files
    // are still written from it. The split folders and the detail and summary files are skipped
    // with a message instead.
    SheetModel sheet;
    SetupResultsSheet(sheet);
    // A check that stopped is written with what it found before it stopped, and says so in
    // its title.
    if (result.hasRegister())
        FillRegister(sheet, result.findings, nullptr, QString(),
                     result.outcome.completed && !result.outcome.cancelled ? QString() : kIncompleteNote);

    // Each workbook names the check it shows, so that its replies come back to that check.
    QString mark;
    if (result.comparison) {
        try {
            // If the mark cannot be made it stays empty and the workbooks are written without one;
            // the register matters more than the link back to its check.
            mark = CheckMark(*history, result.checkId());
        } catch (...) {
        }
    }
    // The workbooks' 明细 sheet, only for the formats that have one.
    const bool workbook = std::any_of(o.outs.cbegin(), o.outs.cend(), [](const QString &f) {
        const QString suffix = QFileInfo(f).suffix().toLower();
        return suffix == u"xls"_s || suffix == u"xlsx"_s;
    });
    ExportOptions exportOptions;
    if (workbook && result.hasRegister())
        exportOptions = RegisterExportOptions(sheet, *result.findings, nullptr);
    // Set after the assignment above, which replaces the whole object and would wipe an earlier
    // mark.
    exportOptions.keywords = mark;
    for (const QString &file : o.outs) {
        try {
            // Every file has its own try, so one that cannot be written gives status 2 while the
            // rest are still produced.
            ExportSheet(sheet, file, exportOptions);
            out(u"登记表已写入：%1"_s.arg(nativeAbsolute(file)));
        } catch (...) {
            err(u"无法写出 %1：%2"_s.arg(file, ErrorMessage(std::current_exception())));
            status = 2;
        }
    }
    // The unit workbooks get the mark alone, because the other options were built from the whole
    // register's sheet and do not describe a single unit's part.
    ExportOptions markOnly;
    markOnly.keywords = mark;
    // Filled on the first folder that needs it and reused for the others, so a run without a split
    // export does not build the rows.
    std::optional<RegisterRows> rows;
    for (const QString &folder : o.splitDirs) {
        if (!result.hasRegister()) {
            err(u"校核没有进行，未按单位导出到 %1"_s.arg(folder));
            status = 2;
            continue;
        }
        if (!rows)
            rows = RegisterRowsOf(result);
        try {
            UnitExportResult r;
            {
                // The inner block ends the bar's life before anything is printed: its destructor
                // clears the line, and the messages below would otherwise run into the bar.
                const std::unique_ptr<ProgressSink> bar = progress.create();
                r = ExportByUnit(*rows, SplitByUnit(*rows, o.orgs, o.splitLevel), folder, o.splitFormat,
                                 QString(), markOnly, bar.get());
            }
            for (const QString &file : r.written)
                out(u"单位登记表已写入：%1"_s.arg(QDir::toNativeSeparators(file)));
            // Units that failed are reported beside those that succeeded; the files already
            // written stay and are counted in the line that follows.
            for (const QString &failure : r.failures)
                err(failure);
            if (!r.failures.isEmpty())
                status = 2;
            out(u"按单位导出：%1 个文件，在 %2"_s.arg(r.written.size())
                    .arg(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath())));
        } catch (...) {
            err(u"无法按单位导出到 %1：%2"_s.arg(folder, ErrorMessage(std::current_exception())));
            status = 2;
        }
    }
    if (result.hasRegister() && (!o.details.isEmpty() || !o.summary.isEmpty()))
        status = qMax(status, writeFindingFiles(result, o));
    else if (!o.details.isEmpty() || !o.summary.isEmpty())
        err(u"校核没有进行，未写出明细和汇总文件"_s);
    if (result.hasRegister()) {
        printSummary(*result.findings);
        if (result.comparison)
            out(ComparisonLine(*result.comparison));
    }
    // Everything above read the check's result as it left it; the replies written into it
    // stay only now.
    try {
        // Has to stay the last step that touches the database, after the outputs have been written
        // and the counts printed.
        check.releaseDatabase();
    } catch (...) {
        err(u"回复未能写入统计数据库的登记表（已保存在校核历史中，下次校核时写入）：%1"_s.arg(
            ErrorMessage(std::current_exception())));
        // Raises the status to at least 1 and keeps a 2 from an output that failed earlier.
        status = qMax(status, 1);
    }
    return status;
}
