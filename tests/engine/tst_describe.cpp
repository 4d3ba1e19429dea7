// The texts of the check run without a database: the split rule, captions, the rewriting
// of cell formulas, the percentage format, and the statements sent to the server.
#include "AppError.h"
#include "BuiltinChecks.h"
#include "CheckSql.h"
#include "Describe.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The formula query without an organization condition, as the statistics server is sent it.
const QString kFormulaQuery = QStringLiteral(
    "SELECT I_CHECKTYPE,D0107,D0101,S_FID,S_FDESCRIBE,S_FSORT,S_FTMID,I_FRELATE,I_LEFT,I_RIGHT FROM ( SEL"
    "ECT AD.I_CHECKTYPE,AD.D0107,AD.D0101,AD.S_FID,AD.S_FDESCRIBE,AD.S_FSORT,AD.S_FTMID,AD.I_FRELATE,CAST"
    "(SUM(CASE I_TYPE WHEN 0 THEN CAST(ISNULL(D.VAL,'0') AS INT) *ISNULL(B.I_BALANCE,1) ELSE 0 END) AS IN"
    "T) AS I_LEFT,CAST(SUM(CASE I_TYPE WHEN 0 THEN 0 ELSE CAST(ISNULL(D.VAL,'0') AS INT) *ISNULL(B.I_BALA"
    "NCE,1) END) AS INT) AS I_RIGHT  FROM (SELECT I_CHECKTYPE,D0107,D0101,S_FID,S_FDESCRIBE,S_FSORT,S_FTM"
    "ID,I_FRELATE FROM TMP_FORMULA A, D01 WHERE (SUBSTR(D01.D0107, 1, 11) <> A.S_OEXCEPT1) AND (SUBSTR(D0"
    "1.D0107, 1, 11) <> A.S_OEXCEPT2) AND ((A.S_OSTINT = '') OR ((A.I_ORELATE = 0 AND SUBSTR(D01.D0107, 1"
    ", 11) < A.S_OSTINT) OR (A.I_ORELATE = 1 AND SUBSTR(D01.D0107, 1, 11) <= A.S_OSTINT) OR  (A.I_ORELATE"
    " = 2 AND SUBSTR(D01.D0107, 1, 11) = A.S_OSTINT) OR (A.I_ORELATE = 3 AND SUBSTR(D01.D0107, 1, 11) >= "
    "A.S_OSTINT) OR (A.I_ORELATE = 4 AND SUBSTR(D01.D0107, 1, 11) > A.S_OSTINT)   OR (A.I_ORELATE >= 10 A"
    "ND A.I_ORELATE <= 19 AND LENGTH(D01.D0107) = (A.I_ORELATE - 8)*4 -1)))  ) AS AD INNER JOIN TMP_FORMU"
    "LAELEMENT B ON AD.S_FID = B.S_FRMLID LEFT JOIN RPTREPORT C ON B.S_TEMID = C.TEMID AND B.S_BTIME = C."
    "TIMEBEGIN AND B.S_ETIME = C.TIMEEND AND AD.D0107  = C.ORGID LEFT JOIN RPTREPORTDATA D ON  B.I_COL = "
    "D.COL AND B.I_ROW = D.ROW AND C.REPORTID = D.REPORTID GROUP BY AD.I_CHECKTYPE,AD.D0107, AD.D0101, AD"
    ".S_FID, AD.S_FDESCRIBE, AD.I_FRELATE, AD.S_FSORT,AD.S_FTMID, AD.I_FRELATE) AS WW WHERE  (I_FRELATE ="
    " 0 AND I_LEFT >= I_RIGHT) OR (I_FRELATE = 1 AND I_LEFT > I_RIGHT) OR (I_FRELATE = 2 AND I_LEFT <> I_"
    "RIGHT) OR (I_FRELATE = 3 AND I_LEFT < I_RIGHT) OR (I_FRELATE = 4 AND I_LEFT <= I_RIGHT) ORDER BY D01"
    "07,S_FTMID,I_CHECKTYPE");
} // namespace

