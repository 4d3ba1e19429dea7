#include "CheckHistory.h"
#include "NumberText.h"

#include "AppError.h"
#include "CheckLock.h"
#include "CheckReplies.h"
#include "CheckSession.h"
#include "Database.h"
#include "FindingRecord.h"
#include "HandOverQueue.h"
#include "HistoryStore.h"
#include "IniFile.h"
#include "Progress.h"
#include "Settings.h"
#include "SqlLiteral.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <future>
#include <iterator>
#include <map>
#include <sqlite3.h>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Layout 3: each Finding once (ITEMS, with its identity in HASHES), each check naming the
// Findings it saw, those new in it, those corrected and those not checked as runs of ITEMS ids.
// Layout 2 kept the identities a row per item (ITEMHASH); layout 1 a FINDINGS row per Finding
// per check.
constexpr int kLayout = 3;

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS CHECKS(ID INTEGER PRIMARY KEY, FINISHED TEXT NOT NULL, DBNAME TEXT NOT NULL, "
    "SCOPE TEXT NOT NULL, ENGINE TEXT NOT NULL, FINDINGS INTEGER NOT NULL, NEWCOUNT INTEGER NOT NULL, "
    "OPENCOUNT INTEGER NOT NULL, FIXEDCOUNT INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS CHECKS_SCOPE ON CHECKS(DBNAME, SCOPE, ID)",
    "CREATE TABLE IF NOT EXISTS ITEMS(ID INTEGER PRIMARY KEY, FKEY TEXT NOT NULL, ORGCODE TEXT NOT NULL, "
    "RPTID TEXT NOT NULL, RPTSCR TEXT NOT NULL, CONTENTSCR TEXT NOT NULL, CONTENTTYPE TEXT NOT NULL, VALS "
    "TEXT)",
    // The identities of consecutive items FIRST, FIRST + 1, …: 16 bytes each (two little-endian
    // 64-bit halves). A row per item cost a record as much as writing the item itself.
    "CREATE TABLE IF NOT EXISTS HASHES(FIRST INTEGER PRIMARY KEY, IDENTS BLOB NOT NULL)",
    // Replies under the key of their Finding; the text is how the Finding read when the reply
    // was last given, which tells apart Findings sharing one key.
    "CREATE TABLE IF NOT EXISTS REPLIES(ID INTEGER PRIMARY KEY, FKEY TEXT NOT NULL, CONTENTSCR TEXT NOT "
    "NULL, "
    "REPLY TEXT NOT NULL, REPLIED TEXT NOT NULL, ORIGIN TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS REPLIES_KEY ON REPLIES(FKEY)",
};

// The columns layout 2 added to CHECKS.
const char *const kCheckColumns[][2] = {
    {"NOTCHECKED", "INTEGER NOT NULL DEFAULT 0"},
    {"FAILEDSOURCES", "TEXT NOT NULL DEFAULT ''"},
    {"BASELINE", "INTEGER"},
    {"SEEN", "BLOB"},
    {"NEWSET", "BLOB"},
    {"FIXEDSET", "BLOB"},
    {"NOTCHECKEDSET", "BLOB"},
    {"EXPORTED", "TEXT"},
};

const QChar kSep(0x1f);

QString scopeText(QStringList orgs)
{
    orgs.sort();
    orgs.removeDuplicates();
    return orgs.join(u',');
}

QStringList scopeList(const QString &text)
{
    return text.isEmpty() ? QStringList() : text.split(u',');
}

// The key's parts: with the facts organization, source, rule, table, category; without them
// table, category, description.
struct KeyParts
{
    bool withDetail = false;
    QString org, source, rule, rptId, category;
};

KeyParts partsOf(const QString &key)
{
    const QStringList p = key.split(kSep);
    KeyParts k;
    if (p.size() == 5) {
        k.withDetail = true;
        k.org = p[0];
        k.source = p[1];
        k.rule = p[2];
        k.rptId = p[3];
        k.category = p[4];
    } else {
        k.rptId = p.value(0);
        k.category = p.value(1);
    }
    return k;
}

// The rule source as the load report names it: 规则库, a rule file's name, or none (built in).
QString loadSourceOf(const KeyParts &k)
{
    if (!k.withDetail)
        return {};
    if (k.source == u"规则表"_s)
        return RuleLoadReport::kRuleTablesName;
    if (k.source == u"规则文件"_s)
        return k.rule.section(u'/', 0, 0);
    return {};
}

