#include "FindingRecord.h"

#include "Database.h"
#include "SqlLiteral.h"

#include <QHash>
#include <algorithm>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

std::atomic<qint64> g_reads{0};

// Which of TMP_CONTENTDETAIL's parts the database holds: a register kept from before the
// detail table, or before its values and S_FID, is still read, without what it lacks.
struct DetailColumns
{
    bool detail = false, fid = false, values = false;
};

DetailColumns detailColumns(TConnection &c)
{
    DetailColumns d;
    d.detail = TableExists(c, u"TMP_CONTENTDETAIL"_s);
    if (!d.detail)
        return d;
    TQuery probe(c);
    probe.setSql(u"SELECT * FROM TMP_CONTENTDETAIL WHERE 1 = 0"_s);
    probe.open();
    const QStringList names = probe.columnNames();
    d.fid = names.contains(u"S_FID"_s, Qt::CaseInsensitive);
    d.values = names.contains(u"LEFTVALUE"_s, Qt::CaseInsensitive);
    return d;
}

// TMP_CONTENT with its TMP_CONTENTDETAIL row: the one statement that reads Findings back, by
// the tables' own column names. Without the detail table it is the register's statement of
// old, all of TMP_CONTENT in the register's order.
QString selectSql(const DetailColumns &d, const QString &where)
{
    if (!d.detail)
        return where.isEmpty() ? u"select * from TMP_CONTENT order by rptid,CONTENTTYPE,CONTENTSCR"_s
                               : u"SELECT C.* FROM TMP_CONTENT C"_s + where;
    QString sql = u"SELECT C.id, C.RPTID, C.RPTSCR, C.CONTENTSCR, C.CONTENTTYPE, C.CONTENTREVERT, D.D0107, "
                  "D.RULESOURCE, D.RULEFILE, D.RULETEMPLATE, D.RULECHECKID, D.RULEFORMULAID, D.BUILTINNO"_s;
    if (d.fid)
        sql += u", D.S_FID"_s;
    if (d.values)
        sql += u", D.LEFTVALUE, D.RIGHTVALUE, D.NUMERATOR, D.DENOMINATOR"_s;
    return sql + u" FROM TMP_CONTENT C LEFT JOIN TMP_CONTENTDETAIL D ON D.id = C.id"_s +
           (where.isEmpty() ? u" ORDER BY C.rptid, C.CONTENTTYPE, C.CONTENTSCR"_s : where);
}

FindingRecord recordOf(const TQuery &q, const DetailColumns &d)
{
    const auto f = [&q](const QString &name) { return q.fieldAsText(name); };
    FindingRecord r;
    r.id = f(u"id"_s);
    r.rptId = f(u"RPTID"_s);
    r.table = f(u"RPTSCR"_s);
    r.description = f(u"CONTENTSCR"_s);
    r.category = f(u"CONTENTTYPE"_s);
    r.reply = f(u"CONTENTREVERT"_s);
    if (!d.detail)
        return r;
    r.orgCode = f(u"D0107"_s);
    r.source = f(u"RULESOURCE"_s);
    r.ruleFile = f(u"RULEFILE"_s);
    r.ruleTemplate = f(u"RULETEMPLATE"_s);
    r.checkId = f(u"RULECHECKID"_s);
    r.formulaId = f(u"RULEFORMULAID"_s);
    r.builtinNumber = f(u"BUILTINNO"_s).toInt();
    if (d.fid)
        r.fid = f(u"S_FID"_s);
    if (d.values) {
        r.left = f(u"LEFTVALUE"_s);
        r.right = f(u"RIGHTVALUE"_s);
        r.numerator = f(u"NUMERATOR"_s);
        r.denominator = f(u"DENOMINATOR"_s);
    }
    return r;
}

} // namespace

QString FindingRecord::ruleText() const
{
    if (source.isEmpty())
        return {};
    if (source == kBuiltin)
        return u"内置校核第%1项"_s.arg(builtinNumber);
    if (source == kRuleFile)
        return formulaId.isEmpty() ? ruleFile : u"%1 公式“%2”"_s.arg(ruleFile, formulaId);
    if (!ruleTemplate.isEmpty())
        return u"%1 规则%2 公式%3"_s.arg(ruleTemplate, checkId, formulaId);
    return formulaId;
}

FindingStore::FindingStore(const std::vector<FindingRecord> &records, bool withDetail)
    : m_withDetail(withDetail)
{
    m_rows.reserve(records.size());
    for (const FindingRecord &r : records)
        append(r);
}

const FindingRecord FindingStore::at(size_t i) const
{
    if (i >= m_rows.size())
        throw std::out_of_range("FindingStore::at");
    return record(i);
}