// The table-driven tests come in pairs. Qt Test calls the slot ending in _data to build named
// rows, then runs the slot of the same stem once per row, where QFETCH reads the columns by name.
// Column names and types must therefore agree between the two slots. Slots without a table run
// once. The class has no fields, so no slot depends on another having run before it.
class TstDescribe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows fix how separators combine. The delimiter, a blank or a control character ends an
    // unquoted item, but blanks next to a delimiter merge with it: "  a , b  " gives a and b, with
    // no empty items from the spaces.
    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("plain") << u"a,b,c"_s << u","_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
        // A delimiter always promises one more item, so "a,b," yields three. QString treats null
        // and empty as equal in comparisons, so the expected QString() does not insist on a null
        // string.
        QTest::newRow("trailing delimiter adds empty")
            << u"a,b,"_s << u","_s << QStringList{u"a"_s, u"b"_s, QString()};
        QTest::newRow("blanks around skipped") << u"  a , b  "_s << u","_s << QStringList{u"a"_s, u"b"_s};
        // One comma still gives three items, because the unquoted blank cuts as well. An item that
        // must keep its blanks has to be quoted, as in the "doubled quote" row.
        QTest::newRow("blank cuts an item") << u"a b,c"_s << u","_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
        // The tab ends 12 and the C straight after it belongs to the same cut, so no empty item
        // appears between 12 and 3.
        QTest::newRow("control character cuts") << u"12\tC3"_s << u"C"_s << QStringList{u"12"_s, u"3"_s};
        QTest::newRow("empty between delimiters")
            << u"a,,b"_s << u","_s << QStringList{u"a"_s, QString(), u"b"_s};
        QTest::newRow("leading delimiter") << u",a"_s << u","_s << QStringList{QString(), u"a"_s};
        // The outer quotes are dropped and the comma between them is ordinary text; only the comma
        // after the closing quote separates.
        QTest::newRow("quoted item keeps delimiter")
            << u"\"x,y\",z"_s << u","_s << QStringList{u"x,y"_s, u"z"_s};
        // Without the C++ escapes the text is "say ""hi""",z. Inside quotes a pair of quotes
        // stands for one, so of the three in a row the first two give a literal quote and the
        // third closes the item.
        QTest::newRow("doubled quote")
            << u"\"say \"\"hi\"\"\",z"_s << u","_s << QStringList{u"say \"hi\""_s, u"z"_s};
        // Empty text gives an empty list, not a list with one empty item; the next row asks the
        // same of text made only of blanks.
        QTest::newRow("empty text") << QString() << u","_s << QStringList{};
        QTest::newRow("only blanks") << u"   "_s << u","_s << QStringList{};
        QTest::newRow("row and column") << u"12C3"_s << u"C"_s << QStringList{u"12"_s, u"3"_s};
        QTest::newRow("no delimiter") << u"12"_s << u"C"_s << QStringList{u"12"_s};
        QTest::newRow("chinese text")
            << u"甲单位,乙单位"_s << u","_s << QStringList{u"甲单位"_s, u"乙单位"_s};
    }
    void split()
    {
        QFETCH(QString, text);
        QFETCH(QString, delimiter);
        QFETCH(QStringList, items);
        // SplitDelimited gets a single character, so only the first one of the delimiter column
        // counts, and a new row must not leave that column empty.
        QCOMPARE(SplitDelimited(text, delimiter[0]), items);
    }
    // Splitting does not complain about too few items; the error comes when a missing one is asked
    // for. "12" split at C gives one item, so index 0 returns 12 and index 1, equal to the list's
    // size, throws.
    void missingItemIsAnError()
    {
        const QStringList items = SplitDelimited(u"12"_s, u'C');
        QCOMPARE(DelimitedItem(items, 0, u"12"_s), u"12"_s);
        QVERIFY_THROWS_EXCEPTION(AppError, DelimitedItem(items, 1, u"12"_s));
    }

    // Up to 30, the number shown is the fifth and sixth digits of the code without a leading zero:
    // 1500 07 00 gives 7. The first four digits vary between rows (0200, 1100, 1500) without
    // changing that reading.
    void tableCaption_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("caption");
        QTest::newRow("7") << u"15000700"_s << u"第7表"_s;
        QTest::newRow("15") << u"15001500"_s << u"第15表"_s;
        QTest::newRow("14") << u"15001400"_s << u"第14表"_s;
        QTest::newRow("2") << u"02000200"_s << u"第2表"_s;
        QTest::newRow("11") << u"11001100"_s << u"第11表"_s;
        QTest::newRow("30") << u"15003000"_s << u"第30表"_s;
        // Above 30 the number drops by one, so 31 shows as 30 and 32 as 31. Codes 15003000 and
        // 15003100 therefore share a caption, and a caption cannot be turned back into its code.
        QTest::newRow("31 is lowered") << u"15003100"_s << u"第30表"_s;
        QTest::newRow("32 is lowered") << u"15003200"_s << u"第31表"_s;
        QTest::newRow("4") << u"15000400"_s << u"第4表"_s;
        // An empty code is accepted and gives an empty caption, unlike the non-numeric code in the
        // next test.
        QTest::newRow("empty") << QString() << QString();
    }
    void tableCaption()
    {
        QFETCH(QString, code);
        QFETCH(QString, caption);
        QCOMPARE(TableCaption(code), caption);
    }
    void captionsOfBadCodesAreErrors()
    {
        QVERIFY_THROWS_EXCEPTION(AppError, TableCaption(u"ABCD"_s));
        QVERIFY_THROWS_EXCEPTION(AppError, CheckTypeCaption(u"x"_s));
        // The two caption functions differ on empty input: CheckTypeCaption throws, while
        // TableCaption returns empty text. Swapping one convention for the other breaks a test.
        QVERIFY_THROWS_EXCEPTION(AppError, CheckTypeCaption(QString()));
    }

    // A number without a caption, such as 0 or 5, gives empty text and no error. Only text that is
    // not a number is an error, as the test above checks.
    void checkTypeCaption_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("caption");
        QTest::newRow("3") << u"3"_s << u"原库中表内校核(未通过)"_s;
        QTest::newRow("4") << u"4"_s << u"原库中表间校核(未通过)"_s;
        QTest::newRow("5") << u"5"_s << QString();
        QTest::newRow("11") << u"11"_s << u"不应为零(应该有数据)"_s;
        QTest::newRow("12") << u"12"_s << u"不应有数据"_s;
        QTest::newRow("13") << u"13"_s << u"需报说明"_s;
        QTest::newRow("14") << u"14"_s << u"校核未通过"_s;
        QTest::newRow("0") << u"0"_s << QString();
    }
    void checkTypeCaption()
    {
        QFETCH(QString, code);
        QFETCH(QString, caption);
        QCOMPARE(CheckTypeCaption(code), caption);
    }

    // Two decimals are always written, and the rows concentrate on where ordinary floating-point
    // formatting would give a different text.
    void formatFixed_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("20") << 20.0 << u"20.00"_s;
        // The value is a percentage change from 200 to 50: -150 / 200 * 100 = -75. The sign stays
        // in front and the decimals are padded.
        QTest::newRow("-75") << (50.0 - 200.0) / 200.0 * 100 << u"-75.00"_s;
        QTest::newRow("-66.67") << (1.0 - 3.0) / 3.0 * 100 << u"-66.67"_s;
        // The input has the shape of the ratios that checks 13 to 15 select, rounded to six
        // decimals: 1/3 becomes 0.333333, and times 100 gives 33.33.
        QTest::newRow("one third") << 0.333333 * 100 << u"33.33"_s;
        // 0.125 is exact in binary and so a true tie. Formatting that rounds ties to even would
        // give 0.12.
        QTest::newRow("half up, not to even") << 0.125 << u"0.13"_s;
        // The double nearest to 1.005 lies slightly below it, so rounding the binary value gives
        // 1.00. The expected 1.01 needs rounding on the decimal digits 1.005.
        QTest::newRow("decimal half of 1.005") << 1.005 << u"1.01"_s;
        // The carry runs through both decimals into the whole part and makes the text one digit
        // longer.
        QTest::newRow("carry") << 99.999 << u"100.00"_s;
        // A negative value that rounds to zero must lose its sign; "-0.00" would fail.
        QTest::newRow("small negative is zero") << -0.001 << u"0.00"_s;
        QTest::newRow("zero") << 0.0 << u"0.00"_s;
        // Large values get neither grouping separators nor an exponent.
        QTest::newRow("large") << 123456789.0 << u"123456789.00"_s;
        QTest::newRow("tiny") << 0.000001 << u"0.00"_s;
    }
    void formatFixed()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(FormatFixed(value), text);
    }

    // A formula is cut at its comparison operator, the operator is put into words, and the cell
    // references on each side are rewritten. The name X and a space go in front.
    void describeFormula_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("text");
        // The two-character operator has to be recognised before ">" and "=", or the cut would
        // leave part of it attached to a side. The reference names the row first and the text the
        // column first: R1C2 is row 1, column 2, hence B1.
        QTest::newRow(">= wins") << u"3"_s << u"R1C2>=R1C3"_s << u"X B1大于等于C1"_s;
        // Parentheses disappear, while the plus and minus signs and the order of the terms stay.
        QTest::newRow("parentheses and minus")
            << u"3"_s << u"R1C1=(R2C1-R3C1)+R4C1"_s << u"X A1等于A2-A3+A4"_s;
        QTest::newRow("sum") << u"3"_s << u"R5C1=R6C1+R7C1"_s << u"X A5等于A6+A7"_s;
        // Type 4 terms carry a table code between T and R. The text shows it as 7表, without the
        // leading 第 that TableCaption writes.
        QTest::newRow("between tables")
            << u"4"_s << u"T15000700R5C1=T15000800R6C2"_s << u"X 7表A5等于8表B6"_s;
        QTest::newRow("<=") << u"3"_s << u"R1C1<=R2C1"_s << u"X A1小于等于A2"_s;
        QTest::newRow("<") << u"3"_s << u"R1C1<R2C1"_s << u"X A1小于A2"_s;
        QTest::newRow(">") << u"3"_s << u"R1C1>R2C1-R3C1"_s << u"X A1大于A2-A3"_s;
        // The zeros of row 100 and column 10 belong to the numbers and must survive: column 3 with
        // row 100 is C100, column 10 with row 2 is J2.
        QTest::newRow("row 100 kept")
            << u"4"_s << u"T15000700R100C3>T15001500R2C10"_s << u"X 7表C100大于15表J2"_s;
        // A formula without a comparison is accepted as a single side. Compare "R1C1=" in the
        // error rows, where the operator makes a right side compulsory.
        QTest::newRow("no operator: one side") << u"3"_s << u"R1C1+R2C1"_s << u"X A1+A2"_s;
    }
    void describeFormula()
    {
        QFETCH(QString, type);
        QFETCH(QString, formula);
        QFETCH(QString, text);
        QCOMPARE(DescribeFormula(type, formula, u"X"_s), text);
        // The expansion of types 3 and 4 is the formula's description; the value is not used.
        QCOMPARE(ExpandDescribe(type, formula, u"X"_s, u"99"_s), text);
    }
    // Malformed formulas must throw; no partly rewritten description is returned.
    void describeFormulaErrors_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("formula");
        QTest::newRow("empty right side") << u"3"_s << u"R1C1="_s;
        QTest::newRow("term without C") << u"3"_s << u"R1C1=R2"_s;
        QTest::newRow("column not a number") << u"3"_s << u"R1C1=R2Cx"_s;
        // Only the left term lacks its table, so one bad term is enough to reject the formula. The
        // same R1C1 is valid under type 3.
        QTest::newRow("type 4 without table") << u"4"_s << u"R1C1=T15000700R2C1"_s;
    }
    void describeFormulaErrors()
    {
        QFETCH(QString, type);
        QFETCH(QString, formula);
        QVERIFY_THROWS_EXCEPTION(AppError, DescribeFormula(type, formula, u"X"_s));
    }

    // These rows take one term at a time, without the name in front, which isolates the column
    // lettering and the table prefix from the operator handling.
    void describeCell_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("text");
        QTest::newRow("own table") << u"3"_s << u"R12C3"_s << u"C12"_s;
        QTest::newRow("parentheses") << u"3"_s << u"(R12C3)"_s << u"C12"_s;
        QTest::newRow("other table") << u"4"_s << u"T15000700R12C3"_s << u"7表C12"_s;
        QTest::newRow("table 15") << u"4"_s << u"T15001500R2C1"_s << u"15表A2"_s;
        QTest::newRow("table 30") << u"4"_s << u"T15003000R1C1"_s << u"30表A1"_s;
        QTest::newRow("zeros of the row stay") << u"4"_s << u"T15000700R100C3"_s << u"7表C100"_s;
        // Columns past Z take two letters: 200 = 7 * 26 + 18, the 7th letter is G and the 18th is
        // R, hence GR.
        QTest::newRow("zeros of the column stay") << u"4"_s << u"T15000700R1C200"_s << u"7表GR1"_s;
        QTest::newRow("column 26") << u"3"_s << u"R1C26"_s << u"Z1"_s;
        QTest::newRow("column 27") << u"3"_s << u"R1C27"_s << u"AA1"_s;
        // The lettering has no zero digit, so 52 is 1 * 26 + 26, AZ, and the first letter moves on
        // only at 53 = 2 * 26 + 1, BA. Plain base 26 would go wrong at each multiple of 26.
        QTest::newRow("column 52") << u"3"_s << u"R1C52"_s << u"AZ1"_s;
        QTest::newRow("column 53") << u"3"_s << u"R2C53"_s << u"BA2"_s;
        // Outside types 3 and 4 the reference itself is left alone, but the parentheses are still
        // removed.
        QTest::newRow("other type unchanged") << u"11"_s << u"(R1C1)"_s << u"R1C1"_s;
    }
    void describeCell()
    {
        QFETCH(QString, type);
        QFETCH(QString, term);
        QFETCH(QString, text);
        QCOMPARE(DescribeCell(type, term), text);
    }

    // For these types the describe text is a template: $D becomes the name and $V the value, while
    // $T is dropped without a replacement.
    void expandDescribe_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("describe");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("name, no $T") << u"11"_s << u"$D$T应填报"_s << QString() << u"X应填报"_s;
        QTest::newRow("value") << u"11"_s << u"本单位$V"_s << u"120"_s << u"本单位120"_s;
        // Both occurrences of $D and of $V are filled in, so replacing just the first would fail.
        QTest::newRow("every placeholder") << u"12"_s << u"$D:$D $V/$V"_s << u"1"_s << u"X:X 1/1"_s;
        // Parsed as a number, 03 would equal 3 and the text would be taken for a formula. Compared
        // as text it is another type, so only $D is replaced and R1C1 stays.
        QTest::newRow("type compared as text") << u"03"_s << u"$DR1C1"_s << QString() << u"XR1C1"_s;
    }
    void expandDescribe()
    {
        QFETCH(QString, type);
        QFETCH(QString, describe);
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(ExpandDescribe(type, describe, u"X"_s, value), text);
    }

    // The filter texts are compared character by character, so letter case and spacing count: one
    // code gives an upper-case AND with "=", several give a lower-case "and" with IN.
    void formulaQueryFilters_data()
    {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("filter");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("one, no dummy") << QStringList{u"0010001"_s} << u" AND D0107 = '0010001'"_s;
        // A list of several codes ends with an additional '1' that was not among the codes; a
        // single code gets no such entry.
        QTest::newRow("two with dummy") << QStringList{u"A"_s, u"B"_s} << u" and D0107 IN ( 'A','B','1')"_s;
        QTest::newRow("quote doubled") << QStringList{u"O'X"_s} << u" AND D0107 = 'O''X'"_s;
        // Each quote inside a code is doubled before the code is wrapped in quotes. 1') OR ('1'='1
        // becomes '1'') OR (''1''=''1', one string literal, so the list still holds that code, B
        // and the closing '1'.
        QTest::newRow("injection stays a literal")
            << QStringList{u"1') OR ('1'='1"_s, u"B"_s} << u" and D0107 IN ( '1'') OR (''1''=''1','B','1')"_s;
    }
    void formulaQueryFilters()
    {
        QFETCH(QStringList, codes);
        QFETCH(QString, filter);
        QString expected = kFormulaQuery;
        // This marker occurs once in the query and ends the WHERE of the inner select over
        // TMP_FORMULA and D01. Its last parentheses close the whole group of OR conditions, so a
        // filter placed after it applies to all of them.
        const QString at = u"*4 -1)))"_s;
        // With no codes the filter is empty and the query stays as it is. If the marker's text
        // changes, the search returns -1 and the filter lands in the wrong place, so both must be
        // edited together.
        expected.insert(expected.indexOf(at) + at.size(), filter);
        QCOMPARE(FormulaQuerySql(codes), expected);
    }

    // One row per statement shape, compared as exact text, so a changed space or alias in the
    // generated SQL fails too.
    void builtinStatements_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("sql");
        // EXCEPT form: organizations with a value above '0' in row 2, 3 or 4 of column 1, minus
        // those that have one in row 13.
        QTest::newRow("check 1") << 1
                                 << QStringLiteral("select * from (select a.temid, c.d0101,c.d0107 from "
                                                   "rptreport a,rptreportdata b,d01 c where a.report"
                                                   "id = b.reportid and  a.timebegin ='20130101' and "
                                                   "a.timeend ='20131231' and a.orgid = c.d0107  and a."
                                                   "temid ='15000700' and ((row = '2' and col ='1' and val "
                                                   ">'0') or (row = '3' and col ='1' and  val >'0"
                                                   "') or (row = '4' and col ='1' and  val >'0'))  except "
                                                   "select a.temid,c.d0101,c.d0107 from rptreport "
                                                   "a,rptreportdata b,d01 c where a.reportid = b.reportid "
                                                   "and  a.timebegin ='20130101' and a.timeend ='2"
                                                   "0131231' and a.orgid = c.d0107  and a.temid ='15000700' "
                                                   "and (row = '13' and col ='1' and val > '0'))"
                                                   " yy order by d0107,temid ");
        // Both halves compare two rows through a signed sum. The second row counts with -1, so
        // values 5 and 5 give 5 - 5 = 0 and pass HAVING. The result is organizations where rows 1
        // and 2 balance, minus those where rows 3 and 4 do.
        QTest::newRow("check 6") << 6
                                 << QStringLiteral("select * from (select a.temid, c.d0101,c.d0107 from "
                                                   "rptreport a,rptreportdata b,d01 c where a.report"
                                                   "id = b.reportid and  a.timebegin ='20130101' and "
                                                   "a.timeend ='20131231' and a.orgid = c.d0107  and a."
                                                   "temid ='15000800' and ((row = '1' and col ='1' ) or (row "
                                                   "= '2' and col ='1'))  group by  a.temid,c.d"
                                                   "0101,c.d0107  having(sum((case when (row = '2' and col = "
                                                   "'1') then -1 else 1 end) * val) = 0) except"
                                                   " select a.temid,c.d0101,c.d0107 from rptreport "
                                                   "a,rptreportdata b,d01 c where a.reportid = b.reportid"
                                                   " and  a.timebegin ='20130101' and a.timeend ='20131231' "
                                                   "and a.orgid = c.d0107  and a.temid ='1500080"
                                                   "0' and  ((row = '3' and col ='1' ) or (row = '4' and col "
                                                   "='1')) group by  a.temid,c.d0101,c.d0107  h"
                                                   "aving(sum((case when (row = '4' and col = '1') then -1 "
                                                   "else 1 end) * val) = 0)) yy order by d0107,te"
                                                   "mid ");
        // Ratio form with a single outer select: column 7 over column 1 of row 1. Both values must
        // be above '0', which also keeps zero divisors out of the result.
        QTest::newRow("check 14") << 14
                                  << QStringLiteral(
                                         "select a.temid, c.d0101,c.d0107,cast(round(cast(w.val as "
                                         "float)/cast(y.val as float),6) as text) as "
                                         "val from rptreport a,d01 c,(select * from rptreportdata where row "
                                         "='1' and col ='7' ) w,(select * fr"
                                         "om rptreportdata where row ='1' and col ='1' ) y  where a.reportid "
                                         "= w.reportid and w.reportid = y.r"
                                         "eportid and a.orgid = c.d0107  and  w.val >'0' and y.val >'0'  and "
                                         "a.timebegin ='20130101' and a.tim"
                                         "eend ='20131231' and a.temid ='15001500'  order by d0107,temid ");
        // Here the numerator is a sum grouped by report, even though it covers just one column.
        // The subquery names the table itself, in addition to the outer condition on a.temid.
        QTest::newRow("check 15") << 15
                                  << QStringLiteral("select a.temid, c.d0101,c.d0107,cast(round(cast(w.val "
                                                    "as float)/cast(y.val as float),6) as text) as "
                                                    "val from rptreport a,d01 c,(select sum(1 * d.val ) as "
                                                    "val,d.REPORTID  from rptreportdata d,rptreport"
                                                    " e where d.reportid = e.reportid   and e.temid "
                                                    "='15001400' and  d.row ='19' and d.col ='2'  GROUP BY"
                                                    " d.REPORTID  ) w,(select * from rptreportdata where row "
                                                    "='19' and col ='1' ) y  where a.reportid = w"
                                                    ".reportid and w.reportid = y.reportid and a.orgid = "
                                                    "c.d0107  and  w.val >'0' and y.val >'0'  and a.t"
                                                    "imebegin ='20130101' and a.timeend ='20131231' and "
                                                    "a.temid ='15001400'  order by d0107,temid ");
        // The numerator adds columns 2, 3 and 4 of row 19: 1, 2 and 3 over a column 1 of 12 give 6
        // / 12 = 0.5. The ratio is named val1 here, not val as in checks 14 and 15.
        QTest::newRow("check 13") << 13
                                  << QStringLiteral("select a.temid, c.d0101,c.d0107,cast(round(cast(w.val "
                                                    "as float)/cast(y.val as float),6) as text ) as"
                                                    " val1 from rptreport a,d01 c,(select sum(1 * d.val) as "
                                                    "val,d.REPORTID  from rptreportdata d ,rptrepo"
                                                    "rt e  where d.reportid = e.reportid   and e.temid "
                                                    "='15000400' and d.row ='19'  and (d.col ='2' or d."
                                                    "col ='3' or d.col ='4' ) GROUP BY d.REPORTID ) "
                                                    "w,(select * from rptreportdata where row ='19' and co"
                                                    "l ='1' ) y  where a.reportid = w.reportid and "
                                                    "w.reportid = y.reportid and a.orgid = c.d0107  and  w."
                                                    "val >'0' and y.val >'0'  and a.timebegin ='20130101' "
                                                    "and a.timeend ='20131231' and a.temid ='1500040"
                                                    "0'  order by d0107,temid ");
    }
    void builtinStatements()
    {
        QFETCH(int, number);
        QFETCH(QString, sql);
        // The lookup goes by position, so the list has to stay in the order of the check numbers:
        // check 1 at index 0. The empty code list asks for the statement without an organization
        // condition.
        QCOMPARE(BuiltinCheckSql(BuiltinChecks().at(number - 1), {}), sql);
    }

    void builtinOrganizationCondition_data()
    {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("condition");
        QTest::newRow("one") << QStringList{u"0010001"_s} << u" and a.orgid ='0010001'"_s;
        // As in the formula query, several codes get an extra '1' and quotes are doubled: B'
        // becomes 'B'''.
        QTest::newRow("several") << QStringList{u"A"_s, u"B'"_s} << u" and a.orgid in ('A','B''','1')"_s;
    }
    // Every select of every check carries the condition, and nothing else changes.
    void builtinOrganizationCondition()
    {
        QFETCH(QStringList, codes);
        QFETCH(QString, condition);
        for (const BuiltinCheck &check : BuiltinChecks()) {
            const QString plain = BuiltinCheckSql(check, {});
            const QString filtered = BuiltinCheckSql(check, codes);
            // The alias "a," limits the count to the main selects. The outer "select * from (" and
            // the subqueries on rptreportdata do not contain this text.
            const int selects = int(plain.count(u"from rptreport a,"_s));
            // Share checks have one main select; the others have two, joined by EXCEPT. Filtering
            // only one of the two would compare different sets of organizations.
            QCOMPARE(selects, check.pattern == BuiltinCheck::Pattern::Share ? 1 : 2);
            QCOMPARE(int(filtered.count(condition)), selects);
            QString back = filtered;
            // Taking the condition out again must restore the plain statement exactly, which shows
            // that adding it altered no other text.
            back.remove(condition);
            QCOMPARE(back, plain);
            // The condition stands inside each select's WHERE, before its GROUP BY, EXCEPT or ORDER BY.
            qsizetype at = -1;
            // Starting at -1 makes the first search begin at 0; each later one begins just past
            // the previous hit, until indexOf returns -1.
            while ((at = filtered.indexOf(condition, at + 1)) >= 0) {
                // Counting and removal would also pass with the condition in a wrong place, so the
                // text that follows is checked. The match is case-sensitive, so the upper-case
                // GROUP BY inside a Share subquery does not count as a valid neighbour.
                const QString after = filtered.mid(at + condition.size()).trimmed();
                QVERIFY2(after.startsWith(u"except"_s) || after.startsWith(u"group by"_s) ||
                             after.startsWith(u") yy"_s) || after.startsWith(u"order by"_s),
                         qPrintable(after.left(30)));
            }
        }
    }

    // The steps of the table plus one per formula row and one before the refill fill the
    // gauge exactly: maximum + 1 when started at 5 with maximum = rows + 28.
    void builtinProgressSteps()
    {
        int steps = 0;
        QList<int> zero;
        for (const BuiltinCheck &check : BuiltinChecks()) {
            steps += check.progressSteps;
            if (check.progressSteps == 0)
                zero << check.number;
        }
        QCOMPARE(BuiltinChecks().size(), 27);
        // With 23 steps here, a start at 5, one step per formula row and one before the refill,
        // the gauge ends at 5 + 23 + rows + 1 = rows + 29, one above rows + 28.
        QCOMPARE(steps, 23);
        // The list follows the order of the checks, so this fixes which ones are silent as well as
        // how many. Moving a step from one check to another can keep the sum at 23 and still fail
        // here.
        QCOMPARE(zero, (QList<int>{15, 16, 17, 18, 27}));
        // Index 18 is the nineteenth entry and takes two steps. That leaves 21 steps for the other
        // 21 checks whose count is not zero.
        QCOMPARE(BuiltinChecks().at(18).progressSteps, 2);
    }
};

// The generated main creates a QCoreApplication only, so the tests need no display. The moc
// include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstDescribe)
#include "tst_describe.moc"
