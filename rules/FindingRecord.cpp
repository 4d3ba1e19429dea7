#include "FindingRecord.h"

#include "AppError.h"
#include "Database.h"
#include "OdbcRows.h"
#include "SqlDialect.h"
#include "SqlLiteral.h"
#include "WorkTables.h"

#include <QHash>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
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

namespace {

int hexDigit(char16_t c)
{
    return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
}

bool isDash(int at)
{
    return at == 8 || at == 13 || at == 18 || at == 23;
}

// The id's 16 bytes when it has the usual form, exactly: 36 characters, upper-case hex digits
// with dashes after the 8th, 12th, 16th and 20th. Any other text is kept as it is.
bool idBytes(const QString &id, quint8 (&bytes)[16])
{
    if (id.size() != 36)
        return false;
    const char16_t *c = reinterpret_cast<const char16_t *>(id.constData());
    int n = 0;
    for (int at = 0; at < 36; ++at) {
        if (isDash(at)) {
            if (c[at] != u'-')
                return false;
            continue;
        }
        const int d = hexDigit(c[at]);
        if (d < 0)
            return false;
        if (n % 2 == 0)
            bytes[n / 2] = quint8(d << 4);
        else
            bytes[n / 2] |= quint8(d);
        ++n;
    }
    return true;
}

void idChars(const quint8 (&bytes)[16], char16_t *out)
{
    WriteRecordId(bytes, out);
}

size_t hashText(const QString &t, size_t seed)
{
    // Null apart from empty: they are different texts here.
    return t.isNull() ? seed * 31 + 0x9E3779B9u : qHash(QStringView(t), seed);
}

} // namespace

quint32 FindingStore::TextPool::intern(QStringView text, bool null)
{
    if (null)
        return 0;
    if (text.isEmpty())
        return 1;
    const auto hash = quint32(qHash(text));
    const size_t mask = m_slots.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        const quint32 e = m_slots[s];
        if (e == 0)
            break;
        if (view(e) == text)
            return e;
    }
    const auto chars = size_t(text.size());
    if (m_blocks.empty() || m_blockUsed + chars > m_blockSize) {
        m_blockSize = std::max(kBlockChars, chars);
        m_blocks.push_back(std::make_unique<char16_t[]>(m_blockSize));
        m_blockChars += m_blockSize;
        m_blockUsed = 0;
    }
    std::copy_n(reinterpret_cast<const char16_t *>(text.data()), chars, m_blocks.back().get() + m_blockUsed);
    const auto e = quint32(m_entries.size());
    m_entries.push_back({quint32(m_blocks.size() - 1), quint32(m_blockUsed), quint32(chars)});
    m_blockUsed += chars;
    if (m_entries.size() * 4 > m_slots.size() * 3)
        grow();
    else
        for (size_t s = hash & mask;; s = (s + 1) & mask)
            if (m_slots[s] == 0) {
                m_slots[s] = e;
                break;
            }
    return e;
}

