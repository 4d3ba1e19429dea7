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

const QString kDetailHead =
    u"insert into TMP_CONTENTDETAIL (id,D0107,RULESOURCE,RULEFILE,RULETEMPLATE,RULECHECKID,RULEFORMULAID,"
    "BUILTINNO,S_FID,LEFTVALUE,RIGHTVALUE,NUMERATOR,DENOMINATOR) values "_s;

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

QString rowValues(const QString &id, const FindingWriter::Finding &f)
{
    return u'(' + SqlLiteral(id) + u',' + SqlLiteral(f.rptId) + u',' + SqlLiteral(f.rptScr) + u',' +
           SqlLiteral(f.contentScr) + u',' + SqlLiteral(f.contentType) + u",'')"_s;
}

// The detail's values in column order; a null text is NULL.
QVariantList detailValues(const QString &id, const FindingDetail &d)
{
    const auto text = [](const QString &s) { return s.isNull() ? QVariant() : QVariant(s); };
    return {id,
            text(d.orgCode),
            text(d.source),
            text(d.ruleFile),
            text(d.ruleTemplate),
            text(d.checkId),
            text(d.formulaId),
            d.builtinNumber > 0 ? QVariant(d.builtinNumber) : QVariant(),
            text(d.fid),
            text(d.left),
            text(d.right),
            text(d.numerator),
            text(d.denominator)};
}

QString detailRowValues(const QString &id, const FindingDetail &d)
{
    QString out(u'(');
    const QVariantList values = detailValues(id, d);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += u',';
        const QVariant &v = values[i];
        if (v.isNull())
            out += u"NULL"_s;
        else if (v.typeId() == QMetaType::Int)
            out += QString::number(v.toInt());
        else
            out += SqlLiteral(v.toString());
    }
    return out + u')';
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
    m_details = TableExists(connection, u"TMP_CONTENTDETAIL"_s);
    switch (connection.dialect().engine()) {
    case SqlEngine::Sqlite:
        try {
            connection.beginTransaction();
            m_transaction = true;
        } catch (const AppError &) {
            // A transaction of the caller's is open: the rows go into it.
        }
        m_prepared = std::make_unique<QSqlQuery>(connection.database());
        m_preparedDetail = std::make_unique<QSqlQuery>(connection.database());
        if (m_prepared->prepare(kInsertHead + u"(?,?,?,?,?,'')"_s) &&
            (!m_details || m_preparedDetail->prepare(kDetailHead + u"(?,?,?,?,?,?,?,?,?,?,?,?,?)"_s))) {
            m_mode = Mode::Prepared;
        } else {
            m_prepared.reset();
            m_preparedDetail.reset();
        }
        break;
    case SqlEngine::Postgres:
        m_mode = Mode::MultiRow;
        m_multiRowProven = true;
        m_unitTransactions = m_details;
        try {
            connection.execute(u"SET synchronous_commit TO OFF"_s);
            m_asyncCommit = true;
        } catch (const AppError &) {
            // Not permitted here: the rows are written, only slower.
        }
        break;
    case SqlEngine::Other:
        m_mode = Mode::MultiRow;
        m_unitTransactions = m_details;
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
    Finding out{notNull(f.rptId), notNull(f.rptScr), notNull(f.contentScr), notNull(f.contentType), f.detail};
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
    const Row row{NewRecordId(), fitted(finding)};
    switch (m_mode) {
    case Mode::Prepared: {
        QString error;
        if (insertPrepared(row, &error)) {
            ++m_written;
            m_rejectedInARow = 0;
        } else {
            rejected(row.f, error);
        }
        break;
    }
    case Mode::MultiRow:
        m_unit.append(row);
        if (m_unit.size() >= unitRows())
            flushUnit();
        break;
    case Mode::SingleRow:
        writeAlone(row);
        break;
    }
}

