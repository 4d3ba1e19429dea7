#include "CheckReplies.h"
#include "NumberText.h"

#include "AppError.h"
#include "CheckHistory.h"
#include "Database.h"
#include "FindingRecord.h"
#include "HistoryStore.h"
#include "SqlLiteral.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

struct Stored
{
    QString id, description, reply;
    QDateTime replied;
};

QString timeText(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime timeOf(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// One statement prepared once and run with new values: on a register of many thousand rows a
// statement built and rewritten per row takes longer than the check.
class Prepared
{
public:
    // what: the file or database the statement reads or writes, for its error.
    Prepared(TConnection &c, const QString &sql, QString what = u"校核历史的回复"_s)
        : m_conn(c), m_q(c.database()), m_what(std::move(what))
    {
        m_q.setForwardOnly(true);
        if (!m_q.prepare(sql))
            failed();
    }
    QSqlQuery &run(const QVariantList &values)
    {
        // A null text would be bound as NULL: the columns hold '' for no text.
        for (qsizetype i = 0; i < values.size(); ++i)
            m_q.bindValue(int(i), values[i].typeId() == QMetaType::QString && values[i].toString().isNull()
                                      ? QVariant(QString(u""_s))
                                      : values[i]);
        if (!m_q.exec())
            failed();
        return m_q;
    }
    // The next row of the statement run; false at its end. A row that cannot be read (a
    // damaged page, a lost connection) is an error, never the end of the rows.
    bool next()
    {
        if (m_q.next())
            return true;
        if (m_q.lastError().isValid())
            failed();
        return false;
    }

private:
    [[noreturn]] void failed() const { m_conn.throwFailure(m_q.lastError(), m_what + u"无法读写："_s); }
    TConnection &m_conn;
    QSqlQuery m_q;
    QString m_what;
};

Stored storedOf(const QSqlQuery &q)
{
    return {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
            timeOf(q.value(3).toString())};
}

// Every stored reply by key, oldest row first.
QHash<QString, QList<Stored>> readReplies(TConnection &h)
{
    Prepared all(h, u"SELECT ID, CONTENTSCR, REPLY, REPLIED, FKEY FROM REPLIES ORDER BY ID"_s);
    QSqlQuery &q = all.run({});
    QHash<QString, QList<Stored>> out;
    while (all.next())
        out[q.value(4).toString()].append(storedOf(q));
    return out;
}

// The statements that keep replies, prepared once for many.
struct ReplyStatements
{
    explicit ReplyStatements(TConnection &h)
        : ofKey(h, u"SELECT ID, CONTENTSCR, REPLY, REPLIED FROM REPLIES WHERE FKEY = ? ORDER BY ID"_s),
          insert(h, u"INSERT INTO REPLIES(FKEY, CONTENTSCR, REPLY, REPLIED, ORIGIN) VALUES(?, ?, ?, ?, ?)"_s),
          update(h, u"UPDATE REPLIES SET CONTENTSCR = ?, REPLY = ?, REPLIED = ?, ORIGIN = ? WHERE ID = ?"_s)
    {
    }
    QList<Stored> replies(const QString &key)
    {
        QSqlQuery &q = ofKey.run({key});
        QList<Stored> out;
        while (ofKey.next())
            out.append(storedOf(q));
        return out;
    }
    Prepared ofKey, insert, update;
};

// For each Finding of one key (by its description) the index of its reply, or -1: by
// description first, so that Findings sharing a key keep their own reply, then the rest in
// order, so that a changed value still finds its reply.
QList<int> pairOneKey(const QStringList &descriptions, const QList<Stored> &replies)
{
    QList<int> partner(descriptions.size(), -1);
    QList<bool> taken(replies.size(), false);
    for (qsizetype i = 0; i < descriptions.size(); ++i) {
        for (qsizetype k = 0; k < replies.size(); ++k) {
            if (!taken[k] && replies[k].description == descriptions[i]) {
                taken[k] = true;
                partner[i] = int(k);
                break;
            }
        }
    }
    // The rest by their texts' order, not the order given: the Findings of a check read back
    // from TMP_CONTENT and the same check's Findings kept in the history then take the same
    // replies.
    QList<qsizetype> rest;
    for (qsizetype i = 0; i < descriptions.size(); ++i)
        if (partner[i] < 0)
            rest.append(i);
    std::stable_sort(rest.begin(), rest.end(),
                     [&](qsizetype a, qsizetype b) { return descriptions[a] < descriptions[b]; });
    qsizetype next = 0;
    for (const qsizetype i : rest) {
        while (next < replies.size() && taken[next])
            ++next;
        if (next == replies.size())
            break;
        taken[next] = true;
        partner[i] = int(next);
    }
    return partner;
}

// Keeps reply under key for the Finding that reads description, the index-th of the Findings
// of that key (descriptions); an earlier stored reply given after `when` stays when keepLater.
void keep(ReplyStatements &st, const QString &key, const QStringList &descriptions, qsizetype index,
          const QString &reply, const QDateTime &when, const QString &origin, bool keepLater)
{
    const QList<Stored> replies = st.replies(key);
    const int slot = pairOneKey(descriptions, replies).value(index, -1);
    const QString text = reply.left(kReplyMaxLength);
    if (slot < 0) {
        if (!text.isEmpty())
            st.insert.run({key, descriptions[index], text, timeText(when), origin});
        return;
    }
    const Stored &old = replies[slot];
    if (keepLater && old.replied.isValid() && old.replied > when)
        return;
    st.update.run({descriptions[index], text, timeText(when), origin, old.id.toLongLong()});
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

} // namespace

void StoreTypedReply(CheckHistory &history, TConnection &statistics, const QString &contentId,
                     const QString &reply, const QDateTime &when)
{
    FindingStore like;
    ReadFindingRecordsLike(statistics, contentId, like);
    const auto self =
        std::find_if(like.begin(), like.end(), [&](const FindingRecord &f) { return f.id == contentId; });
    if (self == like.end())
        throw AppError(u"登记表中已没有这条问题，回复未能保存；请重新校核后再填写"_s);
    // The Findings under its key, it first.
    const QString key = HistoryKey(*self, like.withDetail());
    QStringList descriptions{self->description};
    for (const FindingRecord &f : like)
        if (f.id != contentId && HistoryKey(f, like.withDetail()) == key)
            descriptions << f.description;
    const QString text = reply.left(kReplyMaxLength);
    // The history first: should the statistics database refuse the row, the next check still
    // brings the reply back.
    TConnection &h = history.database();
    inTransaction(h, [&] {
        ReplyStatements st(h);
        keep(st, key, descriptions, 0, text, when.isValid() ? when : QDateTime::currentDateTime(), u"输入"_s,
             false);
    });
    statistics.execute(u"UPDATE TMP_CONTENT SET CONTENTREVERT = %1 WHERE id = %2"_s.arg(
        SqlLiteral(text), SqlLiteral(contentId)));
}

int ApplyReplies(CheckHistory &history, TConnection &statistics)
{
    if (readReplies(history.database()).isEmpty())
        return 0;
    FindingStore findings;
    ReadFindingRecords(statistics, findings);
    return ApplyReplies(history, statistics, findings);
}

int ApplyReplies(CheckHistory &history, TConnection &statistics, FindingStore &findings)
{
    const QHash<QString, QList<Stored>> replies = readReplies(history.database());
    if (replies.isEmpty())
        return 0;
    // A Finding's key is kept only where a reply's key may be it: each key is hashed into a
    // buffer used again, on a few threads, and looked up among the replies' sorted hashes.
    std::vector<size_t> replied;
    replied.reserve(size_t(replies.size()));
    for (auto it = replies.keyBegin(); it != replies.keyEnd(); ++it)
        replied.push_back(qHash(*it));
    std::sort(replied.begin(), replied.end());
    std::vector<char> maybe(findings.size(), 0);
    InParallel(findings.size(), [&](size_t first, size_t last) {
        QString key;
        for (size_t i = first; i < last; ++i) {
            key.resize(0);
            AppendHistoryKey(key, findings[i], findings.withDetail());
            maybe[i] = std::binary_search(replied.cbegin(), replied.cend(), qHash(key));
        }
    });
    QHash<QString, QList<size_t>> byKey;
    for (size_t i = 0; i < findings.size(); ++i)
        if (maybe[i])
            if (QString key = HistoryKey(findings[i], findings.withDetail()); replies.contains(key))
                byKey[key].append(i);
    QList<std::pair<QString, QString>> changes; // id, reply
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        QStringList descriptions;
        for (size_t i : it.value())
            descriptions << findings[i].description;
        const QList<Stored> &stored = replies[it.key()];
        const QList<int> partner = pairOneKey(descriptions, stored);
        for (qsizetype k = 0; k < partner.size(); ++k) {
            const size_t i = it.value()[k];
            if (partner[k] < 0)
                continue;
            const QString &reply = stored[partner[k]].reply;
            if (reply != findings[i].reply) {
                changes.append({findings[i].id, reply});
                findings.setReply(i, reply);
            }
        }
    }
    if (changes.isEmpty())
        return 0;
    try {
        inTransaction(statistics, [&] {
            Prepared update(statistics, u"UPDATE TMP_CONTENT SET CONTENTREVERT = ? WHERE id = ?"_s,
                            u"TMP_CONTENT "_s);
            for (const auto &[id, reply] : changes)
                update.run({reply, id});
        });
    } catch (const AppError &e) {
        // The history holds the replies; it is the statistics database that refused them.
        throw AppError(u"%1 条回复未能写入统计数据库的登记表（已保存在校核历史中，下次校核时写入）：%2"_s
                           .arg(changes.size())
                           .arg(e.message()));
    }
    return int(changes.size());
}

void AttachStoredReplies(CheckHistory &history, std::vector<StoredFinding> &findings)
{
    const QHash<QString, QList<Stored>> replies = readReplies(history.database());
    if (replies.isEmpty())
        return;
    QHash<QString, QList<size_t>> byKey;
    for (size_t i = 0; i < findings.size(); ++i)
        if (replies.contains(findings[i].key))
            byKey[findings[i].key].append(i);
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        QStringList descriptions;
        for (size_t i : it.value())
            descriptions << findings[i].description;
        const QList<Stored> &stored = replies[it.key()];
        const QList<int> partner = pairOneKey(descriptions, stored);
        for (qsizetype k = 0; k < partner.size(); ++k)
            if (partner[k] >= 0)
                findings[it.value()[k]].reply = stored[partner[k]].reply;
    }
}

