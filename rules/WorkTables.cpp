#include "WorkTables.h"

#include "Database.h"
#include "SqlLiteral.h"

#include <QUuid>

using namespace Qt::StringLiterals;

QString NewRecordId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void ValuetoDate(TQuery &qry2, const QString &RPTID, const QString &RPTSCR, const QString &CONTENTSCR,
                 const QString &CONTENTTYPE, const QString &CONTENTREVERT)
{
    qry2.close();
    const QString id = NewRecordId();
    qry2.setSql(u"insert into TMP_CONTENT (id,RPTID,RPTSCR,CONTENTSCR,CONTENTTYPE,CONTENTREVERT) values ("_s +
                SqlLiteral(id) + u',' + SqlLiteral(RPTID) + u',' + SqlLiteral(RPTSCR) + u',' +
                SqlLiteral(CONTENTSCR) + u',' + SqlLiteral(CONTENTTYPE) + u',' + SqlLiteral(CONTENTREVERT) +
                u')');
    qry2.execute();
}
