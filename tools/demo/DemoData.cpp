/*
 * Generates a demo statistics database with its ini and rule files: a tree of organizations, their
 * reports, the rule tables and faults planted in the reports. WriteDemo() has buildDatabase() fill
 * a partial file, renames it, then writes the small files. Inside, the order is schema, templates,
 * rules, organizations, indexes, commit, close. One Rng runs through the tree and then the
 * organization writer, so an added, dropped or reordered draw changes the data generated after it
 * for the same seed.
 */
#include "DemoData.h"

#include "AppError.h"
#include "DemoRules.h"
#include "GbkCodec.h"
#include "StatisticsSchema.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <array>
#include <charconv>
#include <cstdio>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// splitmix64: small, fast and the same on every platform (std distributions are not).
class Rng
{
public:
    explicit Rng(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi]; an empty range gives lo.
    int range(int lo, int hi) { return hi <= lo ? lo : lo + int(next() % quint64(hi - lo + 1)); }
    // The top 53 bits scaled by 2^-53 give a value in [0, 1), so p = 0 never succeeds and p = 1
    // always does; a draw is used either way.
    bool chance(double p) { return double(next() >> 11) * 0x1.0p-53 < p; }
    template <typename T, size_t N> const T &pick(const T (&items)[N]) { return items[next() % N]; }

private:
    quint64 m_state;
};

// The cells of one report; a few dozen, so a flat list beats a map.
class Cells
{
public:
    struct Cell
    {
        int row, col, val;
    };
    void clear() { m_cells.clear(); }
    void set(int row, int col, int val)
    {
        // Overwriting in place keeps one entry per cell. The writer stores a row per entry, so a
        // duplicate would give a report two values for the same ROW and COL.
        for (Cell &c : m_cells)
            if (c.row == row && c.col == col) {
                c.val = val;
                return;
            }
        m_cells.push_back({row, col, val});
    }
    int get(int row, int col) const
    {
        for (const Cell &c : m_cells)
            if (c.row == row && c.col == col)
                return c.val;
        // A cell that was never set reads as zero, so add() on it starts from zero and creates it.
        return 0;
    }
    void add(int row, int col, int delta) { set(row, col, get(row, col) + delta); }
    std::vector<Cell> &all() { return m_cells; }

private:
    std::vector<Cell> m_cells;
};

// Positions in OrgReports. The order must match kDemoReportTemplates: temIndex() uses a position
// in that list as an index here, and the writer pairs m_temIds with m_reports by the same number.
enum Tem
{
    T0400,
    T0700,
    T0800,
    T1400,
    T1500,
    T1600,
    T1700,
    TemCount
};
using OrgReports = std::array<Cells, TemCount>;

int temIndex(const QString &rptId)
{
    // A template outside the list gives -1, which callers must rule out before they index with it.
    return int(kDemoReportTemplates.indexOf(rptId));
}

// Zero with probability 1 - p, otherwise 1 to max. A max below 1 counts as 1, so a hit is never
// zero; callers whose total may be zero have to guard against that themselves.
int part(Rng &rng, double p, int max)
{
    return rng.chance(p) ? rng.range(1, std::max(1, max)) : 0;
}

void fillTable4(Rng &rng, int m, Cells &t4)
{
    const int tenth = std::max(1, m / 10);
    // Row 3 is the remainder, so rows 2 and 3 add up to row 1: m = 100 gives 50 to 80 in row 2 and
    // 50 to 20 in row 3.
    const int men = rng.range(m / 2, m * 4 / 5);
    t4.set(1, 1, m);
    t4.set(2, 1, men);
    t4.set(3, 1, m - men);
    t4.set(19, 1, m);
    for (int col = 2; col <= 4; ++col)
        t4.set(19, col, part(rng, 0.08, tenth));
}

// Table 7: eleven counts in rows 2-12, their total in row 1, supplementary data in row 13.
void fillTable7(Rng &rng, int m, Cells &t7)
{
    int rows[13] = {};
    int total = 0;
    const int cap = std::max(1, m / 11);
    for (int row = 2; row <= 12; ++row) {
        rows[row] = part(rng, 0.3, cap);
        // This matters for m below 11, where cap is raised to 1 and eleven ones could exceed m.
        // With m = 3, a fourth row of 1 would make 4 and is dropped to zero.
        if (total + rows[row] > m)
            rows[row] = 0;
        total += rows[row];
        t7.set(row, 1, rows[row]);
    }
    t7.set(1, 1, total);
    // First and last row behind each column of row 13. Rows 5, 6 and 7 holding 2, 0 and 3 sum to
    // 5, so column 2 gets a supplement from 1 to 5.
    const int groups[5][2] = {{2, 4}, {5, 7}, {8, 10}, {11, 11}, {12, 12}};
    for (int g = 0; g < 5; ++g) {
        int sum = 0;
        for (int row = groups[g][0]; row <= groups[g][1]; ++row)
            sum += rows[row];
        int supplement = sum > 0 ? rng.range(1, sum) : 0;
        if (sum > 0 && rng.chance(0.03))
            supplement = 0; // data expected but missing
        t7.set(13, g + 1, supplement);
    }
}

