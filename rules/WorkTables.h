#pragma once

#include <QString>

class TQuery;

// The work tables, the record id and the finding writer.

inline const QString kCreateTmpFormula = QStringLiteral(
    "CREATE TABLE TMP_FORMULA(S_FID VARCHAR(300),I_CHECKTYPE INTEGER,S_FDESCRIBE VARCHAR(1000),I_FRELATE "
    "INTEGER,S_FSORT INTEGER,S_FTMID VARCHAR(100), S_OSTINT VARCHAR(500),I_ORELATE INTEGER,S_OEXCEPT1 "
    "VARCHAR(500),S_OEXCEPT2 VARCHAR(500),PRIMARY KEY(S_FID))");
inline const QString kCreateTmpFormulaElement = QStringLiteral(
    "CREATE TABLE TMP_FORMULAELEMENT(S_FRMLID VARCHAR(200),I_TYPE INTEGER DEFAULT 0,I_LINE INTEGER,S_BTIME "
    "VARCHAR(100),S_ETIME VARCHAR(100), S_TIME VARCHAR(100),S_DESCRIBE VARCHAR(200),S_TEMID "
    "VARCHAR(100),I_COL "
    "INTEGER,I_ROW INTEGER,I_BALANCE INTEGER DEFAULT 1,S_LFIX VARCHAR(100),S_RFIX VARCHAR(100),PRIMARY "
    "KEY(S_FRMLID, I_TYPE, I_LINE))");
inline const QString kCreateTmpContent = QStringLiteral(
    "CREATE TABLE TMP_CONTENT(id varchar(100),RPTID VARCHAR(10),RPTSCR VARCHAR(1000),CONTENTSCR "
    "VARCHAR(1000),CONTENTTYPE VARCHAR(1000), CONTENTREVERT VARCHAR(500),PRIMARY KEY(id))");

// Beside each TMP_CONTENT row (same id) the facts of its Finding: the organization, the rule
// that gave it (RULESOURCE 规则表 / 规则文件 / 内置校核 and its key) and the values it compared;
// NULL where the rule has no such part. Values are decimal text: a sum may exceed 64 bits.
inline const QString kCreateTmpContentDetail = QStringLiteral(
    "CREATE TABLE TMP_CONTENTDETAIL(id VARCHAR(100),D0107 VARCHAR(100),RULESOURCE VARCHAR(20),RULEFILE "
    "VARCHAR(300),RULETEMPLATE VARCHAR(100),RULECHECKID VARCHAR(100),RULEFORMULAID VARCHAR(300),BUILTINNO "
    "INTEGER,S_FID VARCHAR(300),LEFTVALUE VARCHAR(100),RIGHTVALUE VARCHAR(100),NUMERATOR "
    "VARCHAR(100),DENOMINATOR VARCHAR(100),PRIMARY KEY(id))");

// The caption of a report table, RPTSCR of its Findings: "第7表" for template 15000700;
// empty for an empty code. Throws AppError when the code holds no table number.
QString TableCaption(const QString &templateCode);

// A new GUID in registry form without its braces: 36 characters, upper-case hex 8-4-4-4-12.
// Ids made one after another sort (as text) in the order they were made. Thread-safe.
QString NewRecordId();
constexpr qsizetype kRecordIdLength = 36;
// count such ids, one after another, as Latin-1 bytes into out (count * kRecordIdLength of
// them, no terminators): the ids of a batch of rows for the price of one.
void NewRecordIds(char *out, qsizetype count);

// The 36 characters of the id whose 16 bytes are given, in the form above, into out.
template <typename Char> void WriteRecordId(const unsigned char (&bytes)[16], Char *out)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = Char('-');
        *out++ = Char(kHex[bytes[i] >> 4]);
        *out++ = Char(kHex[bytes[i] & 0x0F]);
    }
}

// Writes one Finding into TMP_CONTENT through qry2. Throws AppError from the database.
void ValuetoDate(TQuery &qry2, const QString &RPTID, const QString &RPTSCR, const QString &CONTENTSCR,
                 const QString &CONTENTTYPE, const QString &CONTENTREVERT);
