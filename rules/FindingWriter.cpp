#include "FindingWriter.h"

#include "AppError.h"
#include "Database.h"
#include "SqlDialect.h"
#include "SqlLiteral.h"
#include "WorkTables.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

const QString kInsertHead =
    u"insert into TMP_CONTENT (id,RPTID,RPTSCR,CONTENTSCR,CONTENTTYPE,CONTENTREVERT) values "_s;

// Refused rows in a row after which the table is taken to refuse every row.
constexpr int kRefusedInARowLimit = 20;

QString sqlErrorText(const QSqlError &e)
{
    QString t = e.databaseText().simplified();
    if (t.isEmpty())
        t = e.driverText().simplified();
    return t.isEmpty() ? u"未知的数据库错误"_s : t;
}

// A text never binds as NULL: the writer's columns hold '' where a text is empty.
QString notNull(const QString &s)
{
    return s.isNull() ? u""_s : s;
}

QString rowValues(const FindingWriter::Finding &f)
{
    return u'(' + SqlLiteral(NewRecordId()) + u',' + SqlLiteral(f.rptId) + u',' + SqlLiteral(f.rptScr) +
           u',' + SqlLiteral(f.contentScr) + u',' + SqlLiteral(f.contentType) + u",'')"_s;
}

QString head(const QString &text)
{
    constexpr int kShown = 40;
    return text.size() > kShown ? text.left(kShown) + u'…' : text;
}

// Cut to width characters, the last of them "…", never inside a surrogate pair.
QString shortened(const QString &text, int width)
{
    qsizetype keep = width - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + u'…';
}

} // namespace

FindingWriter::FindingWriter(TConnection &connection) : m_conn(connection)
{
    switch (connection.dialect().engine()) {
    case SqlEngine::Sqlite:
        try {
            connection.beginTransaction();
            m_transaction = true;
        } catch (const AppError &) {
            // A transaction of the caller's is open: the rows go into it.
        }
        m_prepared = std::make_unique<QSqlQuery>(connection.database());
        if (m_prepared->prepare(kInsertHead + u"(?,?,?,?,?,'')"_s))
            m_mode = Mode::Prepared;
        else
            m_prepared.reset();
        break;
    case SqlEngine::Postgres:
        m_mode = Mode::MultiRow;
        m_multiRowProven = true;
        try {
            connection.execute(u"SET synchronous_commit TO OFF"_s);
            m_asyncCommit = true;
        } catch (const AppError &) {
            // Not permitted here: the rows are written, only slower.
        }
        break;
    case SqlEngine::Other:
        m_mode = Mode::MultiRow;
        break;
    }
}

FindingWriter::~FindingWriter()
{
    try {
        finish();
    } catch (...) {
    }
}

FindingWriter::Finding FindingWriter::fitted(const Finding &f)
{
    Finding out{notNull(f.rptId), notNull(f.rptScr), notNull(f.contentScr), notNull(f.contentType)};
    const auto fit = [&](QString &text, const QString &what) {
        if (text.size() <= kTextColumnWidth)
            return;
        m_notes << u"%1 %2 的%3长 %4 个字符，超过 %5 个字符，已截短写入：%6"_s
                       .arg(out.rptId, out.rptScr, what)
                       .arg(text.size())
                       .arg(kTextColumnWidth)
                       .arg(head(text));
        text = shortened(text, kTextColumnWidth);
    };
    fit(out.rptScr, u"表名"_s);
    fit(out.contentScr, u"问题描述"_s);
    fit(out.contentType, u"类别"_s);
    return out;
}

void FindingWriter::write(const Finding &finding)
{
    m_conn.ensureNotWaiting();
    const Finding f = fitted(finding);
    switch (m_mode) {
    case Mode::Prepared: {
        m_prepared->bindValue(0, NewRecordId());
        m_prepared->bindValue(1, f.rptId);
        m_prepared->bindValue(2, f.rptScr);
        m_prepared->bindValue(3, f.contentScr);
        m_prepared->bindValue(4, f.contentType);
        if (m_prepared->exec()) {
            ++m_written;
            m_rejectedInARow = 0;
        } else {
            rejected(f, sqlErrorText(m_prepared->lastError()));
        }
        break;
    }
    case Mode::MultiRow:
        m_unit.append(f);
        if (m_unit.size() >= unitRows())
            flushUnit();
        break;
    case Mode::SingleRow:
        writeAlone(f);
        break;
    }
}

void FindingWriter::flushUnit()
{
    if (m_unit.isEmpty())
        return;
    const QVector<Finding> unit = std::move(m_unit);
    m_unit.clear();
    QString sql = kInsertHead;
    sql.reserve(unit.size() * 200);
    for (qsizetype i = 0; i < unit.size(); ++i) {
        if (i > 0)
            sql += u',';
        sql += rowValues(unit[i]);
    }
    QSqlQuery q(m_conn.database());
    if (q.exec(sql)) {
        m_written += unit.size();
        m_rejectedInARow = 0;
        m_multiRowProven = true;
        return;
    }
    const qint64 before = m_written;
    for (const Finding &f : unit)
        writeAlone(f);
    // A server that took every row alone but not the unit does not take multi-row VALUES.
    if (!m_multiRowProven && unit.size() > 1 && m_written - before == unit.size())
        m_mode = Mode::SingleRow;
}

void FindingWriter::writeAlone(const Finding &f)
{
    QString error;
    if (insertOne(f, &error)) {
        ++m_written;
        m_rejectedInARow = 0;
    } else {
        rejected(f, error);
    }
}

bool FindingWriter::insertOne(const Finding &f, QString *error)
{
    QSqlQuery q(m_conn.database());
    if (q.exec(kInsertHead + rowValues(f)))
        return true;
    *error = sqlErrorText(q.lastError());
    return false;
}

void FindingWriter::rejected(const Finding &f, const QString &error)
{
    if (++m_rejectedInARow >= kRefusedInARowLimit)
        throw AppError(u"写入问题出错：%1"_s.arg(error));
    m_notes << u"%1 %2 的问题未能写入（%3）：%4"_s.arg(f.rptId, f.rptScr, error, head(f.contentScr));
}

void FindingWriter::finish()
{
    flushUnit();
    if (m_transaction) {
        m_transaction = false;
        m_prepared.reset();
        if (m_mode == Mode::Prepared)
            m_mode = Mode::SingleRow;
        m_conn.commit();
    }
    if (m_asyncCommit) {
        m_asyncCommit = false;
        try {
            m_conn.execute(u"RESET synchronous_commit"_s);
        } catch (const AppError &) {
        }
    }
}
