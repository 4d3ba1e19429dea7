// reportcheck-demo, run as a program: the database it writes opens through the program's own
// connection, holds a sound organization tree and reports on which the checks fire for a
// few organizations, its rule tables import as the rule preparation imports them, and its
// rule files are well-formed CheckPlans.
#include "AppError.h"
#include "Database.h"
#include "DemoData.h"
#include "GbkCodec.h"
#include "Settings.h"
#include "StatisticsSchema.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

// The path is fixed when the test is built, through RC_DEMO_TOOL; initTestCase checks that an
// executable stands there before running it.
const QString kTool = QStringLiteral(RC_DEMO_TOOL);
// What 600 organizations of seed 7 give: reworking the generator must not move the data a seed
// stands for, on any architecture or compiler. A deliberate change of the demo updates it.
const QByteArray kSeed7Digest("3e7ae7a62a5c5eb8597a9ceb5b2fd719ce31499574d26fd50637f2f266c2defa");
// reports() joins these codes into a quoted SQL list and also looks for each of them among the
// templates the plan reader selects, so a template added to the demo's reports has to be added
// here too.
const QStringList kSeven = {u"15000400"_s, u"15000700"_s, u"15000800"_s, u"15001400"_s,
                            u"15001500"_s, u"15001600"_s, u"15001700"_s};

struct Run
{
    // Stays -1 when the tool could not be started, ran past the time limit or crashed, so such a
    // run matches none of the exit codes the tests expect (0, 1 and 2).
    int exitCode = -1;
    QString out, err;
};

