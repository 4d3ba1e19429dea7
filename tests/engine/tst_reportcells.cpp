// The report cells as the in-memory check keeps them, read in one scan or in ranges on
// several connections of an SQLite file: the same cells of the same reports in the same order,
// wide values intact, the same data warnings listed in the order of the rows; and rows that
// the check's own connection holds uncommitted are never missed. Each value comes back as its
// text reads, however it is kept.
#include "ReportCells.h"
#include "StatisticsSchema.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

constexpr int kOrgs = 40;
constexpr int kKinds = 2;

// Every organization has a report of each template; its cells A1..A4 (A4 kept by no rule).
// Values: numbers, decimals, integers past 64 bits, NULLs and texts that are no number, the
// last more of them than are listed; rows of a few reports come again at the end of the table.
void build(TConnection &c)
{
    execAll(c, StatisticsSchemaStatements());
    QStringList sql{u"BEGIN"_s};
    int report = 0;
    QStringList late;
    for (int o = 0; o < kOrgs; ++o) {
        const QString code = u"O%1"_s.arg(o, 3, 10, QChar(u'0'));
        sql << u"INSERT INTO D01 VALUES ('%1', '单位%2', '')"_s.arg(code).arg(o);
        for (int k = 0; k < kKinds; ++k) {
            ++report;
            sql << u"INSERT INTO RPTREPORT VALUES (%1, '1500%2', '%3', '20130101', '20131231')"_s.arg(report)
                       .arg(700 + k * 100, 4, 10, QChar(u'0'))
                       .arg(code);
            for (int row = 1; row <= 4; ++row) {
                const int n = report * 10 + row;
                QString v = QString::number(n);
                if (n % 7 == 0)
                    v = u"'x%1'"_s.arg(n); // no number: listed while fewer than the limit
                else if (n % 11 == 0)
                    v = u"'%1.5'"_s.arg(n);
                else if (n % 13 == 0)
                    v = u"'%1%2'"_s.arg(n).arg(QString(25, u'9')); // past 64 bits
                else if (n % 17 == 0)
                    v = u"NULL"_s;
                sql << u"INSERT INTO RPTREPORTDATA VALUES (%1, %2, 1, %3)"_s.arg(report).arg(row).arg(v);
                if (report % 9 == 0)
                    late << u"INSERT INTO RPTREPORTDATA VALUES (%1, %2, 1, '%3')"_s.arg(report).arg(row).arg(
                        n + 1);
            }
        }
    }
    // More texts that are no number than are listed.
    for (int i = 0; i < ReportCells::kListedWarnings; ++i)
        late << u"INSERT INTO RPTREPORTDATA VALUES (%1, 2, 1, 'y%2')"_s.arg(i % report + 1).arg(i);
    sql << late << u"COMMIT"_s;
    execAll(c, sql);
}

// Everything kept, as text: per organization its reports, per report its cells in order.
QStringList kept(ReportCells &cells)
{
    QStringList out;
    for (const ReportCells::Org &o : cells.orgs())
        for (std::uint32_t r = o.firstReport; r < o.firstReport + o.reportCount; ++r) {
            const ReportCells::Report &rep = cells.reports()[r];
            QStringList values;
            const ReportCells::Entry *e = cells.entries(rep);
            for (std::uint32_t i = 0; i < rep.entryCount; ++i) {
                const CellValue v = cells.value(e[i]);
                values << u"%1=%2"_s.arg(e[i].slot).arg(v.isNull() ? u"NULL"_s : NumberText(v));
            }
            out << o.code + u' ' + cells.kind(int(rep.kind)).temid + u": "_s + values.join(u' ');
        }
    return out;
}

struct Read
{
    QStringList cells, warnings;
    qint64 warningCount = 0;
};

Read read(TConnection &c, qint64 parallelFrom)
{
    ReportCells cells;
    cells.setParallelFrom(parallelFrom);
    for (int k = 0; k < kKinds; ++k) {
        const int kind =
            cells.kindOf(u"1500%1"_s.arg(700 + k * 100, 4, 10, QChar(u'0')), u"20130101"_s, u"20131231"_s);
        for (int row = 1; row <= 3; ++row)
            cells.slotOf(kind, row, 1);
    }
    if (!cells.load(c, {}, {}))
        QTest::qFail("the read stopped", __FILE__, __LINE__);
    return {kept(cells), cells.warnings(), cells.warningCount()};
}

} // namespace

