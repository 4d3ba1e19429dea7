#include "MemoryCheck.h"

#include "AppError.h"
#include "BuiltinChecks.h"
#include "CheckContext.h"
#include "Database.h"
#include "Describe.h"
#include "FindingRecord.h"
#include "FindingWriter.h"
#include "FormulaRow.h"
#include "HandOverQueue.h"
#include "Progress.h"
#include "Prompt.h"
#include "ReportCells.h"
#include "ReportPeriod.h"
#include "RowReader.h"
#include "RunChecks.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using Cells = ReportCells;

// ---- the prepared formulas ------------------------------------------------------------

struct Term
{
    int slot = -1; // -1: a cell no report can hold, which counts 0
    std::int64_t balance = 1;
    bool left = false;
};

struct Formula
{
    QString fid, checkType, describe, tmid;
    int relation = 0;
    std::optional<QByteArray> ostint, except1, except2;
    std::optional<qint64> orelate;
    std::vector<Term> terms;
    // The detail of its Findings but for the organization and the values.
    FindingDetail detail;
    // ORDER BY S_FTMID, I_CHECKTYPE
    std::optional<QByteArray> tmidKey;
    std::optional<qint64> checkTypeKey;
};

std::optional<QByteArray> optUtf8(const RowReader &r, int c)
{
    if (r.isNull(c))
        return std::nullopt;
    return r.utf8(c);
}

std::vector<Formula> readFormulas(TConnection &conn, Cells &cells, const QHash<QString, QString> &ruleFiles)
{
    std::vector<Formula> formulas;
    QHash<QString, size_t> byFid;
    {
        RowReader r(conn, u"SELECT S_FID, I_CHECKTYPE, S_FDESCRIBE, I_FRELATE, S_FTMID, S_OSTINT, I_ORELATE, "
                          "S_OEXCEPT1, S_OEXCEPT2 FROM TMP_FORMULA"_s);
        while (r.next()) {
            const std::optional<qint64> relation = r.integer(3);
            // Relations other than 0 to 4 never give a Finding; a NULL id meets no term.
            if (r.isNull(0) || !relation || *relation < 0 || *relation > 4)
                continue;
            Formula f;
            f.fid = r.text(0);
            f.checkType = r.isNull(1) ? QString(u""_s) : r.text(1);
            f.checkTypeKey = r.integer(1);
            f.describe = r.isNull(2) ? QString(u""_s) : r.text(2);
            f.relation = int(*relation);
            f.tmid = r.isNull(4) ? QString(u""_s) : r.text(4);
            f.tmidKey = optUtf8(r, 4);
            f.ostint = optUtf8(r, 5);
            f.orelate = r.integer(6);
            f.except1 = optUtf8(r, 7);
            f.except2 = optUtf8(r, 8);
            f.detail = FormulaFindingDetail(f.fid, ruleFiles, {}, {}, {});
            byFid.insert(f.fid, formulas.size());
            formulas.push_back(std::move(f));
        }
    }
    {
        RowReader r(conn, u"SELECT S_FRMLID, I_TYPE, S_BTIME, S_ETIME, S_TEMID, I_COL, I_ROW, I_BALANCE "
                          "FROM TMP_FORMULAELEMENT"_s);
        while (r.next()) {
            if (r.isNull(0))
                continue;
            const auto it = byFid.constFind(r.text(0));
            if (it == byFid.cend())
                continue;
            Term t;
            const std::optional<qint64> type = r.integer(1);
            t.left = type && *type == 0;
            const std::optional<qint64> col = r.integer(5), row = r.integer(6), balance = r.integer(7);
            if (!r.isNull(2) && !r.isNull(3) && !r.isNull(4) && col && row)
                t.slot = cells.slotOf(cells.kindOf(r.text(4), r.text(2), r.text(3)), *row, *col);
            t.balance = balance ? *balance : 1;
            formulas[it.value()].terms.push_back(t);
        }
    }
    // A formula without terms meets no organization.
    formulas.erase(
        std::remove_if(formulas.begin(), formulas.end(), [](const Formula &f) { return f.terms.empty(); }),
        formulas.end());
    std::stable_sort(formulas.begin(), formulas.end(), [](const Formula &a, const Formula &b) {
        if (a.tmidKey != b.tmidKey)
            return a.tmidKey < b.tmidKey; // nullopt first, as NULL sorts first
        return a.checkTypeKey < b.checkTypeKey;
    });
    return formulas;
}

