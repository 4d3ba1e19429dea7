#include "PrepareRules.h"

#include "AppError.h"
#include "CheckContext.h"
#include "Database.h"
#include "Progress.h"
#include "Prompt.h"
#include "ReadCheckPlan.h"
#include "RuleTableScreen.h"
#include "WorkTables.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <atomic>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

void run(TQuery &q, const QString &sql)
{
    q.close();
    q.setSql(sql);
    q.execute();
}

bool tableExists(TQuery &q, const QString &table)
{
    q.close();
    q.setSql(u"SELECT * FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME ='"_s + table + u'\'');
    q.open();
    const bool exists = !q.isEmpty();
    q.close();
    return exists;
}

RuleSourceReport importFile(CheckContext &ctx, const QString &path, const QSet<QString> *knownTemplates)
{
    TQuery &q = *ctx.qry1;
    RuleSourceReport report = ReadCheckPlan(ctx, path, knownTemplates);
    const auto executeAll = [&](const QStringList &statements) {
        for (const QString &sql : statements) {
            try {
                run(q, sql);
            } catch (const AppError &e) {
                // The database's own words and the statement go to the details.
                throw AppError(u"规则文件 %1 中的公式未能写入数据库"_s.arg(QDir::toNativeSeparators(path)),
                               e.message());
            }
        }
    };
    // On SQLite every statement on its own would be one disk flush: a file of a few hundred
    // formulas took minutes. One transaction per file gives the same rows, since SQLite undoes
    // only the failing statement and the commit keeps those that ran before it. A server
    // aborts the whole transaction on an error, so there each statement stays on its own.
    TConnection *batch = ctx.conMain && ctx.conMain->isSqlite() ? ctx.conMain : nullptr;
    if (batch)
        batch->beginTransaction();
    try {
        executeAll(*ctx.FormulaInsertSql);
        executeAll(*ctx.ElementInsertSql);
    } catch (...) {
        if (batch) {
            try {
                batch->commit();
            } catch (const AppError &) {
                batch->rollback();
            }
        }
        throw;
    }
    if (batch)
        batch->commit();
    ctx.FormulaInsertSql->clear();
    ctx.ElementInsertSql->clear();
    return report;
}

// The RPTIDs of RPTTEMPLATE, for the warning on a rule whose table it does not hold; null
// when the table cannot be read (the rule files that need it then say so themselves).
std::optional<QSet<QString>> knownTemplates(TQuery &q)
{
    try {
        q.close();
        q.setSql(u"SELECT RPTID FROM RPTTEMPLATE"_s);
        q.open();
        QSet<QString> ids;
        for (; !q.eof(); q.next())
            ids.insert(q.fieldAsText(u"RPTID"_s));
        q.close();
        return ids;
    } catch (const AppError &) {
        q.close();
        return std::nullopt;
    }
}

// The two imports of the rule tables, without the formulas the screen left out. Should the
// database still refuse one, the rule tables count as not read and the files go on.
RuleSourceReport importRuleTables(TQuery &q, ProgressSink &gauge, const QSet<QString> *templates)
{
    RuleTableScreen screen = ScreenRuleTables(q, templates);
    RuleSourceReport &report = screen.report;
    try {
        run(q, FormulaImportSql(screen));
    } catch (const AppError &e) {
        report.state = RuleSourceReport::State::Failed;
        report.failure = u"规则库的公式未能导入：%1"_s.arg(e.message());
    }
    gauge.advance(10);
    if (report.state == RuleSourceReport::State::Read) {
        try {
            run(q, TermImportSql(screen));
        } catch (const AppError &e) {
            report.state = RuleSourceReport::State::Failed;
            report.failure = u"规则库的公式项未能导入：%1"_s.arg(e.message());
            // Formulas without their terms never meet an organization; none stay half read.
            run(q, u"DELETE FROM TMP_FORMULA"_s);
        }
    }
    gauge.advance(10);
    if (report.state == RuleSourceReport::State::Read) {
        q.close();
        q.setSql(u"SELECT COUNT(*) AS N FROM TMP_FORMULA"_s);
        q.open();
        report.loaded = q.fieldAsText(u"N"_s).toInt();
        q.close();
    }
    if (!templates)
        report.warnings.prepend(RuleNotice{u"RPTTEMPLATE"_s, u"报表模板表无法读取，未核对公式的表号"_s});
    return report;
}