// Table 8: row 4 = row 3 + row 2 - row 1, so equal rows 1 and 2 give equal rows 3 and 4.
void fillTable8(Rng &rng, Cells &t8)
{
    for (const int col : {1, 2, 3, 5, 6, 7, 8}) {
        const int r1 = rng.range(0, 20);
        const int r2 = rng.chance(0.45) ? r1 : rng.range(0, 20);
        // Starting from r1 keeps r4 at or above r2, so it cannot go negative: r1 = 5, r2 = 8 and
        // r3 = 7 give r4 = 10.
        const int r3 = r1 + rng.range(0, 10);
        int r4 = r3 + r2 - r1;
        // A planted inconsistency: rows 1 and 2 are equal, but row 4 ends up 1 to 3 above row 3.
        if (r1 == r2 && rng.chance(0.04))
            r4 += rng.range(1, 3);
        t8.set(1, col, r1);
        t8.set(2, col, r2);
        t8.set(3, col, r3);
        t8.set(4, col, r4);
    }
    if (rng.chance(0.01)) { // column D stays empty in a clean report
        // The draws are named first because the evaluation order of function arguments is
        // unspecified; inside the set() call, one seed could give different cells with different
        // compilers.
        const int value = rng.range(1, 5);
        const int row = rng.range(1, 4);
        t8.set(row, 4, value);
    }
}

void fillTables14And15(Rng &rng, int m, Cells &t14, Cells &t15)
{
    const int tenth = std::max(1, m / 10);
    t14.set(19, 1, m);
    for (const int col : {2, 3, 7, 8, 9})
        t14.set(19, col, part(rng, 0.08, tenth));

    t15.set(1, 1, m);
    t15.set(1, 2, rng.range(0, m / 2));
    t15.set(1, 7, part(rng, 0.08, tenth));
    // Row 16 stays within row 15 in each of these columns. due1 is at least 1, but due2 may be
    // zero, where part() could still return 1, hence the guard below.
    const int due1 = rng.range(1, m), due2 = rng.range(0, m / 3), due7 = rng.range(0, m / 4);
    t15.set(15, 1, due1);
    t15.set(16, 1, part(rng, 0.08, due1));
    t15.set(15, 2, due2);
    t15.set(16, 2, due2 > 0 ? part(rng, 0.08, due2) : 0);
    t15.set(15, 7, due7);
    t15.set(16, 7, due7 > 0 ? rng.range(0, due7) : 0);
}

// Tables 16 and 17: A4 of both together stay within the members of table 15.
void fillTables16And17(Rng &rng, int m, bool cityLevel, Cells &t16, Cells &t17)
{
    const int tenth = std::max(1, m / 10);
    // At most a third of m, like b4 below, so m = 90 allows at most 30 + 30 = 60. A city draws
    // zero one time in ten and otherwise at least 1; other levels take zero as part of the plain
    // range.
    const int a4 = cityLevel ? (rng.chance(0.1) ? 0 : rng.range(1, std::max(1, m / 3))) : rng.range(0, m / 3);
    t16.set(4, 1, a4);
    t16.set(4, 5, rng.range(0, a4 / 2));
    // Columns 5 and 7 together stay within column 1: a4 = 2 allows at most 1 and 1. Without the
    // guard, a4 = 0 could get a 1 here.
    t16.set(4, 7, a4 > 0 ? part(rng, 0.08, a4 / 4) : 0);
    const int a16 = rng.range(0, m / 2);
    t16.set(16, 1, a16);
    t16.set(16, 5, rng.range(0, a16 / 2));
    t16.set(16, 7, a16 > 0 ? part(rng, 0.08, a16 / 4) : 0);
    const int e19 = part(rng, 0.08, tenth);
    t16.set(19, 1, m);
    t16.set(19, 5, e19);
    t16.set(19, 7, rng.range(0, m / 4));

    const int b4 = rng.range(0, m / 3);
    t17.set(4, 1, b4);
    t17.set(4, 5, rng.range(0, b4 / 2));
    t17.set(4, 7, b4 > 0 ? part(rng, 0.08, b4 / 4) : 0);
    const int a14 = rng.range(0, b4);
    t17.set(14, 1, a14);
    t17.set(14, 5, rng.range(0, a14 / 2));
    t17.set(14, 7, a14 > 0 ? part(rng, 0.08, a14 / 4) : 0);
    // Twice s16 plus e19 stays within m: m = 100 and e19 = 10 limit s16 to 45, and 45 + 45 + 10 =
    // 100.
    const int s16 = rng.range(0, (m - e19) / 2);
    t17.set(16, 1, s16);
    t17.set(16, 5, s16 > 0 ? part(rng, 0.08, s16 / 4) : 0);
    t17.set(16, 7, rng.range(0, s16 / 4));
}