quint32 FindingStore::intern(const QString &text)
{
    if (text.isNull())
        return 0;
    if (text.isEmpty())
        return 1;
    const auto found = m_poolIndex.constFind(text);
    if (found != m_poolIndex.constEnd())
        return *found;
    const auto n = quint32(m_pool.size());
    m_pool.push_back(text);
    m_poolIndex.insert(text, n);
    return n;
}

void FindingStore::append(const FindingRecord &r)
{
    Row row;
    const QString *pooled[kPooledFields] = {&r.rptId,     &r.table,    &r.category,     &r.reply,
                                            &r.orgCode,   &r.orgName,  &r.parentCode,   &r.parentName,
                                            &r.source,    &r.ruleFile, &r.ruleTemplate, &r.checkId,
                                            &r.formulaId, &r.fid,      &r.status};
    for (int f = 0; f < kPooledFields; ++f)
        row.pooled[f] = intern(*pooled[f]);
    row.builtinNumber = r.builtinNumber;
    const QString *own[kOwnFields] = {&r.id, &r.description, &r.left, &r.right, &r.numerator, &r.denominator};
    size_t chars = 0;
    for (const QString *t : own)
        chars += size_t(t->size());
    if (m_blocks.empty() || m_blockUsed + chars > m_blockSize) {
        m_blockSize = std::max(kBlockChars, chars);
        m_blocks.push_back(std::make_unique<char16_t[]>(m_blockSize));
        m_blockUsed = 0;
    }
    row.block = quint32(m_blocks.size() - 1);
    row.offset = quint32(m_blockUsed);
    char16_t *at = m_blocks.back().get() + m_blockUsed;
    for (int f = 0; f < kOwnFields; ++f) {
        const QString &t = *own[f];
        row.length[f] = t.isNull() ? kNullText : quint32(t.size());
        std::copy_n(reinterpret_cast<const char16_t *>(t.constData()), t.size(), at);
        at += t.size();
    }
    m_blockUsed += chars;
    m_rows.push_back(row);
}

void FindingStore::clear()
{
    m_rows.clear();
    m_pool.resize(2);
    m_poolIndex.clear();
    m_blocks.clear();
    m_blockUsed = m_blockSize = 0;
}

QStringView FindingStore::own(size_t i, Own f) const
{
    const Row &row = m_rows[i];
    const char16_t *at = m_blocks[row.block].get() + row.offset;
    for (int k = 0; k < f; ++k)
        if (row.length[k] != kNullText)
            at += row.length[k];
    return row.length[f] == kNullText ? QStringView() : QStringView(at, qsizetype(row.length[f]));
}

QString FindingStore::ownText(size_t i, Own f) const
{
    if (m_rows[i].length[f] == kNullText)
        return {};
    const QStringView v = own(i, f);
    // An empty text stays empty, not null: the tables hold '' there.
    return v.isEmpty() ? m_pool[1] : v.toString();
}

FindingRecord FindingStore::record(size_t i) const
{
    const Row &row = m_rows[i];
    FindingRecord r;
    const auto p = [&](Pooled f) -> const QString & { return m_pool[row.pooled[f]]; };
    r.id = ownText(i, kId);
    r.rptId = p(kRptId);
    r.table = p(kTable);
    r.description = ownText(i, kDescription);
    r.category = p(kCategory);
    r.reply = p(kReply);
    r.orgName = p(kOrgName);
    r.parentCode = p(kParentCode);
    r.parentName = p(kParentName);
    r.status = p(kStatus);
    r.orgCode = p(kOrgCode);
    r.source = p(kSource);
    r.ruleFile = p(kRuleFile);
    r.ruleTemplate = p(kRuleTemplate);
    r.checkId = p(kCheckId);
    r.formulaId = p(kFormulaId);
    r.builtinNumber = row.builtinNumber;
    r.fid = p(kFid);
    r.left = ownText(i, kLeft);
    r.right = ownText(i, kRight);
    r.numerator = ownText(i, kNumerator);
    r.denominator = ownText(i, kDenominator);
    return r;
}

size_t FindingStore::bytesHeld() const
{
    size_t bytes = m_rows.capacity() * sizeof(Row) + m_blocks.size() * m_blockSize * sizeof(char16_t);
    for (const QString &t : m_pool)
        bytes += sizeof(QString) + size_t(t.capacity()) * 2 + 16;
    // The index: a key, a value and a slot per text.
    return bytes + size_t(m_poolIndex.size()) * (sizeof(QString) + 8 + 8);
}

void FindingStore::setOrganization(size_t i, const QString &name, const QString &parentCode,
                                   const QString &parentName)
{
    Row &row = m_rows[i];
    row.pooled[kOrgName] = intern(name);
    row.pooled[kParentCode] = intern(parentCode);
    row.pooled[kParentName] = intern(parentName);
}