template <typename Work> void inTransaction(TConnection &c, Work work)
{
    c.beginTransaction();
    try {
        work();
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
}

qint64 scalar(TConnection &db, const char *sql)
{
    HistoryStatement q(db, sql);
    qint64 v = 0;
    if (q.step())
        v = q.integer(0);
    while (q.step()) {
    }
    return v;
}

constexpr qint64 kIdentsPerRow = 1024;
constexpr qsizetype kIdentSize = 16;

// Writes the identities of new items, consecutive ones a row of HASHES together.
class IdentityWriter
{
public:
    explicit IdentityWriter(TConnection &db)
        : m_insert(db, "INSERT INTO HASHES(FIRST, IDENTS) VALUES(?1, ?2)")
    {
        m_bytes.reserve(kIdentsPerRow * kIdentSize);
    }
    void add(qint64 item, const FindingHash &h)
    {
        const qint64 held = m_bytes.size() / kIdentSize;
        if (held && (item != m_first + held || held == kIdentsPerRow))
            flush();
        if (m_bytes.isEmpty())
            m_first = item;
        const quint64 halves[2] = {qToLittleEndian(h.a), qToLittleEndian(h.b)};
        m_bytes.append(reinterpret_cast<const char *>(halves), kIdentSize);
    }
    // Writes what is held; before the transaction ends.
    void flush()
    {
        if (m_bytes.isEmpty())
            return;
        m_insert.bind(1, m_first).bindBlob(2, m_bytes).run();
        m_bytes.clear();
    }

private:
    HistoryStatement m_insert;
    QByteArray m_bytes;
    qint64 m_first = 0;
};

// The first item id no item and no identity has had: ids are never given twice, so that an
// identity left in a row of HASHES beside items let go never stands for a new item.
qint64 nextItemId(TConnection &db)
{
    qint64 next = scalar(db, "SELECT COALESCE(MAX(ID), 0) FROM ITEMS") + 1;
    HistoryStatement q(db, "SELECT FIRST, LENGTH(IDENTS) FROM HASHES ORDER BY FIRST DESC LIMIT 1");
    if (q.step())
        next = std::max(next, q.integer(0) + q.integer(1) / kIdentSize);
    while (q.step()) {
    }
    return next;
}

// The identities of the items in runs, sorted by identity for lookup: the rows of HASHES from
// the one holding the first run on, walked beside the runs.
std::vector<std::pair<FindingHash, qint64>> identitiesOf(TConnection &db, const IdRuns &items)
{
    std::vector<std::pair<FindingHash, qint64>> out;
    const auto &runs = items.runs();
    if (runs.empty())
        return out;
    out.reserve(size_t(items.count()));
    HistoryStatement q(db, "SELECT FIRST, IDENTS FROM HASHES WHERE FIRST >= COALESCE((SELECT MAX(FIRST) "
                           "FROM HASHES WHERE FIRST <= ?1), ?1) AND FIRST <= ?2 ORDER BY FIRST");
    q.bind(1, runs.front().first).bind(2, runs.back().second);
    size_t r = 0;
    while (q.step()) {
        const qint64 first = q.integer(0);
        const QByteArray bytes = q.blob(1);
        if (bytes.size() % kIdentSize)
            throw AppError(u"校核历史文件已损坏：问题的标识不完整"_s);
        const qint64 last = first + bytes.size() / kIdentSize - 1;
        while (r < runs.size() && runs[r].second < first)
            ++r;
        for (size_t k = r; k < runs.size() && runs[k].first <= last; ++k) {
            for (qint64 id = std::max(first, runs[k].first); id <= std::min(last, runs[k].second); ++id) {
                quint64 halves[2];
                std::memcpy(halves, bytes.constData() + (id - first) * kIdentSize, kIdentSize);
                out.push_back({{qFromLittleEndian(halves[0]), qFromLittleEndian(halves[1])}, id});
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Rows of ITEMS as read, turned into items on worker threads: making a million rows' texts
// into strings is most of opening a check again.
struct ItemRows
{
    static constexpr int kTexts = 7; // FKEY, ORGCODE, RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, VALS
    std::vector<qint64> ids;
    std::string bytes;
    std::vector<quint32> starts; // kTexts + 1 per row: where each text begins, then the row's end
    std::vector<char> hasValues;

    void add(const HistoryStatement &q)
    {
        ids.push_back(q.integer(0));
        for (int t = 0; t < kTexts; ++t) {
            starts.push_back(quint32(bytes.size()));
            const QByteArrayView text = q.utf8(t + 1);
            bytes.append(text.data() ? text.data() : "", size_t(text.size()));
        }
        starts.push_back(quint32(bytes.size()));
        hasValues.push_back(!q.isNull(kTexts));
    }
};

// The items of rows, their key's parts and values split.
std::vector<StoredFinding> storedOf(const ItemRows &rows)
{
    std::vector<StoredFinding> out(rows.ids.size());
    for (size_t r = 0; r < out.size(); ++r) {
        const quint32 *at = rows.starts.data() + r * (ItemRows::kTexts + 1);
        const auto text = [&](int t) {
            return QString::fromUtf8(rows.bytes.data() + at[t], qsizetype(at[t + 1] - at[t]));
        };
        StoredFinding &f = out[r];
        f.item = rows.ids[r];
        f.key = text(0);
        f.orgCode = text(1);
        f.rptId = text(2);
        f.caption = text(3);
        f.description = text(4);
        f.category = text(5);
        const KeyParts k = partsOf(f.key);
        if (k.withDetail) {
            f.source = k.source;
            const QStringList rule = k.rule.split(u'/');
            f.ruleFile = rule.value(0);
            f.ruleTemplate = rule.value(1);
            f.checkId = rule.value(2);
            f.formulaId = rule.value(3);
            f.builtinNumber = rule.value(4).toInt();
        }
        if (rows.hasValues[r]) {
            const QStringList v = text(6).split(kSep);
            f.left = v.value(0);
            f.right = v.value(1);
            f.numerator = v.value(2);
            f.denominator = v.value(3);
        }
    }
    return out;
}

// The items of runs, in id order.
std::vector<StoredFinding> itemsOf(TConnection &db, const IdRuns &items)
{
    std::vector<StoredFinding> out;
    out.reserve(size_t(items.count()));
    HistoryStatement q(db,
                       "SELECT ID, FKEY, ORGCODE, RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, VALS FROM ITEMS "
                       "WHERE ID BETWEEN ?1 AND ?2 ORDER BY ID");
    constexpr size_t kBlock = 8192;
    const size_t ahead = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 6);
    std::deque<std::future<std::vector<StoredFinding>>> making;
    const auto take = [&] {
        std::vector<StoredFinding> made = making.front().get();
        making.pop_front();
        std::move(made.begin(), made.end(), std::back_inserter(out));
    };
    ItemRows rows;
    const auto hand = [&] {
        if (rows.ids.empty())
            return;
        making.push_back(std::async(std::launch::async, [r = std::move(rows)] { return storedOf(r); }));
        rows = ItemRows();
        while (making.size() > ahead)
            take();
    };
    for (const auto &[first, last] : items.runs()) {
        q.bind(1, first).bind(2, last);
        while (q.step()) {
            rows.add(q);
            if (rows.ids.size() == kBlock)
                hand();
        }
    }
    hand();
    while (!making.empty())
        take();
    return out;
}

FixedFinding fixedRow(const StoredFinding &f)
{
    return {f.caption, f.description, f.category, f.orgCode};
}

} // namespace

namespace {

// What a Finding's history key is made of, from its record or straight from the store.
struct KeyFields
{
    QStringView orgCode, source, ruleFile, ruleTemplate, checkId, formulaId, rptId, category, description;
    int builtinNumber = 0;
};

KeyFields keyFields(const FindingRecord &f)
{
    return {f.orgCode,   f.source, f.ruleFile, f.ruleTemplate, f.checkId,
            f.formulaId, f.rptId,  f.category, f.description,  f.builtinNumber};
}

KeyFields keyFields(const FindingStore &s, size_t i)
{
    return {s.orgCode(i),   s.source(i), s.ruleFile(i), s.ruleTemplate(i), s.checkId(i),
            s.formulaId(i), s.rptId(i),  s.category(i), s.description(i),  s.builtinNumber(i)};
}

// Without a list of parts: a province's check builds a million.
void appendKey(QString &out, const KeyFields &f, bool withDetail)
{
    if (!withDetail) {
        out.append(f.rptId).append(kSep).append(f.category).append(kSep).append(f.description);
        return;
    }
    out.append(f.orgCode).append(kSep).append(f.source).append(kSep);
    out.append(f.ruleFile).append(u'/').append(f.ruleTemplate).append(u'/').append(f.checkId).append(u'/');
    out.append(f.formulaId).append(u'/');
    if (f.builtinNumber) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, f.builtinNumber).ptr;
        out.append(QLatin1StringView(digits, end - digits));
    }
    out.append(kSep).append(f.rptId).append(kSep).append(f.category);
}

// The hash of a Finding's texts from the store's fields, in the caller's buffers.
// The hash of a Finding's texts, from its key's fields and its table, in the caller's buffers:
// the same from the store's fields and from a record.
FindingHash textsOf(const KeyFields &f, QStringView table, bool withDetail, QString &key, QString &buffer)
{
    key.resize(0);
    appendKey(key, f, withDetail);
    return HashFindingTexts(buffer, key, table, f.description, f.category);
}

FindingHash textsOf(const FindingStore &s, size_t i, QString &key, QString &buffer)
{
    return textsOf(keyFields(s, i), s.table(i), s.withDetail(), key, buffer);
}

QString historyKeyOf(const FindingStore &s, size_t i)
{
    QString key;
    key.reserve(s.orgCode(i).size() + s.ruleFile(i).size() + s.formulaId(i).size() + 48);
    appendKey(key, keyFields(s, i), s.withDetail());
    return key;
}

} // namespace

void AppendHistoryKey(QString &out, const FindingRecord &f, bool withDetail)
{
    appendKey(out, keyFields(f), withDetail);
}

QString HistoryKey(const FindingRecord &f, bool withDetail)
{
    QString key;
    key.reserve(f.orgCode.size() + f.ruleFile.size() + f.formulaId.size() + f.description.size() + 48);
    AppendHistoryKey(key, f, withDetail);
    return key;
}

QString FindingStatusText(FindingStatus status)
{
    switch (status) {
    case FindingStatus::New:
        return u"新发现"_s;
    case FindingStatus::Open:
        return u"仍存在"_s;
    case FindingStatus::Fixed:
        return u"已改正"_s;
    case FindingStatus::NotChecked:
        return u"未校核"_s;
    }
    return {};
}

QString ComparisonLine(const HistoryComparison &c)
{
    if (c.firstCheck)
        return u"首次校核，无可比较的记录"_s;
    QString line = u"与上次校核相比：新发现 %1 条，仍存在 %2 条，已改正 %3 条"_s.arg(
        GroupedCount(c.newCount), GroupedCount(c.openCount), GroupedCount(c.fixedCount));
    if (c.notCheckedCount > 0)
        line += u"，未校核 %1 条"_s.arg(GroupedCount(c.notCheckedCount));
    return line;
}

QStringList FailedRuleSources(const CheckOutcome &outcome)
{
    QStringList out;
    for (const RuleSourceReport &s : outcome.loadReport.sources)
        if (s.state == RuleSourceReport::State::Failed || (s.loaded == 0 && !s.leftOut.isEmpty()))
            out << s.name;
    return out;
}

QString HistoryDatabaseName(const DatabaseSettings &settings, const QString &directory)
{
    if (settings.isSqlite())
        return SqliteDatabasePath(settings, directory);
    return settings.ServerName + u':' + settings.Port + u'/' + settings.Database;
}

QString HistoryFilePath(const QString &directory)
{
    const QDir dir(directory);
    const IniFile ini = IniFile::load(dir.filePath(u"statistics.ini"_s));
    const QString value = ini.value(u"Check"_s, u"History"_s).trimmed();
    if (!value.isEmpty())
        return QDir::cleanPath(dir.filePath(value));
    const QString beside = QDir::cleanPath(dir.filePath(u"reportcheck-history.db"_s));
    const QFileInfo file(beside);
    if (file.exists() ? file.isWritable() : QFileInfo(dir.absolutePath()).isWritable())
        return beside;
    // Every user keeps a history of their own where the settings are shared read-only.
    const QString own =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/reportcheck"_s;
    QDir().mkpath(own);
    return QDir::cleanPath(own + u"/reportcheck-history.db"_s);
}

int HistoryKeepSetting(const QString &directory)
{
    const IniFile ini = IniFile::load(QDir(directory).filePath(u"statistics.ini"_s));
    bool ok = false;
    const int n = ini.value(u"Check"_s, u"HistoryKeep"_s).trimmed().toInt(&ok);
    return ok && n > 0 ? n : kDefaultHistoryKeep;
}

namespace {

AppError DamagedHistory(const QString &file, const QString &reason)
{
    return AppError(u"校核历史文件 %1 已损坏（%2）：请把它改名或移到别处保存（其中的记录和回复可由技术人员"
                    "找回），下次校核会新建校核历史"_s.arg(QDir::toNativeSeparators(file), reason));
}

// PRAGMA quick_check on a read-only connection of its own.
CheckHistory::QuickCheckOutcome QuickCheck(const QString &file)
{
    CheckHistory::QuickCheckOutcome out;
    sqlite3 *db = nullptr;
    const auto failed = [&] {
        const int code = db ? sqlite3_errcode(db) : SQLITE_NOMEM;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            out.busy = true;
        else
            out.problems << QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    };
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        failed();
        sqlite3_close(db);
        return out;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(5)", -1, &q, nullptr) != SQLITE_OK) {
        failed();
    } else {
        int rc;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
            const QString line = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)));
            if (line != u"ok"_s)
                out.problems << line;
        }
        if (rc != SQLITE_DONE)
            failed();
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    return out;
}

} // namespace