// Plausible, consistent values of one organization's reports with M party members. Only the
// supplementary cells of table 7 and the pairs of table 8 get their inconsistencies here;
// the rules' faults are planted afterwards.
void fillReports(Rng &rng, int m, bool cityLevel, OrgReports &r)
{
    // The same Cells serve one organization after another. Cells the fill functions do not always
    // set, such as the spare row 30 or column 4 of table 8, would otherwise carry over.
    for (Cells &c : r)
        c.clear();
    fillTable4(rng, m, r[T0400]);
    fillTable7(rng, m, r[T0700]);
    fillTable8(rng, r[T0800]);
    fillTables14And15(rng, m, r[T1400], r[T1500]);
    fillTables16And17(rng, m, cityLevel, r[T1600], r[T1700]);
}

int termValue(const OrgReports &r, const DemoTerm &t)
{
    const int i = temIndex(t.table);
    // A term on a table outside the demo counts as zero.
    return i < 0 ? 0 : r[size_t(i)].get(t.row, t.col);
}

// Makes the formula fail for this organization by raising one cell.
void breakFormula(Rng &rng, const DemoFormula &f, OrgReports &r)
{
    // Signed totals of the two sides, indexed by t.side, which must therefore be 0 or 1.
    int sums[2] = {0, 0};
    for (const DemoTerm &t : f.terms)
        sums[t.side] += t.sign * termValue(r, t);
    const int k = rng.range(1, 3);
    int side = 0, delta = k;
    // An equality that holds is broken by any raise of side 0, so k alone is enough.
    if (f.relation == u"="_s) {
        delta = k;
    } else if (f.relation.startsWith(u'<')) {
        // Closes the gap and goes k beyond it: sides 4 and 9 with k = 2 give 5 + 2 = 7, and 4 + 7
        // = 11 no longer stays below 9. The branch after this one does the same with the sides
        // swapped.
        delta = std::max(0, sums[1] - sums[0]) + k;
    } else {
        side = 1;
        delta = std::max(0, sums[0] - sums[1]) + k;
    }
    // Raising a cell raises its side through a term with a positive sign. Without such a term in a
    // known table, the reports stay as they are.
    std::vector<const DemoTerm *> candidates;
    for (const DemoTerm &t : f.terms)
        if (t.side == side && t.sign > 0 && temIndex(t.table) >= 0)
            candidates.push_back(&t);
    if (candidates.empty())
        return;
    const DemoTerm &t = *candidates[rng.next() % candidates.size()];
    r[size_t(temIndex(t.table))].add(t.row, t.col, delta);
}

// Last year's reports, with values that break the built-in checks: a check that reads them
// instead of keeping to the 2013 period gives findings the demo never has otherwise.
void trapLastYear(OrgReports &r)
{
    r[T0400].set(19, 2, 1);
    // One row from each of the five groups that fillTable7() sums. With row 13 zeroed below, every
    // group has data but no supplement.
    for (const int row : {2, 5, 8, 11, 12})
        r[T0700].set(row, 1, 1);
    for (int col = 1; col <= 5; ++col)
        r[T0700].set(13, col, 0);
    // Rows 1 and 2 equal while rows 3 and 4 differ, in the same columns that fillTable8() fills.
    for (const int col : {1, 2, 3, 5, 6, 7, 8}) {
        r[T0800].set(1, col, 2);
        r[T0800].set(2, col, 2);
        r[T0800].set(3, col, 1);
        r[T0800].set(4, col, 3);
    }
    for (const int col : {2, 3, 7, 8, 9})
        r[T1400].set(19, col, 1);
    for (const int col : {1, 2}) {
        r[T1500].set(15, col, 2);
        r[T1500].set(16, col, 1);
    }
    r[T1500].set(1, 7, 1);
    for (const int row : {4, 16, 19}) {
        // At least 2 in column 1 leaves room for the 1 that the next line puts in column 5 or 7.
        r[T1600].set(row, 1, std::max(2, r[T1600].get(row, 1)));
        r[T1600].set(row, row == 19 ? 5 : 7, 1);
    }
    for (const int row : {4, 14, 16}) {
        r[T1700].set(row, 1, std::max(2, r[T1700].get(row, 1)));
        r[T1700].set(row, row == 16 ? 5 : 7, 1);
    }
}

// The many-Findings demo: formulas broken per reporting organization, and the chance that a
// table fills its spare row.
constexpr int kManyBreaksMin = 10, kManyBreaksMax = 30;
constexpr double kManySpareRowChance = 0.3;

// ---- The organization tree ----

struct Org
{
    int parent = -1; // index into the level above
    std::string code;
    std::vector<int> children; // indexes into the level below
    // When false, the organization still gets its D01 row but no reports.
    bool reports = true;
};