bool FindingWriter::insertPrepared(const Row &row, QString *error)
{
    const Finding &f = row.f;
    m_prepared->bindValue(0, row.id);
    m_prepared->bindValue(1, f.rptId);
    m_prepared->bindValue(2, f.rptScr);
    m_prepared->bindValue(3, f.contentScr);
    m_prepared->bindValue(4, f.contentType);
    if (!m_prepared->exec()) {
        *error = sqlErrorText(m_prepared->lastError());
        return false;
    }
    if (!m_details)
        return true;
    const QVariantList values = detailValues(row.id, f.detail);
    for (qsizetype i = 0; i < values.size(); ++i)
        m_preparedDetail->bindValue(int(i), values[i]);
    if (m_preparedDetail->exec())
        return true;
    *error = sqlErrorText(m_preparedDetail->lastError());
    // Inside the run's transaction: the Finding goes again with its detail.
    QSqlQuery undo(m_conn.database());
    undo.exec(u"delete from TMP_CONTENT where id = "_s + SqlLiteral(row.id));
    return false;
}

bool FindingWriter::execTogether(const QString &content, const QString &detail, QString *error)
{
    bool transaction = false;
    if (m_unitTransactions) {
        try {
            m_conn.beginTransaction();
            transaction = true;
        } catch (const AppError &) {
            m_unitTransactions = false;
        }
    }
    QSqlQuery q(m_conn.database());
    bool ok = q.exec(content);
    if (ok && !detail.isEmpty()) {
        QSqlQuery d(m_conn.database());
        ok = d.exec(detail);
        if (!ok)
            *error = sqlErrorText(d.lastError());
    } else if (!ok) {
        *error = sqlErrorText(q.lastError());
    }
    if (transaction) {
        if (ok) {
            try {
                m_conn.commit();
            } catch (const AppError &e) {
                *error = e.message();
                ok = false;
            }
        }
        if (!ok) {
            try {
                m_conn.rollback();
            } catch (const AppError &) {
            }
        }
    }
    return ok;
}

void FindingWriter::flushUnit()
{
    if (m_unit.isEmpty())
        return;
    const QVector<Row> unit = std::move(m_unit);
    m_unit.clear();
    QString sql = kInsertHead;
    QString detail = m_details ? kDetailHead : QString();
    sql.reserve(unit.size() * 200);
    for (qsizetype i = 0; i < unit.size(); ++i) {
        if (i > 0) {
            sql += u',';
            if (m_details)
                detail += u',';
        }
        sql += rowValues(unit[i].id, unit[i].f);
        if (m_details)
            detail += detailRowValues(unit[i].id, unit[i].f.detail);
    }
    QString error;
    if (execTogether(sql, detail, &error)) {
        m_written += unit.size();
        m_rejectedInARow = 0;
        m_multiRowProven = true;
        return;
    }
    // Without a transaction the unit's Findings may stand without their details.
    if (m_details && !m_unitTransactions) {
        QStringList ids;
        for (const Row &r : unit)
            ids << SqlLiteral(r.id);
        QSqlQuery undo(m_conn.database());
        undo.exec(u"delete from TMP_CONTENT where id in ("_s + ids.join(u',') + u')');
    }
    const qint64 before = m_written;
    for (const Row &r : unit)
        writeAlone(r);
    // A server that took every row alone but not the unit does not take multi-row VALUES.
    if (!m_multiRowProven && unit.size() > 1 && m_written - before == unit.size())
        m_mode = Mode::SingleRow;
}

void FindingWriter::writeAlone(const Row &row)
{
    QString error;
    if (insertOne(row, &error)) {
        ++m_written;
        m_rejectedInARow = 0;
    } else {
        rejected(row.f, error);
    }
}

bool FindingWriter::insertOne(const Row &row, QString *error)
{
    const QString detail = m_details ? kDetailHead + detailRowValues(row.id, row.f.detail) : QString();
    if (execTogether(kInsertHead + rowValues(row.id, row.f), detail, error))
        return true;
    if (m_details && !m_unitTransactions) {
        QSqlQuery undo(m_conn.database());
        undo.exec(u"delete from TMP_CONTENT where id = "_s + SqlLiteral(row.id));
    }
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
        m_preparedDetail.reset();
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