// ---- organization scope, in the three-valued logic of the statement --------------------

enum class Tri
{
    False,
    True,
    Null
};

Tri triAnd(Tri a, Tri b)
{
    if (a == Tri::False || b == Tri::False)
        return Tri::False;
    return a == Tri::Null || b == Tri::Null ? Tri::Null : Tri::True;
}

Tri triOr(Tri a, Tri b)
{
    if (a == Tri::True || b == Tri::True)
        return Tri::True;
    return a == Tri::Null || b == Tri::Null ? Tri::Null : Tri::False;
}

Tri tri(bool b)
{
    return b ? Tri::True : Tri::False;
}

// head <op> value compared as text; op 0..4: <, <=, =, >=, >; 5: <>.
Tri compareText(const QByteArray &head, const std::optional<QByteArray> &value, int op)
{
    if (!value)
        return Tri::Null;
    const int c = head.compare(*value);
    switch (op) {
    case 0:
        return tri(c < 0);
    case 1:
        return tri(c <= 0);
    case 2:
        return tri(c == 0);
    case 3:
        return tri(c >= 0);
    case 4:
        return tri(c > 0);
    default:
        return tri(c != 0);
    }
}

Tri orelateIs(const std::optional<qint64> &orelate, qint64 v)
{
    return orelate ? tri(*orelate == v) : Tri::Null;
}

bool inScope(const Formula &f, const Cells::Org &o)
{
    const Tri notExempt = triAnd(compareText(o.head, f.except1, 5), compareText(o.head, f.except2, 5));
    if (notExempt != Tri::True)
        return false;
    Tri scope = f.ostint ? tri(f.ostint->isEmpty()) : Tri::Null;
    if (scope == Tri::True)
        return true;
    for (int op = 0; op <= 4; ++op)
        scope = triOr(scope, triAnd(orelateIs(f.orelate, op), compareText(o.head, f.ostint, op)));
    if (f.orelate)
        scope =
            triOr(scope, tri(*f.orelate >= 10 && *f.orelate <= 19 && o.length == (*f.orelate - 8) * 4 - 1));
    else
        scope = triOr(scope, Tri::Null);
    return scope == Tri::True;
}

// ---- what one range of organizations gives ---------------------------------------------

struct Item
{
    FindingWriter::Finding finding; // with the values in its detail; a formula's rule key at writing
    QString error; // not empty: this row cannot be turned into a Finding; the stage stops here
    const Formula *formula = nullptr;
    const Cells::Org *org = nullptr;
};
using Items = std::vector<Item>;

// A chunk's Findings made ready for the writer on the evaluator's thread, in parts of at most
// kPartRows so that a cancel is seen between them; with each part the notes of the rows skipped
// before its Findings.
struct Part
{
    QStringList skipped;
    FindingWriter::Batch batch;
};
using Parts = std::vector<Part>;
constexpr size_t kPartRows = 2048;

// Items into parts: rows that cannot be put into words as notes (skipped() makes them), the
// others fitted and encoded for the writer.
template <typename Skipped> Parts readyParts(Items items, bool encoded, Skipped skipped)
{
    Parts parts;
    for (Item &item : items) {
        if (parts.empty() || parts.back().batch.size() >= kPartRows)
            parts.push_back({{}, FindingWriter::Batch(encoded)});
        if (!item.error.isEmpty())
            parts.back().skipped << skipped(item);
        else
            parts.back().batch.add(std::move(item.finding));
    }
    for (Part &p : parts)
        p.batch.squeeze();
    return parts;
}

// Appends the records the writer tells as landed to the store on a thread of its own, in the
// order told, so that the writer's thread is left to write. Blocks of records go over a short
// queue: the writer waits while it is full, so that memory stays bounded.
class StoreFeeder
{
public:
    // sink, when given, is told every record after the store took it.
    StoreFeeder(FindingStore &store, FindingRecordSink *sink)
        : m_store(store), m_sink(sink), m_thread([this] { run(); })
    {
    }
    ~StoreFeeder() { finish(); }
    StoreFeeder(const StoreFeeder &) = delete;
    StoreFeeder &operator=(const StoreFeeder &) = delete;