const char16_t kPlaceChars[] =
    u"青川河山平安东西南北江湖林泉石云丰源新兴华阳明光永宁长乐福寿金水桥庄湾岭塘坪溪口";

QString place(Rng &rng)
{
    // The array size includes the terminating null, which must not be picked.
    const quint64 n = std::size(kPlaceChars) - 1;
    const quint64 first = rng.next() % n;
    // The offset runs from 1 to n - 1, so it cannot wrap back to first: with n = 10 and first = 9,
    // draws 0 to 8 give 0 to 8.
    const quint64 second = (first + 1 + rng.next() % (n - 1)) % n; // never the same character twice
    return QString(QChar(kPlaceChars[first])) + QChar(kPlaceChars[second]);
}

// The number of draws depends on the level, and level 0 takes none. The reports are drawn from the
// same Rng right after, so a change to the name choices also changes the figures.
QString orgName(Rng &rng, int level, int index)
{
    static const char16_t *const tops[] = {u"中共江南省委员会", u"江南省直属机关工作委员会",
                                           u"中共江南省国有资产监督管理委员会委员会", u"江南省教育工作委员会",
                                           u"江南省非公有制经济组织和社会组织工作委员会"};
    static const char16_t *const townKinds[] = {u"镇党委",   u"乡党委",     u"街道党工委", u"公司党委",
                                                u"局党总支", u"中学党总支", u"医院党委",   u"工业园区党委"};
    static const char16_t *const numerals[] = {u"一", u"二", u"三", u"四", u"五",
                                               u"六", u"七", u"八", u"九", u"十"};
    switch (level) {
    case 0:
        if (index < int(std::size(tops)))
            return QString::fromUtf16(tops[index]);
        // Past the fixed names the number is one-based: index 5 becomes number 6.
        return u"江南省第%1工作委员会"_s.arg(index + 1);
    case 1:
        return u"中共"_s + place(rng) + u"市委员会"_s;
    case 2: {
        const bool district = rng.chance(0.3);
        return u"中共"_s + place(rng) + (district ? u"区委员会"_s : u"县委员会"_s);
    }
    case 3: {
        const char16_t *const kind = rng.pick(townKinds);
        return place(rng) + QString::fromUtf16(kind);
    }
    default:
        switch (rng.range(0, 5)) {
        case 0:
            return place(rng) + u"村党支部"_s;
        case 1:
            return place(rng) + u"社区党支部"_s;
        case 2:
            return u"第"_s + QString::fromUtf16(rng.pick(numerals)) + u"党支部"_s;
        case 3:
            return u"机关党支部"_s;
        case 4:
            return u"离退休干部党支部"_s;
        default:
            return place(rng) + u"车间党支部"_s;
        }
    }
}

// Level sizes for n organizations: a handful of top committees, cities, counties, grass-roots
// committees, and branches as the rest.
std::array<int, 5> levelSizes(int n)
{
    // One per started 60000, but at least 2: buildTree() marks the last one as not reporting, and
    // a single committee would leave the top level without reports.
    const int tops = std::max(2, (n + 59999) / 60000);
    const int rest = n - tops;
    std::array<int, 5> s = {tops, std::max(2, rest / 500), std::max(4, rest / 50), std::max(10, rest / 5), 0};
    // n = 10000 gives 2, 19, 199 and 1999, leaving 7781 branches. The minimums above add up to 18,
    // so n must not be smaller, or this goes negative and buildTree() cannot size the level.
    s[4] = n - s[0] - s[1] - s[2] - s[3];
    return s;
}

std::string fourDigits(int n)
{
    char buf[12]; // any int fits, so a code is never cut short
    std::snprintf(buf, sizeof buf, "%04d", n);
    return buf;
}

// ---- SQLite ----

class Db
{
public:
    explicit Db(const QString &path) : m_path(path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            fail(u"无法创建数据库"_s);
    }
    // After close() the list is empty and the handle null, which sqlite3_close() accepts as a
    // no-op. When an exception skips close(), the statements go first, since SQLite refuses to
    // close a connection that still has some.
    ~Db()
    {
        for (sqlite3_stmt *s : m_statements)
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    // The message belongs to the latest call on m_db, so this has to be called right after the
    // failure, before another SQLite call.
    [[noreturn]] void fail(const QString &what) const
    {
        throw AppError(u"%1 %2：%3"_s.arg(what, QDir::toNativeSeparators(m_path),
                                          m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : u"?"_s));
    }
    void exec(const QString &sql)
    {
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(u"执行“%1”失败，数据库"_s.arg(sql.left(60)));
    }
    // The Db owns the statement and finalizes it in close() or the destructor; callers must
    // neither finalize it nor use it afterwards.
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK)
            fail(u"无法准备语句，数据库"_s);
        m_statements.push_back(s);
        return s;
    }
    // For statements that return no rows; a row coming back would count as a failure. The reset
    // readies the statement for its next run but keeps the old bindings, so callers bind every
    // parameter again.
    void step(sqlite3_stmt *s)
    {
        if (sqlite3_step(s) != SQLITE_DONE)
            fail(u"写入失败，数据库"_s);
        sqlite3_reset(s);
    }
    void close()
    {
        for (sqlite3_stmt *s : m_statements)
            sqlite3_finalize(s);
        m_statements.clear();
        if (sqlite3_close(m_db) != SQLITE_OK)
            fail(u"无法关闭数据库"_s);
        // Keeps the destructor from closing the handle twice. A failed close does not get here, so
        // fail() can still read the message.
        m_db = nullptr;
    }

