#include "CheckHistory.h"

#include "AppError.h"
#include "CheckReplies.h"
#include "CheckSession.h"
#include "Database.h"
#include "IniFile.h"
#include "Settings.h"
#include "SqlLiteral.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QStringList kSchema = {
    u"CREATE TABLE IF NOT EXISTS CHECKS(ID INTEGER PRIMARY KEY, FINISHED TEXT NOT NULL, DBNAME TEXT NOT "
    u"NULL, "
    "SCOPE TEXT NOT NULL, ENGINE TEXT NOT NULL, FINDINGS INTEGER NOT NULL, NEWCOUNT INTEGER NOT NULL, "
    "OPENCOUNT INTEGER NOT NULL, FIXEDCOUNT INTEGER NOT NULL)"_s,
    u"CREATE TABLE IF NOT EXISTS FINDINGS(CHECKID INTEGER NOT NULL REFERENCES CHECKS(ID), "
    "FKEY TEXT NOT NULL, ORGCODE TEXT, RPTSCR TEXT, CONTENTSCR TEXT, CONTENTTYPE TEXT, STATUS TEXT NOT NULL)"_s,
    u"CREATE INDEX IF NOT EXISTS FINDINGS_CHECK ON FINDINGS(CHECKID)"_s,
    u"CREATE INDEX IF NOT EXISTS CHECKS_SCOPE ON CHECKS(DBNAME, SCOPE, ID)"_s,
    // Replies under the key of their Finding; the text is how the Finding read when the reply
    // was last given, which tells apart Findings sharing one key.
    u"CREATE TABLE IF NOT EXISTS REPLIES(ID INTEGER PRIMARY KEY, FKEY TEXT NOT NULL, CONTENTSCR TEXT NOT "
    u"NULL, "
    "REPLY TEXT NOT NULL, REPLIED TEXT NOT NULL, ORIGIN TEXT NOT NULL)"_s,
    u"CREATE INDEX IF NOT EXISTS REPLIES_KEY ON REPLIES(FKEY)"_s,
};

using Finding = KeyedFinding;

// The part of a Finding that a changed value leaves alone. Without the detail table the
// description has to stand in for the organization and rule, so a changed value reads as a
// Finding corrected and a new one.
QString stableKey(const TQuery &q, bool withDetail)
{
    const QChar sep(0x1f);
    if (!withDetail)
        return q.fieldAsText(u"RPTID"_s) + sep + q.fieldAsText(u"CONTENTTYPE"_s) + sep +
               q.fieldAsText(u"CONTENTSCR"_s);
    const QString rule = QStringList{q.fieldAsText(u"RULEFILE"_s), q.fieldAsText(u"RULETEMPLATE"_s),
                                     q.fieldAsText(u"RULECHECKID"_s), q.fieldAsText(u"RULEFORMULAID"_s),
                                     q.fieldAsText(u"BUILTINNO"_s)}
                             .join(u'/');
    return QStringList{q.fieldAsText(u"D0107"_s), q.fieldAsText(u"RULESOURCE"_s), rule,
                       q.fieldAsText(u"RPTID"_s), q.fieldAsText(u"CONTENTTYPE"_s)}
        .join(sep);
}

QString scopeText(QStringList orgs)
{
    orgs.sort();
    orgs.removeDuplicates();
    return orgs.join(u',');
}

} // namespace

