// The report cells as the in-memory check keeps them, read in one scan or in ranges on
// several connections of an SQLite file, and from the PostgreSQL test server in ranges of
// report ids on one connection or several at once: the same cells of the same reports in the
// same order, wide values intact, the same data warnings listed in the order of the rows; a
// range that fails fails the read with the message one connection gives, a cancel stops it, and
// no connection opened for it stays open; rows that the check's own connection holds
// uncommitted are never missed. Each value comes back as its text reads, however it is kept.
#include "AppError.h"
#include "ReportCells.h"
#include "StatisticsSchema.h"
#include "TestSupport.h"

#include <QRegularExpression>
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
    c.beginTransaction();
    QStringList sql;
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
    sql << late;
    execAll(c, sql);
    c.commit();
}

// The fixture on the test server, with reports that have no cells among the others (ids 41 to
// 54, between the reports that have), so that whole ranges of ids read nothing.
constexpr int kEmptyReports = 14;
std::unique_ptr<TConnection> buildOnServer(const QString &name)
{
    auto c = openFreshPg(name);
    build(*c);
    QStringList sql{u"UPDATE RPTREPORTDATA SET REPORTID = REPORTID + 100 WHERE REPORTID > 40"_s,
                    u"UPDATE RPTREPORT SET REPORTID = REPORTID + 100 WHERE REPORTID > 40"_s};
    for (int i = 0; i < kEmptyReports; ++i)
        sql << u"INSERT INTO D01 VALUES ('E%1', '空%1', '')"_s.arg(i, 2, 10, QChar(u'0'))
            << u"INSERT INTO RPTREPORT VALUES (%1, '15000700', 'E%2', '20130101', '20131231')"_s.arg(41 + i)
                   .arg(i, 2, 10, QChar(u'0'));
    execAll(*c, sql);
    return c;
}

// The server's connections to the fixture's database.
int connectionsOpen(TConnection &c)
{
    return rows(c, u"SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"_s)
        .value(0)
        .toInt();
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
    bool loaded = false;
    QString error; // the read's AppError
    int readers = 0;
};

// The read of a setup (none: as the check reads).
Read read(TConnection &c, const std::function<void(ReportCells &)> &setup,
          const ReportCells::Progress &progress = {})
{
    ReportCells cells;
    setup(cells);
    for (int k = 0; k < kKinds; ++k) {
        const int kind =
            cells.kindOf(u"1500%1"_s.arg(700 + k * 100, 4, 10, QChar(u'0')), u"20130101"_s, u"20131231"_s);
        for (int row = 1; row <= 3; ++row)
            cells.slotOf(kind, row, 1);
    }
    Read out;
    try {
        out.loaded = cells.load(c, {}, progress);
    } catch (const AppError &e) {
        out.error = e.message();
        return out;
    }
    out.cells = kept(cells);
    out.warnings = cells.warnings();
    out.warningCount = cells.warningCount();
    out.readers = cells.readersUsed();
    return out;
}

Read read(TConnection &c, qint64 parallelFrom)
{
    const Read r = read(c, [&](ReportCells &cells) { cells.setParallelFrom(parallelFrom); });
    if (!r.loaded)
        QTest::qFail("the read stopped", __FILE__, __LINE__);
    return r;
}

