#pragma once

#include "FindingDetail.h"
#include "FindingWriter.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <array>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

class TConnection;
class TQuery;

// One Finding as the program holds it after the check: its row of TMP_CONTENT, the facts the
// check wrote beside it into TMP_CONTENTDETAIL (the FindingDetail part, null texts where the
// check wrote none) and what the check result adds: the organization's name and superior from
// D01 and the standing against the last check. The Finding as written is FindingWriter::Finding;
// RecordOfWritten is the one conversion from it, ReadFindingRecords the one from the tables.
struct FindingRecord : FindingDetail
{
    QString id;          // TMP_CONTENT id: the Finding's row and its TMP_CONTENTDETAIL row
    QString rptId;       // RPTID, the report table's code
    QString table;       // RPTSCR, 表号
    QString description; // CONTENTSCR, 问题描述
    QString category;    // CONTENTTYPE, 类别
    QString reply;       // CONTENTREVERT, 回复情况
    // From D01 by orgCode; empty where unknown.
    QString orgName, parentCode, parentName;
    // Against the last check of the same scope: 新发现 or 仍存在 (已改正 for the corrected ones,
    // which are no Findings of this check); empty without a check history.
    QString status;

    // The rule in a few words: "15000700 规则12 公式3", "checkRuler_12.xml 公式“F3”",
    // "内置校核第13项"; empty for a Finding without facts.
    QString ruleText() const;
};

// The Findings of one register in the register's order (表号's code, 类别, 问题描述 as the
// database orders them), owned in one place that the sheet, the filter, the summary and the
// files written after a check all read. Whether the facts were kept (TMP_CONTENTDETAIL
// existed) goes with them: without them a Finding is known by its texts alone.
//
// Kept compact, for millions of Findings (about 60 bytes each where the texts repeat as a
// check's do): the id as its 16 bytes; what a Finding has from its rule (table, category,
// rule key) and from its organization (code, names) each one number for the combination; the
// reply and status numbers of a pool of the texts that repeat; the descriptions and values
// numbers of a pool of the texts of their own, kept side by side in large blocks, each text
// once. The records are kept in blocks of a fixed number of rows, so that growing never
// holds two copies. A record is made afresh from them when asked for (operator[], the
// iteration), so hot loops read single fields through the accessors instead.
//
// Reached only through these members so that the way the records are kept can change
// without their readers. One thread at a time: filled in the check's thread, then handed over.
class FindingStore
{
public:
    FindingStore() = default;
    // Records from elsewhere than the tables (a check's writer, the history, a test).
    FindingStore(const std::vector<FindingRecord> &records, bool withDetail = true);

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Made afresh: a const copy, so that a field set on it (which would change nothing) does
    // not compile. Use the setters.
    const FindingRecord operator[](size_t i) const { return record(i); }
    const FindingRecord at(size_t i) const;

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = FindingRecord;
        using difference_type = std::ptrdiff_t;
        using reference = const FindingRecord;
        struct pointer
        {
            FindingRecord r;
            const FindingRecord *operator->() const { return &r; }
        };
        const_iterator() = default;
        const_iterator(const FindingStore *store, size_t i) : m_store(store), m_i(i) {}
        const FindingRecord operator*() const { return m_store->record(m_i); }
        pointer operator->() const { return {m_store->record(m_i)}; }
        const FindingRecord operator[](difference_type n) const
        {
            return m_store->record(size_t(difference_type(m_i) + n));
        }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator o = *this;
            ++m_i;
            return o;
        }
        const_iterator &operator--()
        {
            --m_i;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator o = *this;
            --m_i;
            return o;
        }
        const_iterator &operator+=(difference_type n)
        {
            m_i = size_t(difference_type(m_i) + n);
            return *this;
        }
        const_iterator &operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return difference_type(a.m_i) - difference_type(b.m_i);
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_i == b.m_i; }
        friend bool operator!=(const const_iterator &a, const const_iterator &b) { return a.m_i != b.m_i; }
        friend bool operator<(const const_iterator &a, const const_iterator &b) { return a.m_i < b.m_i; }
        friend bool operator>(const const_iterator &a, const const_iterator &b) { return a.m_i > b.m_i; }
        friend bool operator<=(const const_iterator &a, const const_iterator &b) { return a.m_i <= b.m_i; }
        friend bool operator>=(const const_iterator &a, const const_iterator &b) { return a.m_i >= b.m_i; }

    private:
        const FindingStore *m_store = nullptr;
        size_t m_i = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }

    // Single fields without making the record.
    QString id(size_t i) const;
    // The id against a text, as QString's operator< orders them (UTF-16 units), without making
    // the id's text: negative, zero or positive.
    int compareId(size_t i, QStringView id) const;
    QStringView description(size_t i) const { return m_texts.view(row(i).description); }
    const QString &rptId(size_t i) const { return m_shared[rule(i).rptId]; }
    const QString &table(size_t i) const { return m_shared[rule(i).table]; }
    const QString &category(size_t i) const { return m_shared[rule(i).category]; }
    const QString &reply(size_t i) const { return m_shared[row(i).reply]; }
    const QString &orgCode(size_t i) const { return m_shared[org(i).code]; }
    const QString &orgName(size_t i) const { return m_shared[org(i).name]; }
    const QString &parentCode(size_t i) const { return m_shared[org(i).parentCode]; }
    const QString &parentName(size_t i) const { return m_shared[org(i).parentName]; }
    const QString &source(size_t i) const { return m_shared[rule(i).source]; }
    const QString &status(size_t i) const { return m_shared[row(i).status]; }
    // The rule's keys, for the history's key of a Finding.
    const QString &ruleFile(size_t i) const { return m_shared[rule(i).ruleFile]; }
    const QString &ruleTemplate(size_t i) const { return m_shared[rule(i).ruleTemplate]; }
    const QString &checkId(size_t i) const { return m_shared[rule(i).checkId]; }
    const QString &formulaId(size_t i) const { return m_shared[rule(i).formulaId]; }
    int builtinNumber(size_t i) const { return rule(i).builtinNumber; }

    // Rows are kept in blocks: nothing to reserve.
    void reserve(size_t) {}
    void append(const FindingRecord &record);
    void clear();
    // Puts the records into a new order: order[i] is the index of the record to stand at i,
    // each index once.
    void reorder(const std::vector<quint32> &order);
    // The order of the records by RPTID, CONTENTTYPE and CONTENTSCR as SQLite's BINARY
    // collation orders them (CompareAsUtf8), records that tie in their present order.
    std::vector<quint32> orderAsUtf8() const;
    // The one field that changes after the check: a reply typed, imported or brought back.
    void setReply(size_t i, const QString &reply) { row(i).reply = intern(reply); }
    void setStatus(size_t i, const QString &status) { row(i).status = intern(status); }
    // Names from D01 for the record's organization.
    void setOrganization(size_t i, const QString &name, const QString &parentCode, const QString &parentName);
    // The same for every record, lookup asked once per organization code: true with the names
    // filled in, false to leave that organization's records as they are.
    using OrganizationLookup =
        std::function<bool(const QString &code, QString &name, QString &parentCode, QString &parentName)>;
    void setOrganizations(const OrganizationLookup &lookup);

    bool withDetail() const { return m_withDetail; }
    void setWithDetail(bool withDetail) { m_withDetail = withDetail; }

    // Bytes held for the records, pool and blocks included (what a benchmark reports).
    size_t bytesHeld() const;