    void add(const QString &id, const FindingWriter::Finding &finding)
    {
        m_block.records.push_back(RecordOfWritten(id, finding));
        if (m_block.records.size() >= kBlockRecords)
            handOver();
    }
    // A batch the writer is through with: its landed rows made records on the store's thread.
    void add(FindingWriter::Batch &&batch)
    {
        handOver();
        m_block.batch = std::move(batch);
        m_block.hasBatch = true;
        handOver();
    }
    // Every record told is in the store once this returns; false when the store could not
    // take them all.
    bool finish()
    {
        if (m_thread.joinable()) {
            handOver();
            m_queue.close();
            m_thread.join();
        }
        return !m_failed;
    }

private:
    static constexpr size_t kBlockRecords = 4096, kQueuedBlocks = 8;

    // Records told one by one, or a batch.
    struct Block
    {
        std::vector<FindingRecord> records;
        FindingWriter::Batch batch;
        bool hasBatch = false;
        bool empty() const { return records.empty() && !hasBatch; }
    };

    void handOver()
    {
        if (m_block.empty())
            return;
        m_queue.push(std::move(m_block));
        m_block = Block();
    }
    void run()
    {
        while (std::optional<Block> taken = m_queue.pop()) {
            Block &block = *taken;
            if (m_failed)
                continue;
            try {
                for (const FindingRecord &r : block.records)
                    m_store.append(r);
                std::vector<FindingRecord> told = std::move(block.records);
                for (size_t i = 0; i < block.batch.size(); ++i) {
                    const QString id = block.batch.landedId(i);
                    if (id.isNull())
                        continue;
                    FindingRecord r = RecordOfWritten(id, block.batch.finding(i));
                    m_store.append(r);
                    if (m_sink)
                        told.push_back(std::move(r));
                }
                if (m_sink && !told.empty())
                    m_sink->stored(std::move(told), m_store.withDetail());
            } catch (...) {
                m_failed = true;
            }
        }
    }

    FindingStore &m_store;
    FindingRecordSink *m_sink = nullptr;
    Block m_block;
    HandOverQueue<Block> m_queue{kQueuedBlocks};
    std::atomic<bool> m_failed{false};
    std::thread m_thread; // last: started once the rest is made
};

constexpr int kOrgsPerChunk = 256;
// Evaluator threads: each holds an evaluator of its own, so the cap is also their number.
constexpr int kMaxThreads = 8;
int threadsFor(int chunks)
{
    return chunks < 2 ? 0 : std::min(kMaxThreads, std::max(1, QThread::idealThreadCount()));
}

class FormulaEvaluator
{
public:
    FormulaEvaluator(const Cells &cells, const std::vector<Formula> &formulas)
        : m_cells(cells), m_formulas(formulas), m_sums(size_t(cells.slotCount())),
          m_used(size_t(cells.slotCount()), 0), m_touchedSet(size_t(cells.slotCount()), 0),
          m_words(formulas.size())
    {
        for (const Formula &f : formulas)
            for (const Term &t : f.terms)
                if (t.slot >= 0)
                    m_used[size_t(t.slot)] = 1;
    }

