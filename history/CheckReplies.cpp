#include "CheckReplies.h"

#include "AppError.h"
#include "CheckHistory.h"
#include "Database.h"
#include "SqlLiteral.h"

#include <QHash>
#include <QRegularExpression>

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

// The replies of one key (all keys when key is null), oldest row first.
QHash<QString, QList<Stored>> readReplies(TConnection &h, const QString &key = QString())
{
    TQuery q(h);
    q.setSql(u"SELECT ID, FKEY, CONTENTSCR, REPLY, REPLIED FROM REPLIES"_s +
             (key.isNull() ? QString() : u" WHERE FKEY = "_s + SqlLiteral(key)) + u" ORDER BY ID"_s);
    q.open();
    QHash<QString, QList<Stored>> out;
    for (; !q.eof(); q.next())
        out[q.fieldAsText(u"FKEY"_s)].append({q.fieldAsText(u"ID"_s), q.fieldAsText(u"CONTENTSCR"_s),
                                              q.fieldAsText(u"REPLY"_s),
                                              timeOf(q.fieldAsText(u"REPLIED"_s))});
    return out;
}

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
void keep(TConnection &h, const QString &key, const QStringList &descriptions, qsizetype index,
          const QString &reply, const QDateTime &when, const QString &origin, bool keepLater)
{
    const QList<Stored> replies = readReplies(h, key).value(key);
    const int slot = pairOneKey(descriptions, replies).value(index, -1);
    const QString text = reply.left(kReplyMaxLength);
    if (slot < 0) {
        if (text.isEmpty())
            return;
        h.execute(
            u"INSERT INTO REPLIES(FKEY, CONTENTSCR, REPLY, REPLIED, ORIGIN) VALUES(%1, %2, %3, %4, %5)"_s.arg(
                SqlLiteral(key), SqlLiteral(descriptions[index]), SqlLiteral(text),
                SqlLiteral(timeText(when)), SqlLiteral(origin)));
        return;
    }
    const Stored &old = replies[slot];
    if (keepLater && old.replied.isValid() && old.replied > when)
        return;
    h.execute(
        u"UPDATE REPLIES SET CONTENTSCR = %1, REPLY = %2, REPLIED = %3, ORIGIN = %4 WHERE ID = %5"_s.arg(
            SqlLiteral(descriptions[index]), SqlLiteral(text), SqlLiteral(timeText(when)), SqlLiteral(origin),
            old.id));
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
        keep(h, same.first().key, descriptions, 0, text, when.isValid() ? when : QDateTime::currentDateTime(),
             u"输入"_s, false);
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
        for (const auto &[id, reply] : changes)
            statistics.execute(u"UPDATE TMP_CONTENT SET CONTENTREVERT = %1 WHERE id = %2"_s.arg(
                SqlLiteral(reply), SqlLiteral(id)));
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
    static const QRegularExpression mark(u"check (\\d+) ([0-9T:.+Z-]+)"_s);
    const QRegularExpressionMatch m = mark.match(keywords);
    if (!m.hasMatch())
        return 0;
    const qint64 id = m.captured(1).toLongLong();
    // The end time tells this history's check N from another history's.
    return CheckMark(history, id).endsWith(m.captured(0)) ? id : 0;
}

QString ReplyImportLine(const ReplyImport &r)
{
    return u"导入回复：%1 条已对应，%2 条未找到"_s.arg(r.matched).arg(r.notFound);
}

ReplyImport ImportReplies(CheckHistory &history, const QList<ReplyRow> &rows, qint64 checkId)
{
    TConnection &h = history.database();
    ReplyImport result;
    TQuery q(h);
    const auto first = [&q](const QString &sql, const QString &column) {
        q.close();
        q.setSql(sql);
        q.open();
        const QString v = q.eof() ? QString() : q.fieldAsText(column);
        q.close();
        return v;
    };
    QString named;
    if (checkId > 0)
        named = first(u"SELECT ID FROM CHECKS WHERE ID = %1"_s.arg(checkId), u"ID"_s);
    QHash<QString, int> seen;             // per text: rows met so far
    QHash<QString, QDateTime> finishedOf; // per check
    inTransaction(h, [&] {
        for (const ReplyRow &row : rows) {
            const QString reply = row.reply.trimmed();
            if (reply.isEmpty())
                continue;
            const QString caption = row.table.trimmed(), description = row.description.trimmed();
            const int occurrence = seen[caption + QChar(0x1f) + description]++;
            const QString text =
                u"CONTENTSCR = %1 AND RPTSCR = %2"_s.arg(SqlLiteral(description), SqlLiteral(caption));
            const QString check =
                !named.isEmpty() ? named
                                 : first(u"SELECT MAX(CHECKID) AS ID FROM FINDINGS WHERE "_s + text, u"ID"_s);
            QString key, rowId;
            if (!check.isEmpty()) {
                q.close();
                q.setSql(
                    u"SELECT rowid AS R, FKEY FROM FINDINGS WHERE CHECKID = %1 AND %2 ORDER BY rowid"_s.arg(
                        check, text));
                q.open();
                for (int i = 0; !q.eof(); q.next(), ++i) {
                    if (i == occurrence) {
                        key = q.fieldAsText(u"FKEY"_s);
                        rowId = q.fieldAsText(u"R"_s);
                    }
                }
                q.close();
            }
            if (key.isEmpty()) {
                ++result.notFound;
                result.notFoundRows << caption + u' ' + description;
                continue;
            }
            // Where the row's Finding stands among those of its key in that check.
            QStringList descriptions;
            qsizetype index = 0;
            q.setSql(
                u"SELECT rowid AS R, CONTENTSCR FROM FINDINGS WHERE CHECKID = %1 AND FKEY = %2 ORDER BY rowid"_s
                    .arg(check, SqlLiteral(key)));
            q.open();
            for (; !q.eof(); q.next()) {
                if (q.fieldAsText(u"R"_s) == rowId)
                    index = descriptions.size();
                descriptions << q.fieldAsText(u"CONTENTSCR"_s);
            }
            q.close();
            if (!finishedOf.contains(check))
                finishedOf.insert(
                    check, QDateTime::fromString(
                               first(u"SELECT FINISHED FROM CHECKS WHERE ID = "_s + check, u"FINISHED"_s),
                               Qt::ISODate));
            keep(h, key, descriptions, index, reply, finishedOf.value(check), u"导入"_s, true);
            ++result.matched;
        }
    });
    return result;
}
