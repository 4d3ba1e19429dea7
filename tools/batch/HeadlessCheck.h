#pragma once

#include "CheckContext.h"
#include "Database.h"
#include "SheetModel.h"

#include <QStringList>

class ProgressFactory;
class Prompter;

// A check command without a window: the queries, statement lists and off-screen register
// that the main window otherwise owns, wired into one CheckContext. Lives for one check; the
// context points into it, so it is neither copied nor moved.
class HeadlessCheck
{
public:
    HeadlessCheck(TConnection &connection, const QString &programDirectory, const QStringList &orgCodes,
                  ProgressFactory &progress, Prompter &prompt);
    HeadlessCheck(const HeadlessCheck &) = delete;
    HeadlessCheck &operator=(const HeadlessCheck &) = delete;

    CheckContext &context() { return m_ctx; }
    SheetModel &sheet() { return m_sheet; }

private:
    TQuery m_qry1;
    TQuery m_qry2;
    QStringList m_formulaSql;
    QStringList m_elementSql;
    QStringList m_orgCodes;
    SheetModel m_sheet;
    CheckContext m_ctx;
};