void FindingStore::TextPool::grow()
{
    std::vector<quint32> slots(m_slots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    // The hashes made again rather than kept: four bytes less for each text, for a growth that
    // comes a few times in a check.
    for (quint32 e = 2; e < quint32(m_entries.size()); ++e)
        for (size_t s = size_t(quint32(qHash(view(e)))) & mask;; s = (s + 1) & mask)
            if (slots[s] == 0) {
                slots[s] = e;
                break;
            }
    m_slots = std::move(slots);
}

void FindingStore::TextPool::clear()
{
    m_entries.assign(2, Entry{0, 0, 0});
    m_entries.shrink_to_fit();
    m_slots.assign(1024, 0);
    m_slots.shrink_to_fit();
    m_blocks.clear();
    m_blockUsed = m_blockSize = m_blockChars = 0;
}

size_t FindingStore::TextPool::bytes() const
{
    return m_entries.capacity() * sizeof(Entry) + m_slots.capacity() * sizeof(quint32) +
           m_blockChars * sizeof(char16_t);
}

FindingStore::FindingStore(const std::vector<FindingRecord> &records, bool withDetail)
    : m_withDetail(withDetail)
{
    for (const FindingRecord &r : records)
        append(r);
}

const FindingRecord FindingStore::at(size_t i) const
{
    if (i >= m_size)
        throw std::out_of_range("FindingStore::at");
    return record(i);
}

quint32 FindingStore::intern(const QString &text)
{
    if (text.isNull())
        return 0;
    if (text.isEmpty())
        return 1;
    const auto found = m_sharedIndex.constFind(text);
    if (found != m_sharedIndex.constEnd())
        return *found;
    const auto n = quint32(m_shared.size());
    m_shared.push_back(text);
    m_sharedIndex.insert(text, n);
    return n;
}

quint32 FindingStore::internRule(const FindingRecord &r)
{
    // Found by the hash of its texts: most Findings are of a rule met before, and so cost
    // one lookup rather than one for each of its texts.
    const QString *texts[] = {&r.rptId,        &r.table,   &r.category,  &r.source, &r.ruleFile,
                              &r.ruleTemplate, &r.checkId, &r.formulaId, &r.fid};
    size_t hash = size_t(r.builtinNumber);
    for (const QString *t : texts)
        hash = hashText(*t, hash);
    const auto same = [&](const QString &pooled, const QString &t) {
        return pooled.isNull() == t.isNull() && pooled == t;
    };
    for (auto it = m_ruleIndex.constFind(hash); it != m_ruleIndex.constEnd() && it.key() == hash; ++it) {
        const Rule &k = m_rules[*it];
        if (k.builtinNumber == r.builtinNumber && same(m_shared[k.rptId], r.rptId) &&
            same(m_shared[k.table], r.table) && same(m_shared[k.category], r.category) &&
            same(m_shared[k.source], r.source) && same(m_shared[k.ruleFile], r.ruleFile) &&
            same(m_shared[k.ruleTemplate], r.ruleTemplate) && same(m_shared[k.checkId], r.checkId) &&
            same(m_shared[k.formulaId], r.formulaId) && same(m_shared[k.fid], r.fid))
            return *it;
    }
    const Rule k{intern(r.rptId),    intern(r.table),        intern(r.category), intern(r.source),
                 intern(r.ruleFile), intern(r.ruleTemplate), intern(r.checkId),  intern(r.formulaId),
                 intern(r.fid),      r.builtinNumber};
    const auto n = quint32(m_rules.size());
    m_rules.push_back(k);
    m_ruleIndex.insert(hash, n);
    return n;
}

quint32 FindingStore::internOrg(const QString &code, const QString &name, const QString &parentCode,
                                const QString &parentName)
{
    const size_t hash = hashText(parentName, hashText(parentCode, hashText(name, hashText(code, 0))));
    const auto same = [&](quint32 pooled, const QString &t) {
        return m_shared[pooled].isNull() == t.isNull() && m_shared[pooled] == t;
    };
    for (auto it = m_orgIndex.constFind(hash); it != m_orgIndex.constEnd() && it.key() == hash; ++it) {
        const Org &o = m_orgs[*it];
        if (same(o.code, code) && same(o.name, name) && same(o.parentCode, parentCode) &&
            same(o.parentName, parentName))
            return *it;
    }
    // The texts may be the pool's own: copied before the pool grows.
    const Org o{intern(QString(code)), intern(QString(name)), intern(QString(parentCode)),
                intern(QString(parentName))};
    const auto n = quint32(m_orgs.size());
    m_orgs.push_back(o);
    m_orgIndex.insert(hash, n);
    return n;
}

void FindingStore::append(const FindingRecord &r)
{
    if (m_size == m_chunks.size() * kChunkRows)
        m_chunks.push_back(std::make_unique<Row[]>(kChunkRows));
    Row &row = m_chunks.back()[m_size % kChunkRows];
    row.idAsText = !idBytes(r.id, row.id);
    if (row.idAsText) {
        std::fill(std::begin(row.id), std::end(row.id), quint8(0));
        const quint32 t = m_texts.intern(r.id, r.id.isNull());
        std::memcpy(row.id, &t, sizeof t);
    }
    row.rule = internRule(r);
    row.org = internOrg(r.orgCode, r.orgName, r.parentCode, r.parentName);
    row.reply = intern(r.reply);
    row.status = intern(r.status);
    row.description = m_texts.intern(r.description, r.description.isNull());
    const QString *values[kValues] = {&r.left, &r.right, &r.numerator, &r.denominator};
    std::array<quint32, kValues> v;
    for (int k = 0; k < kValues; ++k)
        v[size_t(k)] = m_texts.intern(*values[k], values[k]->isNull());
    // A Finding has sides or a share, seldom both: two numbers in the row.
    if (v[kNumerator] == 0 && v[kDenominator] == 0) {
        row.valueForm = kSides;
        row.values[0] = v[kLeft];
        row.values[1] = v[kRight];
    } else if (v[kLeft] == 0 && v[kRight] == 0) {
        row.valueForm = kShare;
        row.values[0] = v[kNumerator];
        row.values[1] = v[kDenominator];
    } else {
        row.valueForm = kBoth;
        row.values[0] = quint32(m_allValues.size());
        row.values[1] = 0;
        m_allValues.push_back(v);
    }
    ++m_size;
}

void FindingStore::clear()
{
    m_chunks.clear();
    m_size = 0;
    m_shared.resize(2);
    m_sharedIndex.clear();
    m_texts.clear();
    m_rules.clear();
    m_ruleIndex.clear();
    m_orgs.clear();
    m_orgIndex.clear();
    m_allValues.clear();
}

QString FindingStore::id(size_t i) const
{
    const Row &r = row(i);
    if (r.idAsText) {
        quint32 t;
        std::memcpy(&t, r.id, sizeof t);
        return text(t);
    }
    QString id(36, Qt::Uninitialized);
    idChars(r.id, reinterpret_cast<char16_t *>(id.data()));
    return id;
}

int FindingStore::compareId(size_t i, QStringView id) const
{
    const Row &r = row(i);
    QStringView mine;
    char16_t chars[36];
    if (r.idAsText) {
        quint32 t;
        std::memcpy(&t, r.id, sizeof t);
        mine = m_texts.view(t);
    } else {
        idChars(r.id, chars);
        mine = QStringView(chars, 36);
    }
    return mine.compare(id);
}

QString FindingStore::text(quint32 t) const
{
    if (t == 0)
        return {};
    // An empty text stays empty, not null: the tables hold '' there.
    return t == 1 ? m_shared[1] : m_texts.view(t).toString();
}

FindingRecord FindingStore::record(size_t i) const
{
    const Row &row = this->row(i);
    const Rule &k = m_rules[row.rule];
    const Org &o = m_orgs[row.org];
    FindingRecord r;
    r.id = id(i);
    r.rptId = m_shared[k.rptId];
    r.table = m_shared[k.table];
    r.description = text(row.description);
    r.category = m_shared[k.category];
    r.reply = m_shared[row.reply];
    r.orgName = m_shared[o.name];
    r.parentCode = m_shared[o.parentCode];
    r.parentName = m_shared[o.parentName];
    r.status = m_shared[row.status];
    r.orgCode = m_shared[o.code];
    r.source = m_shared[k.source];
    r.ruleFile = m_shared[k.ruleFile];
    r.ruleTemplate = m_shared[k.ruleTemplate];
    r.checkId = m_shared[k.checkId];
    r.formulaId = m_shared[k.formulaId];
    r.builtinNumber = k.builtinNumber;
    r.fid = m_shared[k.fid];
    std::array<quint32, kValues> v{};
    if (row.valueForm == kBoth) {
        v = m_allValues[row.values[0]];
    } else {
        const int first = row.valueForm == kSides ? kLeft : kNumerator;
        v[size_t(first)] = row.values[0];
        v[size_t(first + 1)] = row.values[1];
    }
    r.left = text(v[kLeft]);
    r.right = text(v[kRight]);
    r.numerator = text(v[kNumerator]);
    r.denominator = text(v[kDenominator]);
    return r;
}

size_t FindingStore::bytesHeld() const
{
    size_t bytes = m_chunks.size() * kChunkRows * sizeof(Row) + m_texts.bytes() +
                   m_rules.capacity() * sizeof(Rule) + m_orgs.capacity() * sizeof(Org) +
                   m_allValues.capacity() * sizeof(m_allValues[0]) +
                   size_t(m_ruleIndex.size() + m_orgIndex.size()) * 32;
    for (const QString &t : m_shared)
        bytes += sizeof(QString) + size_t(t.capacity()) * 2 + 16;
    // The index: a key, a value and a slot per text.
    return bytes + size_t(m_sharedIndex.size()) * (sizeof(QString) + 8 + 8);
}

void FindingStore::setOrganization(size_t i, const QString &name, const QString &parentCode,
                                   const QString &parentName)
{
    Row &r = row(i);
    r.org = internOrg(m_shared[m_orgs[r.org].code], name, parentCode, parentName);
}

void FindingStore::setOrganizations(const OrganizationLookup &lookup)
{
    // Asked once per organization: a province's Findings name a few thousand of them.
    struct Names
    {
        bool asked = false, known = false;
        QString name, parentCode, parentName;
    };
    QHash<quint32, Names> byCode;
    std::vector<qint64> renamed(m_orgs.size(), -1); // each combination's new one, once found
    for (size_t i = 0; i < m_size; ++i) {
        Row &r = row(i);
        if (renamed[r.org] >= 0) {
            r.org = quint32(renamed[r.org]);
            continue;
        }
        const quint32 code = m_orgs[r.org].code;
        if (code < 2)
            continue; // null or empty: no organization to name
        Names &n = byCode[code];
        if (!n.asked) {
            n.asked = true;
            n.known = lookup(QString(m_shared[code]), n.name, n.parentCode, n.parentName);
        }
        if (!n.known)
            continue;
        const quint32 was = r.org;
        r.org = internOrg(QString(m_shared[code]), n.name, n.parentCode, n.parentName);
        if (was < renamed.size())
            renamed[was] = r.org;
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
    Q_ASSERT(order.size() == m_size);
    // In place, cycle by cycle, so that the rows are never held twice; their texts stay where
    // they are.
    std::vector<bool> placed(m_size, false);
    for (size_t start = 0; start < m_size; ++start) {
        if (placed[start])
            continue;
        const Row first = row(start);
        size_t at = start;
        for (;;) {
            placed[at] = true;
            const size_t from = order[at];
            if (from == start) {
                row(at) = first;
                break;
            }
            row(at) = row(from);
            at = from;
        }
    }
}

std::vector<quint32> FindingStore::orderAsUtf8() const
{
    const size_t n = m_size;
    // The few texts of RPTID and CONTENTTYPE ranked once, so that most comparisons are of two
    // integers; null and empty, two entries of the pool, rank alike.
    std::vector<char> used(m_shared.size(), 0);
    for (const Rule &k : m_rules)
        used[k.rptId] = used[k.category] = 1;
    std::vector<quint32> texts;
    for (quint32 t = 0; t < quint32(m_shared.size()); ++t)
        if (used[t])
            texts.push_back(t);
    std::sort(texts.begin(), texts.end(),
              [this](quint32 a, quint32 b) { return CompareAsUtf8(m_shared[a], m_shared[b]) < 0; });
    std::vector<quint32> rank(m_shared.size(), 0);
    for (size_t k = 1; k < texts.size(); ++k)
        rank[texts[k]] =
            rank[texts[k - 1]] + (CompareAsUtf8(m_shared[texts[k - 1]], m_shared[texts[k]]) != 0);
    std::vector<quint64> ruleKey(m_rules.size());
    for (size_t k = 0; k < m_rules.size(); ++k)
        ruleKey[k] = quint64(rank[m_rules[k].rptId]) << 32 | rank[m_rules[k].category];
    std::vector<quint64> key(n);
    for (size_t i = 0; i < n; ++i)
        key[i] = ruleKey[row(i).rule];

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
    std::vector<quint64>().swap(key);
    std::sort(runs.begin(), runs.end(),
              [](const auto &a, const auto &b) { return a.second - a.first > b.second - b.first; });
    std::atomic<size_t> next{0};
    const auto sortRuns = [&] {
        for (size_t k; (k = next.fetch_add(1)) < runs.size();)
            std::stable_sort(order.begin() + qptrdiff(runs[k].first),
                             order.begin() + qptrdiff(runs[k].second), [this](quint32 a, quint32 b) {
                                 // One text of the pool is one description: equal without a look.
                                 const quint32 x = row(a).description, y = row(b).description;
                                 return x != y && CompareAsUtf8(m_texts.view(x), m_texts.view(y)) < 0;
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

namespace {

// The ids of TMP_CONTENT in the register's order as the server sorts them, told to take a few
// thousand at a time: false as soon as take refuses them. On PostgreSQL the server packs the ordered ids into
// texts of a few thousand each, told with how many they hold, so that the driver hands over a few hundred
// values instead of a value per Finding (its cost per value is what the read took); a server without those
// functions is read an id per row.
bool ReadIdsInRegisterOrder(TConnection &statistics,
                            const std::function<bool(const std::vector<QStringView> &)> &take)
{
    static const QString plain =
        u"SELECT C.id FROM TMP_CONTENT C ORDER BY C.rptid, C.CONTENTTYPE, C.CONTENTSCR"_s;
    if (statistics.dialect().engine() == SqlEngine::Postgres) {
        std::unique_ptr<OdbcRows> rows;
        try {
            rows = std::make_unique<OdbcRows>(
                statistics,
                u"SELECT count(*), string_agg(t.id, ',' ORDER BY t.n) FROM (SELECT C.id, row_number() OVER "
                "(ORDER BY C.rptid, C.CONTENTTYPE, C.CONTENTSCR) - 1 AS n FROM TMP_CONTENT C) t "
                "GROUP BY t.n / 4000 ORDER BY t.n / 4000"_s);
        } catch (const AppError &) {
            // Refused as written: the ids one per row.
        }
        if (rows) {
            std::vector<QStringView> ids;
            while (rows->next()) {
                const QString packed = rows->text(1);
                ids.clear();
                for (QStringView id : QStringView(packed).tokenize(u','))
                    ids.push_back(id);
                // An id holding the separator splits into more parts than the group's rows.
                if (qint64(ids.size()) != rows->integer(0).value_or(-1) || !take(ids))
                    return false;
            }
            return true;
        }
    }
    TQuery q(statistics, TQuery::Cursor::ForwardOnly);
    q.setSql(plain);
    q.open();
    QStringList texts;
    std::vector<QStringView> ids;
    for (bool end = q.eof(); !end;) {
        texts << q.fieldAsText(u"id"_s);
        q.next();
        end = q.eof();
        if (end || texts.size() == 4000) {
            ids.assign(texts.cbegin(), texts.cend());
            if (!take(ids))
                return false;
            texts.clear();
        }
    }
    return true;
}

// The store's ids by their row: an id of the usual form (36 upper-case hex digits and dashes,
// as the writer makes them) by its 16 bytes in a table open-addressed by them, any other by its
// text. About 24 bytes an id, and a lookup touches two places.
class IdTable
{
public:
    explicit IdTable(const FindingStore &store)
    {
        const size_t n = store.size();
        size_t slots = 16;
        while (slots < 2 * n)
            slots *= 2;
        m_mask = slots - 1;
        m_keys.resize(n);
        m_slots.assign(slots, kEmpty);
        for (size_t i = 0; i < n; ++i) {
            const QString id = store.id(i);
            if (!keyOf(id, &m_keys[i])) {
                m_keys[i] = {};
                if (m_others.contains(id))
                    m_unique = false;
                m_others.insert(id, quint32(i));
                continue;
            }
            size_t at = hashOf(m_keys[i]) & m_mask;
            for (; m_slots[at] != kEmpty; at = (at + 1) & m_mask)
                if (m_keys[m_slots[at]] == m_keys[i])
                    m_unique = false;
            m_slots[at] = quint32(i);
        }
    }
    bool unique() const { return m_unique; }
    // The rows of the ids, -1 for one the store lacks. Many at once, so that the places each
    // lookup touches are asked for from memory together rather than one after another.
    void find(const std::vector<QStringView> &ids, std::vector<qint64> &rows) const
    {
        const size_t n = ids.size();
        rows.assign(n, -1);
        m_found.resize(n);
        m_start.resize(n);
        for (size_t i = 0; i < n; ++i) {
            if (!keyOf(ids[i], &m_found[i])) {
                m_start[i] = kOther;
                continue;
            }
            m_start[i] = hashOf(m_found[i]) & m_mask;
            __builtin_prefetch(&m_slots[m_start[i]]);
        }
        for (size_t i = 0; i < n; ++i)
            if (m_start[i] != kOther && m_slots[m_start[i]] != kEmpty)
                __builtin_prefetch(&m_keys[m_slots[m_start[i]]]);
        for (size_t i = 0; i < n; ++i) {
            if (m_start[i] == kOther) {
                rows[i] = find(ids[i]);
                continue;
            }
            for (size_t at = m_start[i]; m_slots[at] != kEmpty; at = (at + 1) & m_mask)
                if (m_keys[m_slots[at]] == m_found[i]) {
                    rows[i] = m_slots[at];
                    break;
                }
        }
    }
    // The row of the id, -1 when the store lacks it.
    qint64 find(QStringView id) const
    {
        Key k;
        if (!keyOf(id, &k)) {
            const auto at = m_others.constFind(id.toString());
            return at == m_others.cend() ? -1 : qint64(at.value());
        }
        for (size_t at = hashOf(k) & m_mask; m_slots[at] != kEmpty; at = (at + 1) & m_mask)
            if (m_keys[m_slots[at]] == k)
                return m_slots[at];
        return -1;
    }

private:
    struct Key
    {
        quint64 hi = 0, lo = 0;
        bool operator==(const Key &o) const { return hi == o.hi && lo == o.lo; }
    };
    static constexpr quint32 kEmpty = quint32(-1);
    static bool keyOf(QStringView id, Key *key)
    {
        if (id.size() != 36)
            return false;
        quint64 half[2] = {0, 0};
        int n = 0;
        for (int at = 0; at < 36; ++at) {
            const char16_t c = id[at].unicode();
            if (at == 8 || at == 13 || at == 18 || at == 23) {
                if (c != u'-')
                    return false;
                continue;
            }
            const int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
            if (d < 0)
                return false;
            half[n / 16] = half[n / 16] << 4 | quint64(d);
            ++n;
        }
        *key = {half[0], half[1]};
        return true;
    }
    static size_t hashOf(const Key &k)
    {
        quint64 x = k.hi ^ (k.lo * 0x9E3779B97F4A7C15ull);
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        return size_t(x);
    }
    static constexpr size_t kOther = size_t(-1);
    size_t m_mask = 0;
    mutable std::vector<Key> m_found; // find()'s, kept for the next call
    mutable std::vector<size_t> m_start;
    std::vector<Key> m_keys; // by row; the others' left empty
    std::vector<quint32> m_slots;
    QHash<QString, quint32> m_others;
    bool m_unique = true;
};

} // namespace

std::optional<std::vector<quint32>> RegisterOrderOf(TConnection &statistics, const FindingStore &store)
{
    const size_t n = store.size();
    if (statistics.isSqlite()) {
        // The columns are VARCHAR (text affinity, BINARY collation) and the writer binds text.
        return store.orderAsUtf8();
    }
    // The table of the store's ids is made while the server sorts.
    std::optional<IdTable> byId;
    struct Builder
    {
        std::thread thread;
        void join()
        {
            if (thread.joinable())
                thread.join();
        }
        ~Builder() { join(); }
    } builder{std::thread([&byId, &store] { byId.emplace(store); })};
    std::vector<quint32> ordered;
    ordered.reserve(n);
    std::vector<bool> seen(n, false);
    std::vector<qint64> rows;
    const bool same = ReadIdsInRegisterOrder(statistics, [&](const std::vector<QStringView> &ids) {
        builder.join();
        if (!byId->unique())
            return false; // an id twice: the table cannot hold both
        byId->find(ids, rows);
        for (const qint64 at : rows) {
            if (at < 0 || seen[size_t(at)])
                return false;
            seen[size_t(at)] = true;
            ordered.push_back(quint32(at));
        }
        return true;
    });
    if (!same || ordered.size() != n)
        return std::nullopt;
    return ordered;
}

bool OrderAsRegister(TConnection &statistics, FindingStore &store)
{
    std::optional<std::vector<quint32>> order = RegisterOrderOf(statistics, store);
    if (order)
        store.reorder(*order);
    return order.has_value();
}
