#include "CheckReplies.h"

#include "AppError.h"
#include "CheckHistory.h"
#include "Database.h"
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
    Prepared(TConnection &c, const QString &sql) : m_q(c.database())
    {
        m_q.setForwardOnly(true);
        if (!m_q.prepare(sql))
            throw failed();
    }
    QSqlQuery &run(const QVariantList &values)
    {
        // A null text would be bound as NULL: the columns hold '' for no text.
        for (qsizetype i = 0; i < values.size(); ++i)
            m_q.bindValue(int(i), values[i].typeId() == QMetaType::QString && values[i].toString().isNull()
                                      ? QVariant(QString(u""_s))
                                      : values[i]);
        if (!m_q.exec())
            throw failed();
        return m_q;
    }

private:
    AppError failed() const { return AppError(u"校核历史的回复无法读写：%1"_s.arg(m_q.lastError().text())); }
    QSqlQuery m_q;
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
    while (q.next())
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
        while (q.next())
            out.append(storedOf(q));
        return out;
    }
    Prepared ofKey, insert, update;
};

// For each Finding of one key (by its description) the index of its reply, or -1: by
// description first, so that Findings sharing a key keep their own reply, then in order, so that
// a changed value still finds its reply.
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
    qsizetype next = 0;
    for (qsizetype i = 0; i < descriptions.size(); ++i) {
        if (partner[i] >= 0)
            continue;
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
    const QList<KeyedFinding> same = ReadKeyedFindings(statistics, contentId);
    if (same.isEmpty())
        throw AppError(u"登记表中已没有这条问题，回复未能保存；请重新校核后再填写"_s);
    QStringList descriptions;
    for (const KeyedFinding &f : same)
        descriptions << f.description;
    const QString text = reply.left(kReplyMaxLength);
    // The history first: should the statistics database refuse the row, the next check still
    // brings the reply back.
    TConnection &h = history.database();
    inTransaction(h, [&] {
        ReplyStatements st(h);
        keep(st, same.first().key, descriptions, 0, text,
             when.isValid() ? when : QDateTime::currentDateTime(), u"输入"_s, false);
    });
    statistics.execute(u"UPDATE TMP_CONTENT SET CONTENTREVERT = %1 WHERE id = %2"_s.arg(
        SqlLiteral(text), SqlLiteral(contentId)));
}

int ApplyReplies(CheckHistory &history, TConnection &statistics)
{
    const QHash<QString, QList<Stored>> replies = readReplies(history.database());
    if (replies.isEmpty())
        return 0;
    const QList<KeyedFinding> findings = ReadKeyedFindings(statistics);
    QHash<QString, QList<qsizetype>> byKey;
    for (qsizetype i = 0; i < findings.size(); ++i)
        if (replies.contains(findings[i].key))
            byKey[findings[i].key].append(i);
    QList<std::pair<QString, QString>> changes; // id, reply
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it) {
        QStringList descriptions;
        for (qsizetype i : it.value())
            descriptions << findings[i].description;
        const QList<Stored> &stored = replies[it.key()];
        const QList<int> partner = pairOneKey(descriptions, stored);
        for (qsizetype k = 0; k < partner.size(); ++k) {
            const KeyedFinding &f = findings[it.value()[k]];
            const QString reply = partner[k] < 0 ? QString() : stored[partner[k]].reply;
            if (partner[k] >= 0 && reply != f.reply)
                changes.append({f.id, reply});
        }
    }
    if (changes.isEmpty())
        return 0;
    inTransaction(statistics, [&] {
        Prepared update(statistics, u"UPDATE TMP_CONTENT SET CONTENTREVERT = ? WHERE id = ?"_s);
        for (const auto &[id, reply] : changes)
            update.run({reply, id});
    });
    return int(changes.size());
}

