// The main window's replies: the 回复情况 cell typed into, and 导入回复.
#include "UCheckEdit.h"

#include "AppError.h"
#include "CheckHistory.h"
#include "CheckReplies.h"
#include "RegisterBar.h"
#include "ReplyWorkbook.h"
#include "TCell.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <utility>

using namespace Qt::StringLiterals;

QString TFmCheckEdit::historyFile() const
{
    return HistoryFilePath(m_programDirectory);
}

QString TFmCheckEdit::checkMark() const
{
    if (m_lastCheckId <= 0)
        return {};
    try {
        CheckHistory history(historyFile());
        return CheckMark(history, m_lastCheckId);
    } catch (...) {
        return {};
    }
}

bool TFmCheckEdit::canEditReply(const QPoint &cell)
{
    // During a check TMP_CONTENT is being rebuilt: the row may be gone when the reply is kept.
    const FindingRecord *record = registerFree() ? RegisterBar->recordAtRow(cell.y()) : nullptr;
    if (!record || record->id.isEmpty())
        return false;
    m_replyId = record->id;
    return true;
}

void TFmCheckEdit::replyEdited(const QPoint &, const QString &text)
{
    const QString id = std::exchange(m_replyId, QString());
    if (id.isEmpty() || !registerFree())
        return;
    guarded([&] {
        CheckHistory history(historyFile());
        StoreTypedReply(history, conMain, id, text);
        RegisterBar->setReply(id, text.left(kReplyMaxLength));
    });
}

namespace {

// What an import of replies did, made on its thread and told on the window's.
struct RepliesImported
{
    ReplyImport total;
    QStringList details, failures;
    QHash<QString, QString> replies; // TMP_CONTENT's after the import: id -> reply
    bool cancelled = false;
};

} // namespace

void TFmCheckEdit::importRepliesClick()
{
    if (!registerFree())
        return;
    Cell1->finishEdit(true);
    const QStringList files =
        m_prompter->askOpenFiles({{u"Excel 工作簿 (*.xls *.xlsx)"_s, u"所有文件 (*)"_s},
                                  QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                  u"导入回复：选择填写了回复情况的登记表"_s});
    if (files.isEmpty())
        return;
    // Reading the workbooks, matching and storing their replies and writing them into TMP_CONTENT
    // take seconds for a province: they run on a thread of their own, over a connection and a
    // history opened there.
    auto outcome = std::make_shared<RepliesImported>();
    BackgroundWork::Work work = [files, outcome, historyPath = historyFile(), settings = m_settings,
                                 directory = m_programDirectory](ProgressSink &progress,
                                                                 const std::atomic_bool &cancel) {
        RepliesImported &o = *outcome;
        const int n = int(files.size());
        progress.setRange(0, 2 * n + 1);
        CheckHistory history(historyPath);
        for (int i = 0; i < n; ++i) {
            // 取消 takes effect between files: those imported stay, and reach the register below.
            if (cancel) {
                o.cancelled = true;
                break;
            }
            const QString &file = files.at(i);
            const QString name = QFileInfo(file).fileName();
            const QString count = n > 1 ? u"（第 %1 / %2 个文件）"_s.arg(i + 1).arg(n) : QString();
            try {
                progress.setText(u"导入回复：正在读取 %1%2"_s.arg(name, count));
                QString keywords;
                const QList<ReplyRow> rows = ReadReplyWorkbook(file, &keywords);
                progress.setPosition(2 * i + 1);
                progress.setText(u"导入回复：正在记入校核历史 %1%2"_s.arg(name, count));
                const ReplyImport one = ImportReplies(history, rows, CheckOfMark(history, keywords));
                o.total.matched += one.matched;
                o.total.notFound += one.notFound;
                o.details << name + u'：' + ReplyImportLine(one);
                for (const QString &row : one.notFoundRows)
                    o.details << u"  未找到："_s + row;
            } catch (const AppError &e) {
                o.failures << e.message();
            }
            progress.setPosition(2 * i + 2);
        }
        // The replies reach TMP_CONTENT and the register shown; without a register yet (never
        // checked) they wait in the history for the next check.
        progress.setText(u"导入回复：正在写入登记表"_s);
        TConnection connection;
        try {
            connection.open(settings, directory);
            ApplyReplies(history, connection);
            TQuery q(connection);
            q.setSql(u"SELECT id, CONTENTREVERT FROM TMP_CONTENT"_s);
            q.open();
            for (; !q.eof(); q.next())
                o.replies.insert(q.fieldAsText(u"id"_s), q.fieldAsText(u"CONTENTREVERT"_s));
        } catch (const AppError &e) {
            // The replies are kept in the history all the same and come back with the next check.
            if (o.total.matched > 0)
                o.failures
                    << u"回复已保存到校核历史，但未能写入登记表：%1\n重新校核后，这些回复会自动带回登记表。"_s
                           .arg(e.message());
        }
        connection.close();
        progress.setPosition(2 * n + 1);
    };
    BackgroundWork::Done done = [this, outcome](std::exception_ptr error) {
        if (error)
            std::rethrow_exception(error); // the history could not be opened: the default error report
        RepliesImported &o = *outcome;
        if (!o.replies.isEmpty())
            RegisterBar->setReplies(o.replies);
        if (o.details.size() > 300)
            o.details = o.details.mid(0, 300) << u"……"_s;
        if (!o.failures.isEmpty())
            m_prompter->showError(o.failures.join(u'\n'));
        if (!o.details.isEmpty())
            m_prompter->showPrompt((o.cancelled ? u"导入回复已取消，已导入的文件："_s : QString()) +
                                       ReplyImportLine(o.total),
                                   u"提示"_s, o.details.join(u'\n'));
        else if (o.cancelled && o.failures.isEmpty())
            m_prompter->showPrompt(u"导入回复已取消，没有导入回复。"_s, u"提示"_s);
    };
    m_background->run(u"导入回复"_s, std::move(work), std::move(done));
}