private:
    QString m_path;
    sqlite3 *m_db = nullptr;
    std::vector<sqlite3_stmt *> m_statements;
};

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary such as
// t.name.toUtf8() may be gone before step() runs.
void bindText(sqlite3_stmt *s, int i, const QByteArray &utf8)
{
    sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}
void bindText(sqlite3_stmt *s, int i, const std::string &text)
{
    sqlite3_bind_text(s, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

void writeSmallFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed write
    // leaves an existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw AppError(
            u"无法写入 %1：%2"_s.arg(QDir::toNativeSeparators(path), FileErrorInWords(f.errorString())));
}

QByteArray statisticsIni()
{
    // The Database entry must stay the name that WriteDemo() gives the finished file.
    const QString text = u"; 报表审核系统演示数据库（reportcheck-demo 生成），GBK 编码\r\n"
                         "[ValidDataBase]\r\n"
                         "Provider=SQLite\r\n"
                         "Database=demo.db\r\n"
                         "UserName=演示用户\r\n"_s;
    return Gbk::encode(text);
}

// Declared ahead for WriteDemo(). The unnamed namespace further down is the same one, so the
// definition there matches.
void buildDatabase(const DemoOptions &options, const QString &partPath, DemoSummary &sum,
                   const DemoProgress &report);

} // namespace

QStringList DemoOutputFiles()
{
    // These names must stay in step with what WriteDemo() writes; the partial file is left out
    // because it is renamed on success.
    QStringList names = {u"demo.db"_s, u"statistics.ini"_s};
    for (const auto &f : DemoRuleFiles())
        names << f.first;
    return names;
}

DemoSummary WriteDemo(const DemoOptions &options, const DemoProgress &progress)
{
    if (options.organizations < kDemoMinOrganizations || options.organizations > kDemoMaxOrganizations)
        throw AppError(u"组织数应在 %1 到 %2 之间"_s.arg(kDemoMinOrganizations).arg(kDemoMaxOrganizations));
    const auto report = [&](const QString &step, int percent) {
        if (progress)
            progress(step, percent);
    };
    const QDir dir(options.directory);
    const QString finalPath = dir.filePath(u"demo.db"_s);
    const QString partPath = dir.filePath(u"demo.db.partial"_s);
    // SQLite would open a leftover partial file as an existing database instead of starting a
    // fresh one.
    QFile::remove(partPath);

    DemoSummary sum;
    try {
        buildDatabase(options, partPath, sum, report);
    } catch (...) {
        // Unwinding has already run the Db destructor, so the file is closed by now; Windows would
        // not delete it while open.
        QFile::remove(partPath);
        throw;
    }

    // The load is committed and the handle closed before this point, so a run that fails while
    // loading does not leave a half-filled demo.db.
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(finalPath).constData()) != 0)
        throw AppError(u"无法把 %1 改名为 demo.db"_s.arg(QDir::toNativeSeparators(partPath)));

    writeSmallFile(dir.filePath(u"statistics.ini"_s), statisticsIni());
    for (const auto &[name, bytes] : DemoRuleFiles()) {
        writeSmallFile(dir.filePath(name), bytes);
        // Counts opening formula tags in the raw bytes; the space in the pattern keeps out longer
        // tag names that begin the same way.
        sum.planFormulas += int(QByteArray(bytes).count("<formula "));
    }
    return sum;
}