QString CheckMark(CheckHistory &history, qint64 checkId)
{
    TQuery q(history.database());
    q.setSql(u"SELECT FINISHED FROM CHECKS WHERE ID = %1"_s.arg(checkId));
    q.open();
    // Its numbers in ASCII: a program that rewrites the properties in a Western code page keeps them.
    return q.eof() ? QString() : u"校核记录 check %1 %2"_s.arg(checkId).arg(q.fieldAsText(u"FINISHED"_s));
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
    const QString recorded = CheckMark(history, id);
    const QString end = digits(m.captured(2));
    // The end time tells this history's check N from another history's.
    return !recorded.isEmpty() && !end.isEmpty() &&
                   digits(recorded.mid(recorded.lastIndexOf(u' ') + 1)) == end
               ? id
               : 0;
}

QString ReplyImportLine(const ReplyImport &r)
{
    return u"导入回复：%1 条已对应，%2 条未找到"_s.arg(r.matched).arg(r.notFound);
}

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
        w.description = row.description.trimmed();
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
        Prepared checks(h, u"SELECT ID, FINISHED FROM CHECKS"_s);
        for (QSqlQuery &q = checks.run({}); q.next();)
            finishedOf.insert(q.value(0).toLongLong(),
                              QDateTime::fromString(q.value(1).toString(), Qt::ISODate));
        const qint64 named = finishedOf.contains(checkId) ? checkId : 0;

        // One pass over the Findings (of the check named, else of every check) for the texts
        // wanted: newest check first, in each the order recorded. No index on the texts, which
        // would double the file.
        struct Hit
        {
            qint64 check, rowId;
            QString key, org;
        };
        QHash<QString, QList<Hit>> hits;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            hits.insert(it.key(), {});
        Prepared all(
            h,
            named
                ? u"SELECT CHECKID, rowid, FKEY, RPTSCR, CONTENTSCR, ORGCODE FROM FINDINGS WHERE CHECKID = ?"_s
                : u"SELECT CHECKID, rowid, FKEY, RPTSCR, CONTENTSCR, ORGCODE FROM FINDINGS"_s);
        for (QSqlQuery &q = all.run(named ? QVariantList{named} : QVariantList{}); q.next();) {
            const auto it = hits.find(q.value(3).toString() + sep + q.value(4).toString());
            if (it != hits.end())
                it->append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString(),
                            q.value(5).toString()});
        }
        QHash<qint64, QSet<QString>> keysOf; // per check: the keys of the Findings found
        for (Wanted &w : wanted) {
            QList<Hit> &list = hits[w.caption + sep + w.description];
            std::sort(list.begin(), list.end(), [](const Hit &a, const Hit &b) {
                return a.check != b.check ? a.check > b.check : a.rowId < b.rowId;
            });
            if (list.isEmpty())
                continue;
            // A row that names its organization takes a Finding of that organization only: the
            // same text stands for every branch of one name.
            const auto ofOrg = [&w](const Hit &hit) { return w.org.isEmpty() || hit.org == w.org; };
            const auto newest = std::find_if(list.cbegin(), list.cend(), ofOrg);
            if (newest == list.cend())
                continue;
            const qint64 check = newest->check;
            int nth = 0;
            for (const Hit &hit : list) {
                if (hit.check == check && ofOrg(hit) && nth++ == w.occurrence) {
                    w.check = check;
                    w.rowId = hit.rowId;
                    w.key = hit.key;
                    keysOf[check].insert(hit.key);
                    break;
                }
            }
        }

        // The Findings of each key found, per check, in the order recorded.
        QHash<QString, QList<std::pair<qint64, QString>>> group; // check + key -> rowid, description
        Prepared ofCheck(h,
                         u"SELECT rowid, FKEY, CONTENTSCR FROM FINDINGS WHERE CHECKID = ? ORDER BY rowid"_s);
        for (const auto &[check, keys] : keysOf.asKeyValueRange()) {
            for (QSqlQuery &q = ofCheck.run({check}); q.next();)
                if (const QString key = q.value(1).toString(); keys.contains(key))
                    group[QString::number(check) + sep + key].append(
                        {q.value(0).toLongLong(), q.value(2).toString()});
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
