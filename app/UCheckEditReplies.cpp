// The main window's replies: the 回复情况 cell typed into, and 导入回复.
#include "UCheckEdit.h"

#include "AppError.h"
#include "CheckHistory.h"
#include "CheckReplies.h"
#include "RegisterBar.h"
#include "ReplyWorkbook.h"
#include "TCell.h"

#include <QDebug>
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

void TFmCheckEdit::importRepliesClick()
{
    if (m_worker)
        return;
    Cell1->finishEdit(true);
    const QStringList files =
        m_prompter->askOpenFiles({{u"Excel 工作簿 (*.xls *.xlsx)"_s, u"所有文件 (*)"_s},
                                  QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                  u"导入回复：选择填写了回复情况的登记表"_s});
    if (files.isEmpty())
        return;
    CheckHistory history(historyFile());
    ReplyImport total;
    QStringList details, failures;
    for (const QString &file : files) {
        try {
            QString keywords;
            const QList<ReplyRow> rows = ReadReplyWorkbook(file, &keywords);
            const ReplyImport one = ImportReplies(history, rows, CheckOfMark(history, keywords));
            total.matched += one.matched;
            total.notFound += one.notFound;
            details << QFileInfo(file).fileName() + u'：' + ReplyImportLine(one);
            for (const QString &row : one.notFoundRows)
                details << u"  未找到："_s + row;
        } catch (const AppError &e) {
            failures << e.message();
        }
    }
    // The replies reach TMP_CONTENT and the register shown; without a register yet (never
    // checked) they wait in the history for the next check.
    try {
        ApplyReplies(history, conMain);
        TQuery q(conMain);
        q.setSql(u"SELECT id, CONTENTREVERT FROM TMP_CONTENT"_s);
        q.open();
        QHash<QString, QString> replies;
        for (; !q.eof(); q.next())
            replies.insert(q.fieldAsText(u"id"_s), q.fieldAsText(u"CONTENTREVERT"_s));
        RegisterBar->setReplies(replies);
    } catch (const AppError &e) {
        qWarning().noquote() << u"回复未能写入登记表："_s + e.message();
    }
    if (details.size() > 300)
        details = details.mid(0, 300) << u"……"_s;
    if (!failures.isEmpty())
        m_prompter->showError(failures.join(u'\n'));
    if (!details.isEmpty())
        m_prompter->showPrompt(ReplyImportLine(total), u"提示"_s, details.join(u'\n'));
}