    Items run(int chunk)
    {
        Items out;
        const auto &orgs = m_cells.orgs();
        const size_t end = std::min(orgs.size(), size_t(chunk + 1) * kOrgsPerChunk);
        for (size_t o = size_t(chunk) * kOrgsPerChunk; o < end; ++o)
            org(orgs[o], out);
        return out;
    }

private:
    void org(const Cells::Org &o, Items &out)
    {
        // Each term's cell summed over the organization's reports of its template and period
        // (a missing report or cell is 0, a NULL value too).
        const auto &reports = m_cells.reports();
        for (std::uint32_t r = o.firstReport; r < o.firstReport + o.reportCount; ++r) {
            const Cells::Report &rep = reports[r];
            const Cells::Entry *e = m_cells.entries(rep);
            for (std::uint32_t i = 0; i < rep.entryCount; ++i) {
                const std::uint16_t s = e[i].slot;
                if (!m_used[s])
                    continue;
                if (!m_touchedSet[s]) {
                    m_touchedSet[s] = 1;
                    m_touched.push_back(s);
                    m_sums[s] = WideSum();
                }
                m_sums[s].add(m_cells.value(e[i]).truncated());
            }
        }
        static const WideSum zero;
        for (const Formula &f : m_formulas) {
            if (!inScope(f, o))
                continue;
            WideSum left, right;
            for (const Term &t : f.terms) {
                const WideSum &v =
                    t.slot >= 0 && m_touchedSet[size_t(t.slot)] ? m_sums[size_t(t.slot)] : zero;
                (t.left ? left : right).addProduct(v, t.balance);
            }
            const int c = left.compare(right);
            const bool fails = (f.relation == 0 && c >= 0) || (f.relation == 1 && c > 0) ||
                               (f.relation == 2 && c != 0) || (f.relation == 3 && c < 0) ||
                               (f.relation == 4 && c <= 0);
            if (!fails)
                continue;
            Item item;
            item.formula = &f;
            item.org = &o;
            const QString leftText = left.toText(), rightText = right.toText();
            try {
                if (!words(f, o, leftText, rightText, item.finding))
                    continue;
                // The whole Finding is made here, so that the connection's thread only writes it.
                FindingDetail &d = item.finding.detail;
                d = f.detail;
                d.orgCode = o.code;
                d.left = leftText;
                d.right = rightText;
            } catch (const AppError &e) {
                item.error = e.message();
            }
            out.push_back(std::move(item));
        }
        for (std::uint16_t s : m_touched)
            m_touchedSet[s] = 0;
        m_touched.clear();
    }

    // The Finding's texts of a failed formula. A cell formula put into words (check types 3
    // and 4 without a value) reads the same for every organization but for the name in front:
    // those words are made once per formula, a failure to make them too.
    bool words(const Formula &f, const Cells::Org &o, const QString &left, const QString &right,
               FindingWriter::Finding &out)
    {
        Words &w = m_words[size_t(&f - m_formulas.data())];
        if (!w.known) {
            w.known = true;
            w.once = (f.checkType == u"3"_s || f.checkType == u"4"_s) && !f.describe.contains(u"$V"_s);
            if (w.once) {
                try {
                    FormulaRowFinding(f.checkType, f.describe, QString(), f.tmid, QString(), QString(),
                                      w.finding);
                } catch (const AppError &e) {
                    w.error = e.message();
                }
            }
        }
        if (!w.once)
            return FormulaRowFinding(f.checkType, f.describe, o.name, f.tmid, left, right, out);
        if (!w.error.isEmpty())
            throw AppError(w.error);
        out.rptId = w.finding.rptId;
        out.rptScr = w.finding.rptScr;
        out.contentScr = o.name + w.finding.contentScr;
        out.contentType = w.finding.contentType;
        return true;
    }

    struct Words
    {
        bool known = false, once = false;
        FindingWriter::Finding finding; // without the organization's name
        QString error;
    };

    const Cells &m_cells;
    const std::vector<Formula> &m_formulas;
    std::vector<WideSum> m_sums;
    std::vector<std::uint8_t> m_used;
    std::vector<std::uint8_t> m_touchedSet;
    std::vector<std::uint16_t> m_touched;
    std::vector<Words> m_words; // of m_formulas
};

// The share text as the database gives it: the ratio rounded to the check's digits.
QString shareText(double share, int digits)
{
    char *s = sqlite3_mprintf("%.*f", digits, share);
    const double rounded = QByteArray(s).toDouble();
    sqlite3_free(s);
    return FormatFixed(rounded * 100) + u'%';
}

// The sum of a cell's rows as SUM() gives it: NULLs skipped, NULL when every row is NULL or
// there is none; integers exactly, a real among them making the sum real.
struct SqlSum
{
    qint64 values = 0;
    bool real = false;
    Int128 exact = 0;
    double approx = 0;
    void add(const CellValue &v, int sign)
    {
        if (v.isNull())
            return;
        ++values;
        if (v.kind == CellValue::Kind::Real)
            real = true;
        else
            exact += sign * v.wide;
        approx += sign * v.toDouble();
    }
    bool isZero() const { return values > 0 && (real ? approx == 0 : exact == 0); }
    bool positive() const { return values > 0 && (real ? approx > 0 : exact > 0); }
    double toDouble() const { return real ? approx : double(exact); }
    // As NumberText writes the value of a cell.
    QString text() const
    {
        CellValue v;
        if (values == 0)
            return {};
        v.kind = real ? CellValue::Kind::Real : CellValue::Kind::Integer;
        v.wide = exact;
        v.real = approx;
        return NumberText(v);
    }
};