CheckHistory::CheckHistory(const QString &file) : m_db(std::make_unique<TConnection>())
{
    if (!QFileInfo::exists(file)) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            throw AppError(u"无法建立校核历史文件 %1：%2"_s.arg(QDir::toNativeSeparators(file),
                                                                FileErrorInWords(f.errorString())));
    }
    try {
        m_db->openSqlite(file);
    } catch (const DatabaseBusyError &) {
        throw;
    } catch (const AppError &e) {
        throw DamagedHistory(file, e.message());
    }
    // 4 MB: a record only appends to its tables, so it touches few pages again; the first
    // record of a province's check writes some 280 MB of new pages whatever the cache. It is
    // made while the check runs, beside the check's own memory: 32 MB and 128 MB were no faster.
    // The setting does not write to the file.
    m_db->execute(u"PRAGMA cache_size = -4096"_s);
    // A damaged page would otherwise cut a read short without a word (replies, the last check).
    // quick_check reads every page once (a province's history is a gigabyte) but skips the
    // index cross-checks; it runs on a connection of its own while the check begins, and
    // nothing is read from or written to the file before it is through (settle()).
    m_checking = std::async(std::launch::async, [file] { return QuickCheck(file); });
    m_file = file;
    qint64 tables = 0, layout = 0;
    try {
        tables = scalar(*m_db, "SELECT COUNT(*) FROM sqlite_master");
        layout = tables ? scalar(*m_db, "PRAGMA user_version") : kLayout;
    } catch (const AppError &) {
        settle(); // a file that is no database: told as damaged
        throw;
    }
    if (tables == 0) {
        settle();
        // A new file gives back the pages of the checks it lets go.
        m_db->execute(u"PRAGMA auto_vacuum = INCREMENTAL"_s);
        createSchema();
        return;
    }
    if (layout > kLayout)
        throw AppError(
            u"校核历史文件 %1 由更新版本的程序写入，本程序无法使用；请升级程序，或在 statistics.ini 的 "
            "[Check] History 中另指定一个文件"_s.arg(QDir::toNativeSeparators(file)));
    if (layout < kLayout) {
        settle();
        convertEarlierLayout();
    }
}

void CheckHistory::settle()
{
    std::lock_guard lock(m_settling);
    if (m_checking.valid()) {
        const QuickCheckOutcome found = m_checking.get();
        const QString file = QDir::toNativeSeparators(m_file);
        if (found.busy)
            m_damage = std::make_exception_ptr(
                DatabaseBusyError(u"校核历史文件 %1 正被其他程序使用，请稍后再试"_s.arg(file)));
        else if (!found.problems.isEmpty())
            m_damage = std::make_exception_ptr(DamagedHistory(m_file, found.problems.join(u"；"_s)));
    }
    if (m_damage)
        std::rethrow_exception(m_damage);
}

TConnection &CheckHistory::database()
{
    settle();
    return *m_db;
}

CheckHistory::~CheckHistory()
{
    if (m_checking.valid())
        m_checking.wait();
}

void CheckHistory::createSchema()
{
    inTransaction(*m_db, [&] {
        for (const char *sql : kSchema)
            HistoryStatement(*m_db, sql).run();
        for (const auto &[name, type] : kCheckColumns)
            HistoryStatement(
                *m_db,
                QByteArray(QByteArray("ALTER TABLE CHECKS ADD COLUMN ") + name + ' ' + type).constData())
                .run();
        HistoryStatement(*m_db, "PRAGMA user_version = 3").run();
    });
}