private:
    // Texts each kept once in large blocks, found again by a table of their hashes: for the
    // many that are seldom shared, a few bytes beside the text. 0 is the null text, 1 the
    // empty one.
    class TextPool
    {
    public:
        TextPool() { clear(); }
        quint32 intern(QStringView text, bool null);
        QStringView view(quint32 i) const
        {
            const Entry &e = m_entries[i];
            return i == 0 ? QStringView()
                          : QStringView(m_blocks[e.block].get() + e.offset, qsizetype(e.length));
        }
        void clear();
        size_t bytes() const;

    private:
        struct Entry
        {
            quint32 block, offset, length;
        };
        static constexpr size_t kBlockChars = size_t(1) << 20;
        void grow();
        std::vector<Entry> m_entries;
        std::vector<quint32> m_slots; // an entry, 0 where free; a power of two long, at most 3/4 full
        std::vector<std::unique_ptr<char16_t[]>> m_blocks;
        size_t m_blockUsed = 0, m_blockSize = 0; // of the last block
        size_t m_blockChars = 0;                 // of all blocks
    };
    // What a Finding has from its rule: numbers of m_shared, and the built-in check's.
    struct Rule
    {
        quint32 rptId, table, category, source, ruleFile, ruleTemplate, checkId, formulaId, fid;
        qint32 builtinNumber;
    };
    // What it has from its organization.
    struct Org
    {
        quint32 code, name, parentCode, parentName;
    };
    enum Value
    {
        kLeft,
        kRight,
        kNumerator,
        kDenominator,
        kValues
    };
    struct Row
    {
        // An id of the usual form (36 upper-case hex digits and dashes) as its 16 bytes; any
        // other (idAsText) as a number of m_texts in the first four.
        quint8 id[16];
        quint32 rule, org, reply, status; // reply, status: of m_shared
        quint32 description;              // of m_texts
        // A comparison's two sides or a share's numerator and denominator (the others null),
        // of m_texts; a record with both, m_allValues[values[0]].
        quint32 values[2];
        bool idAsText;
        quint8 valueForm; // ValueForm
    };
    enum ValueForm : quint8
    {
        kSides,
        kShare,
        kBoth,
    };
    static constexpr size_t kChunkRows = size_t(1) << 16;

    Row &row(size_t i) { return m_chunks[i / kChunkRows][i % kChunkRows]; }
    const Row &row(size_t i) const { return m_chunks[i / kChunkRows][i % kChunkRows]; }
    const Rule &rule(size_t i) const { return m_rules[row(i).rule]; }
    const Org &org(size_t i) const { return m_orgs[row(i).org]; }
    FindingRecord record(size_t i) const;
    quint32 intern(const QString &text);
    quint32 internRule(const FindingRecord &r);
    quint32 internOrg(const QString &code, const QString &name, const QString &parentCode,
                      const QString &parentName);
    QString text(quint32 t) const;

    std::vector<std::unique_ptr<Row[]>> m_chunks;
    size_t m_size = 0;
    // 0: the null text, 1: the empty one, then every other text once.
    std::vector<QString> m_shared{QString(), QStringLiteral("")};
    QHash<QString, quint32> m_sharedIndex;
    TextPool m_texts;
    std::vector<Rule> m_rules;
    QMultiHash<size_t, quint32> m_ruleIndex; // by the hash of the texts
    std::vector<Org> m_orgs;
    QMultiHash<size_t, quint32> m_orgIndex;
    std::vector<std::array<quint32, kValues>> m_allValues;
    bool m_withDetail = true;
};