QSet<QString> formulaIds(TQuery &q)
{
    QSet<QString> ids;
    q.close();
    q.setSql(u"SELECT S_FID FROM TMP_FORMULA"_s);
    q.open();
    for (; !q.eof(); q.next())
        ids.insert(q.fieldAsText(u"S_FID"_s));
    q.close();
    return ids;
}

} // namespace

namespace {

// SQLite as built by many systems overwrites every page a dropped table held (secure_delete):
// the last check's million Findings cost seconds of writes to the file and its journal. While
// the work tables are rebuilt the freed pages only go to the file's free list, as SQLite's
// default does; the setting the connection had comes back afterwards.
class FreedPagesKept
{
public:
    explicit FreedPagesKept(TConnection &c) : m_db(c.sqlite())
    {
        if (!m_db)
            return;
        sqlite3_stmt *q = nullptr;
        if (sqlite3_prepare_v2(m_db, "PRAGMA secure_delete", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW)
            m_old = sqlite3_column_int(q, 0);
        sqlite3_finalize(q);
        if (m_old > 0 &&
            sqlite3_exec(m_db, "PRAGMA secure_delete=FAST", nullptr, nullptr, nullptr) != SQLITE_OK)
            m_old = -1;
    }
    ~FreedPagesKept()
    {
        if (m_db && m_old > 0) {
            const QByteArray sql = "PRAGMA secure_delete=" + QByteArray::number(m_old);
            sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr);
        }
    }
    FreedPagesKept(const FreedPagesKept &) = delete;
    FreedPagesKept &operator=(const FreedPagesKept &) = delete;

private:
    sqlite3 *m_db;
    int m_old = -1;
};

// Dropping the last check's tables reads every page they hold, to free it. Where the system
// no longer keeps the file in its cache (a check of the day before, a busy machine) that is a
// read from the disk per page: seconds for a million Findings. Meanwhile the file is read here
// in its own order, large pieces at a time, so that most of those pages are there when asked
// for; it stops as soon as the tables are rebuilt. The reads go through a read-only SQLite
// connection of the thread's own, never a descriptor of ours: closing any other descriptor of
// the file would end every lock this process holds on it (POSIX advisory locks are per
// process), where SQLite keeps such a descriptor open until the locks are let go.
class FileReadAhead
{
public:
    explicit FileReadAhead(TConnection &c)
    {
        sqlite3 *db = c.sqlite();
        const char *file = db ? sqlite3_db_filename(db, "main") : nullptr;
        if (!file || !*file)
            return;
        m_reader = std::thread([this, path = std::string(file)] { readAhead(path); });
    }
    ~FileReadAhead()
    {
        m_stop.store(true);
        if (m_reader.joinable())
            m_reader.join();
    }
    FileReadAhead(const FileReadAhead &) = delete;
    FileReadAhead &operator=(const FileReadAhead &) = delete;

private:
    void readAhead(const std::string &path)
    {
        sqlite3 *own = nullptr;
        if (sqlite3_open_v2(path.c_str(), &own, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK) {
            sqlite3_file *f = nullptr;
            sqlite3_int64 size = 0;
            if (sqlite3_file_control(own, "main", SQLITE_FCNTL_FILE_POINTER, &f) == SQLITE_OK && f &&
                f->pMethods && f->pMethods->xFileSize(f, &size) == SQLITE_OK) {
                constexpr int kPiece = 4 << 20;
                std::vector<char> piece(static_cast<size_t>(kPiece));
                for (sqlite3_int64 at = 0; at < size && !m_stop.load(std::memory_order_relaxed); at += kPiece)
                    if (f->pMethods->xRead(f, piece.data(), kPiece, at) != SQLITE_OK)
                        break;
            }
        }
        sqlite3_close(own);
    }

    std::atomic_bool m_stop{false};
    std::thread m_reader;
};

// The work tables dropped where they exist and created empty, in one transaction where the
// connection can open one: one flush of the file instead of one per statement, and another
// program sees the last check's tables or the new empty ones, never none.
void rebuildWorkTables(TQuery &q, ProgressSink &gauge)
{
    TConnection &c = q.connection();
    const FileReadAhead ahead(c);
    const FreedPagesKept kept(c);
    bool transaction = false;
    try {
        c.beginTransaction();
        transaction = true;
    } catch (const AppError &) {
        // A transaction of the caller's is open: the statements go into it.
    }
    try {
        if (tableExists(q, u"TMP_CONTENT"_s)) {
            run(q, u"drop table TMP_CONTENT"_s);
            gauge.advance(10);
        }
        run(q, kCreateTmpContent);
        if (tableExists(q, u"TMP_CONTENTDETAIL"_s))
            run(q, u"drop table TMP_CONTENTDETAIL"_s);
        run(q, kCreateTmpContentDetail);
        gauge.advance(10);

        if (tableExists(q, u"TMP_FORMULAELEMENT"_s))
            run(q, u"drop table TMP_FORMULAELEMENT"_s);
        run(q, kCreateTmpFormulaElement);
        gauge.advance(10);

        if (tableExists(q, u"TMP_FORMULA"_s))
            run(q, u"drop table  TMP_FORMULA"_s);
        run(q, kCreateTmpFormula);
        q.close();
        if (transaction) {
            transaction = false;
            c.commit();
        }
        gauge.advance(10);
    } catch (...) {
        q.close();
        if (transaction) {
            try {
                c.rollback();
            } catch (const AppError &) {
            }
        }
        throw;
    }
}

RuleSourceReport sourceReport(const QString &name, const QString &path, RuleSourceReport::State state)
{
    RuleSourceReport r;
    r.name = name;
    r.path = path;
    r.state = state;
    return r;
}

// One rule file beside the program: imported, absent, or failed with its reason kept for the
// load report (the other files still load, and the check does not wait on a click).
RuleSourceReport importRuleFile(CheckContext &ctx, const QString &name, const QString &path,
                                const QSet<QString> *known)
{
    if (!QFileInfo(path).isFile())
        return sourceReport(name, path, RuleSourceReport::State::NotPresent);
    try {
        return importFile(ctx, path, known);
    } catch (const std::exception &e) {
        // Statements of a failed file must not run again ahead of the next file's.
        ctx.FormulaInsertSql->clear();
        ctx.ElementInsertSql->clear();
        RuleSourceReport failed = sourceReport(name, path, RuleSourceReport::State::Failed);
        failed.failure = ErrorMessage(e);
        if (const auto *app = dynamic_cast<const AppError *>(&e))
            failed.failureDetail = app->detail();
        return failed;
    }
}

} // namespace

RuleLoadReport PrepareRules(CheckContext &ctx)
{
    TQuery &q = *ctx.qry1;
    // One window for the whole operation; freed on every way out, errors included.
    const std::unique_ptr<ProgressSink> gauge = ctx.progress->create();
    gauge->setText(u"正在解析校核公式"_s);
    gauge->setRange(0, 100);
    gauge->processEvents();
    gauge->advance(5);

    QString dir = ctx.programDirectory;
    if (!dir.isEmpty() && !dir.endsWith(u'/') && !dir.endsWith(QDir::separator()))
        dir += u'/';

    rebuildWorkTables(q, *gauge);

    ctx.throwIfCancelled();
    RuleLoadReport result;
    const std::optional<QSet<QString>> templates = knownTemplates(q);
    const QSet<QString> *known = templates ? &*templates : nullptr;
    result.sources << importRuleTables(q, *gauge, known);

    // What each file added to TMP_FORMULA is that file's; the rest came from the rule tables.
    ctx.ruleFiles.clear();
    QSet<QString> before = formulaIds(q);
    for (const QString &name : kRuleFileNames) {
        ctx.throwIfCancelled();
        result.sources << importRuleFile(ctx, name, dir + name, known);
        if (result.sources.last().state != RuleSourceReport::State::NotPresent) {
            try {
                const QSet<QString> now = formulaIds(q);
                for (const QString &fid : now)
                    if (!before.contains(fid))
                        ctx.ruleFiles.insert(fid, name);
                before = now;
            } catch (const AppError &) {
                // The file's formulas then count as the rule tables'; the check still runs.
            }
        }
        gauge->advance(10);
    }

    gauge->setPosition(100);
    return result;
}