// Runs the tool without a shell, so paths and arguments arrive as they are given. The call blocks
// until the tool ends, which means the files it wrote can be read as soon as this returns.
Run runTool(const QStringList &args)
{
    QProcess p;
    p.start(kTool, args);
    Run r;
    // The limit is five minutes. On a timeout the QProcess goes out of scope here, and its
    // destructor kills the tool.
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A file that cannot be opened reads as an empty array, just as an empty file does.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects one result column as text, in the order the statement gives its rows. `name` has to be
// the column's name or alias in that statement.
QStringList column(TConnection &c, const QString &sql, const QString &name)
{
    TQuery q(c);
    q.setSql(sql);
    q.open();
    QStringList out;
    for (; !q.eof(); q.next())
        out << q.fieldAsText(name);
    return out;
}

// The statement must call its number n. COUNT(*) without GROUP BY gives one row even over an empty
// table, so value(0) is that row.
int count(TConnection &c, const QString &sql)
{
    return column(c, sql, u"n"_s).value(0).toInt();
}

// Everything the database holds, in a fixed order, as one digest.
QByteArray digest(const QString &dbPath)
{
    TConnection c;
    c.openSqlite(dbPath);
    QCryptographicHash h(QCryptographicHash::Sha256);
    // Each ORDER BY goes by the table's identifying columns, so the digest does not depend on how
    // the rows are stored. Only the tables named here count: the TMP_ tables that ruleTablesImport
    // adds to the same database leave the digest as it was. A column or separator changed here
    // changes the digest for unchanged data, and kSeed7Digest with it.
    const QStringList dumps = {
        u"SELECT D0107 || '|' || D0101 || '|' || D0127 AS x FROM D01 ORDER BY D0107"_s,
        u"SELECT RPTID || '|' || TYPE || '|' || NAME AS x FROM RPTTEMPLATE ORDER BY RPTID"_s,
        u"SELECT REPORTID || '|' || TEMID || '|' || ORGID || '|' || TIMEBEGIN || TIMEEND AS x FROM RPTREPORT "
        "ORDER BY REPORTID"_s,
        u"SELECT REPORTID || '|' || ROW || '|' || COL || '|' || VAL AS x FROM RPTREPORTDATA "
        "ORDER BY REPORTID, ROW, COL"_s,
        u"SELECT RPTID || '|' || CHECKID || '|' || CHECKTYPE AS x FROM RPTCHECKRULE ORDER BY RPTID, CHECKID"_s,
        u"SELECT RPTID || '|' || CHECKID || '|' || FORMULAID || '|' || EXPRESSION || RELATION AS x "
        "FROM RPTFORMULA ORDER BY RPTID, CHECKID, FORMULAID"_s,
        u"SELECT RPTID || '|' || CHECKID || '|' || FORMULAID || '|' || ID || '|' || TYPE || TABLENAME || "
        "EXPRESSION || OPERATOR AS x FROM RPTFORMULAELEMENT ORDER BY RPTID, CHECKID, FORMULAID, ID"_s,
    };
    // The line feed marks where a row ends; without it the rows "ab", "c" and "a", "bc" would give
    // the same digest.
    for (const QString &sql : dumps)
        for (const QString &row : column(c, sql, u"x"_s))
            h.addData((row + u"\n"_s).toUtf8());
    return h.result().toHex();
}

// The built-in checks' statements, built from their three patterns.
QString periodFilter()
{
    // The text is spliced into larger statements, so it brings its own blanks at both ends, and it
    // expects rptreport under the alias a. builtinChecksFireForFew swaps the two dates by text
    // replacement, so they must stay written out in this form.
    return u" a.timebegin ='20130101' and a.timeend ='20131231' "_s;
}

// Lists the organizations that have a value above 0 in column 1 of at least one trigger row but
// none in the required cell. With trigger rows 2, 3, 4 and required cell R13C1, a report with R2C1
// = 5 and R13C1 = 0 is listed. One with R13C1 = 1 is taken out by the EXCEPT.
QString requiredData(const QString &tem, const QList<int> &triggerRows, int requiredRow, int requiredCol)
{
    QStringList terms;
    for (int r : triggerRows)
        terms << u"(row = '%1' and col ='1' and val >'0')"_s.arg(r);
    // Both halves of the EXCEPT start from this same text, since they must give the same three
    // columns for rows to cancel out. EXCEPT also drops duplicates, so an organization with
    // several trigger rows filled appears once.
    const QString from = u"select a.temid, c.d0101,c.d0107 from rptreport a,rptreportdata b,d01 c where "
                         "a.reportid = b.reportid and "_s +
                         periodFilter() + u"and a.orgid = c.d0107  and a.temid ='"_s + tem + u"'"_s;
    // The OR terms stand in parentheses because AND binds tighter; without them the period and
    // template conditions would hold for the first term only. The two arg calls belong to the last
    // literal alone, not to the whole sum.
    return u"select * from ("_s + from + u" and ("_s + terms.join(u" or "_s) + u")  except "_s + from +
           u" and (row = '%1' and col ='%2' and val > '0')) yy order by d0107,temid "_s.arg(requiredRow)
               .arg(requiredCol);
}

// Lists the organizations whose rows 1 and 2 agree in the column while rows 3 and 4 do not. With
// R1 = 9, R2 = 9, R3 = 4 and R4 = 6 the first half keeps the organization (9 - 9 = 0), the second
// does not (4 - 6 = -2), so the EXCEPT leaves it in the result.
QString equalPairs(int col)
{
    const QString from = u"select a.temid, c.d0101,c.d0107 from rptreport a,rptreportdata b,d01 c where "
                         "a.reportid = b.reportid and "_s +
                         periodFilter() + u"and a.orgid = c.d0107  and a.temid ='15000800'"_s;
    // Selects the organizations whose two cells are equal: the second row counts negative, so the
    // sum is 0 when both hold the same number. An organization with neither cell forms no group
    // and is not selected.
    const auto pair = [&](int r1, int r2) {
        return u" and ((row = '%1' and col ='%3' ) or (row = '%2' and col ='%3')) group by  "
               u"a.temid,c.d0101,c.d0107 "
               " having(sum((case when (row = '%2' and col = '%3') then -1 else 1 end) * val) = 0)"_s.arg(r1)
                   .arg(r2)
                   .arg(col);
    };
    return u"select * from ("_s + from + pair(1, 2) + u" except "_s + from + pair(3, 4) +
           u") yy order by d0107,temid "_s;
}

// Lists the organizations with numerator and denominator both above 0, with their quotient as text
// rounded to `digits` places: 1 over 3 with 4 digits gives 0.3333. The size of the quotient is not
// tested. The derived table w is the numerator and y the denominator, joined through the report.
QString share(const QString &tem, int numRow, const QList<int> &numCols, bool summed, int denRow, int denCol,
              int digits)
{
    QString w;
    // The summed form adds several cells of one row. Grouping by report gives w one line per
    // report, so the join below yields one line per organization and not one per cell.
    if (summed) {
        QStringList cols;
        // Joined by OR and set in parentheses in the statement, so that the row and template
        // conditions apply to every column listed.
        for (int c : numCols)
            cols << u"d.col ='%1'"_s.arg(c);
        w = u"(select sum(1 * d.val ) as val,d.REPORTID  from rptreportdata d,rptreport e where d.reportid = "
            u"e.reportid "
            "  and e.temid ='%1' and  d.row ='%2' and (%3)  GROUP BY d.REPORTID  ) w"_s.arg(tem)
                .arg(numRow)
                .arg(cols.join(u" or "_s));
    } else {
        // The plain form reads one cell, so only the first entry of numCols counts.
        w = u"(select * from rptreportdata where row ='%1' and col ='%2' ) w"_s.arg(numRow).arg(
            numCols.first());
    }
    // Each literal has its own numbers filled in before the pieces are joined. The %1 for the
    // digits and the %1 for the denominator's row therefore do not meet, and w, already complete,
    // is not searched again.
    return u"select a.temid, c.d0101,c.d0107,cast(round(cast(w.val as float)/cast(y.val as float),%1) as "
           u"text) as val "
           "from rptreport a,d01 c,"_s.arg(digits) +
           w +
           u",(select * from rptreportdata where row ='%1' and col ='%2' ) y  where a.reportid = w.reportid "
           u"and "
           "w.reportid = y.reportid and a.orgid = c.d0107  and  w.val >'0' and y.val >'0'  and "_s.arg(denRow)
               .arg(denCol) +
           periodFilter() + u"and a.temid ='"_s + tem + u"'  order by d0107,temid "_s;
}

// The terms of a stored formula read independently of the tool: side, table, row, col, sign.
QStringList expectedTerms(const QString &rptId, const QString &expression)
{
    // The two-character relations come first: with "<" ahead, "R1C1<=R2C1" would be cut at "<" and
    // leave "=" on the right side. "<>" is not among them, and ruleTablesImport makes sure that no
    // imported formula uses it before it calls expectedTerms.
    static const QRegularExpression relation(u"<=|>=|<|>|="_s);
    // Captures the sign (1), the eight-digit table (3), the row (4) and the column (5). The table
    // part may be missing.
    static const QRegularExpression term(u"([+-]?)\\(?(T(\\d{8}))?R(\\d+)C(\\d+)\\)?"_s);
    const QRegularExpressionMatch rel = relation.match(expression);
    QStringList out;
    // Without a relation there are no sides to tell apart; the empty list then fails the caller's
    // check that terms were found.
    if (!rel.hasMatch())
        return out;
    // The position in the array is the side number, 0 for left and 1 for right, the same numbers
    // the import stores in I_TYPE.
    const QString sides[2] = {expression.left(rel.capturedStart()), expression.mid(rel.capturedEnd())};
    for (int side = 0; side < 2; ++side) {
        QString text = sides[side];
        text.remove(u'(').remove(u')');
        for (const QRegularExpressionMatch &m : term.globalMatch(text)) {
            // A term without a table means a cell of the formula's own template. For template
            // 15000700, "R2C1>=T15000400R3C2-R4C1" gives "0 15000700 R2C1 1", "1 15000400 R3C2 1"
            // and "1 15000700 R4C1 -1".
            const QString table = m.captured(3).isEmpty() ? rptId : m.captured(3);
            out << u"%1 %2 R%3C%4 %5"_s.arg(side)
                       .arg(table, m.captured(4), m.captured(5))
                       .arg(m.captured(1) == u"-"_s ? -1 : 1);
        }
    }
    // ruleTablesImport sorts its list too, so the comparison goes by content and not by the order
    // of the terms.
    out.sort();
    return out;
}

} // namespace

// initTestCase writes one demo, and most tests read it through the shared connection m_db. Qt Test
// runs the slots in the order of their declaration, and one pair relies on it: rulesFireForFew
// reads the TMP_ tables that ruleTablesImport creates. Tests that write a demo of their own do so
// in a separate temporary folder, so the shared one stays comparable to the end.
class TstDemo : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    // Held without a trailing slash; file names are appended with one, and the settings functions
    // are given the folder with one.
    QString m_dir;
    std::unique_ptr<TConnection> m_db;
    // The pinned digest and the "600" in the tool's expected output belong to this number;
    // changing it means changing both.
    int m_orgs = 600;

