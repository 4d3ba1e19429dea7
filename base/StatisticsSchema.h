#pragma once

#include <QStringList>

// The tables of the statistics database that the program reads, as the demo database and
// the test fixtures create them. The real database is filled by another system; these
// types are one plausible layout (VAL is a text column there).
inline QStringList StatisticsSchemaStatements()
{
    return {
        QStringLiteral(
            "CREATE TABLE D01 (D0107 VARCHAR(50) PRIMARY KEY, D0101 VARCHAR(200), D0127 VARCHAR(50))"),
        QStringLiteral(
            "CREATE TABLE RPTTEMPLATE (RPTID VARCHAR(20) PRIMARY KEY, TYPE VARCHAR(10), NAME VARCHAR(100))"),
        QStringLiteral(
            "CREATE TABLE RPTREPORT (REPORTID INTEGER PRIMARY KEY, TEMID VARCHAR(20), ORGID VARCHAR(50), "
            "TIMEBEGIN VARCHAR(8), TIMEEND VARCHAR(8))"),
        QStringLiteral(
            "CREATE TABLE RPTREPORTDATA (REPORTID INTEGER, ROW INTEGER, COL INTEGER, VAL VARCHAR(50))"),
        QStringLiteral(
            "CREATE TABLE RPTCHECKRULE (RPTID VARCHAR(20), CHECKID INTEGER, CHECKTYPE VARCHAR(10))"),
        QStringLiteral("CREATE TABLE RPTFORMULA (RPTID VARCHAR(20), CHECKID INTEGER, FORMULAID INTEGER, "
                       "EXPRESSION VARCHAR(1000), RELATION VARCHAR(10))"),
        QStringLiteral(
            "CREATE TABLE RPTFORMULAELEMENT (RPTID VARCHAR(20), CHECKID INTEGER, FORMULAID INTEGER, "
            "ID INTEGER, TYPE INTEGER, TABLENAME VARCHAR(20), EXPRESSION VARCHAR(100), "
            "OPERATOR VARCHAR(10), PREFIX VARCHAR(50), POSTFIX VARCHAR(50))"),
    };
}

// The indexes a statistics database has on its report tables.
inline QStringList StatisticsIndexStatements()
{
    return {
        QStringLiteral("CREATE INDEX IX_RPTREPORT_ORG ON RPTREPORT (ORGID, TEMID, TIMEBEGIN, TIMEEND)"),
        QStringLiteral("CREATE INDEX IX_RPTREPORT_TEM ON RPTREPORT (TEMID, TIMEBEGIN, TIMEEND)"),
        QStringLiteral("CREATE INDEX IX_RPTREPORTDATA ON RPTREPORTDATA (REPORTID, ROW, COL)"),
        QStringLiteral("CREATE INDEX IX_RPTREPORTDATA_CELL ON RPTREPORTDATA (ROW, COL)"),
    };
}