void CheckHistory::convertEarlierLayout()
{
    const bool hasFindings =
        scalar(*m_db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                      "'FINDINGS'") > 0;
    const bool hasItemHash =
        scalar(*m_db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'ITEMHASH'") > 0;
    inTransaction(*m_db, [&] {
        for (const char *sql : kSchema)
            HistoryStatement(*m_db, sql).run();
        QSet<QString> columns;
        for (HistoryStatement info(*m_db, "PRAGMA table_info(CHECKS)"); info.step();)
            columns.insert(info.text(1).toUpper());
        for (const auto &[name, type] : kCheckColumns)
            if (!columns.contains(QString::fromLatin1(name)))
                HistoryStatement(
                    *m_db,
                    QByteArray(QByteArray("ALTER TABLE CHECKS ADD COLUMN ") + name + ' ' + type).constData())
                    .run();
        if (hasFindings) {
            // Each check's rows become its runs of items; a Finding seen again is the item it was.
            QHash<QString, qint64> lastOfScope; // DBNAME + SCOPE -> the check before
            qint64 next = 1;
            HistoryStatement checks(*m_db, "SELECT ID, DBNAME, SCOPE FROM CHECKS ORDER BY ID");
            HistoryStatement rows(*m_db, "SELECT FKEY, ORGCODE, RPTSCR, CONTENTSCR, CONTENTTYPE, STATUS FROM "
                                         "FINDINGS WHERE CHECKID = ?1 ORDER BY rowid");
            HistoryStatement item(*m_db, "INSERT INTO ITEMS(ID, FKEY, ORGCODE, RPTID, RPTSCR, CONTENTSCR, "
                                         "CONTENTTYPE) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            IdentityWriter hash(*m_db);
            HistoryStatement update(*m_db,
                                    "UPDATE CHECKS SET SEEN = ?1, NEWSET = ?2, BASELINE = ?3 WHERE ID = ?4");
            struct Row
            {
                QString key, org, caption, description, category;
                bool isNew;
            };
            std::vector<std::tuple<qint64, QString>> order;
            while (checks.step())
                order.emplace_back(checks.integer(0), checks.text(1) + kSep + checks.text(2));
            std::map<FindingHash, qint64> items;
            for (const auto &[checkId, scope] : order) {
                std::vector<Row> found;
                rows.bind(1, checkId);
                while (rows.step())
                    found.push_back({rows.text(0), rows.text(1), rows.text(2), rows.text(3), rows.text(4),
                                     rows.text(5) == u"新发现"_s});
                std::vector<FindingHash> texts;
                texts.reserve(found.size());
                for (const Row &r : found)
                    texts.push_back(HashFindingTexts(r.key, r.caption, r.description, r.category));
                const std::vector<FindingHash> ident = FindingIdentities(texts);
                std::vector<qint64> seen, fresh;
                for (size_t i = 0; i < found.size(); ++i) {
                    auto [it, inserted] = items.try_emplace(ident[i], next);
                    if (inserted) {
                        const Row &r = found[i];
                        item.bind(1, next).bind(2, r.key).bind(3, r.org).bind(4, partsOf(r.key).rptId);
                        item.bind(5, r.caption).bind(6, r.description).bind(7, r.category).run();
                        hash.add(next, ident[i]);
                        ++next;
                    }
                    seen.push_back(it->second);
                    if (found[i].isNew)
                        fresh.push_back(it->second);
                }
                update.bindBlob(1, IdRuns::fromIds(seen).encode())
                    .bindBlob(2, IdRuns::fromIds(fresh).encode());
                if (const auto before = lastOfScope.constFind(scope); before != lastOfScope.cend())
                    update.bind(3, *before);
                else
                    update.bindNull(3);
                update.bind(4, checkId).run();
                lastOfScope.insert(scope, checkId);
            }
            hash.flush();
            HistoryStatement(*m_db, "DROP TABLE FINDINGS").run();
        }
        if (hasItemHash) {
            // Layout 2's identities, a row per item, become rows of consecutive ones.
            IdentityWriter hash(*m_db);
            for (HistoryStatement q(*m_db, "SELECT ID, H1, H2 FROM ITEMHASH ORDER BY ID"); q.step();)
                hash.add(q.integer(0), {quint64(q.integer(1)), quint64(q.integer(2))});
            hash.flush();
            HistoryStatement(*m_db, "DROP TABLE ITEMHASH").run();
        }
        HistoryStatement(*m_db, "PRAGMA user_version = 3").run();
    });
    // The rows of the earlier layout were most of the file: give their pages back, and the
    // pages of the checks let go from now on.
    HistoryStatement(*m_db, "PRAGMA auto_vacuum = INCREMENTAL").run();
    HistoryStatement(*m_db, "VACUUM").run();
}

void CheckHistory::throwIfCancelled() const
{
    if (m_cancelled && m_cancelled())
        throw AppError(u"校核已取消，本次校核未记入校核历史"_s);
}

qint64 CheckHistory::checkCount()
{
    settle();
    return scalar(*m_db, "SELECT COUNT(*) FROM CHECKS");
}

namespace {

void fillStatusById(HistoryComparison &c, const FindingStore &findings)
{
    c.statusById.reserve(qsizetype(findings.size()));
    for (size_t i = 0; i < findings.size(); ++i)
        c.statusById.insert(findings[i].id, c.statuses[i]);
}

} // namespace

HistoryComparison CheckHistory::record(TConnection &statistics, const CheckRun &run)
{
    FindingStore findings;
    ReadFindingRecords(statistics, findings);
    HistoryComparison c = record(findings, run);
    fillStatusById(c, findings);
    return c;
}

namespace {

// UTF-8 as SQLite keeps the file's texts (a lone surrogate becomes U+FFFD, as Qt makes it).
void appendUtf8(std::string &out, QStringView text)
{
    const char16_t *p = text.utf16(), *end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            out.push_back(char(c));
            continue;
        }
        if (c < 0x800) {
            out.push_back(char(0xc0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3f)));
            continue;
        }
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
            out.push_back(char(0xf0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
        } else {
            if (QChar::isSurrogate(c))
                c = 0xfffd;
            out.push_back(char(0xe0 | (c >> 12)));
        }
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    }
}

// The texts of a block of new items in UTF-8, made on a worker thread while the connection's
// thread writes the block before: binding UTF-16 made SQLite convert every value on the
// writing thread.
struct ItemBlock
{
    static constexpr int kTexts = 7; // FKEY, ORGCODE, RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, VALS
    std::string bytes;
    std::vector<quint32> starts; // kTexts + 1 per row: where each text begins, then the row's end
    std::vector<char> hasValues; // VALS is NULL where a Finding has no values
};

template <typename Rows>
ItemBlock encodeItems(const Rows &current, const std::vector<size_t> &rows, size_t first, size_t last)
{
    ItemBlock b;
    b.starts.reserve((last - first) * (ItemBlock::kTexts + 1));
    b.hasValues.reserve(last - first);
    b.bytes.reserve((last - first) * 256);
    QString key;
    const bool withDetail = current.withDetail();
    for (size_t r = first; r < last; ++r) {
        const FindingRecord &f = current.record(rows[r]);
        key.resize(0);
        AppendHistoryKey(key, f, withDetail);
        const auto text = [&b](QStringView t) {
            b.starts.push_back(quint32(b.bytes.size()));
            appendUtf8(b.bytes, t);
        };
        text(key);
        text(f.orgCode);
        text(f.rptId);
        text(f.table);
        text(f.description);
        text(f.category);
        b.starts.push_back(quint32(b.bytes.size()));
        const bool values =
            !(f.left.isEmpty() && f.right.isEmpty() && f.numerator.isEmpty() && f.denominator.isEmpty());
        if (values) {
            const char sep = char(kSep.unicode());
            appendUtf8(b.bytes, f.left);
            b.bytes.push_back(sep);
            appendUtf8(b.bytes, f.right);
            b.bytes.push_back(sep);
            appendUtf8(b.bytes, f.numerator);
            b.bytes.push_back(sep);
            appendUtf8(b.bytes, f.denominator);
        }
        b.starts.push_back(quint32(b.bytes.size()));
        b.hasValues.push_back(values);
    }
    return b;
}

} // namespace