QList<KeyedFinding> ReadKeyedFindings(TConnection &c, const QString &sameKeyAs)
{
    const bool withDetail = TableExists(c, u"TMP_CONTENTDETAIL"_s);
    // The key's parts: one Finding's table and category (and organization) narrow the read
    // to the few that can share its key.
    QString where;
    if (!sameKeyAs.isEmpty()) {
        const QString one = SqlLiteral(sameKeyAs);
        where = u" WHERE C.RPTID = (SELECT RPTID FROM TMP_CONTENT WHERE id = %1) AND C.CONTENTTYPE = "
                "(SELECT CONTENTTYPE FROM TMP_CONTENT WHERE id = %1)"_s.arg(one);
        if (withDetail)
            where += u" AND D.D0107 = (SELECT D0107 FROM TMP_CONTENTDETAIL WHERE id = %1)"_s.arg(one);
    }
    // Streamed: a province's register is read once, in order, with nothing else on the connection.
    TQuery q(c, TQuery::Cursor::ForwardOnly);
    q.setSql(
        withDetail
            ? u"SELECT C.id AS ID, C.RPTID, C.RPTSCR, C.CONTENTSCR, C.CONTENTTYPE, C.CONTENTREVERT, D.D0107, "
              "D.RULESOURCE, D.RULEFILE, D.RULETEMPLATE, D.RULECHECKID, D.RULEFORMULAID, D.BUILTINNO "
              "FROM TMP_CONTENT C LEFT JOIN TMP_CONTENTDETAIL D ON D.id = C.id"_s +
                  where + u" ORDER BY C.id"_s
            : u"SELECT C.id AS ID, C.RPTID, C.RPTSCR, C.CONTENTSCR, C.CONTENTTYPE, C.CONTENTREVERT "
              "FROM TMP_CONTENT C"_s +
                  where + u" ORDER BY C.id"_s);
    q.open();
    QList<Finding> out;
    for (; !q.eof(); q.next())
        out.append({q.fieldAsText(u"ID"_s), stableKey(q, withDetail),
                    withDetail ? q.fieldAsText(u"D0107"_s) : QString(), q.fieldAsText(u"RPTSCR"_s),
                    q.fieldAsText(u"CONTENTSCR"_s), q.fieldAsText(u"CONTENTTYPE"_s),
                    q.fieldAsText(u"CONTENTREVERT"_s)});
    if (sameKeyAs.isEmpty())
        return out;
    const auto self =
        std::find_if(out.begin(), out.end(), [&](const Finding &f) { return f.id == sameKeyAs; });
    if (self == out.end())
        return {};
    const Finding first = *self;
    QList<Finding> same{first};
    for (const Finding &f : out)
        if (f.key == first.key && f.id != first.id)
            same.append(f);
    return same;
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
    }
    return {};
}

QString ComparisonLine(const HistoryComparison &c)
{
    if (c.firstCheck)
        return u"首次校核，无可比较的记录"_s;
    return u"与上次校核相比：新发现 %1 条，仍存在 %2 条，已改正 %3 条"_s.arg(c.newCount)
        .arg(c.openCount)
        .arg(c.fixedCount);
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

CheckHistory::CheckHistory(const QString &file) : m_db(std::make_unique<TConnection>())
{
    if (!QFileInfo::exists(file)) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            throw AppError(
                u"无法建立校核历史文件 %1：%2"_s.arg(QDir::toNativeSeparators(file), f.errorString()));
    }
    m_db->openSqlite(file);
    for (const QString &sql : kSchema)
        m_db->execute(sql);
}

CheckHistory::~CheckHistory() = default;

qint64 CheckHistory::checkCount()
{
    TQuery q(*m_db);
    q.setSql(u"SELECT COUNT(*) AS N FROM CHECKS"_s);
    q.open();
    return q.fieldAsText(u"N"_s).toLongLong();
}