private Q_SLOTS:
    // When a check in here fails, Qt Test runs none of the tests, so they can rely on m_dir and
    // m_db being set.
    void initTestCase()
    {
        QVERIFY(QFileInfo(kTool).isExecutable());
        QVERIFY(m_tmp.isValid());
        m_dir = m_tmp.filePath(u"demo"_s); // does not exist yet: the tool makes it
        if (!TestSupport::childProcessesUnavailable().isEmpty()) {
            // The same demo, written by the generator in this process.
            QVERIFY(QDir().mkpath(m_dir));
            // Same number of organizations and same seed as the tool's run below, so the later
            // tests, the pinned digest included, hold for either way of writing the demo.
            QCOMPARE(WriteDemo({m_dir, m_orgs, 7}).organizations, qint64(m_orgs));
            m_db = std::make_unique<TConnection>();
            m_db->openSqlite(m_dir + u"/demo.db"_s);
            return;
        }
        const Run r = runTool({m_dir, u"--orgs"_s, QString::number(m_orgs), u"--seed"_s, u"7"_s});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(u"组织 600 个"_s), qPrintable(r.out));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err)); // progress only for big runs
        m_db = std::make_unique<TConnection>();
        m_db->openSqlite(m_dir + u"/demo.db"_s);
    }

    void filesAndSettings()
    {
        for (const QString &name : {u"demo.db"_s, u"statistics.ini"_s, u"checkRuler_11.xml"_s,
                                    u"checkRuler_12.xml"_s, u"checkRuler_13.xml"_s, u"checkRuler_14.xml"_s})
            QVERIFY2(QFileInfo(m_dir + u"/"_s + name).size() > 0, qPrintable(name));
        // The database is built under this working name, so after a successful run nothing may be
        // left there.
        QVERIFY(!QFileInfo::exists(m_dir + u"/demo.db.partial"_s));
        // statistics.ini is GBK and read by the program's own reader.
        const QByteArray ini = readAll(m_dir + u"/statistics.ini"_s);
        // Plain ASCII would be valid UTF-8 as well; the check works because the file holds Chinese
        // text, such as the user name compared below.
        QVERIFY(!Gbk::isValidUtf8(ini));
        const DatabaseSettings s = ReadDatabaseSettings(m_dir + u"/"_s);
        QCOMPARE(s.Provider, u"SQLite"_s);
        QVERIFY(s.isSqlite());
        QCOMPARE(s.Database, u"demo.db"_s);
        QCOMPARE(s.UserName, u"演示用户"_s);
        // The canonical form removes differences in how the two paths are written. It is empty for
        // a file that does not exist, but the loop above has already shown that demo.db does.
        QCOMPARE(QFileInfo(SqliteDatabasePath(s, m_dir + u"/"_s)).canonicalFilePath(),
                 QFileInfo(m_dir + u"/demo.db"_s).canonicalFilePath());
        // The indexes of a statistics database, created with the schema's own statements.
        for (const QString &sql : StatisticsIndexStatements()) {
            // The third word is the index name only in the form "CREATE INDEX name ..."; a word
            // such as UNIQUE or IF in front of the name would shift it.
            const QString name = sql.section(u' ', 2, 2);
            QCOMPARE(
                count(*m_db,
                      u"SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'index' AND name = '%1'"_s.arg(
                          name)),
                1);
        }
    }

    void organizationTree()
    {
        TQuery q(*m_db);
        q.setSql(u"SELECT D0107, D0101, D0127, D0127 IS NULL AS nullparent FROM D01"_s);
        q.open();
        QHash<QString, QString> parent;
        QSet<QString> withChildren;
        for (; !q.eof(); q.next()) {
            const QString code = q.fieldAsText(u"D0107"_s);
            // Checked before the insert, because QHash would replace the earlier entry without a
            // sign of the duplicate.
            QVERIFY2(!parent.contains(code), qPrintable(code));
            QCOMPARE(q.fieldAsText(u"nullparent"_s), u"0"_s); // top level: empty, not NULL
            QVERIFY2(!q.fieldAsText(u"D0101"_s).isEmpty(), qPrintable(code));
            parent.insert(code, q.fieldAsText(u"D0127"_s));
            // The top level adds an empty string here, which does no harm because only real codes
            // are looked up.
            withChildren.insert(q.fieldAsText(u"D0127"_s));
        }
        QCOMPARE(parent.size(), m_orgs);
        QHash<int, int> perLength;
        int leavesAtFour = 0;
        for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
            const QString &code = it.key(), &up = it.value();
            // A code has 7 characters at the top and 4 more for each level below: 7, 11, 15, 19,
            // 23.
            QVERIFY2(code.size() >= 7 && (code.size() - 7) % 4 == 0, qPrintable(code));
            if (code.size() == 7) {
                QVERIFY2(up.isEmpty(), qPrintable(code));
            } else {
                QVERIFY2(parent.contains(up), qPrintable(code + u" -> "_s + up));
                QCOMPARE(code.left(code.size() - 4), up); // the parent's code and four more
            }
            ++perLength[int(code.size())];
            // 19 characters are the fourth level (7 + 3 * 4); such a code without children ends
            // its branch there.
            if (code.size() == 19 && !withChildren.contains(code))
                ++leavesAtFour;
        }
        // Every parent has been shown to exist, so the lengths run on from 7 without a gap, and
        // five different ones can only be 7 to 23.
        QCOMPARE(perLength.keys().size(), 5);
        QVERIFY(perLength.value(23) > 0);
        QVERIFY(leavesAtFour > 0); // branches of four levels as well as five
        QVERIFY(count(*m_db,
                      u"SELECT COUNT(*) AS n FROM D01 WHERE D0101 LIKE '%党支部' OR D0101 LIKE '%委员会'"_s) >
                m_orgs / 2);
    }

    void reports()
    {
        // Every organization with reports has one 2013 report of each of the seven templates.
        TQuery q(*m_db);
        // Seven reports and seven different templates together rule out one template twice with
        // another missing. The next check but one confines the templates to the seven.
        q.setSql(u"SELECT ORGID, COUNT(*) AS n, COUNT(DISTINCT TEMID) AS t FROM RPTREPORT WHERE TIMEBEGIN = "
                 u"'20130101' "
                 "AND TIMEEND = '20131231' GROUP BY ORGID"_s);
        q.open();
        int reporting = 0;
        for (; !q.eof(); q.next(), ++reporting) {
            QCOMPARE(q.fieldAsText(u"n"_s), u"7"_s);
            QCOMPARE(q.fieldAsText(u"t"_s), u"7"_s);
        }
        // With 600 organizations this allows 541 to 599 that report, so some remain without a
        // report.
        QVERIFY(reporting > m_orgs * 9 / 10 && reporting < m_orgs);
        QCOMPARE(count(*m_db, u"SELECT COUNT(*) AS n FROM RPTREPORT WHERE TEMID NOT IN ('%1')"_s.arg(
                                  kSeven.join(u"','"_s))),
                 0);
        QCOMPARE(
            count(*m_db, u"SELECT COUNT(*) AS n FROM RPTREPORT WHERE ORGID NOT IN (SELECT D0107 FROM D01)"_s),
            0);
        // At every level some organizations have no report at all.
        const QStringList silentLengths =
            column(*m_db,
                   u"SELECT DISTINCT LENGTH(D0107) AS l FROM D01 WHERE D0107 NOT IN "
                   "(SELECT ORGID FROM RPTREPORT) ORDER BY 1"_s,
                   u"l"_s);
        // ORDER BY 1 sorts the lengths as numbers, which is why "7" stands before "11".
        QCOMPARE(silentLengths, (QStringList{u"7"_s, u"11"_s, u"15"_s, u"19"_s, u"23"_s}));
        // Another period that the checks must leave alone.
        QVERIFY(
            count(
                *m_db,
                u"SELECT COUNT(*) AS n FROM RPTREPORT WHERE TIMEBEGIN = '20120101' AND TIMEEND = '20121231'"_s) >
            0);
        // Begin and end are compared as one string, so a report that begins in one year and ends
        // in the other is found as well.
        QCOMPARE(count(*m_db, u"SELECT COUNT(*) AS n FROM RPTREPORT WHERE TIMEBEGIN || TIMEEND NOT IN "
                              "('2013010120131231', '2012010120121231')"_s),
                 0);
        // VAL: text holding a whole number, as the checks cast it.
        QCOMPARE(count(*m_db,
                       u"SELECT COUNT(*) AS n FROM RPTREPORTDATA WHERE typeof(VAL) <> 'text' OR VAL = '' "
                       "OR VAL GLOB '*[^0-9]*'"_s),
                 0);
        QCOMPARE(
            count(
                *m_db,
                u"SELECT COUNT(*) AS n FROM RPTREPORTDATA WHERE REPORTID NOT IN (SELECT REPORTID FROM RPTREPORT)"_s),
            0);
        // A cell stored twice would count twice in the summed checks, while the map in
        // rulesFireForFew would keep only one of the two.
        QCOMPARE(count(*m_db, u"SELECT COUNT(*) AS n FROM (SELECT REPORTID, ROW, COL FROM RPTREPORTDATA "
                              "GROUP BY REPORTID, ROW, COL HAVING COUNT(*) > 1) x"_s),
                 0);
        // The templates the plan reader spreads over: type 1500, ending in 00, the seven among them.
        const QStringList spread =
            column(*m_db,
                   u"SELECT RPTID  FROM RPTTEMPLATE WHERE TYPE ='1500' AND RPTID  LIKE '%00' "
                   "order by rptid"_s,
                   u"RPTID"_s);
        // Strictly more than seven: some selected templates have no reports at all, and a formula
        // spread over all templates meets them too.
        QVERIFY(spread.size() > kSeven.size());
        for (const QString &t : kSeven)
            QVERIFY2(spread.contains(t), qPrintable(t));
        // Templates outside the pattern have to exist, or the selection above would pass without
        // filtering anything.
        QVERIFY(
            count(*m_db,
                  u"SELECT COUNT(*) AS n FROM RPTTEMPLATE WHERE TYPE <> '1500' OR RPTID NOT LIKE '%00'"_s) >
            0);
    }

    // Each built-in check finds something, and only in a few reports: the demo shows the
    // register working without drowning it.
    void builtinChecksFireForFew_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("tem");
        QTest::newRow("1") << requiredData(u"15000700"_s, {2, 3, 4}, 13, 1) << u"15000700"_s;
        QTest::newRow("2") << requiredData(u"15000700"_s, {5, 6, 7}, 13, 2) << u"15000700"_s;
        QTest::newRow("3") << requiredData(u"15000700"_s, {8, 9, 10}, 13, 3) << u"15000700"_s;
        QTest::newRow("4") << requiredData(u"15000700"_s, {11}, 13, 4) << u"15000700"_s;
        QTest::newRow("5") << requiredData(u"15000700"_s, {12}, 13, 5) << u"15000700"_s;
        // The columns run from 1 to 8 without 4; the rows are named 6 to 12 after the check
        // numbers.
        const int pairCols[] = {1, 2, 3, 5, 6, 7, 8};
        for (int i = 0; i < 7; ++i)
            QTest::newRow(qPrintable(QString::number(6 + i))) << equalPairs(pairCols[i]) << u"15000800"_s;
        // The blank after "as val" makes the replacement hit the outer result column only; the
        // inner sum is written "as val," with a comma and keeps its name.
        QTest::newRow("13")
            << share(u"15000400"_s, 19, {2, 3, 4}, true, 19, 1, 6).replace(u"as val "_s, u"as val1 "_s)
            << u"15000400"_s;
        QTest::newRow("14") << share(u"15001500"_s, 1, {7}, false, 1, 1, 6) << u"15001500"_s;
        const int sumCols[] = {2, 3, 7, 8, 9};
        for (int i = 0; i < 5; ++i)
            QTest::newRow(qPrintable(QString::number(15 + i)))
                << share(u"15001400"_s, 19, {sumCols[i]}, true, 19, 1, 6) << u"15001400"_s;
        // One plain share per entry: the numerator's row and column, the denominator's row and
        // column, then the digits. Check 20 is R16C1 over R15C1 of template 15001500, rounded to 4
        // places.
        struct S
        {
            const char *no;
            const char16_t *tem;
            int nr, nc, dr, dc, digits;
        };
        const S singles[] = {{"20", u"15001500", 16, 1, 15, 1, 4}, {"21", u"15001500", 16, 2, 15, 2, 6},
                             {"22", u"15001600", 4, 7, 4, 1, 6},   {"23", u"15001600", 16, 7, 16, 1, 6},
                             {"24", u"15001600", 19, 5, 19, 1, 6}, {"25", u"15001700", 4, 7, 4, 1, 6},
                             {"26", u"15001700", 14, 7, 14, 1, 6}, {"27", u"15001700", 16, 5, 16, 1, 6}};
        for (const S &s : singles)
            QTest::newRow(s.no) << share(QString::fromUtf16(s.tem), s.nr, {s.nc}, false, s.dr, s.dc, s.digits)
                                << QString::fromUtf16(s.tem);
    }
    void builtinChecksFireForFew()
    {
        QFETCH(QString, sql);
        QFETCH(QString, tem);
        const int found = int(column(*m_db, sql, u"d0107"_s).size());
        const int reports = count(
            *m_db,
            u"SELECT COUNT(*) AS n FROM RPTREPORT WHERE TEMID = '%1' AND TIMEBEGIN = '20130101'"_s.arg(tem));
        QVERIFY2(found > 0, qPrintable(sql));
        // Less than 30 percent, in whole numbers to avoid a division: of 560 reports 167 may be
        // found (16700 < 16800), 168 may not.
        QVERIFY2(found * 100 < reports * 30, qPrintable(u"%1 of %2"_s.arg(found).arg(reports)));
        // Last year's reports would break every check: they must all be left out by the period.
        const QString lastYear =
            QString(sql).replace(u"20130101"_s, u"20120101"_s).replace(u"20131231"_s, u"20121231"_s);
        const int trapped = int(column(*m_db, lastYear, u"d0107"_s).size());
        // Every one of last year's reports must be found once its period is asked for. That shows
        // the 2013 result is small because of the period filter and not because those reports are
        // harmless.
        QCOMPARE(
            trapped,
            count(*m_db,
                  u"SELECT COUNT(*) AS n FROM RPTREPORT WHERE TEMID = '%1' AND TIMEBEGIN = '20120101'"_s.arg(
                      tem)));
    }

    // The rule tables go through the rule preparation's own import statements, and every
    // imported term is the cell its formula names.
    void ruleTablesImport()
    {
        // Created in the demo database itself and left there for rulesFireForFew. The inserts
        // below name no columns, so the order of the columns here has to match the order of their
        // select lists.
        m_db->execute(
            u"CREATE TABLE TMP_FORMULA(S_FID VARCHAR(300),I_CHECKTYPE INTEGER,S_FDESCRIBE VARCHAR(1000),"
            "I_FRELATE INTEGER,S_FSORT INTEGER,S_FTMID VARCHAR(100), S_OSTINT VARCHAR(500),I_ORELATE INTEGER,"
            "S_OEXCEPT1 VARCHAR(500),S_OEXCEPT2 VARCHAR(500),PRIMARY KEY(S_FID))"_s);
        // The primary key makes the import fail if two elements of one formula share a side and a
        // line number.
        m_db->execute(
            u"CREATE TABLE TMP_FORMULAELEMENT(S_FRMLID VARCHAR(200),I_TYPE INTEGER DEFAULT 0,I_LINE INTEGER,"
            "S_BTIME VARCHAR(100),S_ETIME VARCHAR(100), S_TIME VARCHAR(100),S_DESCRIBE VARCHAR(200),"
            "S_TEMID VARCHAR(100),I_COL INTEGER,I_ROW INTEGER,I_BALANCE INTEGER DEFAULT 1,S_LFIX "
            "VARCHAR(100),"
            "S_RFIX VARCHAR(100),PRIMARY KEY(S_FRMLID, I_TYPE, I_LINE))"_s);
        // The formula's key joins template, check and formula number, such as 15000700_3_1. The
        // relation becomes 0 to 5 for <, <=, =, >=, > and <>; the CASE has no ELSE, so any other
        // text turns into NULL, which is checked for below.
        m_db->execute(
            u"INSERT INTO TMP_FORMULA  SELECT A.RPTID||'_'||CAST(A.CHECKID AS TEXT)||'_'||CAST(B.FORMULAID "
            u"AS TEXT),"
            "A.CHECKTYPE, B.EXPRESSION,CASE B.RELATION WHEN '<' THEN 0 WHEN '<=' THEN 1 WHEN '=' THEN 2 WHEN "
            "'>=' "
            "THEN 3 WHEN '>' THEN 4 WHEN '<>' THEN 5 END, 0,A.RPTID, '', '99999', '', '' FROM RPTCHECKRULE A,"
            "RPTFORMULA B WHERE A.RPTID = B.RPTID AND A.CHECKID = B.CHECKID AND A.CHECKTYPE IN ('3', '4') "
            "AND A.RPTID LIKE '1500%'"_s);
        // An expression of 10 characters or more is taken to begin with T and eight digits, so its
        // cell starts at the tenth character once brackets and signs are gone. "T15000400R19C2"
        // leaves "R19C2", where C is at position 4: the column is what follows, 2, and the row is
        // the 2 characters from position 2, 19. The shorter "+R2C1" leaves "R2C1", row 2 and
        // column 1.
        m_db->execute(
            u"INSERT INTO TMP_FORMULAELEMENT SELECT "
            u"FRML_ID,ITYPE,ILINE,'20130101','20131231','2013','',TABLENAME,"
            "SUBSTR(F.ELMNT_EX, STRPOS(F.ELMNT_EX, 'C')+1) AS SCOL,SUBSTR(F.ELMNT_EX, 2, STRPOS(F.ELMNT_EX, "
            "'C')-2) "
            "AS SROW ,SYMBOL,PREFIX,POSTFIX FROM (SELECT CASE WHEN LENGTH(A.EXPRESSION) >= 10 THEN "
            "SUBSTR(TRANSLATE(A.EXPRESSION, '()+-', ''), 10) ELSE TRANSLATE(A.EXPRESSION, '()+-', '') END AS "
            "ELMNT_EX , A.RPTID||'_'||CAST(A.CHECKID AS TEXT)||'_'||CAST(A.FORMULAID AS TEXT) AS FRML_ID , "
            "A.ID "
            "ILINE, A.TYPE ITYPE, A.TABLENAME, CASE OPERATOR WHEN '-' THEN -1 ELSE 1 END AS SYMBOL , PREFIX "
            ", "
            "POSTFIX FROM RPTFORMULAELEMENT A, RPTCHECKRULE B  WHERE A.RPTID = B.RPTID AND A.CHECKID = "
            "B.CHECKID "
            "AND A.RPTID LIKE '1500%' AND B.CHECKTYPE IN ('3', '4') ) AS F"_s);

        const int rules =
            count(*m_db, u"SELECT COUNT(*) AS n FROM RPTCHECKRULE WHERE CHECKTYPE IN ('3', '4')"_s);
        QVERIFY(rules >= 20 && rules <= 40);
        QVERIFY(count(*m_db, u"SELECT COUNT(*) AS n FROM RPTCHECKRULE WHERE CHECKTYPE = '4'"_s) >= 4);
        QVERIFY(count(*m_db, u"SELECT COUNT(*) AS n FROM RPTFORMULAELEMENT WHERE OPERATOR = '-'"_s) > 0);
        QVERIFY(count(*m_db, u"SELECT COUNT(*) AS n FROM RPTFORMULAELEMENT WHERE EXPRESSION LIKE '%(%'"_s) >
                0);
        // NULL would be a relation the import does not know. Code 5 has to be absent because
        // neither expectedTerms nor the comparison in rulesFireForFew handles it.
        QCOMPARE(
            count(*m_db, u"SELECT COUNT(*) AS n FROM TMP_FORMULA WHERE I_FRELATE IS NULL OR I_FRELATE = 5"_s),
            0);
        // The import takes only templates beginning with 1500 and this count does not, so equal
        // numbers also show that no rule of these types belongs to another template.
        QCOMPARE(count(*m_db, u"SELECT COUNT(*) AS n FROM TMP_FORMULA"_s),
                 count(*m_db,
                       u"SELECT COUNT(*) AS n FROM RPTFORMULA B, RPTCHECKRULE A WHERE A.RPTID = B.RPTID AND "
                       "A.CHECKID = B.CHECKID AND A.CHECKTYPE IN ('3', '4')"_s));

        TQuery f(*m_db);
        f.setSql(u"SELECT S_FID, S_FTMID, S_FDESCRIBE FROM TMP_FORMULA"_s);
        f.open();
        for (; !f.eof(); f.next()) {
            const QString id = f.fieldAsText(u"S_FID"_s);
            const QStringList expected =
                expectedTerms(f.fieldAsText(u"S_FTMID"_s), f.fieldAsText(u"S_FDESCRIBE"_s));
            QStringList imported;
            TQuery e(*m_db);
            // The row arrives as text cut out of the expression. SQLite's INTEGER column turns it
            // into an integer only if it reads as a number, so typeof reveals a cut in the wrong
            // place.
            e.setSql(u"SELECT I_TYPE, S_TEMID, I_ROW, I_COL, I_BALANCE, typeof(I_ROW) AS tr FROM "
                     u"TMP_FORMULAELEMENT "
                     "WHERE S_FRMLID = '%1'"_s.arg(id));
            e.open();
            for (; !e.eof(); e.next()) {
                QCOMPARE(e.fieldAsText(u"tr"_s), u"integer"_s);
                // Written exactly as expectedTerms writes its terms, so that the two lists can be
                // compared as strings.
                imported << u"%1 %2 R%3C%4 %5"_s.arg(e.fieldAsText(u"I_TYPE"_s), e.fieldAsText(u"S_TEMID"_s),
                                                     e.fieldAsText(u"I_ROW"_s), e.fieldAsText(u"I_COL"_s),
                                                     e.fieldAsText(u"I_BALANCE"_s));
            }
            imported.sort();
            // Needed before the comparison, as two empty lists would be equal.
            QVERIFY2(!expected.isEmpty(), qPrintable(id));
            QCOMPARE(imported, expected);
        }
    }

    // Evaluated as the check run does (missing report or cell = 0), every imported rule holds
    // for most organizations and most rules fail for some.
    void rulesFireForFew()
    {
        // Holds the 2013 cells only, so each rule is evaluated without a query per organization.
        QHash<QString, int> cell; // org|tem|row|col
        TQuery d(*m_db);
        d.setSql(u"SELECT a.ORGID, a.TEMID, b.ROW, b.COL, b.VAL FROM RPTREPORT a, RPTREPORTDATA b WHERE "
                 u"a.REPORTID = b.REPORTID "
                 "AND a.TIMEBEGIN = '20130101' AND a.TIMEEND = '20131231'"_s);
        d.open();
        for (; !d.eof(); d.next())
            cell.insert(d.fieldAsText(u"ORGID"_s) + u'|' + d.fieldAsText(u"TEMID"_s) + u'|' +
                            d.fieldAsText(u"ROW"_s) + u'|' + d.fieldAsText(u"COL"_s),
                        d.fieldAsText(u"VAL"_s).toInt());
        // Includes the organizations without a report. All their cells count as 0, so a rule with
        // < or > fails for them, while <=, = and >= hold.
        const QStringList orgs = column(*m_db, u"SELECT D0107 FROM D01"_s, u"D0107"_s);

        TQuery f(*m_db);
        f.setSql(u"SELECT S_FID, I_FRELATE FROM TMP_FORMULA"_s);
        f.open();
        // Without rules the loop would check nothing and the final comparison would read 0 >= 0.
        // This also fails if ruleTablesImport has not run before.
        QVERIFY(f.recordCount() > 0);
        int firing = 0;
        for (; !f.eof(); f.next()) {
            const QString id = f.fieldAsText(u"S_FID"_s);
            const int relation = f.fieldAsText(u"I_FRELATE"_s).toInt();
            // The key begins with the separator and leaves out the organization, so putting an
            // organization's code in front gives the key used in `cell`.
            struct T
            {
                int side, balance;
                QString key;
            };
            QList<T> terms;
            TQuery e(*m_db);
            e.setSql(
                u"SELECT I_TYPE, S_TEMID, I_ROW, I_COL, I_BALANCE FROM TMP_FORMULAELEMENT WHERE S_FRMLID = '%1'"_s
                    .arg(id));
            e.open();
            for (; !e.eof(); e.next())
                terms.append({e.fieldAsText(u"I_TYPE"_s).toInt() == 0 ? 0 : 1,
                              e.fieldAsText(u"I_BALANCE"_s).toInt(),
                              u'|' + e.fieldAsText(u"S_TEMID"_s) + u'|' + e.fieldAsText(u"I_ROW"_s) + u'|' +
                                  e.fieldAsText(u"I_COL"_s)});
            int failed = 0;
            for (const QString &org : orgs) {
                // Left and right sums, indexed by the term's side.
                qint64 sums[2] = {0, 0};
                for (const T &t : terms)
                    sums[t.side] += qint64(t.balance) * cell.value(org + t.key, 0);
                const qint64 l = sums[0], r = sums[1];
                // The codes are those given by the import's CASE. The last branch stands for >
                // (4); ruleTablesImport has ruled out 5 and NULL.
                const bool holds = relation == 0   ? l < r
                                   : relation == 1 ? l <= r
                                   : relation == 2 ? l == r
                                   : relation == 3 ? l >= r
                                                   : l > r;
                failed += holds ? 0 : 1;
            }
            // Under 10 percent: with 600 organizations a rule may fail for 59 at most.
            QVERIFY2(failed * 10 < orgs.size(), qPrintable(u"%1 fails for %2"_s.arg(id).arg(failed)));
            firing += failed > 0 ? 1 : 0;
        }
        // At least 80 percent of the rules must fail somewhere; of 30 rules that is 24.
        QVERIFY2(firing * 10 >= f.recordCount() * 8,
                 qPrintable(u"%1 of %2 rules fire"_s.arg(firing).arg(f.recordCount())));
    }

    void ruleFiles_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("encoding");
        QTest::newRow("11") << 11 << QByteArray("UTF-8");
        QTest::newRow("12") << 12 << QByteArray("UTF-8");
        QTest::newRow("13 (legacy GBK)") << 13 << QByteArray("GBK");
        QTest::newRow("14") << 14 << QByteArray("UTF-8");
    }
    // Reads the file once from start to end. The flags and the element count gather what belongs
    // to the current formula; they are reset where it opens and judged where it closes.
    void ruleFiles()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, encoding);
        const QByteArray bytes = readAll(m_dir + u"/checkRuler_%1.xml"_s.arg(type));
        const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>";
        QVERIFY(bytes.startsWith(declaration));
        // The GBK file must hold Chinese text for this to be false, since ASCII alone is valid in
        // both encodings.
        QCOMPARE(Gbk::isValidUtf8(bytes), encoding == "UTF-8");

        const QStringList templateList = column(*m_db, u"SELECT RPTID FROM RPTTEMPLATE"_s, u"RPTID"_s);
        const QSet<QString> templates(templateList.cbegin(), templateList.cend());
        // Begin and end joined by a hyphen, the same form in which an element's two dates are
        // looked up below.
        const QStringList periodList =
            column(*m_db, u"SELECT DISTINCT TIMEBEGIN || '-' || TIMEEND AS p FROM RPTREPORT"_s, u"p"_s);
        const QSet<QString> periods(periodList.cbegin(), periodList.cend());

        // A formula: the root's child with its content, control, item and elements.
        QXmlStreamReader xml(bytes);
        // The root is at depth 1, so each element at depth 2 is a formula, whatever its name.
        int depth = 0, formulas = 0, elements = 0;
        bool inContent = false;
        QString content;
        bool sawControl = false, sawItem = false;
        // Looks up an attribute of the current element without regard to case. A missing attribute
        // gives the same empty string as an empty one, and the call makes sense only while the
        // reader stands on a start element.
        const auto attr = [&](const char16_t *name) {
            for (const QXmlStreamAttribute &a : xml.attributes())
                if (a.name().compare(QString::fromUtf16(name), Qt::CaseInsensitive) == 0)
                    return a.value().toString();
            return QString();
        };
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                ++depth;
                const QString name = xml.name().toString().toLower();
                if (depth == 2) {
                    ++formulas;
                    QVERIFY(!attr(u"id").isEmpty());
                    QCOMPARE(attr(u"type"), QString::number(type));
                    content.clear();
                    sawControl = sawItem = false;
                    elements = 0;
                } else if (name == u"content"_s) {
                    inContent = true;
                } else if (name == u"control"_s) {
                    sawControl = true;
                    const QString in = attr(u"in"), rel = attr(u"inrelate");
                    QVERIFY(rel.isEmpty() || rel.toInt() >= 0);
                    // An absent inrelate converts to 0 and so falls into this range. For 0 to 4
                    // the value of "in" has to be the code of exactly one organization; for larger
                    // relations, such as the 11 that ruleFilesTogether looks for, it is not looked
                    // up.
                    if (rel.toInt() >= 0 && rel.toInt() <= 4 && !in.isEmpty())
                        QCOMPARE(count(*m_db, u"SELECT COUNT(*) AS n FROM D01 WHERE D0107 = '%1'"_s.arg(in)),
                                 1);
                    for (const char16_t *out : {u"out1", u"out2"})
                        if (!attr(out).isEmpty())
                            QCOMPARE(count(*m_db, u"SELECT COUNT(*) AS n FROM D01 WHERE D0107 = '%1'"_s.arg(
                                                      attr(out))),
                                     1);
                } else if (name == u"item"_s) {
                    sawItem = true;
                    bool ok = false;
                    const int op = attr(u"operator").toInt(&ok);
                    QVERIFY(ok && op >= 0 && op <= 5);
                    QVERIFY(attr(u"expression").size() <= 100);
                } else if (name == u"element"_s) {
                    ++elements;
                    // toInt gives 0 for text that is not a number, so the flags tell a real 0 in
                    // itype from an unreadable value.
                    bool ok[4] = {};
                    attr(u"itype").toInt(&ok[0]);
                    QVERIFY(attr(u"row").toInt(&ok[1]) > 0);
                    QVERIFY(attr(u"col").toInt(&ok[2]) > 0);
                    const int balance = attr(u"balance").toInt(&ok[3]);
                    QVERIFY(ok[0] && ok[1] && ok[2] && ok[3] && (balance == 1 || balance == -1));
                    const QString rpt = attr(u"rptId");
                    // An empty rptId is allowed: it marks a formula spread over all the tables.
                    QVERIFY2(rpt.isEmpty() || templates.contains(rpt), qPrintable(rpt));
                    QVERIFY(periods.contains(attr(u"rptDateB") + u'-' + attr(u"rptDateE")));
                }
            } else if (xml.isCharacters() && inContent) {
                // The reader may deliver one text in several pieces, so they are appended.
                content += xml.text();
            } else if (xml.isEndElement()) {
                if (xml.name().toString().compare(u"content"_s, Qt::CaseInsensitive) == 0)
                    inContent = false;
                // Tested before the depth goes down, while it still names the formula that is
                // closing.
                if (depth == 2) {
                    QVERIFY2(content.contains(u"$D"_s), qPrintable(content));
                    QVERIFY(sawControl && sawItem && elements > 0);
                }
                --depth;
            }
        }
        // atEnd() is also true after a parse error, so a file broken in the middle leaves the loop
        // quietly and is caught only here.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(formulas >= 2);
    }

    // What the files hold together: a formula spread over all tables, one with an
    // organization scope, descriptions with and without a category after $V.
    void ruleFilesTogether()
    {
        QByteArray all;
        for (int type = 11; type <= 14; ++type) {
            const QByteArray bytes = readAll(m_dir + u"/checkRuler_%1.xml"_s.arg(type));
            // Only file 13 is GBK; it is converted so that the four files form one UTF-8 text.
            // Each search below is met if any one of them contains the match.
            all += type == 13 ? Gbk::decode(bytes).toUtf8() : bytes;
        }
        const QString text = QString::fromUtf8(all);
        // The patterns expect the attributes in the order the generator writes them, so a
        // reordered attribute would fail here although the XML means the same.
        QVERIFY(text.contains(QRegularExpression(u"<item[^>]*>\\s*<element [^>]*rptId=\"\""_s)));
        QVERIFY(text.contains(QRegularExpression(u"<control in=\"[^\"]+\" inrelate=\"11\""_s)));
        QVERIFY(text.contains(
            QRegularExpression(u"\\$V\\s*</content>"_s, QRegularExpression::CaseInsensitiveOption)));
        QVERIFY(text.contains(
            QRegularExpression(u"\\$V\\s*\\S+\\s*</content>"_s, QRegularExpression::CaseInsensitiveOption)));
        QVERIFY(
            text.contains(u"rptDateB=\"20120101\""_s)); // last year's reports are read by a rule, not a check
    }

    void sameSeedSameData()
    {
        // Stands before the skip, so the pinned digest is checked even where no child process can
        // be started.
        QCOMPARE(digest(m_dir + u"/demo.db"_s), kSeed7Digest);
        RC_SKIP_WITHOUT_CHILD_PROCESSES();
        QTemporaryDir other;
        QCOMPARE(runTool({other.path(), u"--orgs"_s, QString::number(m_orgs), u"--seed"_s, u"7"_s}).exitCode,
                 0);
        // Compared by digest and not by bytes, because the shared database may meanwhile hold the
        // TMP_ tables; the rule files are untouched and are compared byte for byte.
        QCOMPARE(digest(other.filePath(u"demo.db"_s)), digest(m_dir + u"/demo.db"_s));
        for (int type = 11; type <= 14; ++type) {
            const QString name = u"/checkRuler_%1.xml"_s.arg(type);
            QCOMPARE(readAll(other.path() + name), readAll(m_dir + name));
        }
        QTemporaryDir third;
        QCOMPARE(runTool({third.path(), u"--orgs"_s, QString::number(m_orgs), u"--seed"_s, u"8"_s}).exitCode,
                 0);
        // Shows that the seed has an effect: if it were ignored, the comparisons above would pass
        // all the same.
        QVERIFY(digest(third.filePath(u"demo.db"_s)) != digest(m_dir + u"/demo.db"_s));
    }

    // The generator in this process (as under an emulator) writes the pinned tables too: no
    // draw may depend on an order of evaluation the language leaves to the compiler.
    void sameTablesInProcess()
    {
        QTemporaryDir other;
        QVERIFY(other.isValid());
        const DemoSummary sum = WriteDemo({other.path(), m_orgs, 7});
        QCOMPARE(sum.organizations, qint64(m_orgs));
        QCOMPARE(digest(other.filePath(u"demo.db"_s)), kSeed7Digest);
    }

    // Arguments beginning with @ or # stand for paths that badArguments fills in, since the
    // temporary folder is not known yet: "@" becomes "out", "@2" becomes "out2" and "#file/sub" a
    // path below a plain file, all inside that folder.
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no directory") << QStringList{u"--orgs"_s, u"100"_s} << u"缺少目标目录"_s;
        QTest::newRow("orgs without value") << QStringList{u"@"_s, u"--orgs"_s} << u"--orgs 后缺少数值"_s;
        QTest::newRow("orgs zero") << QStringList{u"@"_s, u"--orgs"_s, u"0"_s} << u"--orgs 应为"_s;
        QTest::newRow("orgs below minimum") << QStringList{u"@"_s, u"--orgs"_s, u"19"_s} << u"--orgs 应为"_s;
        QTest::newRow("orgs negative") << QStringList{u"@"_s, u"--orgs"_s, u"-5"_s} << u"--orgs 应为"_s;
        QTest::newRow("orgs above maximum")
            << QStringList{u"@"_s, u"--orgs"_s, u"5000001"_s} << u"--orgs 应为"_s;
        QTest::newRow("orgs not a number") << QStringList{u"@"_s, u"--orgs"_s, u"12x"_s} << u"“12x”"_s;
        QTest::newRow("orgs huge") << QStringList{u"@"_s, u"--orgs"_s, u"99999999999999999999"_s}
                                   << u"--orgs 应为"_s;
        QTest::newRow("seed negative")
            << QStringList{u"@"_s, u"--seed"_s, u"-1"_s} << u"--seed 应为非负整数"_s;
        QTest::newRow("seed not a number")
            << QStringList{u"@"_s, u"--seed"_s, u"abc"_s} << u"--seed 应为非负整数"_s;
        // One letter short of --orgs: an abbreviated option must be refused and not completed.
        QTest::newRow("unknown option") << QStringList{u"@"_s, u"--org"_s, u"50"_s} << u"未知选项 --org"_s;
        QTest::newRow("two directories") << QStringList{u"@"_s, u"@2"_s} << u"只能给一个目录"_s;
        QTest::newRow("directory below a file") << QStringList{u"#file/sub"_s} << u"无法创建目录"_s;
    }
    void badArguments()
    {
        RC_SKIP_WITHOUT_CHILD_PROCESSES();
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        QFile file(tmp.filePath(u"file"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Changes the fetched copy in place, so each data row starts from its own markers.
        for (QString &a : args)
            if (a.startsWith(u'@')) // a fresh folder to write into
                a = tmp.filePath(u"out"_s + a.mid(1));
            else if (a.startsWith(u'#')) // a path inside the temporary folder
                a = tmp.filePath(a.mid(1));
        const Run r = runTool(args);
        // 2 stands for arguments or a target the tool refuses; a run that fails while writing ends
        // with 1, as failedRunKeepsTheOldDemo expects.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFileInfo::exists(tmp.filePath(u"out/demo.db"_s)));
        QVERIFY(!QFileInfo::exists(tmp.filePath(u"file/sub"_s)));
    }

    void refusesToOverwrite()
    {
        RC_SKIP_WITHOUT_CHILD_PROCESSES();
        const QByteArray before = readAll(m_dir + u"/demo.db"_s);
        // Aimed at the shared demo on purpose: it holds a finished database, and the bytes read
        // before and after show that the refusal left it alone.
        Run r = runTool({m_dir, u"--orgs"_s, u"50"_s});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(u"demo.db"_s) && r.err.contains(u"--force"_s), qPrintable(r.err));
        QCOMPARE(readAll(m_dir + u"/demo.db"_s), before);

        // A statistics.ini of the user's own is not replaced either.
        QTemporaryDir tmp;
        QFile ini(tmp.filePath(u"statistics.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[ValidDataBase]\r\nServerName=db01\r\n");
        ini.close();
        r = runTool({tmp.path(), u"--orgs"_s, u"50"_s});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(u"statistics.ini"_s), qPrintable(r.err));
        QCOMPARE(readAll(tmp.filePath(u"statistics.ini"_s)),
                 QByteArray("[ValidDataBase]\r\nServerName=db01\r\n"));
        // The refusal has to come before the first write, so no database may appear beside the
        // settings that were kept.
        QVERIFY(!QFileInfo::exists(tmp.filePath(u"demo.db"_s)));

        // --force replaces the demo with the new one.
        r = runTool({tmp.path(), u"--orgs"_s, u"50"_s, u"--force"_s});
        QCOMPARE(r.exitCode, 0);
        TConnection c;
        c.openSqlite(tmp.filePath(u"demo.db"_s));
        QCOMPARE(count(c, u"SELECT COUNT(*) AS n FROM D01"_s), 50);
        // The settings written above name no provider, so reading SQLite here shows that --force
        // replaced that file as well.
        QCOMPARE(ReadDatabaseSettings(tmp.path() + u"/"_s).Provider, u"SQLite"_s);
    }

    // A run that fails while writing keeps the demo that was there and reports the failure.
    void failedRunKeepsTheOldDemo()
    {
        RC_SKIP_WITHOUT_CHILD_PROCESSES();
        QTemporaryDir tmp;
        QCOMPARE(runTool({tmp.path(), u"--orgs"_s, u"40"_s}).exitCode, 0);
        // The forced run asks for 60 organizations instead of 40, so a replaced database would
        // differ from these bytes.
        const QByteArray before = readAll(tmp.filePath(u"demo.db"_s));
        // The database is built under a working name; a folder of that name makes it fail.
        QVERIFY(QDir(tmp.path()).mkdir(u"demo.db.partial"_s));
        const Run r = runTool({tmp.path(), u"--orgs"_s, u"60"_s, u"--force"_s});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(u"demo.db.partial"_s), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(readAll(tmp.filePath(u"demo.db"_s)), before);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstDemo)
#include "tst_demo.moc"