void CheckHistory::advanceTo(int percent) const
{
    if (m_progress && percent > m_progress->position())
        m_progress->setPosition(percent);
}

namespace {

// The baseline's items by identity, for a lookup per Finding as the Findings come: an open
// table of positions in the list (the identities are one item each).
class KnownItems
{
public:
    explicit KnownItems(std::vector<std::pair<FindingHash, qint64>> items) : m_items(std::move(items))
    {
        size_t slots = 16;
        while (slots < m_items.size() * 2)
            slots *= 2;
        m_slots.assign(m_items.empty() ? 0 : slots, 0);
        for (size_t k = 0; k < m_items.size(); ++k) {
            size_t at = slotOf(m_items[k].first);
            while (m_slots[at])
                at = (at + 1) & (m_slots.size() - 1);
            m_slots[at] = quint32(k + 1);
        }
        m_taken.assign(m_items.size(), 0);
    }
    static constexpr size_t npos = size_t(-1);
    // Where the baseline has this identity; npos when it has none.
    size_t find(const FindingHash &ident) const
    {
        if (m_slots.empty())
            return npos;
        for (size_t at = slotOf(ident); m_slots[at]; at = (at + 1) & (m_slots.size() - 1))
            if (m_items[m_slots[at] - 1].first == ident)
                return m_slots[at] - 1;
        return npos;
    }
    bool taken(size_t k) const { return m_taken[k]; }
    // The item found at k, marked as seen again.
    qint64 take(size_t k)
    {
        m_taken[k] = 1;
        return m_items[k].second;
    }
    // The item of this identity, marked as seen again; 0 when the baseline has none.
    qint64 take(const FindingHash &ident)
    {
        const size_t k = find(ident);
        return k == npos ? 0 : take(k);
    }
    // The baseline's items not seen again, in the order of their identities.
    std::vector<qint64> gone() const
    {
        std::vector<qint64> out;
        for (size_t k = 0; k < m_items.size(); ++k)
            if (!m_taken[k])
                out.push_back(m_items[k].second);
        return out;
    }

private:
    size_t slotOf(const FindingHash &h) const { return size_t(h.a) & (m_slots.size() - 1); }
    std::vector<std::pair<FindingHash, qint64>> m_items;
    std::vector<quint32> m_slots;
    std::vector<char> m_taken;
};

// A check's Findings as the record reads them: the store's rows by their fields, or records
// told as they were stored.
struct StoreRows
{
    const FindingStore &store;
    size_t size() const { return store.size(); }
    bool withDetail() const { return store.withDetail(); }
    FindingHash texts(size_t i, QString &key, QString &buffer) const
    {
        return textsOf(store, i, key, buffer);
    }
    FindingRecord record(size_t i) const { return store[i]; }
};

struct ToldRows
{
    const std::vector<FindingRecord> &records;
    bool detail;
    size_t size() const { return records.size(); }
    bool withDetail() const { return detail; }
    FindingHash texts(size_t r, QString &key, QString &buffer) const
    {
        return textsOf(keyFields(records[r]), records[r].table, detail, key, buffer);
    }
    const FindingRecord &record(size_t r) const { return records[r]; }
};

} // namespace

// One record of a check in the history's transaction, in three steps: begun (the baseline and
// its identities read), the Findings added in their order in one or many parts (each seen
// again taken as its item, the others written as new items), then finished (the corrected
// ones, the check's row, the retention) and committed. The same steps whether the Findings
// come all at once or while the check still writes them, so both record alike.
class CheckHistory::Record
{
public:
    Record(CheckHistory &history, const CheckRun &run)
        : m_history(history), m_db(*history.m_db), m_scope(scopeText(run.orgs)), m_database(run.database),
          m_inScope(run.orgs.cbegin(), run.orgs.cend())
    {
    }
    ~Record() { abandon(); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    // tell: the history's progress sink is told how far it came (not while the check runs).
    void begin(bool tell)
    {
        m_history.settle();
        const auto advanceTo = [&](int percent) {
            if (tell)
                m_history.advanceTo(percent);
        };
        // Held for writing from here: the record is one transaction, and another writer
        // waiting for it is told so at once instead of failing at the end.
        HistoryStatement(m_db, "BEGIN IMMEDIATE").run();
        m_open = true;
        findBaseline();
        advanceTo(5);
        IdRuns before;
        if (m_baseline) {
            HistoryStatement q(m_db, "SELECT SEEN FROM CHECKS WHERE ID = ?1");
            q.bind(1, m_baseline);
            if (q.step())
                before = IdRuns::decode(q.blob(0));
            while (q.step()) {
            }
        }
        std::vector<std::pair<FindingHash, qint64>> known = identitiesOf(m_db, before);
        advanceTo(10);
        m_known.emplace(std::move(known));
        m_next = m_firstNew = nextItemId(m_db);
        m_item.emplace(m_db,
                       "INSERT INTO ITEMS(ID, FKEY, ORGCODE, RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, VALS) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        QByteArray many(
            "INSERT INTO ITEMS(ID, FKEY, ORGCODE, RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, VALS) VALUES");
        for (size_t k = 0; k < kRowsPerInsert; ++k)
            many += k ? ",(?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?)";
        m_items.emplace(m_db, many.constData());
        m_hashes.emplace(m_db);
    }

    size_t added() const { return m_statuses.size(); }
    bool withDetail() const { return m_withDetail; }

    // The next Findings of the check, in order; progress from 'from' to 'to' percent over them.
    template <typename Rows> void add(const Rows &rows, int from = 0, int to = 0)
    {
        const size_t n = rows.size(), base = m_statuses.size();
        if (!base)
            m_withDetail = rows.withDetail();
        std::vector<FindingHash> texts(n);
        InParallel(n, [&](size_t first, size_t last) {
            QString key, buffer;
            for (size_t r = first; r < last; ++r)
                texts[r] = rows.texts(r, key, buffer);
        });
        m_statuses.resize(base + n, FindingStatus::New);
        std::vector<size_t> fresh;
        std::vector<FindingHash> freshIdent;
        for (size_t r = 0; r < n; ++r) {
            const FindingHash ident = identityOf(texts[r]);
            const qint64 item = m_known->take(ident);
            m_fresh.push_back(!item);
            if (item) {
                m_seenAgain.push_back(item);
                m_statuses[base + r] = FindingStatus::Open;
            } else {
                fresh.push_back(r);
                freshIdent.push_back(ident);
            }
        }
        std::vector<FindingHash>().swap(texts);
        // A sixth of the part told is the numbering, the rest the writing.
        const int numbered = from + (to - from) / 6;
        if (to > from)
            m_history.advanceTo(numbered);
        // The Findings not seen before become items, in blocks encoded ahead on worker threads.
        constexpr size_t kBlock = 8192;
        const size_t blocks = (fresh.size() + kBlock - 1) / kBlock;
        const size_t ahead = blocks > 1 ? std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 6) : 0;
        std::deque<std::future<ItemBlock>> encoding;
        size_t launched = 0;
        for (size_t b = 0; b < blocks; ++b) {
            while (launched < blocks && encoding.size() < ahead) {
                const size_t first = launched * kBlock, last = std::min(fresh.size(), first + kBlock);
                encoding.push_back(std::async(std::launch::async, [&rows, &fresh, first, last] {
                    return encodeItems(rows, fresh, first, last);
                }));
                ++launched;
            }
            ItemBlock block;
            if (ahead) {
                block = encoding.front().get();
                encoding.pop_front();
            } else {
                block = encodeItems(rows, fresh, b * kBlock, std::min(fresh.size(), (b + 1) * kBlock));
            }
            insert(block, freshIdent.data() + b * kBlock);
            if (to > from) {
                m_history.advanceTo(numbered + int((to - numbered) * (b + 1) / blocks));
                if (b + 1 < blocks)
                    m_history.throwIfCancelled();
            }
        }
    }