namespace {

QString markText(CheckHistory &history, qint64 checkId)
{
    TQuery q(history.database());
    q.setSql(u"SELECT FINISHED FROM CHECKS WHERE ID = %1"_s.arg(checkId));
    q.open();
    if (q.eof())
        return {};
    // Its numbers in ASCII: a program that rewrites the properties in a Western code page keeps them.
    return u"校核记录 check %1 %2"_s.arg(checkId).arg(q.fieldAsText(u"FINISHED"_s));
}

} // namespace

QString CheckMark(CheckHistory &history, qint64 checkId)
{
    const QString mark = markText(history, checkId);
    if (mark.isEmpty())
        return mark;
    try {
        history.database().execute(u"UPDATE CHECKS SET EXPORTED = %1 WHERE ID = %2"_s
                                       .arg(SqlLiteral(QDateTime::currentDateTime().toString(Qt::ISODate)))
                                       .arg(checkId));
    } catch (const AppError &) {
        // A history that cannot be written still names the check; only its keeping is shorter.
    }
    return mark;
}

qint64 CheckOfMark(CheckHistory &history, const QString &keywords)
{
    // LibreOffice saves the keywords again split at blanks and colons ("09:00" becomes
    // "09 00" or "09, 00"), so the end time is compared by its digits alone.
    static const QRegularExpression mark(u"check (\\d+) ([0-9T:.+Z, -]+)"_s);
    const QRegularExpressionMatch m = mark.match(keywords);
    if (!m.hasMatch())
        return 0;
    const qint64 id = m.captured(1).toLongLong();
    const auto digits = [](const QString &text) {
        QString d;
        for (const QChar c : text)
            if (c.isDigit())
                d += c;
        return d;
    };
    const QString recorded = markText(history, id);
    const QString end = digits(m.captured(2));
    // The end time tells this history's check N from another history's.
    return !recorded.isEmpty() && !end.isEmpty() &&
                   digits(recorded.mid(recorded.lastIndexOf(u' ') + 1)) == end
               ? id
               : 0;
}

