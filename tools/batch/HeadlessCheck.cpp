/*
 * Gathers the queries, statement lists and sheet that one check needs and points a single
 * CheckContext at them.
 */
#include "HeadlessCheck.h"

#include "ResultsSheet.h"

HeadlessCheck::HeadlessCheck(TConnection &connection, const QString &programDirectory,
                             const QStringList &orgCodes, ProgressFactory &progress, Prompter &prompt)
    : m_qry1(connection), m_qry2(connection), m_orgCodes(orgCodes)
{
    SetupResultsSheet(m_sheet);
    m_ctx.conMain = &connection;
    m_ctx.qry1 = &m_qry1;
    m_ctx.qry2 = &m_qry2;
    m_ctx.FormulaInsertSql = &m_formulaSql;
    m_ctx.ElementInsertSql = &m_elementSql;
    // The context sees the member copy, not the caller's list; connection, progress and prompt are
    // held by address and must outlive this object.
    m_ctx.SelectedOrgCodes = &m_orgCodes;
    m_ctx.progress = &progress;
    m_ctx.prompt = &prompt;
    m_ctx.programDirectory = programDirectory;
    m_ctx.clearRegister = [this] { m_sheet.SheetRows(3, 0); };
    m_ctx.fillRegister = [this] { Datetocell(m_qry2, m_sheet); };
}
