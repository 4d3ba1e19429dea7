// The check history at a province's scale: recording a check of many Findings from memory
// (the first, an unchanged one, one with 1% changed), what an unchanged check adds to the file,
// twelve checks against one, opening the last check again (its Findings, statuses and replies),
// importing replies to 1% of the Findings and bringing them back into the work tables, and what
// a record holds at its peak beyond the Findings themselves.
//
// bench_history [organizations [findings per organization]]   (default 50000 24)
// bench_history --checked DATABASE   the Findings a check left in DATABASE's TMP_CONTENT, e.g. the
//                                    many-Findings demo after bench_engine --orgs 50000 --paths
//                                    memory --keep DIR (DIR/sqlite-many/50000/demo.db); its replies
//                                    (CONTENTREVERT) are written.
#include "CheckHistory.h"
#include "CheckReplies.h"
#include "Database.h"
#include "FindingRecord.h"
#include "HistoryStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

std::vector<FindingRecord> findings(int orgs, int perOrg)
{
    std::vector<FindingRecord> out;
    out.reserve(size_t(orgs) * size_t(perOrg));
    for (int o = 0; o < orgs; ++o) {
        const QString code = u"001%1"_s.arg(o, 12, 10, QChar(u'0'));
        const QString name = u"中共某某县第%1党支部"_s.arg(o);
        for (int k = 0; k < perOrg; ++k) {
            FindingRecord f;
            f.id = u"%1-%2"_s.arg(o, 8, 16, QChar(u'0')).arg(k, 27, 16, QChar(u'0'));
            f.rptId = u"150%100"_s.arg(k % 20 + 1, 3, 10, QChar(u'0'));
            f.table = u"第%1表"_s.arg(k % 20 + 1);
            f.orgCode = code;
            if (k % 3 == 0) {
                f.source = u"内置校核"_s;
                f.builtinNumber = k % 27 + 1;
                f.category = u"比重大的要审核"_s;
                f.description = name + u" 第%1表 A%2 占 A1 的比重为 %3%"_s.arg(k % 20 + 1).arg(k).arg(o % 97);
                f.numerator = QString::number(o % 97);
                f.denominator = u"100"_s;
            } else {
                f.source = u"规则文件"_s;
                f.ruleFile = u"checkRuler_1%1.xml"_s.arg(k % 4 + 1);
                f.formulaId = u"F%1"_s.arg(k);
                f.category = u"校核未通过"_s;
                f.description =
                    name + u" %1表A%2等于%3表A%4"_s.arg(k % 20 + 1).arg(k).arg(k % 7 + 1).arg(k + 3);
                f.left = QString::number(o + k);
                f.right = QString::number(o + k + 1);
            }
            out.push_back(std::move(f));
        }
    }
    return out;
}

double seconds(QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// VmRSS or VmHWM of this process in MB; -1 where /proc does not tell.
double memoryMb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field) + 1)) / 1024;
    return -1;
}

// Starts a new peak: what a step holds at most beyond what is held now is VmHWM after it less
// VmRSS before it.
double restartPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return memoryMb("VmRSS");
}

void createWorkTables(TConnection &statistics)
{
    statistics.execute(
        u"CREATE TABLE TMP_CONTENT(id varchar(100),RPTID VARCHAR(10),RPTSCR VARCHAR(1000),CONTENTSCR "
        "VARCHAR(1000),CONTENTTYPE VARCHAR(1000), CONTENTREVERT VARCHAR(500),PRIMARY KEY(id))"_s);
    statistics.execute(
        u"CREATE TABLE TMP_CONTENTDETAIL(id VARCHAR(100),D0107 VARCHAR(100),RULESOURCE VARCHAR(20),"
        "RULEFILE VARCHAR(300),RULETEMPLATE VARCHAR(100),RULECHECKID VARCHAR(100),RULEFORMULAID "
        "VARCHAR(300),BUILTINNO INTEGER,S_FID VARCHAR(300),LEFTVALUE VARCHAR(100),RIGHTVALUE "
        "VARCHAR(100),NUMERATOR VARCHAR(100),DENOMINATOR VARCHAR(100),PRIMARY KEY(id))"_s);
}