namespace {

using Levels = std::array<std::vector<Org>, 5>;

// The tree, level by level. The first parents each get one child in turn, so every city and
// county has a subtree and the codes the rule files name exist; the rest is random.
Levels buildTree(Rng &rng, int organizations)
{
    const std::array<int, 5> sizes = levelSizes(organizations);
    Levels levels;
    for (int level = 0; level < 5; ++level) {
        std::vector<Org> &here = levels[size_t(level)];
        // Sized before it is filled, so the references o and p stay valid throughout the loop.
        here.resize(size_t(sizes[size_t(level)]));
        for (int i = 0; i < int(here.size()); ++i) {
            Org &o = here[size_t(i)];
            if (level == 0) {
                o.code = "001" + fourDigits(i + 1);
                // The last top-level committee is newly set up and has not reported yet.
                o.reports = i + 1 < int(here.size());
                continue;
            }
            std::vector<Org> &above = levels[size_t(level - 1)];
            // With 19 cities, counties 0 to 18 go to cities 0 to 18 and county 19 onwards to
            // random ones. Branches get a random parent from the start, so a grass-roots committee
            // may have none.
            o.parent = (level <= 3 && i < int(above.size())) ? i : int(rng.next() % above.size());
            Org &p = above[size_t(o.parent)];
            p.children.push_back(i);
            // The child is already in the list, so numbering starts at 1: the first child of
            // 0010001 becomes 00100010001. A parent's code is thus the prefix of its children's
            // codes.
            o.code = p.code + fourDigits(int(p.children.size()));
            // A few at every level have not reported (they count as zeros in the checks).
            o.reports = !(i == std::min(2, int(here.size()) - 1) || rng.chance(0.015));
        }
    }
    return levels;
}

// A fresh database in one transaction, tuned for a bulk load nobody reads meanwhile.
void beginDatabase(Db &db)
{
    db.exec(u"PRAGMA journal_mode=OFF"_s);
    db.exec(u"PRAGMA synchronous=OFF"_s);
    // A negative size is in KiB: 262144 KiB is 256 MiB.
    db.exec(u"PRAGMA cache_size=-262144"_s);
    db.exec(u"BEGIN"_s);
    for (const QString &sql : StatisticsSchemaStatements())
        db.exec(sql);
}

void writeTemplates(Db &db)
{
    sqlite3_stmt *ins = db.prepare("INSERT INTO RPTTEMPLATE (RPTID, TYPE, NAME) VALUES (?, ?, ?)");
    for (const DemoTemplate &t : DemoTemplates()) {
        bindText(ins, 1, t.rptId.toUtf8());
        bindText(ins, 2, t.type.toUtf8());
        bindText(ins, 3, t.name.toUtf8());
        db.step(ins);
    }
}

// The database's own rule tables: RPTCHECKRULE, RPTFORMULA and RPTFORMULAELEMENT.
void writeRules(Db &db, DemoSummary &sum)
{
    sqlite3_stmt *insRule =
        db.prepare("INSERT INTO RPTCHECKRULE (RPTID, CHECKID, CHECKTYPE) VALUES (?, ?, ?)");
    sqlite3_stmt *insFormula = db.prepare(
        "INSERT INTO RPTFORMULA (RPTID, CHECKID, FORMULAID, EXPRESSION, RELATION) VALUES (?, ?, ?, ?, ?)");
    sqlite3_stmt *insTerm = db.prepare("INSERT INTO RPTFORMULAELEMENT (RPTID, CHECKID, FORMULAID, ID, TYPE, "
                                       "TABLENAME, EXPRESSION, OPERATOR, "
                                       "PREFIX, POSTFIX) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const DemoFormula &f : DemoRuleFormulas()) {
        // Writes the rule's row once, however many formulas it has. The numbering within a rule
        // must therefore include 1, or its formulas have no RPTCHECKRULE row.
        if (f.formulaId == 1) {
            bindText(insRule, 1, f.rptId.toUtf8());
            sqlite3_bind_int(insRule, 2, f.checkId);
            bindText(insRule, 3, f.checkType.toUtf8());
            db.step(insRule);
            ++sum.rules;
        }
        bindText(insFormula, 1, f.rptId.toUtf8());
        sqlite3_bind_int(insFormula, 2, f.checkId);
        sqlite3_bind_int(insFormula, 3, f.formulaId);
        bindText(insFormula, 4, f.expression.toUtf8());
        bindText(insFormula, 5, f.relation.toUtf8());
        db.step(insFormula);
        ++sum.formulas;
        // Term numbers restart for each formula, and the increment before binding makes the first
        // one 1.
        int id = 0;
        for (const DemoTerm &t : f.terms) {
            bindText(insTerm, 1, f.rptId.toUtf8());
            sqlite3_bind_int(insTerm, 2, f.checkId);
            sqlite3_bind_int(insTerm, 3, f.formulaId);
            sqlite3_bind_int(insTerm, 4, ++id);
            sqlite3_bind_int(insTerm, 5, t.side);
            bindText(insTerm, 6, t.table.toUtf8());
            bindText(insTerm, 7, t.text.toUtf8());
            bindText(insTerm, 8, t.op.toUtf8());
            bindText(insTerm, 9, t.prefix.toUtf8());
            bindText(insTerm, 10, t.postfix.toUtf8());
            db.step(insTerm);
            ++sum.terms;
        }
    }
}

// The formulas the planted faults aim at: the imported rules and the rule files' relations.
std::vector<const DemoFormula *> faultTargets()
{
    // The result keeps pointers, so both source lists must live until the load ends. It must not
    // be empty either, since the writer takes a remainder by its size.
    std::vector<const DemoFormula *> targets;
    for (const DemoFormula &f : DemoRuleFormulas())
        if (f.checkType == u"3"_s || f.checkType == u"4"_s)
            targets.push_back(&f);
    for (const DemoFormula &f : DemoPlanRelations())
        targets.push_back(&f);
    return targets;
}

// D01 and the reports of every organization, written as a real database fills them.
class OrganizationWriter
{
public:
    // Preparing the inserts needs the tables to exist, so beginDatabase() must have run.
    OrganizationWriter(Db &db, Rng &rng, const Levels &levels, DemoSummary &sum, bool manyFindings)
        : m_db(db), m_rng(rng), m_levels(levels), m_sum(sum), m_manyFindings(manyFindings),
          m_targets(faultTargets()),
          m_insOrg(db.prepare("INSERT INTO D01 (D0107, D0101, D0127) VALUES (?, ?, ?)")),
          m_insReport(db.prepare(
              "INSERT INTO RPTREPORT (REPORTID, TEMID, ORGID, TIMEBEGIN, TIMEEND) VALUES (?, ?, ?, ?, ?)")),
          m_insCell(db.prepare("INSERT INTO RPTREPORTDATA (REPORTID, ROW, COL, VAL) VALUES (?, ?, ?, ?)"))
    {
        for (const QString &t : kDemoReportTemplates)
            m_temIds.push_back(t.toStdString());
    }