struct BuiltinPlan
{
    const BuiltinCheck *check;
    int kind;
    std::vector<int> first, second; // slots
};

class BuiltinEvaluator
{
public:
    BuiltinEvaluator(const Cells &cells, const std::vector<BuiltinPlan> &plans)
        : m_cells(cells), m_plans(plans)
    {
    }

    // One list of Items per check.
    std::vector<Items> run(int chunk) const
    {
        std::vector<Items> out(m_plans.size());
        const auto &orgs = m_cells.orgs();
        const size_t end = std::min(orgs.size(), size_t(chunk + 1) * kOrgsPerChunk);
        for (size_t c = 0; c < m_plans.size(); ++c)
            for (size_t o = size_t(chunk) * kOrgsPerChunk; o < end; ++o)
                org(m_plans[c], orgs[o], out[c]);
        return out;
    }

private:
    // The rows of one cell in one report.
    std::pair<const Cells::Entry *, const Cells::Entry *> rows(const Cells::Report &r, int slot) const
    {
        const Cells::Entry *b = m_cells.entries(r), *e = b + r.entryCount;
        const auto lo = std::lower_bound(b, e, slot, [](const Cells::Entry &x, int s) { return x.slot < s; });
        auto hi = lo;
        while (hi != e && hi->slot == slot)
            ++hi;
        return {lo, hi};
    }
    bool anyPositive(const Cells::Report &r, int slot) const
    {
        const auto [b, e] = rows(r, slot);
        for (auto p = b; p != e; ++p)
            if (m_cells.value(*p).positive())
                return true;
        return false;
    }
    void add(const BuiltinPlan &p, const Cells::Org &o, Items &out) const
    {
        Item item;
        item.org = &o;
        item.finding = {p.check->templateCode, p.check->caption, o.name + p.check->text, p.check->category,
                        BuiltinFindingDetail(p.check->number, o.code)};
        out.push_back(std::move(item));
    }
    // A share's Finding: its text after the description, numerator and denominator.
    void addShare(const BuiltinPlan &p, const Cells::Org &o, Items &out, const QString &numerator, double num,
                  const CellValue &den) const
    {
        Item item;
        item.org = &o;
        item.finding = {p.check->templateCode, p.check->caption,
                        o.name + p.check->text + shareText(num / den.toDouble(), p.check->digits),
                        p.check->category,
                        BuiltinFindingDetail(p.check->number, o.code, numerator, NumberText(den))};
        out.push_back(std::move(item));
    }