class TstReportCells : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void inRangesAsInOneScan()
    {
        QTemporaryDir dir;
        auto c = openEngine(u"sqlite"_s, dir, u"cells"_s);
        build(*c);
        const Read one = read(*c, std::numeric_limits<qint64>::max());
        const Read ranges = read(*c, 0);
        QCOMPARE(one.cells.size(), kOrgs * kKinds);
        QVERIFY(one.cells.join(u'\n').contains(QString(25, u'9')));
        QCOMPARE(one.warnings.size(), ReportCells::kListedWarnings);
        QVERIFY(one.warningCount > ReportCells::kListedWarnings);
        QCOMPARE(ranges.cells, one.cells);
        QCOMPARE(ranges.warnings, one.warnings);
        QCOMPARE(ranges.warningCount, one.warningCount);
    }

    void valuesKeptExactly_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *t :
             {"0", "1", "-1", "2147483647", "2147483648", "-2147483648", "-2147483649", "9223372036854775807",
              "-9223372036854775808", "9223372036854775808", "-99999999999999999999999999999999999999", "0.5",
              "-2.25", "1e300", "", "  42  ", "x1"})
            QTest::newRow(t[0] ? t : "empty") << QString::fromLatin1(t);
        QTest::newRow("NULL") << QString();
    }
    void valuesKeptExactly()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        auto c = openEngine(u"sqlite"_s, dir, u"values"_s);
        execAll(*c, StatisticsSchemaStatements());
        // Beside values of every other kind, so that each is kept among them.
        const QStringList others{u"7"_s, u"3000000000"_s, u"0.125"_s, u"-5"_s};
        QStringList sql{u"INSERT INTO D01 VALUES ('O1', '单位', '')"_s,
                        u"INSERT INTO RPTREPORT VALUES (1, '15000700', 'O1', '20130101', '20131231')"_s};
        QStringList texts = others;
        texts.insert(2, text);
        for (int row = 0; row < texts.size(); ++row)
            sql << u"INSERT INTO RPTREPORTDATA VALUES (1, %1, 1, %2)"_s.arg(row + 1).arg(
                texts[row].isNull() ? u"NULL"_s : u"'%1'"_s.arg(texts[row]));
        execAll(*c, sql);
        ReportCells cells;
        const int kind = cells.kindOf(u"15000700"_s, u"20130101"_s, u"20131231"_s);
        for (int row = 0; row < texts.size(); ++row)
            QCOMPARE(cells.slotOf(kind, row + 1, 1), row);
        QVERIFY(cells.load(*c, {}, {}));
        QCOMPARE(cells.reports().size(), size_t(1));
        const ReportCells::Report &rep = cells.reports()[0];
        QCOMPARE(rep.entryCount, std::uint32_t(texts.size()));
        for (int row = 0; row < texts.size(); ++row) {
            const ReportCells::Entry &e = cells.entries(rep)[row];
            QCOMPARE(int(e.slot), row);
            const CellValue got = cells.value(e),
                            want = texts[row].isNull() ? CellValue() : ParseCellText(texts[row]);
            QCOMPARE(int(got.kind), int(want.kind));
            QVERIFY2(got.wide == want.wide, qPrintable(texts[row]));
            QCOMPARE(got.real, want.real);
            QCOMPARE(NumberText(got), NumberText(want));
        }
    }

    // Cells the check's connection has written but not committed are read too.
    void uncommittedRowsOfTheConnection()
    {
        QTemporaryDir dir;
        auto c = openEngine(u"sqlite"_s, dir, u"uncommitted"_s);
        build(*c);
        const Read before = read(*c, 0);
        c->beginTransaction();
        execAll(*c, {u"UPDATE RPTREPORTDATA SET VAL = '4242' WHERE REPORTID = 1 AND ROW = 1"_s});
        const Read during = read(*c, 0);
        c->rollback();
        QVERIFY(!before.cells.first().contains(u"=4242"_s));
        QVERIFY2(during.cells.first().contains(u"=4242"_s), qPrintable(during.cells.first()));
    }
};

QTEST_GUILESS_MAIN(TstReportCells)
#include "tst_reportcells.moc"
