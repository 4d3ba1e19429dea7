#include "RunChecks.h"

#include "AppError.h"
#include "BuiltinChecks.h"
#include "CellWarnings.h"
#include "CheckContext.h"
#include "CheckSql.h"
#include "Database.h"
#include "FindingWriter.h"
#include "FormulaRow.h"
#include "Progress.h"
#include "Prompt.h"
#include "WorkTables.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One Finding per result row of the formula query (nothing for a share against zero).
void handleFormulaRow(const TQuery &q, const QHash<QString, QString> &ruleFiles, FindingWriter &writer)
{
    FindingWriter::Finding f;
    const QString left = q.fieldAsText(u"I_LEFT"_s), right = q.fieldAsText(u"I_RIGHT"_s);
    if (!FormulaRowFinding(q.fieldAsText(u"I_CHECKTYPE"_s), q.fieldAsText(u"S_FDESCRIBE"_s),
                           q.fieldAsText(u"D0101"_s), q.fieldAsText(u"S_FTMID"_s), left, right, f))
        return;
    f.detail =
        FormulaFindingDetail(q.fieldAsText(u"S_FID"_s), ruleFiles, q.fieldAsText(u"D0107"_s), left, right);
    writer.write(f);
}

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
    progress->setStage(u"校核规则"_s);
    progress->setPosition(5);

    // Whatever fails, the Findings found so far are kept and shown and the user is told
    // that the register is incomplete: an empty register must never stand for a failure.
    QStringList problems;
    try {
        ListCellWarnings(ctx);
    } catch (const std::exception &e) {
        problems << u"读取报表数据出错：%1"_s.arg(ErrorMessage(e));
    }
    std::optional<FindingWriter> writer;
    try {
        writer.emplace(*ctx.conMain);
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
            while (!q.eof() && !ctx.cancelled()) {
                try {
                    handleFormulaRow(q, ctx.ruleFiles, *writer);
                } catch (const AppError &e) {
                    // A row that cannot be put into words costs only itself.
                    ctx.notes.add(SkippedFormulaRowNote(q.fieldAsText(u"S_FID"_s), q.fieldAsText(u"D0107"_s),
                                                        q.fieldAsText(u"D0101"_s), e.message()));
                }
                q.next();
                progress->advance(1);
                if ((progress->position() & 255) == 0)
                    progress->setFindingCount(writer->written());
            }
            stage(u"row handling"_s, q.recordCount());
        } catch (const std::exception &e) {
            // A statement interrupted by the cancel is no failure.
            if (!ctx.cancelled())
                problems << u"校核公式出错：%1"_s.arg(ErrorMessage(e));
        }
        progress->setFindingCount(writer->written());
        if (!maximumSet)
            progress->setMaximum(28 + progress->position());
        // The built-in checks do not depend on the formula rules: they run in any case.
        progress->setStage(u"内置校核"_s);
        RunBuiltinChecks(ctx, *writer, *progress, problems, observer);
        progress->setStage(u"写入问题"_s);
        writer->finish();
        progress->setFindingCount(writer->written());
        stage(u"commit"_s, 0);
    } catch (const std::exception &e) {
        problems << ErrorMessage(e);
    }
    if (writer) {
        ctx.notes.add(writer->notes());
        writer.reset(); // whatever is still held is written before the check result reads it
    }

    // The last step is the register's, read after the run (CheckResult).
    progress->advance(1);
    progress.reset();

    // A cancelled check is told by its caller, which asked for it.
    if (!problems.isEmpty() && ctx.prompt && !ctx.cancelled())
        ctx.prompt->showPrompt(u"校核未能全部完成，登记表中只列出了出错前查出的问题。"_s, u"提示"_s,
                               problems.join(u'\n'));
    return problems;
}