    // The record's end: the baseline's Findings not seen again, the check's row, the checks
    // let go, the commit. findings are those added, whole.
    HistoryComparison finish(const FindingStore &findings, const CheckRun &run)
    {
        m_history.advanceTo(85);
        m_history.throwIfCancelled();
        const size_t n = findings.size();
        if (n != m_statuses.size())
            throw AppError(u"校核历史记录出错：问题条数不符"_s);
        HistoryComparison result;
        result.firstCheck = !m_baseline;
        result.baselineId = m_baseline;
        m_hashes->flush();
        // Those of the baseline not seen again: a changed value keeps its key, and so its
        // Finding; the rest are corrected, not checked this time, or outside this scope.
        const std::vector<qint64> gone = m_known->gone();
        m_known.reset();
        std::vector<qint64> fixedIds, notCheckedIds;
        if (!gone.empty()) {
            const std::vector<StoredFinding> left = itemsOf(m_db, IdRuns::fromIds(gone));
            QHash<QString, std::vector<size_t>> byKey;
            for (size_t k = 0; k < left.size(); ++k)
                byKey[left[k].key].push_back(k);
            std::vector<char> paired(left.size(), 0);
            QHash<QString, size_t> nextOfKey;
            for (size_t i = 0; i < n && !byKey.isEmpty(); ++i) {
                if (m_statuses[i] == FindingStatus::Open)
                    continue;
                const QString key = historyKeyOf(findings, i);
                const auto it = byKey.constFind(key);
                if (it == byKey.cend())
                    continue;
                size_t &next = nextOfKey[key];
                if (next < it->size()) {
                    paired[(*it)[next++]] = 1;
                    m_statuses[i] = FindingStatus::Open;
                }
            }
            const bool restricted = m_baselineScope != m_scope;
            const QSet<QString> failed(run.failedSources.cbegin(), run.failedSources.cend());
            for (size_t k = 0; k < left.size(); ++k) {
                if (paired[k])
                    continue;
                const StoredFinding &f = left[k];
                if (restricted && !m_inScope.isEmpty() && !m_inScope.contains(f.orgCode))
                    continue;
                if (!failed.isEmpty() && failed.contains(loadSourceOf(partsOf(f.key)))) {
                    notCheckedIds.push_back(f.item);
                    result.notChecked.append(fixedRow(f));
                } else {
                    fixedIds.push_back(f.item);
                    result.fixed.append(fixedRow(f));
                }
            }
        }
        result.fixedCount = qint64(fixedIds.size());
        result.notCheckedCount = qint64(notCheckedIds.size());
        m_history.advanceTo(88);
        // The items of the Findings in their order: those seen again, the others new ones in turn.
        std::vector<qint64> itemOf(n);
        qint64 nextNew = m_firstNew;
        for (size_t i = 0, again = 0; i < n; ++i)
            itemOf[i] = m_fresh[i] ? nextNew++ : m_seenAgain[again++];
        std::vector<qint64> newItems;
        for (size_t i = 0; i < n; ++i) {
            if (m_statuses[i] == FindingStatus::New) {
                ++result.newCount;
                newItems.push_back(itemOf[i]);
            } else {
                ++result.openCount;
            }
        }

        const QDateTime finished = run.finished.isValid() ? run.finished : QDateTime::currentDateTime();
        HistoryStatement insert(
            m_db,
            "INSERT INTO CHECKS(FINISHED, DBNAME, SCOPE, ENGINE, FINDINGS, NEWCOUNT, OPENCOUNT, FIXEDCOUNT, "
            "NOTCHECKED, FAILEDSOURCES, BASELINE, SEEN, NEWSET, FIXEDSET, NOTCHECKEDSET) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
        insert.bind(1, finished.toString(Qt::ISODate))
            .bind(2, m_database)
            .bind(3, m_scope)
            .bind(4, run.engine);
        insert.bind(5, qint64(n))
            .bind(6, result.newCount)
            .bind(7, result.openCount)
            .bind(8, result.fixedCount);
        insert.bind(9, result.notCheckedCount).bind(10, run.failedSources.join(u'\n'));
        if (m_baseline)
            insert.bind(11, m_baseline);
        else
            insert.bindNull(11);
        insert.bindBlob(12, IdRuns::fromIds(itemOf).encode())
            .bindBlob(13, IdRuns::fromIds(newItems).encode());
        insert.bindBlob(14, IdRuns::fromIds(fixedIds).encode());
        insert.bindBlob(15, IdRuns::fromIds(notCheckedIds).encode());
        insert.run();
        result.checkId = scalar(m_db, "SELECT last_insert_rowid()");
        m_history.prune(m_database, m_scope);
        m_history.advanceTo(92);
        m_history.throwIfCancelled();
        m_item.reset();
        m_items.reset();
        m_hashes.reset();
        HistoryStatement(m_db, "COMMIT").run();
        m_open = false;
        result.statuses = std::move(m_statuses);
        return result;
    }

    // Leaves the file as it was; nothing once finished.
    void abandon()
    {
        m_item.reset();
        m_items.reset();
        m_hashes.reset();
        if (m_open) {
            m_open = false;
            sqlite3 *db = m_db.sqlite();
            if (db && !sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

private:
    // Rows a statement together: a statement per row cost more than writing the row.
    static constexpr size_t kRowsPerInsert = 32;

    // The baseline: the last check of this database that covered this scope, one with every
    // rule source loaded before one without.
    void findBaseline()
    {
        qint64 fallback = 0;
        HistoryStatement q(m_db,
                           "SELECT ID, SCOPE, FAILEDSOURCES FROM CHECKS WHERE DBNAME = ?1 ORDER BY ID DESC");
        q.bind(1, m_database);
        while (q.step()) {
            const QString s = q.text(1);
            bool covers = s.isEmpty() || s == m_scope;
            if (!covers && !m_inScope.isEmpty()) {
                const QStringList theirs = scopeList(s);
                const QSet<QString> set(theirs.cbegin(), theirs.cend());
                covers = std::all_of(m_inScope.cbegin(), m_inScope.cend(),
                                     [&](const QString &org) { return set.contains(org); });
            }
            if (!covers)
                continue;
            if (!fallback) {
                fallback = q.integer(0);
                m_baselineScope = s;
            }
            if (q.text(2).isEmpty()) {
                m_baseline = q.integer(0);
                m_baselineScope = s;
                while (q.step()) {
                }
                break;
            }
        }
        if (!m_baseline)
            m_baseline = fallback;
    }

    // The next Finding's identity. Texts whose first identity the baseline has are numbered by
    // the baseline's marks (its identity taken: met before in this check), so that a check much
    // like its baseline keeps no texts of its own for the numbering.
    FindingHash identityOf(const FindingHash &texts)
    {
        const size_t k = m_known->find(texts);
        if (k == KnownItems::npos)
            return m_numbering.next(texts);
        return m_known->taken(k) ? m_numbering.repeat(texts) : texts;
    }

    // A block of new items, ident[r] the identity of its row r; they take the next ids.
    void insert(const ItemBlock &block, const FindingHash *ident)
    {
        const size_t count = block.hasValues.size();
        // The rows bound to statement q from parameter base on.
        const auto bindRow = [&](HistoryStatement &q, size_t r, int at) {
            const quint32 *starts = block.starts.data() + r * (ItemBlock::kTexts + 1);
            q.bind(at, m_next);
            for (int t = 0; t < ItemBlock::kTexts; ++t) {
                if (t == ItemBlock::kTexts - 1 && !block.hasValues[r])
                    q.bindNull(at + 1 + t);
                else
                    q.bindUtf8(at + 1 + t, block.bytes.data() + starts[t], int(starts[t + 1] - starts[t]));
            }
            m_hashes->add(m_next++, ident[r]);
        };
        size_t r = 0;
        for (; r + kRowsPerInsert <= count; r += kRowsPerInsert) {
            for (size_t k = 0; k < kRowsPerInsert; ++k)
                bindRow(*m_items, r + k, int(k) * 8 + 1);
            m_items->run();
        }
        for (; r < count; ++r) {
            bindRow(*m_item, r, 1);
            m_item->run();
        }
    }

    CheckHistory &m_history;
    TConnection &m_db;
    const QString m_scope, m_database;
    const QSet<QString> m_inScope;
    bool m_open = false, m_withDetail = false;
    qint64 m_baseline = 0;
    QString m_baselineScope;
    std::optional<KnownItems> m_known;
    IdentityNumbering m_numbering;
    // Per Finding whether it became a new item (the new ones take ids from m_firstNew on in
    // their order), and the items of those seen again in theirs: a first check of a province
    // keeps no id per Finding while it runs.
    std::vector<bool> m_fresh;
    std::vector<qint64> m_seenAgain;
    qint64 m_firstNew = 0;
    std::vector<FindingStatus> m_statuses;
    qint64 m_next = 0;
    std::optional<HistoryStatement> m_item, m_items;
    std::optional<IdentityWriter> m_hashes;
};

HistoryComparison CheckHistory::record(const FindingStore &current, const CheckRun &run)
{
    if (m_progress)
        m_progress->setRange(0, 100);
    HistoryComparison result;
    {
        Record record(*this, run);
        record.begin(true);
        advanceTo(15);
        throwIfCancelled();
        record.add(StoreRows{current}, 15, 85);
        result = record.finish(current, run);
    }
    finishRecord();
    return result;
}

void CheckHistory::finishRecord()
{
    advanceTo(97);
    // The pages of the checks let go go back to the file system (a file of the earlier layout
    // was converted to allow it).
    HistoryStatement(*m_db, "PRAGMA incremental_vacuum").run();
    // The record's pages stay in the page cache until the file is closed: a province's check
    // left a hundred megabytes there that nothing reads again.
    if (sqlite3 *db = m_db->sqlite())
        sqlite3_db_release_memory(db);
    advanceTo(100);
}

// The recorder's thread and the records waiting for it.
struct HistoryRecorder::Work
{
    struct Block
    {
        std::vector<FindingRecord> records;
        bool withDetail = false;
    };

    explicit Work(CheckHistory &history, const CheckRun &run) : record(history, run) {}

    void run()
    {
        while (const std::optional<Block> block = queue.pop()) {
            if (failed)
                continue;
            try {
                if (!begun) {
                    begun = true;
                    record.begin(false);
                }
                if (record.added() && block->withDetail != record.withDetail())
                    throw AppError(u"校核历史记录出错：问题的事实时有时无"_s);
                record.add(ToldRows{block->records, block->withDetail});
            } catch (...) {
                failed = true;
            }
        }
    }

    CheckHistory::Record record;
    // A few blocks: the store's thread waits while they are full, so that the record never
    // falls far behind the check.
    HandOverQueue<Block> queue{4};
    std::atomic_bool failed{false}, stopped{false};
    bool begun = false; // the recorder's thread's until it is joined
    size_t told = 0;    // the store's thread's until the record is finished
    std::thread thread; // started with the first records
};

HistoryRecorder::HistoryRecorder(CheckHistory &history, const CheckRun &run)
    : m_history(history), m_work(std::make_unique<Work>(history, run))
{
}

HistoryRecorder::~HistoryRecorder()
{
    abandon();
}

void HistoryRecorder::stored(std::vector<FindingRecord> records, bool withDetail)
{
    Work &w = *m_work;
    // Finished or let go already, or failed: nothing more is recorded.
    if (w.failed || w.stopped)
        return;
    w.told += records.size();
    if (!w.thread.joinable())
        w.thread = std::thread([&w] { w.run(); });
    w.queue.push({std::move(records), withDetail});
}

void HistoryRecorder::stop(bool discard)
{
    Work &w = *m_work;
    w.stopped = true;
    // What is let go need not be written first.
    if (discard)
        w.failed = true;
    w.queue.close(discard);
    if (w.thread.joinable())
        w.thread.join();
}

HistoryComparison HistoryRecorder::finish(const FindingStore &findings, const CheckRun &run)
{
    stop(false);
    Work &w = *m_work;
    const bool whole = w.begun && !w.failed && w.told == findings.size() &&
                       w.record.added() == findings.size() && w.record.withDetail() == findings.withDetail();
    if (!whole) {
        w.record.abandon();
        return m_history.record(findings, run);
    }
    if (ProgressSink *sink = m_history.progress())
        sink->setRange(0, 100);
    HistoryComparison result;
    try {
        result = w.record.finish(findings, run);
    } catch (...) {
        w.record.abandon();
        throw;
    }
    m_history.finishRecord();
    return result;
}

void HistoryRecorder::abandon()
{
    stop(true);
    m_work->record.abandon();
}

void CheckHistory::prune(const QString &database, const QString &scope)
{
    // Kept: the newest m_keep of this database and scope, the newest with every rule source
    // loaded (the next comparison's baseline), and every check an export named within a year.
    const QString yearAgo = QDateTime::currentDateTime().addYears(-1).toString(Qt::ISODate);
    std::vector<qint64> drop;
    {
        HistoryStatement q(*m_db,
                           "SELECT ID, FAILEDSOURCES, EXPORTED FROM CHECKS WHERE DBNAME = ?1 AND SCOPE = ?2 "
                           "ORDER BY ID DESC");
        q.bind(1, database).bind(2, scope);
        int seen = 0;
        bool wholeKept = false;
        while (q.step()) {
            const bool whole = q.text(1).isEmpty();
            const bool exported = !q.isNull(2) && q.text(2) >= yearAgo;
            if (seen++ < m_keep || exported || (whole && !wholeKept)) {
                wholeKept = wholeKept || whole;
                continue;
            }
            drop.push_back(q.integer(0));
        }
    }
    if (drop.empty())
        return;
    HistoryStatement del(*m_db, "DELETE FROM CHECKS WHERE ID = ?1");
    for (const qint64 id : drop)
        del.bind(1, id).run();
    // The items no check kept names any more.
    IdRuns used;
    for (HistoryStatement q(*m_db, "SELECT SEEN, FIXEDSET, NOTCHECKEDSET FROM CHECKS"); q.step();)
        used = used.united(IdRuns::decode(q.blob(0)))
                   .united(IdRuns::decode(q.blob(1)))
                   .united(IdRuns::decode(q.blob(2)));
    const qint64 last = scalar(*m_db, "SELECT COALESCE(MAX(ID), 0) FROM ITEMS");
    HistoryStatement items(*m_db, "DELETE FROM ITEMS WHERE ID BETWEEN ?1 AND ?2");
    // A row of identities goes when all its items went (ids are not given again, so the rest
    // of a row whose items partly stay is never read).
    HistoryStatement hashes(*m_db,
                            "DELETE FROM HASHES WHERE FIRST BETWEEN ?1 AND ?2 AND FIRST + LENGTH(IDENTS) / "
                            "16 - 1 <= ?2");
    qint64 from = 1;
    const auto gap = [&](qint64 first, qint64 lastId) {
        if (first > lastId)
            return;
        items.bind(1, first).bind(2, lastId).run();
        hashes.bind(1, first).bind(2, lastId).run();
    };
    for (const auto &[first, lastId] : used.runs()) {
        gap(from, first - 1);
        from = lastId + 1;
    }
    gap(from, last);
}

std::optional<StoredCheck> CheckHistory::lastCheck(const QString &database)
{
    settle();
    HistoryStatement q(*m_db,
                       "SELECT ID, FINISHED, SCOPE, ENGINE, FAILEDSOURCES, BASELINE, NEWCOUNT, OPENCOUNT, "
                       "FIXEDCOUNT, NOTCHECKED, SEEN, NEWSET, FIXEDSET, NOTCHECKEDSET FROM CHECKS "
                       "WHERE DBNAME = ?1 ORDER BY ID DESC LIMIT 1");
    q.bind(1, database);
    if (!q.step())
        return std::nullopt;
    StoredCheck c;
    c.id = q.integer(0);
    c.finished = QDateTime::fromString(q.text(1), Qt::ISODate);
    c.orgs = scopeList(q.text(2));
    c.engine = q.text(3);
    c.failedSources = q.text(4).isEmpty() ? QStringList() : q.text(4).split(u'\n');
    c.firstCheck = q.isNull(5);
    c.newCount = q.integer(6);
    c.openCount = q.integer(7);
    c.fixedCount = q.integer(8);
    c.notCheckedCount = q.integer(9);
    const IdRuns seen = IdRuns::decode(q.blob(10)), fresh = IdRuns::decode(q.blob(11)),
                 fixed = IdRuns::decode(q.blob(12)), notChecked = IdRuns::decode(q.blob(13));
    while (q.step()) {
    }
    c.findings = itemsOf(*m_db, seen);
    for (StoredFinding &f : c.findings)
        f.status = fresh.contains(f.item) ? FindingStatus::New : FindingStatus::Open;
    c.fixed = itemsOf(*m_db, fixed);
    for (StoredFinding &f : c.fixed)
        f.status = FindingStatus::Fixed;
    c.notChecked = itemsOf(*m_db, notChecked);
    for (StoredFinding &f : c.notChecked)
        f.status = FindingStatus::NotChecked;
    AttachStoredReplies(*this, c.findings);
    return c;
}

namespace {

// The record's 0 to 100 as the first `end` of the caller's sink: the replies take the rest.
class RecordProgress : public ProgressSink
{
public:
    RecordProgress(ProgressSink &target, int end) : m_target(target), m_end(end) {}
    void setText(const QString &text) override { m_target.setText(text); }
    void setStage(const QString &stage) override { m_target.setStage(stage); }
    void setRange(int, int) override { m_target.setRange(0, 100); }
    void setMaximum(int) override {}
    int position() const override { return m_position; }
    void setPosition(int position) override
    {
        m_position = position;
        m_target.setPosition(position * m_end / 100);
    }
    void processEvents() override { m_target.processEvents(); }

private:
    ProgressSink &m_target;
    int m_end;
    int m_position = 0;
};

// Gives the history its own sink back, however the record ends.
struct ProgressScope
{
    CheckHistory &history;
    ProgressSink *own;
    ~ProgressScope() { history.setProgress(own); }
};

} // namespace

std::optional<HistoryComparison>
RecordCompletedCheck(CheckHistory &history, TConnection &statistics, const CheckOutcome &outcome,
                     const CheckRun &run, FindingStore *findings,
                     const std::function<void(HistoryComparison &)> &beforeReplies, HistoryRecorder *recorder)
{
    if (!outcome.completed || outcome.cancelled) {
        if (recorder)
            recorder->abandon();
        return std::nullopt;
    }
    ProgressSink *const sink = history.progress();
    std::optional<RecordProgress> recordPart;
    if (sink)
        recordPart.emplace(*sink, 90);
    const ProgressScope restore{history, sink};
    history.setProgress(recordPart ? &*recordPart : nullptr);
    const auto done = [sink] {
        if (sink)
            sink->setPosition(100);
    };
    CheckRun withSources = run;
    if (withSources.failedSources.isEmpty())
        withSources.failedSources = FailedRuleSources(outcome);
    // The check is recorded whatever becomes of its replies; their failure is told apart.
    const auto applyReplies = [&](HistoryComparison &comparison, FindingStore &of) {
        try {
            comparison.repliesApplied = ApplyReplies(history, statistics, of);
        } catch (...) {
            comparison.repliesError = ErrorMessage(std::current_exception());
        }
    };
    if (findings) {
        HistoryComparison comparison =
            recorder ? recorder->finish(*findings, withSources) : history.record(*findings, withSources);
        if (beforeReplies)
            beforeReplies(comparison);
        applyReplies(comparison, *findings);
        done();
        return comparison;
    }
    // Told other records than these.
    if (recorder)
        recorder->abandon();
    FindingStore read;
    ReadFindingRecords(statistics, read);
    HistoryComparison comparison = history.record(read, withSources);
    fillStatusById(comparison, read);
    applyReplies(comparison, read);
    done();
    return comparison;
}