    void org(const BuiltinPlan &p, const Cells::Org &o, Items &out) const
    {
        const auto &reports = m_cells.reports();
        const Cells::Report *begin = reports.data() + o.firstReport, *end = begin + o.reportCount;
        const auto ofKind = [&](const Cells::Report &r) { return int(r.kind) == p.kind; };
        switch (p.check->pattern) {
        case BuiltinCheck::Pattern::RequiredData: {
            bool trigger = false, filled = false;
            for (auto r = begin; r != end; ++r) {
                if (!ofKind(*r))
                    continue;
                for (int s : p.first)
                    trigger = trigger || anyPositive(*r, s);
                filled = filled || anyPositive(*r, p.second[0]);
            }
            if (trigger && !filled)
                add(p, o, out);
            return;
        }
        case BuiltinCheck::Pattern::EqualPairs: {
            // Over all of the organization's reports of the template: the first cell counts
            // plus, the second minus; equal when the sum is 0.
            SqlSum premise, conclusion;
            for (auto r = begin; r != end; ++r) {
                if (!ofKind(*r))
                    continue;
                for (int k = 0; k < 2; ++k) {
                    auto [b, e] = rows(*r, p.first[size_t(k)]);
                    for (auto q = b; q != e; ++q)
                        premise.add(m_cells.value(*q), k == 0 ? 1 : -1);
                    std::tie(b, e) = rows(*r, p.second[size_t(k)]);
                    for (auto q = b; q != e; ++q)
                        conclusion.add(m_cells.value(*q), k == 0 ? 1 : -1);
                }
            }
            if (premise.isZero() && !conclusion.isZero())
                add(p, o, out);
            return;
        }
        case BuiltinCheck::Pattern::Share:
            for (auto r = begin; r != end; ++r) {
                if (!ofKind(*r))
                    continue;
                const auto [db, de] = rows(*r, p.second[0]);
                if (p.check->numerator == BuiltinCheck::Numerator::Cell) {
                    // Every row of the numerator's cell with every row of the denominator's.
                    const auto [nb, ne] = rows(*r, p.first[0]);
                    for (auto n = nb; n != ne; ++n) {
                        const CellValue num = m_cells.value(*n);
                        if (!num.positive())
                            continue;
                        for (auto d = db; d != de; ++d) {
                            const CellValue den = m_cells.value(*d);
                            if (den.positive())
                                addShare(p, o, out, NumberText(num), num.toDouble(), den);
                        }
                    }
                } else {
                    SqlSum num;
                    for (int s : p.first) {
                        const auto [nb, ne] = rows(*r, s);
                        for (auto n = nb; n != ne; ++n)
                            num.add(m_cells.value(*n), 1);
                    }
                    if (!num.positive())
                        continue;
                    for (auto d = db; d != de; ++d) {
                        const CellValue den = m_cells.value(*d);
                        if (den.positive())
                            addShare(p, o, out, num.text(), num.toDouble(), den);
                    }
                }
            }
            return;
        }
    }

    const Cells &m_cells;
    const std::vector<BuiltinPlan> &m_plans;
};

// ---- evaluation in parallel, consumption in order --------------------------------------

