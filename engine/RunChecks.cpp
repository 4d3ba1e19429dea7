#include "RunChecks.h"

#include "AppError.h"
#include "BuiltinChecks.h"
#include "CheckContext.h"
#include "CheckSql.h"
#include "Database.h"
#include "Describe.h"
#include "Progress.h"
#include "Prompt.h"
#include "SqlDialect.h"
#include "WorkTables.h"

using namespace Qt::StringLiterals;

namespace {

qint64 toInteger(const QString &text, const QString &column)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw AppError(u"%1“%2”不是整数"_s.arg(column, text));
    return v;
}

// One Finding per result row of the formula query (nothing for a share against zero).
void handleFormulaRow(CheckContext &ctx, const TQuery &q)
{
    const QString checkType = q.fieldAsText(u"I_CHECKTYPE"_s);
    const QString describe = q.fieldAsText(u"S_FDESCRIBE"_s);
    const QString orgName = q.fieldAsText(u"D0101"_s);
    const QString templateCode = q.fieldAsText(u"S_FTMID"_s);
    QString description, category;
    const qsizetype v = describe.indexOf(u"$V"_s);
    if (v < 0) {
        description = ExpandDescribe(checkType, describe, orgName, QString());
        category = CheckTypeCaption(checkType);
    } else {
        const QString head = describe.left(v + 2);
        const QString tail = TrimBlanks(describe.mid(v + 2));
        const QString left = q.fieldAsText(u"I_LEFT"_s);
        const QString right = q.fieldAsText(u"I_RIGHT"_s);
        if (!tail.isEmpty()) {
            description = ExpandDescribe(checkType, head, orgName, left);
            category = tail;
        } else if (right != u"0"_s) {
            const double l = double(toInteger(left, u"I_LEFT"_s));
            const double r = double(toInteger(right, u"I_RIGHT"_s));
            description = ExpandDescribe(checkType, head, orgName, FormatFixed((l - r) / r * 100) + u'%');
            category = u"需要审核"_s;
        } else {
            return;
        }
    }
    ValuetoDate(*ctx.qry2, templateCode, TableCaption(templateCode), description, category, QString());
}

// Holds the run's Findings without one disk flush per row, and keeps every row written
// even when the run stops on an error. SQLite: one transaction, committed in every case
// (a failed statement there undoes only itself). PostgreSQL would abort a transaction at its
// first error and lose the rows before it, so each statement stays its own transaction and
// the session only stops waiting for the flush of each commit. Other servers: as they are.
class FindingWrites
{
public:
    explicit FindingWrites(TConnection &conn) : m_conn(conn)
    {
        if (conn.isSqlite()) {
            try {
                conn.beginTransaction();
                m_transaction = true;
            } catch (const AppError &) {
                // A transaction of the caller's is open: the rows go into it.
            }
        } else if (conn.dialect().engine() == SqlEngine::Postgres) {
            try {
                conn.execute(u"SET synchronous_commit TO OFF"_s);
                m_asyncCommit = true;
            } catch (const AppError &) {
                // Not permitted here: the rows are written, only slower.
            }
        }
    }
    // Makes the rows durable; an error here is the run's error.
    void finish()
    {
        if (m_transaction) {
            m_transaction = false;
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
    ~FindingWrites()
    {
        try {
            finish();
        } catch (...) {
        }
    }

private:
    TConnection &m_conn;
    bool m_transaction = false;
    bool m_asyncCommit = false;
};

} // namespace

QStringList RunChecks(CheckContext &ctx, CheckRunObserver *observer)
{
    const auto stage = [observer](const QString &name, qint64 rows) {
        if (observer)
            observer->stageEnded(name, rows);
    };
    std::unique_ptr<ProgressSink> progress = ctx.progress->create();
    progress->setText(u"正在进行校核"_s);
    progress->setRange(0, 100);
    progress->processEvents();
    progress->setPosition(5);
    if (ctx.clearRegister)
        ctx.clearRegister();

    // Whatever fails, the Findings found so far are kept and shown and the user is told
    // that the register is incomplete: an empty register must never stand for a failure.
    QStringList problems;
    try {
        FindingWrites writes(*ctx.conMain);
        bool maximumSet = false;
        try {
            const QStringList codes = ctx.SelectedOrgCodes ? *ctx.SelectedOrgCodes : QStringList();
            TQuery &q = *ctx.qry1;
            q.close();
            q.setSql(FormulaQuerySql(codes));
            q.open();
            stage(u"formula query"_s, q.recordCount());
            progress->setMaximum(q.recordCount() + 28);
            maximumSet = true;
            while (!q.eof()) {
                try {
                    handleFormulaRow(ctx, q);
                } catch (const AppError &e) {
                    throw AppError(u"规则 %1（%2，%3）：%4"_s.arg(q.fieldAsText(u"S_FID"_s),
                                                                  q.fieldAsText(u"D0107"_s),
                                                                  q.fieldAsText(u"D0101"_s), e.message()));
                }
                q.next();
                progress->advance(1);
            }
            stage(u"row handling"_s, q.recordCount());
        } catch (const std::exception &e) {
            problems << u"校核公式出错：%1"_s.arg(ErrorMessage(e));
        }
        if (!maximumSet)
            progress->setMaximum(28 + progress->position());
        // The built-in checks do not depend on the formula rules: they run in any case.
        RunBuiltinChecks(ctx, *progress, problems, observer);
        writes.finish();
        stage(u"commit"_s, 0);
    } catch (const std::exception &e) {
        problems << ErrorMessage(e);
    }

    try {
        progress->advance(1);
        if (ctx.fillRegister)
            ctx.fillRegister();
        stage(u"register fill"_s, 0);
    } catch (const std::exception &e) {
        problems << u"登记表填写出错：%1"_s.arg(ErrorMessage(e));
    }
    progress.reset();

    if (!problems.isEmpty() && ctx.prompt)
        ctx.prompt->showPrompt(u"校核未能全部完成，登记表中只列出了出错前查出的问题。"_s, u"提示"_s,
                               problems.join(u'\n'));
    return problems;
}