// Reads every Finding of TMP_CONTENT with its TMP_CONTENTDETAIL row, in the register's order,
// into store (emptied first), streamed. A database kept from before the detail table existed
// gives the Findings without facts. On an error (AppError) the records read before it stay.
void ReadFindingRecords(TConnection &statistics, FindingStore &store);
// The same through a query of the caller's (the register's Datetocell reads through qry2).
void ReadFindingRecords(TQuery &query, FindingStore &store);
// The Findings of the same table and category as the Finding id (and, with facts, of its
// organization): the few that can share its history key; none when it is gone. Throws AppError.
void ReadFindingRecordsLike(TConnection &statistics, const QString &id, FindingStore &store);
// One Finding by its id, nullopt when TMP_CONTENT no longer holds it. Throws AppError.
std::optional<FindingRecord> ReadFindingRecord(TConnection &statistics, const QString &id);
// How many times ReadFindingRecords has read the Findings in this process: the tests' seam for
// "once per check".
qint64 FindingRecordReads();

// The record of a Finding as the writer was given it, under the id it was written with.
FindingRecord RecordOfWritten(const QString &id, const FindingWriter::Finding &finding);

// Told of the records a check puts into its store, in the store's order, as they go in: the
// history records them while the check still writes. Called on the thread that fills the
// store; the records are the sink's own. Must not throw.
class FindingRecordSink
{
public:
    virtual ~FindingRecordSink() = default;
    // withDetail: the store's (whether TMP_CONTENTDETAIL was kept).
    virtual void stored(std::vector<FindingRecord> records, bool withDetail) = 0;
};

// Puts the Findings a check wrote, held in the order written, into the register's order as
// the database of statistics orders TMP_CONTENT, and says whether the store holds exactly
// TMP_CONTENT's Findings. SQLite compares the texts as UTF-8 bytes (the columns' BINARY
// collation), which is the order of their code points, so the store is sorted here; a server
// orders by its own collation, so only the ids are read from it in its order. False (the store
// then unchanged) when the table holds other Findings than the store: read them instead.
// Throws AppError.
bool OrderAsRegister(TConnection &statistics, FindingStore &store);
// The same order without putting the store into it: order[i] is the index of the record to
// stand at i (FindingStore::reorder); nullopt when the table holds other Findings than the
// store. Throws AppError.
std::optional<std::vector<quint32>> RegisterOrderOf(TConnection &statistics, const FindingStore &store);
// The order of SQLite's BINARY collation on two texts held as UTF-16: negative, zero or
// positive as a is before, equal to or after b.
int CompareAsUtf8(QStringView a, QStringView b);