QString ReplyImportLine(const ReplyImport &r)
{
    return u"导入回复：%1 条已对应，%2 条未找到"_s.arg(GroupedCount(r.matched), GroupedCount(r.notFound));
}

namespace {

// A description as rows and Findings are compared: a spreadsheet program may save a lone
// carriage return of a cell as a line feed (LibreOffice does).
QString comparable(QString text)
{
    if (text.contains(u'\r'))
        text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    return text;
}

} // namespace

ReplyImport ImportReplies(CheckHistory &history, const QList<ReplyRow> &rows, qint64 checkId)
{
    TConnection &h = history.database();
    const QChar sep(0x1f);
    // The rows with a reply, and the texts they look for.
    struct Wanted
    {
        QString caption, description, reply, org;
        int occurrence = 0; // the i-th row of its text (of its organization, where known)
        qint64 check = 0, rowId = -1;
        QString key;
    };
    QList<Wanted> wanted;
    QHash<QString, int> seen, occurrences;
    for (const ReplyRow &row : rows) {
        Wanted w;
        w.caption = row.table.trimmed();
        w.description = comparable(row.description.trimmed());
        w.reply = row.reply.trimmed();
        w.org = row.orgCode.trimmed();
        if (w.reply.isEmpty())
            continue;
        w.occurrence = occurrences[w.caption + sep + w.description + sep + w.org]++;
        seen.insert(w.caption + sep + w.description, 0);
        wanted.append(w);
    }

    ReplyImport result;
    QHash<qint64, QDateTime> finishedOf;
    inTransaction(h, [&] {
        std::vector<std::pair<qint64, IdRuns>> checks; // newest first
        for (HistoryStatement q(h, "SELECT ID, FINISHED, SEEN FROM CHECKS ORDER BY ID DESC"); q.step();) {
            finishedOf.insert(q.integer(0), QDateTime::fromString(q.text(1), Qt::ISODate));
            checks.emplace_back(q.integer(0), IdRuns::decode(q.blob(2)));
        }
        const qint64 named = finishedOf.contains(checkId) ? checkId : 0;
        if (named)
            std::erase_if(checks, [named](const auto &c) { return c.first != named; });

        // One pass over the Findings (of the check named, else of every one kept) for the texts
        // wanted. No index on the texts, which would double the file.
        struct Hit
        {
            qint64 item;
            QString key, org;
        };
        QHash<QString, QList<Hit>> hits;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            hits.insert(it.key(), {});
        const auto take = [&](HistoryStatement &q) {
            while (q.step()) {
                const auto it = hits.find(q.text(2) + sep + comparable(q.text(3)));
                if (it != hits.end())
                    it->append({q.integer(0), q.text(1), q.text(4)});
            }
        };
        if (named) {
            HistoryStatement q(
                h, "SELECT ID, FKEY, RPTSCR, CONTENTSCR, ORGCODE FROM ITEMS WHERE ID BETWEEN ?1 AND ?2");
            for (const auto &[first, last] : checks.front().second.runs()) {
                q.bind(1, first).bind(2, last);
                take(q);
            }
        } else if (!wanted.isEmpty()) {
            HistoryStatement q(h, "SELECT ID, FKEY, RPTSCR, CONTENTSCR, ORGCODE FROM ITEMS");
            take(q);
        }
        // Each row takes a Finding of the newest check that has one of its text (of its
        // organization, where the row names it): the occurrence-th of them in the order recorded.
        QHash<qint64, QSet<QString>> keysOf; // per check: the keys of the Findings found
        for (Wanted &w : wanted) {
            QList<Hit> &list = hits[w.caption + sep + w.description];
            if (list.isEmpty())
                continue;
            std::sort(list.begin(), list.end(), [](const Hit &a, const Hit &b) { return a.item < b.item; });
            // A row that names its organization takes a Finding of that organization only: the
            // same text stands for every branch of one name.
            const auto ofOrg = [&w](const Hit &hit) { return w.org.isEmpty() || hit.org == w.org; };
            for (const auto &[check, items] : checks) {
                QList<const Hit *> inCheck;
                for (const Hit &hit : list)
                    if (ofOrg(hit) && items.contains(hit.item))
                        inCheck.append(&hit);
                if (inCheck.isEmpty())
                    continue;
                if (w.occurrence < inCheck.size()) {
                    const Hit &hit = *inCheck[w.occurrence];
                    w.check = check;
                    w.rowId = hit.item;
                    w.key = hit.key;
                    keysOf[check].insert(hit.key);
                }
                break;
            }
        }

        // The Findings of each key found, per check, in the order recorded.
        QHash<QString, QList<std::pair<qint64, QString>>> group; // check + key -> item, description
        HistoryStatement ofCheck(
            h, "SELECT ID, FKEY, CONTENTSCR FROM ITEMS WHERE ID BETWEEN ?1 AND ?2 ORDER BY ID");
        for (const auto &[check, keys] : keysOf.asKeyValueRange()) {
            const auto c =
                std::find_if(checks.cbegin(), checks.cend(), [&](const auto &x) { return x.first == check; });
            for (const auto &[first, last] : c->second.runs()) {
                ofCheck.bind(1, first).bind(2, last);
                while (ofCheck.step())
                    if (const QString key = ofCheck.text(1); keys.contains(key))
                        group[QString::number(check) + sep + key].append(
                            {ofCheck.integer(0), ofCheck.text(2)});
            }
        }

        ReplyStatements st(h);
        for (const Wanted &w : wanted) {
            if (w.rowId < 0) {
                ++result.notFound;
                result.notFoundRows << w.caption + u' ' + w.description;
                continue;
            }
            QStringList descriptions;
            qsizetype index = 0;
            for (const auto &[rowId, description] : group.value(QString::number(w.check) + sep + w.key)) {
                if (rowId == w.rowId)
                    index = descriptions.size();
                descriptions << description;
            }
            keep(st, w.key, descriptions, index, w.reply, finishedOf.value(w.check), u"导入"_s, true);
            ++result.matched;
        }
    });
    return result;
}