    // Depth first, so D01 and the reports come in code order.
    void writeAll(const DemoProgress &report, int organizations)
    {
        qint64 done = 0;
        int lastPercent = -1;
        std::vector<std::pair<int, int>> stack; // level, index
        // Pushed in reverse so that the lowest index is popped first. With roots 0 and 1, root 0
        // comes off and its children go on top of root 1, so its whole subtree is written before
        // root 1.
        for (int i = int(m_levels[0].size()) - 1; i >= 0; --i)
            stack.emplace_back(0, i);
        while (!stack.empty()) {
            const auto [level, index] = stack.back();
            stack.pop_back();
            const Org &o = m_levels[size_t(level)][size_t(index)];
            for (auto c = o.children.rbegin(); c != o.children.rend(); ++c)
                stack.emplace_back(level + 1, *c);
            writeOrganization(level, index);
            ++done;
            const int percent = int(done * 100 / organizations);
            // Limits the callback to one call per whole percent, at most 101 in all, however many
            // organizations there are.
            if (percent != lastPercent) {
                lastPercent = percent;
                report(u"组织和报表"_s, percent);
            }
        }
    }

private:
    void writeOrganization(int level, int index)
    {
        const Org &o = m_levels[size_t(level)][size_t(index)];
        const QString name = orgName(m_rng, level, index);
        bindText(m_insOrg, 1, o.code);
        bindText(m_insOrg, 2, name.toUtf8());
        bindText(m_insOrg, 3,
                 o.parent < 0 ? std::string() : m_levels[size_t(level - 1)][size_t(o.parent)].code);
        m_db.step(m_insOrg);
        if (!o.reports) {
            ++m_sum.withoutReports;
            return;
        }
        // Fewest and most members by level, from top committee to branch. Each organization draws
        // its own number, so a parent's members are not the sum of its children's.
        static const int memberRange[5][2] = {
            {50000, 200000}, {5000, 30000}, {500, 5000}, {30, 500}, {3, 50}};
        const int m = m_rng.range(memberRange[level][0], memberRange[level][1]);
        fillReports(m_rng, m, level == 1, m_reports);
        plantFaults();
        // Members of last year for the growth rule, before this year's faults move them.
        const int lastYearMembers = std::max(3, m + m_rng.range(-std::max(2, m / 10), std::max(2, m / 20)));
        const bool lastYear = m_rng.chance(0.04);
        writeReports(o.code, "20130101", "20131231", true);
        if (lastYear) {
            // Refills the same m_reports, so this year's reports have to be written before this
            // line.
            fillReports(m_rng, lastYearMembers, level == 1, m_reports);
            trapLastYear(m_reports);
            // Zeros are kept here, so the emptied row 13 of table 7 is stored as actual rows.
            writeReports(o.code, "20120101", "20121231", false);
            // writeReports() has already counted these in m_sum.reports, so this figure is a part
            // of that total and not an addition to it.
            m_sum.reports2012 += TemCount;
        }
    }

    // Some organizations break a rule or two, and a few fill the spare row 30 of a table.
    void plantFaults()
    {
        // The second fault depends on the first: 0.12 * 0.3 gives two faults in about 3.6% of the
        // reporting organizations.
        if (m_rng.chance(0.12)) {
            breakFormula(m_rng, *m_targets[m_rng.next() % m_targets.size()], m_reports);
            if (m_rng.chance(0.3))
                breakFormula(m_rng, *m_targets[m_rng.next() % m_targets.size()], m_reports);
        }
        if (m_rng.chance(0.035)) {
            const int table = m_rng.range(0, TemCount - 1);
            m_reports[size_t(table)].set(30, 1, m_rng.range(1, 9));
        }
        // These faults come on top of the ones above. They use extra draws, so with the same seed
        // the option also changes the organizations written later.
        if (m_manyFindings)
            plantManyFaults();
    }