HistoryComparison CheckHistory::record(TConnection &statistics, const CheckRun &run)
{
    const QList<Finding> current = ReadKeyedFindings(statistics);
    const QString scope = scopeText(run.orgs);
    HistoryComparison result;

    TQuery q(*m_db);
    q.setSql(u"SELECT MAX(ID) AS ID FROM CHECKS WHERE DBNAME = "_s + SqlLiteral(run.database) +
             u" AND SCOPE = "_s + SqlLiteral(scope));
    q.open();
    const QString lastId = q.fieldAsText(u"ID"_s);
    QList<Finding> previous;
    if (!lastId.isEmpty()) {
        result.firstCheck = false;
        TQuery last(*m_db, TQuery::Cursor::ForwardOnly);
        last.setSql(
            u"SELECT FKEY, ORGCODE, RPTSCR, CONTENTSCR, CONTENTTYPE FROM FINDINGS WHERE CHECKID = "_s +
            lastId + u" ORDER BY rowid"_s);
        last.open();
        for (; !last.eof(); last.next())
            previous.append({{},
                             last.fieldAsText(u"FKEY"_s),
                             last.fieldAsText(u"ORGCODE"_s),
                             last.fieldAsText(u"RPTSCR"_s),
                             last.fieldAsText(u"CONTENTSCR"_s),
                             last.fieldAsText(u"CONTENTTYPE"_s),
                             {}});
    }

    // Pairs each Finding with one of the last check: first by key and description, so that
    // Findings sharing a key (one rule, several cells) keep their own partner; then by key
    // alone, so that a changed value still finds its Finding.
    QList<bool> taken(previous.size(), false);
    QList<bool> matched(current.size(), false);
    QMultiHash<QString, qsizetype> byText, byKey;
    for (qsizetype i = previous.size() - 1; i >= 0; --i) {
        byText.insert(previous[i].key + QChar(0x1e) + previous[i].description, i);
        byKey.insert(previous[i].key, i);
    }
    const auto pair = [&](const QMultiHash<QString, qsizetype> &index, auto keyOf) {
        for (qsizetype i = 0; i < current.size(); ++i) {
            if (matched[i])
                continue;
            const QString key = keyOf(current[i]);
            for (auto it = index.find(key); it != index.end() && it.key() == key; ++it) {
                if (!taken[*it]) {
                    taken[*it] = matched[i] = true;
                    break;
                }
            }
        }
    };
    pair(byText, [](const Finding &f) -> QString { return f.key + QChar(0x1e) + f.description; });
    pair(byKey, [](const Finding &f) -> QString { return f.key; });

    for (qsizetype i = 0; i < current.size(); ++i) {
        const FindingStatus s = matched[i] ? FindingStatus::Open : FindingStatus::New;
        result.statusById.insert(current[i].id, s);
        ++(matched[i] ? result.openCount : result.newCount);
    }
    for (qsizetype i = 0; i < previous.size(); ++i) {
        if (!taken[i]) {
            ++result.fixedCount;
            result.fixed.append(
                {previous[i].caption, previous[i].description, previous[i].category, previous[i].org});
        }
    }

    const QDateTime finished = run.finished.isValid() ? run.finished : QDateTime::currentDateTime();
    m_db->beginTransaction();
    try {
        m_db->execute(
            u"INSERT INTO CHECKS(FINISHED, DBNAME, SCOPE, ENGINE, FINDINGS, NEWCOUNT, OPENCOUNT, FIXEDCOUNT) "
            "VALUES(%1, %2, %3, %4, %5, %6, %7, %8)"_s
                .arg(SqlLiteral(finished.toString(Qt::ISODate)), SqlLiteral(run.database), SqlLiteral(scope),
                     SqlLiteral(run.engine))
                .arg(current.size())
                .arg(result.newCount)
                .arg(result.openCount)
                .arg(result.fixedCount));
        q.close();
        q.setSql(u"SELECT MAX(ID) AS ID FROM CHECKS"_s);
        q.open();
        const QString checkId = q.fieldAsText(u"ID"_s);
        result.checkId = checkId.toLongLong();
        q.close();
        // One prepared statement for every Finding: a statement built and rewritten per row
        // took longer than the check itself on a large register. A missing text is stored as ''.
        QSqlQuery insert(m_db->database());
        const auto failed = [&insert] {
            return AppError(u"校核历史无法写入：%1"_s.arg(insert.lastError().text()));
        };
        if (!insert.prepare(u"INSERT INTO FINDINGS(CHECKID, FKEY, ORGCODE, RPTSCR, CONTENTSCR, CONTENTTYPE, "
                            "STATUS) VALUES(?, ?, COALESCE(?, ''), COALESCE(?, ''), COALESCE(?, ''), "
                            "COALESCE(?, ''), ?)"_s))
            throw failed();
        for (const Finding &f : current) {
            insert.bindValue(0, result.checkId);
            insert.bindValue(1, f.key);
            insert.bindValue(2, f.org);
            insert.bindValue(3, f.caption);
            insert.bindValue(4, f.description);
            insert.bindValue(5, f.category);
            insert.bindValue(6, FindingStatusText(result.statusById.value(f.id)));
            if (!insert.exec())
                throw failed();
        }
        m_db->commit();
    } catch (...) {
        m_db->rollback();
        throw;
    }
    return result;
}

std::optional<HistoryComparison> RecordCompletedCheck(CheckHistory &history, TConnection &statistics,
                                                      const CheckOutcome &outcome, const CheckRun &run)
{
    if (!outcome.completed || outcome.cancelled)
        return std::nullopt;
    HistoryComparison comparison = history.record(statistics, run);
    comparison.repliesApplied = ApplyReplies(history, statistics);
    return comparison;
}
