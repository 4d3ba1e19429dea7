#pragma once

#include <QString>

// The reports every check reads: the annual reports of 2013. The rules of the rule tables and
// the built-in checks read the reports of this period (RPTREPORT's TIMEBEGIN and TIMEEND), and
// the register's title names its year.
inline QString ReportYear()
{
    return QStringLiteral("2013");
}
inline QString ReportPeriodBegin()
{
    return ReportYear() + QStringLiteral("0101");
}
inline QString ReportPeriodEnd()
{
    return ReportYear() + QStringLiteral("1231");
}