void writeWorkTables(TConnection &statistics, const FindingStore &findings)
{
    statistics.beginTransaction();
    statistics.execute(u"DELETE FROM TMP_CONTENT"_s);
    statistics.execute(u"DELETE FROM TMP_CONTENTDETAIL"_s);
    {
        HistoryStatement c(statistics, "INSERT INTO TMP_CONTENT VALUES(?1, ?2, ?3, ?4, ?5, '')");
        HistoryStatement d(statistics,
                           "INSERT INTO TMP_CONTENTDETAIL VALUES(?1, ?2, ?3, ?4, NULL, NULL, ?5, ?6, "
                           "NULL, ?7, ?8, ?9, ?10)");
        for (const FindingRecord &f : findings) {
            c.bind(1, f.id)
                .bind(2, f.rptId)
                .bind(3, f.table)
                .bind(4, f.description)
                .bind(5, f.category)
                .run();
            d.bind(1, f.id).bind(2, f.orgCode).bind(3, f.source).bind(4, f.ruleFile).bind(5, f.formulaId);
            d.bind(6, qint64(f.builtinNumber)).bind(7, f.left).bind(8, f.right).bind(9, f.numerator);
            d.bind(10, f.denominator).run();
        }
    }
    statistics.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments().mid(1);
    QTemporaryDir dir;
    TConnection statistics;
    FindingStore all;
    QElapsedTimer t;
    if (args.value(0) == u"--checked"_s) {
        statistics.openSqlite(args.value(1));
        t.start();
        ReadFindingRecords(statistics, all);
        std::printf("%s: %zu Findings, read from TMP_CONTENT in %.2f s\n", qPrintable(args.value(1)),
                    all.size(), seconds(t));
    } else {
        const int orgs = args.size() > 0 ? args[0].toInt() : 50000;
        const int perOrg = args.size() > 1 ? args[1].toInt() : 24;
        all = FindingStore(findings(orgs, perOrg));
        std::printf("%d organizations, %zu Findings\n", orgs, all.size());
        QFile(dir.filePath(u"statistics.db"_s)).open(QIODevice::WriteOnly);
        statistics.openSqlite(dir.filePath(u"statistics.db"_s));
        createWorkTables(statistics);
        writeWorkTables(statistics, all);
    }
    const QString file = dir.filePath(u"history.db"_s);
    const CheckRun run{u"db"_s, {}, u"memory"_s, {}};
    CheckHistory history(file);

    double before = restartPeak();
    t.start();
    history.record(all, run);
    const double first = seconds(t);
    const double firstHeld = memoryMb("VmHWM") - before;
    const qint64 one = QFileInfo(file).size();
    std::printf("record the first check:            %7.2f s, file %7.1f MB, held at most %.0f MB\n", first,
                double(one) / 1e6, firstHeld);

    before = restartPeak();
    t.start();
    history.record(all, run);
    const double second = seconds(t);
    const qint64 two = QFileInfo(file).size();
    std::printf("record an unchanged check:         %7.2f s, file +%.3f MB, held at most %.0f MB\n", second,
                double(two - one) / 1e6, memoryMb("VmHWM") - before);

    for (int i = 2; i < 12; ++i)
        history.record(all, run);
    const qint64 twelve = QFileInfo(file).size();
    std::printf("12 checks:                         file %7.1f MB, %.3f × one check\n", double(twelve) / 1e6,
                double(twelve) / double(one));

    // One Finding in a hundred with another value, one in a thousand gone.
    std::vector<FindingRecord> changedRecords;
    changedRecords.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        if (i % 1000 == 999)
            continue;
        changedRecords.push_back(all[i]);
        if (i % 100 == 7)
            changedRecords.back().description += u"（新值）"_s;
    }
    FindingStore changed(std::move(changedRecords), all.withDetail());
    t.start();
    const HistoryComparison cmp = history.record(changed, run);
    std::printf("record a check with 1%% changed:    %7.2f s, file +%.1f MB (%s)\n", seconds(t),
                double(QFileInfo(file).size() - twelve) / 1e6, qPrintable(ComparisonLine(cmp)));

    t.start();
    const std::optional<StoredCheck> last = history.lastCheck(u"db"_s);
    std::printf("open the last check:               %7.2f s (%zu Findings, %zu corrected)\n", seconds(t),
                last ? last->findings.size() : 0, last ? last->fixed.size() : 0);

    // Replies to one Finding in a hundred, imported as from an edited register of the last
    // check, then brought into the work tables and the records as after a check.
    QList<ReplyRow> replies;
    for (size_t i = 0; i < changed.size(); i += 100)
        replies.append({changed[i].table, changed[i].description, u"已核实，数据无误"_s, changed[i].orgCode});
    t.start();
    const ReplyImport imported = ImportReplies(history, replies, cmp.checkId);
    std::printf("import %lld replies:                %7.2f s (%s)\n", qlonglong(replies.size()), seconds(t),
                qPrintable(ReplyImportLine(imported)));
    if (args.value(0) != u"--checked"_s)
        writeWorkTables(statistics, changed);
    before = restartPeak();
    t.start();
    const int applied = ApplyReplies(history, statistics, changed);
    std::printf("bring the replies back:            %7.2f s (%d Findings), held at most %.0f MB\n",
                seconds(t), applied, memoryMb("VmHWM") - before);
    t.start();
    const int again = ApplyReplies(history, statistics, changed);
    std::printf("bring them back again (unchanged): %7.2f s (%d Findings)\n", seconds(t), again);

    t.start();
    FindingStore read;
    ReadFindingRecords(statistics, read);
    std::printf("read them from TMP_CONTENT:        %7.2f s (%zu Findings)\n", seconds(t), read.size());
    t.start();
    history.record(statistics, run);
    std::printf("record reading TMP_CONTENT:        %7.2f s\n", seconds(t));
    return 0;
}
