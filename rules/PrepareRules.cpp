#include "PrepareRules.h"

#include "AppError.h"
#include "CheckContext.h"
#include "Database.h"
#include "Progress.h"
#include "Prompt.h"
#include "ReadCheckPlan.h"
#include "WorkTables.h"

#include <QDir>
#include <QFileInfo>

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

void importFile(CheckContext &ctx, const QString &path)
{
    TQuery &q = *ctx.qry1;
    ReadCheckPlan(ctx, path);
    const auto executeAll = [&](const QStringList &statements) {
        for (const QString &sql : statements) {
            try {
                run(q, sql);
            } catch (const AppError &e) {
                throw AppError(
                    u"规则文件 %1 的语句未能执行：%2"_s.arg(QDir::toNativeSeparators(path), e.message()));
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
}

} // namespace

void PrepareRules(CheckContext &ctx)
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

    if (tableExists(q, u"TMP_CONTENT"_s)) {
        run(q, u"drop table TMP_CONTENT"_s);
        gauge->advance(10);
    }
    run(q, kCreateTmpContent);
    gauge->advance(10);

    if (tableExists(q, u"TMP_FORMULAELEMENT"_s))
        run(q, u"drop table TMP_FORMULAELEMENT"_s);
    run(q, kCreateTmpFormulaElement);
    gauge->advance(10);

    if (tableExists(q, u"TMP_FORMULA"_s))
        run(q, u"drop table  TMP_FORMULA"_s);
    run(q, kCreateTmpFormula);
    gauge->advance(10);

    run(q, kFormulaImport);
    gauge->advance(10);
    run(q, kTermImport);
    gauge->advance(10);

    for (const QString &name : kRuleFileNames) {
        const QString path = dir + name;
        if (QFileInfo(path).isFile()) {
            try {
                importFile(ctx, path);
            } catch (const std::exception &e) {
                const QString detail = ErrorMessage(e);
                // Statements of a failed file must not run again ahead of the next file's.
                ctx.FormulaInsertSql->clear();
                ctx.ElementInsertSql->clear();
                ctx.prompt->showPrompt(u"导入失败，请重新导入！"_s, u"提示"_s, detail);
            }
        }
        gauge->advance(10);
    }

    gauge->setPosition(100);
}
