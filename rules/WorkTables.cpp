#include "WorkTables.h"

#include "AppError.h"
#include "Database.h"
#include "SqlLiteral.h"

#include <QUuid>

using namespace Qt::StringLiterals;

QString TableCaption(const QString &templateCode)
{
    if (templateCode.isEmpty())
        return {};
    static const QStringList own = {u"02000200"_s, u"11001100"_s, u"12001200"_s,
                                    u"13001300"_s, u"14001400"_s, u"15001500"_s};
    QString code = templateCode;
    if (own.contains(code))
        code = code.left(4);
    else
        code.remove(u"1500"_s);
    code.remove(u"00"_s);
    bool ok = false;
    const int n = code.trimmed().toInt(&ok);
    if (!ok)
        throw AppError(u"报表代码%1的表号“%2”不是整数"_s.arg(templateCode, code));
    return u"第"_s + QString::number(n <= 30 ? n : n - 1) + u"表"_s;
}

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
