/*
 * Turns the results gathered per rule source, plus the check run's notes, into counts and into the
 * Chinese texts shown to the user. The counts are worked out from sources on every call, so they
 * follow any later change to the lists. The texts build on each other: summary takes one line from
 * each source, details spells out the entries behind those numbers, and fullText joins the two.
 */
#include "RuleLoadReport.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QString RuleNotice::text() const
{
    return where + u"："_s + reason;
}

QString RuleSourceReport::summaryLine() const
{
    switch (state) {
    case State::NotPresent:
        return name + u"：没有此文件"_s;
    case State::Failed:
        return name + u"：导入失败，本次未按此文件校核"_s;
    case State::Read:
        break;
    }
    QString line = name + u"：导入 %1 个公式"_s.arg(loaded);
    if (!leftOut.isEmpty())
        line += u"，未导入 %1 个"_s.arg(leftOut.size());
    if (!warnings.isEmpty())
        line += u"，提醒 %1 条"_s.arg(warnings.size());
    return line;
}

bool RuleLoadReport::rulesComplete() const
{
    // A file that is not present counts as whole, and a report without sources is complete, since
    // all_of is true for an empty list.
    return std::all_of(sources.begin(), sources.end(), [](const RuleSourceReport &s) { return s.whole(); });
}

int RuleLoadReport::leftOutCount() const
{
    int n = 0;
    for (const RuleSourceReport &s : sources)
        n += int(s.leftOut.size());
    return n;
}

int RuleLoadReport::failedFileCount() const
{
    return int(std::count_if(sources.begin(), sources.end(), [](const RuleSourceReport &s) {
        return s.state == RuleSourceReport::State::Failed;
    }));
}

int RuleLoadReport::ruleWarningCount() const
{
    int n = 0;
    for (const RuleSourceReport &s : sources)
        n += int(s.warnings.size());
    return n;
}

bool RuleLoadReport::hasNotices() const
{
    return !rulesComplete() || ruleWarningCount() > 0 || notes.count > 0;
}

QString RuleLoadReport::summary() const
{
    QStringList lines;
    const int left = leftOutCount();
    const int failed = failedFileCount();
    if (left > 0 || failed > 0) {
        QStringList what;
        if (left > 0)
            what << u"%1 个校核公式"_s.arg(left);
        if (failed > 0)
            what << u"%1 个规则文件"_s.arg(failed);
        // With 2 formulas and 1 file the parts join to “2 个校核公式和1 个规则文件”; a count of zero leaves
        // its part out.
        lines << u"有 %1未能导入，其他规则照常校核。"_s.arg(what.join(u"和"_s));
    } else if (ruleWarningCount() > 0) {
        // Warnings get a headline only when nothing was left out or failed; otherwise they show
        // just in the source lines below.
        lines << u"校核规则已全部导入，有 %1 条提醒。"_s.arg(ruleWarningCount());
    }
    if (notes.count > 0)
        lines << u"校核中有 %1 条数据提醒。"_s.arg(notes.count);
    if (!sources.isEmpty()) {
        lines << QString();
        for (const RuleSourceReport &s : sources)
            lines << s.summaryLine();
    }
    // Why each file failed, and what to do, where the clerk reads it without asking.
    QStringList why;
    for (const RuleSourceReport &s : sources)
        if (s.state == RuleSourceReport::State::Failed && !s.failure.isEmpty())
            why << s.failure;
    if (!why.isEmpty()) {
        lines << QString();
        lines += why;
        lines << u"请改正上述规则文件后重新校核。"_s;
    }
    return lines.join(u'\n');
}

QString RuleLoadReport::details() const
{
    QStringList lines;
    // An empty list adds neither title nor blank line, so details() is an empty string when there
    // is nothing to list. fullText relies on that to avoid trailing blank lines.
    const auto section = [&lines](const QString &title, const QStringList &items) {
        if (items.isEmpty())
            return;
        if (!lines.isEmpty())
            lines << QString();
        lines << title;
        lines += items;
    };
    QStringList leftOut, failed, warnings;
    for (const RuleSourceReport &s : sources) {
        for (const RuleNotice &n : s.leftOut)
            leftOut << n.text();
        if (s.state == RuleSourceReport::State::Failed)
            failed << (s.failureDetail.isEmpty() ? s.failure : s.failure + u"\n  "_s + s.failureDetail);
        for (const RuleNotice &n : s.warnings)
            warnings << n.text();
    }
    section(u"未导入的公式："_s, leftOut);
    section(u"导入失败的规则文件："_s, failed);
    section(u"提醒（公式已导入）："_s, warnings);
    // The count can be higher than the number of notes listed, so the title then gives both, such
    // as 250 counted and the first 100 shown.
    if (notes.count > notes.listed.size())
        section(u"数据提醒（共 %1 条，列出前 %2 条）："_s.arg(notes.count).arg(notes.listed.size()),
                notes.listed);
    else
        section(u"数据提醒："_s, notes.listed);
    return lines.join(u'\n');
}

QString RuleLoadReport::fullText() const
{
    const QString d = details();
    return d.isEmpty() ? summary() : summary() + u"\n\n"_s + d;
}