void FindingStore::setOrganizations(const OrganizationLookup &lookup)
{
    // Asked once per organization: a province's Findings name a few thousand of them.
    struct Names
    {
        bool asked = false, known = false;
        quint32 name = 0, parentCode = 0, parentName = 0;
    };
    std::vector<Names> byCode(m_pool.size());
    for (Row &row : m_rows) {
        const quint32 code = row.pooled[kOrgCode];
        if (code < 2 || code >= byCode.size())
            continue; // null or empty: no organization to name
        Names &n = byCode[code];
        if (!n.asked) {
            n.asked = true;
            QString name, parentCode, parentName;
            n.known = lookup(m_pool[code], name, parentCode, parentName);
            if (n.known) {
                n.name = intern(name);
                n.parentCode = intern(parentCode);
                n.parentName = intern(parentName);
            }
        }
        if (n.known) {
            row.pooled[kOrgName] = n.name;
            row.pooled[kParentCode] = n.parentCode;
            row.pooled[kParentName] = n.parentName;
        }
    }
}

void ReadFindingRecords(TConnection &statistics, FindingStore &store)
{
    // Streamed: a province's register is read once, in order, with nothing else on the connection.
    TQuery q(statistics, TQuery::Cursor::ForwardOnly);
    ReadFindingRecords(q, store);
}

void ReadFindingRecords(TQuery &q, FindingStore &store)
{
    ++g_reads;
    store.clear();
    // A register kept from before the detail table existed is still read, without its facts.
    q.close();
    const DetailColumns d = detailColumns(q.connection());
    store.setWithDetail(d.detail);
    q.setSql(selectSql(d, QString()));
    q.open();
    for (; !q.eof(); q.next())
        store.append(recordOf(q, d));
    q.close();
}

void ReadFindingRecordsLike(TConnection &statistics, const QString &id, FindingStore &store)
{
    store.clear();
    const DetailColumns d = detailColumns(statistics);
    store.setWithDetail(d.detail);
    const QString one = SqlLiteral(id);
    QString where = u" WHERE C.RPTID = (SELECT RPTID FROM TMP_CONTENT WHERE id = %1) AND C.CONTENTTYPE = "
                    "(SELECT CONTENTTYPE FROM TMP_CONTENT WHERE id = %1)"_s.arg(one);
    if (d.detail)
        where += u" AND D.D0107 = (SELECT D0107 FROM TMP_CONTENTDETAIL WHERE id = %1)"_s.arg(one);
    TQuery q(statistics, TQuery::Cursor::ForwardOnly);
    q.setSql(selectSql(d, where + u" ORDER BY C.rptid, C.CONTENTTYPE, C.CONTENTSCR"_s));
    q.open();
    for (; !q.eof(); q.next())
        store.append(recordOf(q, d));
}

std::optional<FindingRecord> ReadFindingRecord(TConnection &statistics, const QString &id)
{
    const DetailColumns d = detailColumns(statistics);
    TQuery q(statistics);
    q.setSql(selectSql(d, u" WHERE C.id = "_s + SqlLiteral(id)));
    q.open();
    if (q.eof())
        return std::nullopt;
    return recordOf(q, d);
}

qint64 FindingRecordReads()
{
    return g_reads.load();
}

FindingRecord RecordOfWritten(const QString &id, const FindingWriter::Finding &f)
{
    FindingRecord r;
    static_cast<FindingDetail &>(r) = f.detail;
    r.id = id;
    r.rptId = f.rptId;
    r.table = f.rptScr;
    r.description = f.contentScr;
    r.category = f.contentType;
    return r;
}

void FindingStore::reorder(const std::vector<quint32> &order)
{
    Q_ASSERT(order.size() == m_rows.size());
    // The rows move in place, cycle by cycle; their texts stay where they are in the blocks. A
    // copy of the rows cost a hundred megabytes at a million Findings, at the check's peak.
    std::vector<bool> placed(m_rows.size(), false);
    for (size_t start = 0; start < m_rows.size(); ++start) {
        if (placed[start])
            continue;
        const Row first = m_rows[start];
        size_t at = start;
        while (true) {
            placed[at] = true;
            const size_t from = order[at];
            if (from == start) {
                m_rows[at] = first;
                break;
            }
            m_rows[at] = m_rows[from];
            at = from;
        }
    }
}