// A server's read in ranges of perRange reports on at most readers connections.
Read readRanges(TConnection &c, int perRange, int readers, const ReportCells::Progress &progress = {})
{
    return read(
        c, [&](ReportCells &cells) { cells.setServerRanges(perRange, readers); }, progress);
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

    // Over several connections the cells, the warnings and their order are those of the same
    // ranges read one after another on one connection, whatever the ranges and connections.
    void serverRangesAsOneRead_data()
    {
        QTest::addColumn<int>("perRange");
        QTest::addColumn<int>("readers");
        QTest::newRow("ranges of 7 reports, 4 connections") << 7 << 4;
        QTest::newRow("a report per range, 6 connections") << 1 << 6;
        QTest::newRow("ranges of 10 reports, 2 connections") << 10 << 2;
        QTest::newRow("fewer ranges than connections") << 40 << 6;
    }
    void serverRangesAsOneRead()
    {
        if (!pgConfigured())
            QSKIP("PostgreSQL test server not configured");
        QFETCH(int, perRange);
        QFETCH(int, readers);
        auto c = buildOnServer(u"cells_ranges"_s);
        const int before = connectionsOpen(*c);
        const Read one = readRanges(*c, perRange, 1);
        QVERIFY2(one.loaded, qPrintable(one.error));
        QCOMPARE(one.readers, 1);
        QCOMPARE(one.cells.size(), (kOrgs + kEmptyReports / 2) * kKinds); // E.. have one kind
        QCOMPARE(one.warnings.size(), ReportCells::kListedWarnings);
        QVERIFY(one.warningCount > ReportCells::kListedWarnings);
        QVERIFY(one.cells.contains(u"E00 15000700: "_s));

        const Read several = readRanges(*c, perRange, readers);
        QVERIFY2(several.loaded, qPrintable(several.error));
        QVERIFY(several.readers > 1);
        QVERIFY(several.readers <= readers);
        QCOMPARE(several.cells, one.cells);
        QCOMPARE(several.warnings, one.warnings);
        QCOMPARE(several.warningCount, one.warningCount);
        // The fixture's rows are read back as the SQLite file of the same rows gives them.
        QTemporaryDir dir;
        auto lite = openEngine(u"sqlite"_s, dir, u"cells_ranges"_s);
        build(*lite);
        const Read file = read(*lite, std::numeric_limits<qint64>::max());
        QCOMPARE(several.cells.filter(QRegularExpression(u"^O"_s)), file.cells);
        QTRY_COMPARE_WITH_TIMEOUT(connectionsOpen(*c), before, kStateTimeoutMs);
    }

    // A range whose statement fails fails the read as one connection reading the ranges in
    // turn fails it: at the first failing range, with its message; a cancel stops the read on
    // any number of connections; no connection opened for the read stays open either way.
    void serverRangeFailsOrIsCancelled_data()
    {
        QTest::addColumn<int>("readers");
        QTest::newRow("one connection") << 1;
        QTest::newRow("four connections") << 4;
        QTest::newRow("six connections") << 6;
    }
    void serverRangeFailsOrIsCancelled()
    {
        if (!pgConfigured())
            QSKIP("PostgreSQL test server not configured");
        QFETCH(int, readers);
        auto c = buildOnServer(u"cells_failing"_s);
        // Two reports in different ranges whose cells cannot be read, each for a reason of its own.
        execAll(*c, {u"ALTER TABLE RPTREPORTDATA RENAME TO CELLS"_s,
                     u"CREATE VIEW RPTREPORTDATA AS SELECT REPORTID, ROW, COL, CASE "
                     "WHEN REPORTID = 145 THEN CAST(1 / (REPORTID - 145) AS VARCHAR) "
                     "WHEN REPORTID = 165 THEN CAST(CAST('x' || VAL AS INTEGER) AS VARCHAR) "
                     "ELSE VAL END AS VAL FROM CELLS"_s});
        const int before = connectionsOpen(*c);
        const Read failed = readRanges(*c, 5, readers);
        QVERIFY(!failed.loaded);
        QVERIFY2(failed.error.contains(u"division by zero"_s), qPrintable(failed.error));
        QVERIFY2(failed.error.contains(u"REPORTID >= 1"_s), qPrintable(failed.error));
        QCOMPARE(failed.error, readRanges(*c, 5, 1).error);
        QTRY_COMPARE_WITH_TIMEOUT(connectionsOpen(*c), before, kStateTimeoutMs);

        execAll(*c, {u"DROP VIEW RPTREPORTDATA"_s, u"ALTER TABLE CELLS RENAME TO RPTREPORTDATA"_s});
        int asked = 0;
        ReportCells::Progress progress;
        progress.cancelled = [&] { return ++asked > 1; };
        const Read cancelled = readRanges(*c, 5, readers, progress);
        QVERIFY2(cancelled.error.isEmpty(), qPrintable(cancelled.error));
        QVERIFY(!cancelled.loaded);
        QVERIFY(asked > 1);
        QTRY_COMPARE_WITH_TIMEOUT(connectionsOpen(*c), before, kStateTimeoutMs);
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
    void uncommittedRowsOfTheConnection_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &e : engines())
            QTest::newRow(qPrintable(e)) << e;
    }
    void uncommittedRowsOfTheConnection()
    {
        QFETCH(QString, engine);
        if (engine == u"postgres"_s && !pgConfigured())
            QSKIP("PostgreSQL test server not configured");
        QTemporaryDir dir;
        auto c = openEngine(engine, dir, u"uncommitted"_s);
        build(*c);
        // Several readers wherever they may be used.
        const auto several = [](ReportCells &cells) {
            cells.setParallelFrom(0);
            cells.setServerRanges(5, 4);
        };
        const Read before = read(*c, several);
        QVERIFY(before.readers > 1);
        c->beginTransaction();
        execAll(*c, {u"UPDATE RPTREPORTDATA SET VAL = '4242' WHERE REPORTID = 1 AND ROW = 1"_s});
        const Read during = read(*c, several);
        c->rollback();
        QVERIFY(!before.cells.first().contains(u"=4242"_s));
        QVERIFY2(during.cells.first().contains(u"=4242"_s), qPrintable(during.cells.first()));
        QCOMPARE(during.readers, 1);
    }
};

QTEST_GUILESS_MAIN(TstReportCells)
#include "tst_reportcells.moc"