    // A first check of the year: most reports break many rules, each organization a few
    // dozen of them (one raised cell may break several).
    void plantManyFaults()
    {
        // Targets are drawn with replacement, so the number of different formulas hit can be
        // smaller than breaks.
        const int breaks = m_rng.range(kManyBreaksMin, kManyBreaksMax);
        for (int i = 0; i < breaks; ++i) {
            const size_t target = size_t(m_rng.next() % m_targets.size());
            breakFormula(m_rng, *m_targets[target], m_reports);
        }
        for (int t = 0; t < TemCount; ++t) {
            if (m_rng.chance(kManySpareRowChance)) {
                const int value = m_rng.range(1, 9);
                m_reports[size_t(t)].set(30, 1, value);
            }
        }
    }

    void writeReports(const std::string &orgCode, const char *begin, const char *end, bool omitZeros)
    {
        for (int t = 0; t < TemCount; ++t) {
            // Raised before use, so the first report is 1000001 and numbers are not reused between
            // the two years. writeCell() reads the same member, so a report's cells must be
            // written before the next increment.
            ++m_reportId;
            sqlite3_bind_int64(m_insReport, 1, m_reportId);
            bindText(m_insReport, 2, m_temIds[size_t(t)]);
            bindText(m_insReport, 3, orgCode);
            // SQLITE_STATIC makes SQLite keep the pointer without copying, so begin and end must
            // stay valid through the step; the callers pass string literals.
            sqlite3_bind_text(m_insReport, 4, begin, -1, SQLITE_STATIC);
            sqlite3_bind_text(m_insReport, 5, end, -1, SQLITE_STATIC);
            m_db.step(m_insReport);
            ++m_sum.reports;
            for (const Cells::Cell &c : m_reports[size_t(t)].all()) {
                // Statistics systems often store no row for an empty cell; table 8 keeps its
                // zeros, since its pair check needs both cells of a pair.
                if (c.val == 0 && omitZeros && t != T0800 && m_rng.chance(1.0 / 3))
                    continue;
                writeCell(c);
            }
        }
    }

    void writeCell(const Cells::Cell &c)
    {
        // An int needs at most 11 characters, so the conversion always fits. to_chars() adds no
        // terminating null, which is why the length is taken from res.ptr when the value is bound
        // as text.
        char buf[16];
        const auto res = std::to_chars(buf, buf + sizeof buf, c.val);
        sqlite3_bind_int64(m_insCell, 1, m_reportId);
        sqlite3_bind_int(m_insCell, 2, c.row);
        sqlite3_bind_int(m_insCell, 3, c.col);
        sqlite3_bind_text(m_insCell, 4, buf, int(res.ptr - buf), SQLITE_TRANSIENT);
        m_db.step(m_insCell);
        ++m_sum.cells;
    }

    Db &m_db;
    Rng &m_rng;
    const Levels &m_levels;
    DemoSummary &m_sum;
    const bool m_manyFindings;
    const std::vector<const DemoFormula *> m_targets;
    sqlite3_stmt *m_insOrg, *m_insReport, *m_insCell;
    std::vector<std::string> m_temIds;
    qint64 m_reportId = 1000000;
    // Working copy for the organization being written, shared by the filling, fault and writing
    // steps, so their order in writeOrganization() matters.
    OrgReports m_reports;
};

// The indexes after the load (cheaper than keeping them up to date row by row), then the
// planner statistics a maintained server has; sampled, so it stays quick.
void finishDatabase(Db &db, const DemoProgress &report)
{
    report(u"索引"_s, 0);
    const QStringList indexes = StatisticsIndexStatements();
    for (int i = 0; i < indexes.size(); ++i) {
        db.exec(indexes[i]);
        report(u"索引"_s, int((i + 1) * 100 / indexes.size()));
    }
    db.exec(u"COMMIT"_s);
    // Has to be set on this connection before ANALYZE, which then looks at about 2000 rows per
    // index instead of reading each in full.
    db.exec(u"PRAGMA analysis_limit=2000"_s);
    db.exec(u"ANALYZE"_s);
    // Closing here instead of in the destructor turns a failed close into an exception, and
    // WriteDemo() gets a closed file to rename.
    db.close();
}

void buildDatabase(const DemoOptions &options, const QString &partPath, DemoSummary &sum,
                   const DemoProgress &report)
{
    Rng rng(options.seed);
    const Levels levels = buildTree(rng, options.organizations);
    sum.organizations = options.organizations;
    sum.levels = 5;

    Db db(partPath);
    beginDatabase(db);
    writeTemplates(db);
    writeRules(db, sum);
    // The writer is a temporary that ends with this statement, before finishDatabase() finalizes
    // the statements it points to.
    OrganizationWriter(db, rng, levels, sum, options.manyFindings).writeAll(report, options.organizations);
    finishDatabase(db, report);
}

} // namespace