std::vector<quint32> FindingStore::orderAsUtf8() const
{
    const size_t n = m_rows.size();
    // The few texts of RPTID and CONTENTTYPE ranked once, so that most comparisons are of two
    // integers; null and empty, two entries of the pool, rank alike.
    std::vector<char> used(m_pool.size(), 0);
    for (const Row &r : m_rows)
        used[r.pooled[kRptId]] = used[r.pooled[kCategory]] = 1;
    std::vector<quint32> texts;
    for (quint32 t = 0; t < quint32(m_pool.size()); ++t)
        if (used[t])
            texts.push_back(t);
    std::sort(texts.begin(), texts.end(),
              [this](quint32 a, quint32 b) { return CompareAsUtf8(m_pool[a], m_pool[b]) < 0; });
    std::vector<quint32> rank(m_pool.size(), 0);
    for (size_t k = 1; k < texts.size(); ++k)
        rank[texts[k]] = rank[texts[k - 1]] + (CompareAsUtf8(m_pool[texts[k - 1]], m_pool[texts[k]]) != 0);
    std::vector<quint64> key(n);
    for (size_t i = 0; i < n; ++i)
        key[i] = quint64(rank[m_rows[i].pooled[kRptId]]) << 32 | rank[m_rows[i].pooled[kCategory]];

    std::vector<quint32> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = quint32(i);
    // By table and category, ties in the order written; then each run of one table and
    // category by description, stable, the runs on several threads (largest first).
    std::sort(order.begin(), order.end(),
              [&key](quint32 a, quint32 b) { return key[a] != key[b] ? key[a] < key[b] : a < b; });
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t from = 0; from < n;) {
        size_t to = from + 1;
        while (to < n && key[order[to]] == key[order[from]])
            ++to;
        if (to - from > 1)
            runs.emplace_back(from, to);
        from = to;
    }
    std::sort(runs.begin(), runs.end(),
              [](const auto &a, const auto &b) { return a.second - a.first > b.second - b.first; });
    std::atomic<size_t> next{0};
    const auto sortRuns = [&] {
        for (size_t k; (k = next.fetch_add(1)) < runs.size();)
            std::stable_sort(order.begin() + qptrdiff(runs[k].first),
                             order.begin() + qptrdiff(runs[k].second), [this](quint32 a, quint32 b) {
                                 return CompareAsUtf8(own(a, kDescription), own(b, kDescription)) < 0;
                             });
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && n > 50000; ++t)
        helpers.emplace_back(sortRuns);
    sortRuns();
    for (std::thread &t : helpers)
        t.join();
    return order;
}

int CompareAsUtf8(QStringView a, QStringView b)
{
    // UTF-16 units order as code points except that surrogates (D800-DFFF, the code points
    // beyond FFFF) must come after E000-FFFF: moved above them, the units compare as UTF-8.
    const auto key = [](char16_t c) {
        return c < 0xD800 ? int(c) : c >= 0xE000 ? int(c) - 0x800 : int(c) + 0x2000;
    };
    const QChar *p = a.constData(), *q = b.constData();
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] != q[i])
            return key(p[i].unicode()) - key(q[i].unicode());
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool OrderAsRegister(TConnection &statistics, FindingStore &store)
{
    const size_t n = store.size();
    std::vector<quint32> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = quint32(i);
    if (statistics.isSqlite()) {
        // The columns are VARCHAR (text affinity, BINARY collation) and the writer binds text.
        store.reorder(store.orderAsUtf8());
        return true;
    }
    // The ids of one check are made in the order written, so they are found by halving; a
    // store from elsewhere is looked up by a table of its ids.
    const bool idsAscending = std::is_sorted(
        order.begin(), order.end(), [&store](quint32 x, quint32 y) { return store[x].id < store[y].id; });
    QHash<QString, quint32> byId;
    if (!idsAscending) {
        byId.reserve(qsizetype(n));
        for (size_t i = 0; i < n; ++i)
            byId.insert(store.id(i).toString(), quint32(i));
    }
    const auto find = [&](const QString &id) -> qint64 {
        if (!idsAscending)
            return byId.value(id, quint32(n));
        const auto at = std::lower_bound(order.begin(), order.end(), id,
                                         [&store](quint32 x, const QString &v) { return store.id(x) < v; });
        return at != order.end() && store.id(*at) == id ? qint64(*at) : qint64(n);
    };
    std::vector<quint32> ordered;
    ordered.reserve(n);
    std::vector<bool> seen(n, false);
    TQuery q(statistics, TQuery::Cursor::ForwardOnly);
    q.setSql(u"SELECT C.id FROM TMP_CONTENT C ORDER BY C.rptid, C.CONTENTTYPE, C.CONTENTSCR"_s);
    q.open();
    for (; !q.eof(); q.next()) {
        const qint64 i = find(q.fieldAsText(u"id"_s));
        if (i >= qint64(n) || seen[size_t(i)])
            return false;
        seen[size_t(i)] = true;
        ordered.push_back(quint32(i));
    }
    q.close();
    if (ordered.size() != n)
        return false;
    store.reorder(ordered);
    return true;
}
