// Prints how long the register's filter and sort take on N findings (default 200,000): the
// first read into the model, each keystroke of a search typed and deleted, each choice, the
// first sort by a column (then cached), a sort reversed, and the summary's counts. Usage: bench_register
// [rows]
#include "RegisterRows.h"
#include "RegisterSummary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The fixed seed makes every run with the same n build the same findings. orgs must come in empty,
// since findings pick their unit by its position after the root and the 20 counties.
std::vector<FindingRecord> makeRecords(int n, std::vector<Organization> &orgs)
{
    QRandomGenerator rng(20131231);
    const QString names[] = {u"机关党支部"_s, u"离退休干部党支部"_s, u"第一党支部"_s, u"中共某某镇委员会"_s,
                             u"某某村党支部"_s};
    // For n below 4 the division gives 0; the floor of 1 keeps a unit at index 21 for the findings
    // to point to.
    const int units = std::max(1, n / 4);
    orgs.push_back({u"001"_s, u"中共某某市委员会"_s, QString()});
    for (int c = 0; c < 20; ++c)
        orgs.push_back({u"001%1"_s.arg(c, 3, 10, QChar(u'0')), u"中共某某县%1委员会"_s.arg(c), u"001"_s});
    // A unit's code extends its county's: u = 23 gives 23 % 20 = 3, so code 001003000023 under
    // parent 001003.
    for (int u = 0; u < units; ++u)
        orgs.push_back({u"001%1%2"_s.arg(u % 20, 3, 10, QChar(u'0')).arg(u, 6, 10, QChar(u'0')), names[u % 5],
                        u"001%1"_s.arg(u % 20, 3, 10, QChar(u'0'))});
    const QString cats[] = {u"逻辑错误"_s, u"比重大的要审核"_s, u"比重小的要审核"_s, u"提示"_s};
    const QString sources[] = {u"规则表"_s, u"规则文件"_s, u"内置校核"_s};
    std::vector<FindingRecord> r;
    r.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        // Index 0 is the root and 1 to 20 are the counties, so 21 is the first unit;
        // bounded(units) stops at units - 1, the last one.
        const Organization &o = orgs[size_t(21 + rng.bounded(units))];
        FindingRecord x;
        x.table = u"第%1表"_s.arg(rng.bounded(1, 30));
        x.rptId = x.table;
        x.category = cats[rng.bounded(4)];
        x.description = u"%1：第%2表第%3行第%4列(%5) 不等于 第%6行合计(%7)"_s.arg(o.name)
                            .arg(rng.bounded(1, 30))
                            .arg(rng.bounded(1, 40))
                            .arg(rng.bounded(1, 12))
                            .arg(rng.bounded(0, 500))
                            .arg(rng.bounded(1, 40))
                            .arg(rng.bounded(0, 500));
        x.orgCode = o.code;
        x.source = sources[rng.bounded(3)];
        r.push_back(std::move(x));
    }
    return r;
}

// Returns the milliseconds since the previous lap and starts the next one. A call whose result is
// dropped keeps the work before it out of the next figure.
double ms(QElapsedTimer &t)
{
    const double v = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200000;
    std::vector<Organization> orgs;
    std::vector<FindingRecord> records = makeRecords(n, orgs);
    QElapsedTimer t;
    t.start();
    RegisterRows m;
    // The records are moved because nothing below needs them; orgs is still needed for the
    // summary's groups.
    m.setRecords(std::move(records));
    m.setOrganizations(orgs);
    std::printf("%d findings: into the model %.1f ms\n", n, ms(t));

    // Built like the start of a description from makeRecords: a unit's name, the colon, then a
    // table number beginning with 1.
    const QString typed = u"离退休干部党支部：第1"_s;
    double worst = 0, sum = 0;
    int steps = 0;
    // Starts from the model's current filter, so only the text changes between keystrokes.
    auto step = [&](const QString &text) {
        RegisterFilter f = m.filter();
        f.text = text;
        m.setFilter(f);
        const double v = ms(t);
        worst = std::max(worst, v);
        sum += v;
        ++steps;
        return v;
    };
    for (int k = 1; k <= typed.size(); ++k)
        step(typed.left(k));
    // Deleting runs down to the empty text, so the 11 characters make 11 + 11 = 22 steps and the
    // text no longer filters at the end.
    for (int k = int(typed.size()) - 1; k >= 0; --k)
        step(typed.left(k));
    std::printf(
        "search typed and deleted, %d keystrokes: mean %.1f ms, worst %.1f ms (%zu shown at the end)\n",
        steps, sum / steps, worst, m.shown().size());

    // f accumulates: the category is timed with hideShares still on, and the county with both.
    RegisterFilter f;
    f.hideShares = true;
    m.setFilter(f);
    std::printf("hide shares: %.1f ms (%zu shown)\n", ms(t), m.shown().size());
    f.category = u"逻辑错误"_s;
    m.setFilter(f);
    std::printf("category: %.1f ms\n", ms(t));
    // County c = 3 of makeRecords, which holds every twentieth unit: 2,500 of the 50,000 at the
    // default size.
    f.orgCode = u"001003"_s;
    m.setFilter(f);
    std::printf("subtree of a county: %.1f ms (%zu shown)\n", ms(t), m.shown().size());
    m.setFilter({});
    ms(t);
    const std::pair<RegisterColumn, const char *> columns[] = {{RegisterColumn::OrgName, "organization"},
                                                               {RegisterColumn::Description, "description"},
                                                               {RegisterColumn::Table, "table"}};
    for (const auto &[c, name] : columns) {
        m.sortBy(c);
        const double first = ms(t);
        m.sortBy(c);
        const double reversed = ms(t);
        m.sortBy(c);
        const double again = ms(t);
        std::printf("sort by %s: first %.1f ms, reversed (first) %.1f ms, again (cached) %.1f ms\n", name,
                    first, reversed, again);
    }
    // The loop above ended on the table column, so the organization order is chosen again and its
    // time dropped before typing starts.
    m.sortBy(RegisterColumn::OrgName);
    ms(t);
    double last = 0;
    // Each pass overwrites last, leaving the third keystroke's time.
    for (int k = 1; k <= 3; ++k)
        last = step(typed.left(k));
    std::printf("search while sorted by organization: third keystroke %.1f ms\n", last);

    // The summary pane's counts of the rows shown.
    m.setFilter({});
    ms(t);
    RegisterSummarizer summarizer(ScopeGroups(orgs, {}));
    ms(t);
    summarizer.summarize(m);
    const double whole = ms(t);
    summarizer.summarize(m);
    const double again = ms(t);
    // Drops hideShares and the category left from the filter timings, so the county is the only
    // restriction.
    f = {};
    f.orgCode = u"001003"_s;
    m.setFilter(f);
    // Discards the filter's own time; the next lap holds the summary alone.
    ms(t);
    summarizer.summarize(m);
    const double county = ms(t);
    f.category = u"逻辑错误"_s;
    m.setFilter(f);
    ms(t);
    summarizer.summarize(m);
    std::printf("summary: whole register first %.1f ms, again %.1f ms; a county's subtree %.1f ms, with a "
                "category %.1f ms\n",
                whole, again, county, ms(t));
    return 0;
}