// Evaluates chunks 0..count-1 on worker threads, at most `window` ahead of the consumer, and
// hands each result to consume() on this thread in chunk order. tick() runs at least every
// 50 ms while this thread waits; it returns false to stop. Returns false when stopped.
template <typename Result, typename Eval, typename Consume, typename Tick>
bool inOrder(int count, Eval eval, Consume consume, Tick tick)
{
    const int threads = threadsFor(count);
    if (threads == 0) {
        for (int c = 0; c < count; ++c) {
            if (!tick())
                return false;
            consume(eval(c, 0));
        }
        return true;
    }
    // Enough to keep every worker busy while this thread consumes, and no more: each result
    // waiting holds its Findings.
    const int window = threads + 2;
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::optional<Result>> results(static_cast<size_t>(count));
    int next = 0, consumed = 0;
    bool stop = false;
    std::exception_ptr failure;
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            for (;;) {
                int c;
                {
                    std::unique_lock lock(m);
                    changed.wait(lock, [&] { return stop || next >= count || next < consumed + window; });
                    if (stop || next >= count)
                        return;
                    c = next++;
                }
                try {
                    Result r = eval(c, w);
                    std::lock_guard lock(m);
                    results[size_t(c)] = std::move(r);
                } catch (...) {
                    std::lock_guard lock(m);
                    failure = std::current_exception();
                    stop = true;
                }
                changed.notify_all();
            }
        });
    }
    const auto finish = [&] {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        changed.notify_all();
        for (auto &t : workers)
            t.join();
    };
    try {
        for (int c = 0; c < count; ++c) {
            std::optional<Result> r;
            for (;;) {
                {
                    std::unique_lock lock(m);
                    changed.wait_for(lock, std::chrono::milliseconds(50),
                                     [&] { return results[size_t(c)].has_value() || failure; });
                    if (failure)
                        break;
                    if (results[size_t(c)]) {
                        r = std::move(results[size_t(c)]);
                        results[size_t(c)].reset();
                        ++consumed;
                    }
                }
                if (r)
                    break;
                if (!tick()) {
                    finish();
                    return false;
                }
            }
            if (!r)
                break;
            changed.notify_all();
            if (!tick()) {
                finish();
                return false;
            }
            consume(std::move(*r));
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

// The progress window: the stages by name and a position that moves within each stage's share.
class StageProgress
{
public:
    explicit StageProgress(ProgressSink &sink) : m_sink(sink) { m_clock.start(); }
    void stage(const QString &name, int from, int to)
    {
        m_sink.setStage(name);
        m_from = from;
        m_to = to;
        m_sink.setPosition(from);
        m_sink.processEvents();
        m_clock.restart();
    }
    // fraction of the stage done; throttled to a few updates a second.
    void step(double fraction, qint64 findings)
    {
        if (m_clock.elapsed() < 100)
            return;
        m_clock.restart();
        m_sink.setPosition(m_from + int((m_to - m_from) * std::clamp(fraction, 0.0, 1.0)));
        m_sink.setFindingCount(findings);
        m_sink.processEvents();
    }

private:
    ProgressSink &m_sink;
    QElapsedTimer m_clock;
    int m_from = 0, m_to = 0;
};

} // namespace

QStringList RunChecksInMemory(CheckContext &ctx, CheckRunObserver *observer,
                              std::shared_ptr<FindingStore> *written, FindingRecordSink *told)
{
    if (written)
        written->reset();
    std::shared_ptr<FindingStore> landed;
    std::optional<StoreFeeder> feeder;
    const auto stageEnded = [observer](const QString &name, qint64 rows) {
        if (observer)
            observer->stageEnded(name, rows);
    };
    std::unique_ptr<ProgressSink> sink = ctx.progress->create();
    sink->setText(u"正在进行校核"_s);
    sink->setRange(0, 100);
    sink->processEvents();
    sink->setPosition(5);
    StageProgress progress(*sink);
    bool stopped = false;
    const auto cancelled = [&] {
        stopped = stopped || ctx.cancelled();
        return stopped;
    };

    QStringList problems;
    std::optional<FindingWriter> writer;
    try {
        writer.emplace(*ctx.conMain);
        TConnection &conn = *ctx.conMain;
        if (written) {
            landed = std::make_shared<FindingStore>();
            landed->setWithDetail(TableExists(conn, u"TMP_CONTENTDETAIL"_s));
            StoreFeeder *store = &feeder.emplace(*landed, told);
            writer->setLanded([store](const QString &id, const FindingWriter::Finding &finding) {
                store->add(id, finding);
            });
            writer->setLandedBatches([store](FindingWriter::Batch &&batch) { store->add(std::move(batch)); });
        }
        Cells cells;

        // The built-in checks' cells, then the formulas' terms.
        std::vector<BuiltinPlan> plans;
        for (const BuiltinCheck &c : BuiltinChecks()) {
            BuiltinPlan p{&c, cells.kindOf(c.templateCode, ReportPeriodBegin(), ReportPeriodEnd()), {}, {}};
            for (const auto &cell : c.first)
                p.first.push_back(cells.slotOf(p.kind, cell.row, cell.col));
            for (const auto &cell : c.second)
                p.second.push_back(cells.slotOf(p.kind, cell.row, cell.col));
            plans.push_back(std::move(p));
        }
        progress.stage(u"准备规则"_s, 5, 8);
        std::vector<Formula> formulas;
        bool formulasRead = false;
        try {
            formulas = readFormulas(conn, cells, ctx.ruleFiles);
            formulasRead = true;
        } catch (const std::exception &e) {
            problems << u"校核公式出错：%1"_s.arg(ErrorMessage(e));
        }
        stageEnded(u"formula rules read"_s, qint64(formulas.size()));

        progress.stage(u"读取报表数据"_s, 8, 40);
        const QStringList codes = ctx.SelectedOrgCodes ? *ctx.SelectedOrgCodes : QStringList();
        Cells::Progress loadProgress;
        loadProgress.cancelled = cancelled;
        loadProgress.rowsRead = [&](qint64 rows) {
            // Without a count of the rows to come, the bar approaches its end.
            progress.step(double(rows) / double(rows + 2000000), 0);
        };
        bool loaded = false;
        try {
            loaded = !cancelled() && cells.load(conn, codes, loadProgress);
        } catch (const std::exception &e) {
            problems << u"读取报表数据出错：%1"_s.arg(ErrorMessage(e));
        }
        stageEnded(u"report cells read"_s, cells.entryCount());
        ctx.notes.add(cells.warnings());
        ctx.notes.count += cells.warningCount() - cells.warnings().size();

        const int chunks = int((cells.orgs().size() + kOrgsPerChunk - 1) / kOrgsPerChunk);
        const auto tickAt = [&](const int &done) {
            return [&] {
                progress.step(double(done) / std::max(1, chunks), writer->written());
                return !cancelled();
            };
        };

        // The formula rules: the stage stops at the first row that cannot be put into words.
        if (loaded && formulasRead && !cancelled()) {
            progress.stage(u"校核规则"_s, 40, 65);
            std::vector<FormulaEvaluator> evaluators;
            for (int w = 0; w < std::max(1, threadsFor(chunks)); ++w)
                evaluators.emplace_back(cells, formulas);
            int done = 0;
            const bool encoded = writer->encodesBatches();
            const auto skipped = [](const Item &item) {
                // A row that cannot be put into words costs only itself.
                return SkippedFormulaRowNote(item.formula->fid, item.org->code, item.org->name, item.error);
            };
            const auto consume = [&](Parts parts) {
                ++done;
                for (Part &part : parts) {
                    ctx.notes.add(part.skipped);
                    writer->write(std::move(part.batch));
                    if (observer)
                        observer->partWritten(writer->written());
                    if (cancelled())
                        break;
                }
            };
            try {
                inOrder<Parts>(
                    chunks,
                    [&](int c, int w) { return readyParts(evaluators[size_t(w)].run(c), encoded, skipped); },
                    consume, tickAt(done));
            } catch (const std::exception &e) {
                problems << u"校核公式出错：%1"_s.arg(ErrorMessage(e));
            }
            stageEnded(u"formula rules"_s, writer->written());
        }

        // The built-in checks, each on its own: a failure of one stops only that one.
        if (loaded && !cancelled()) {
            progress.stage(u"内置校核"_s, 65, 92);
            const BuiltinEvaluator evaluator(cells, plans);
            const bool encoded = writer->encodesBatches();
            std::vector<bool> failed(plans.size(), false);
            int done = 0;
            const auto consume = [&](std::vector<Parts> perCheck) {
                ++done;
                for (size_t c = 0; c < perCheck.size() && !stopped; ++c) {
                    if (failed[c])
                        continue;
                    try {
                        for (Part &part : perCheck[c]) {
                            writer->write(std::move(part.batch));
                            if (observer)
                                observer->partWritten(writer->written());
                            if (cancelled())
                                break;
                        }
                    } catch (const std::exception &e) {
                        failed[c] = true;
                        problems << u"内置校核第%1项（%2）出错：%3"_s.arg(plans[c].check->number)
                                        .arg(plans[c].check->caption, ErrorMessage(e));
                    }
                    cancelled();
                }
            };
            inOrder<std::vector<Parts>>(
                chunks,
                [&](int c, int) {
                    std::vector<Parts> perCheck;
                    for (Items &items : evaluator.run(c))
                        perCheck.push_back(
                            readyParts(std::move(items), encoded, [](const Item &) { return QString(); }));
                    return perCheck;
                },
                consume, tickAt(done));
            stageEnded(u"built-in checks"_s, writer->written());
        }
        progress.stage(u"写入问题"_s, 92, 95);
        writer->finish();
        sink->setFindingCount(writer->written());
        stageEnded(u"commit"_s, 0);
    } catch (const std::exception &e) {
        problems << ErrorMessage(e);
    }
    if (writer) {
        // Whatever is still held is written before the check result takes the Findings.
        try {
            writer->finish();
        } catch (const std::exception &) {
            // Told already where it stopped the run; what landed is the tables' to say.
        }
        ctx.notes.add(writer->notes());
        const bool exact = writer->landedExact();
        writer.reset();
        // Every landed row in the store before it is handed over.
        const bool stored = !feeder || feeder->finish();
        if (written && landed && exact && stored)
            *written = std::move(landed);
    }

    sink->setPosition(95);
    sink.reset();

    if (!problems.isEmpty() && ctx.prompt)
        ctx.prompt->showPrompt(u"校核未能全部完成，登记表中只列出了出错前查出的问题。"_s, u"提示"_s,
                               problems.join(u'\n'));
    return problems;
}
