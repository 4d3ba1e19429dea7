// The check run on a real SQLite file and on the PostgreSQL server: rule scope, values in
// descriptions, the built-in checks firing and staying silent, the organization choice,
// progress, and what a user sees when the run fails in the middle. The executable runs once
// per check path: RC_CHECK_PATH=memory for the in-memory evaluator, else the statements.
#include "AppError.h"
#include "BuiltinChecks.h"
#include "MemoryCheck.h"
#include "RunChecks.h"
#include "SqlDialect.h"
#include "SqlLiteral.h"
#include "StatisticsSchema.h"
#include "TestSupport.h"
#include "WorkTables.h"

#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// A statistics database with the work tables, filled by the test.
struct Db
{
    // Declared before conn so that it is destroyed after it: members go in reverse order, and the
    // connection has to be closed before the directory that holds the SQLite file is removed.
    QTemporaryDir dir;
    std::unique_ptr<TConnection> conn;
    // The next RPTID. It starts at 1 and grows by one per report() call, so ids are unique within
    // one Db.
    int nextReport = 1;

    // Builds the schema by editing the statement texts before they run. With valIsText false, VAL
    // becomes an INTEGER column; nameLength sets the width of the organization name. The
    // replacements look for exact column texts, so a change of spelling in
    // StatisticsSchemaStatements() would turn them into silent no-ops and both VAL variants would
    // test the same type.
    Db(const QString &engine, const QString &name, bool valIsText = true, int nameLength = 200)
    {
        conn = openEngine(engine, dir, name);
        QStringList schema = StatisticsSchemaStatements();
        for (QString &s : schema) {
            if (!valIsText)
                s.replace(u"VAL VARCHAR(50)"_s, u"VAL INTEGER"_s);
            s.replace(u"D0101 VARCHAR(200)"_s, u"D0101 VARCHAR(%1)"_s.arg(nameLength));
        }
        execAll(*conn, schema + StatisticsIndexStatements());
        // The three work tables are not part of the statistics schema. noWorkTables() relies on
        // that to run without them.
        execAll(*conn, {kCreateTmpFormula, kCreateTmpFormulaElement, kCreateTmpContent});
        // The dialect reads the type of VAL when it attaches.
        conn->dialect().attach(conn->database());
    }
    // Registers an organization. The name is what $D prints in a description, so tests choose
    // names that make each finding easy to trace back.
    void org(const QString &code, const QString &name)
    {
        execAll(*conn, {u"INSERT INTO D01 VALUES (%1, %2, '')"_s.arg(SqlLiteral(code), SqlLiteral(name))});
    }
    // A report with cells "A2=3 B13=1" (column letter, row, value).
    int report(const QString &org, const QString &temid, const QString &cells,
               const QString &begin = u"20130101"_s, const QString &end = u"20131231"_s)
    {
        // Inserts the report row first, then one data row per cell, all in one execAll call. The
        // default period is the whole of 2013; tests pass other dates to place a report outside
        // the checked period.
        const int id = nextReport++;
        QStringList sql{u"INSERT INTO RPTREPORT VALUES (%1, '%2', %3, '%4', '%5')"_s.arg(id).arg(
            temid, SqlLiteral(org), begin, end)};
        for (const QString &cell : cells.split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype eq = cell.indexOf(u'=');
            // For "B13=1": eq is 3, the letter gives column 2, and the two characters before '='
            // give row 13. Only a single column letter is understood.
            const int col = cell[0].unicode() - u'A' + 1;
            const int row = cell.mid(1, eq - 1).toInt();
            // RPTREPORTDATA takes the row before the column. The value is written as a quoted
            // literal, which a text VAL and an integer VAL both accept.
            sql << u"INSERT INTO RPTREPORTDATA VALUES (%1, %2, %3, '%4')"_s.arg(id).arg(row).arg(col).arg(
                cell.mid(eq + 1));
        }
        execAll(*conn, sql);
        return id;
    }
    // Keeps NULL and the empty string apart. A default QVariant becomes NULL, while a QVariant
    // holding QString() is not null in Qt 6 and becomes an empty literal. The exemption cases in
    // scope_data() depend on this difference.
    static QString lit(const QVariant &v) { return v.isNull() ? u"NULL"_s : SqlLiteral(v.toString()); }
    // The defaults put every organization in scope: an empty ostint with relation 99999 and two
    // empty exemptions. Numbers such as 99999 reach the table as quoted text through lit().
    void formula(const QString &fid, int type, const QString &describe, int relate, const QString &tmid,
                 const QVariant &ostint = QString(), const QVariant &orelate = 99999,
                 const QVariant &except1 = QString(), const QVariant &except2 = QString())
    {
        // All nine values go into one arg() call, which substitutes them in a single pass. A
        // percent sign followed by a digit inside a description is therefore not taken for another
        // placeholder.
        execAll(*conn,
                {u"INSERT INTO TMP_FORMULA VALUES (%1, '%2', %3, '%4', '0', %5, %6, %7, %8, %9)"_s.arg(
                    SqlLiteral(fid), QString::number(type), SqlLiteral(describe), QString::number(relate),
                    SqlLiteral(tmid), lit(ostint), lit(orelate), lit(except1), lit(except2))});
    }
    // Terms "A1 -B2 ~C3" on a side: '-' gives factor -1, '~' a NULL factor.
    void elements(const QString &fid, int side, const QString &temid, const QString &terms)
    {
        // Left terms are numbered from 0 and right terms from 100, so line numbers of the two
        // sides cannot meet while a side has at most 100 terms.
        int line = side * 100;
        for (QString t : terms.split(u' ', Qt::SkipEmptyParts)) {
            QString balance = u"'1'"_s;
            // Each branch sets the factor and strips the prefix in one comma expression, so that t
            // starts with the column letter afterwards. The factor carries its own quotes because
            // NULL has to be written without them.
            if (t.startsWith(u'-'))
                balance = u"'-1'"_s, t.remove(0, 1);
            else if (t.startsWith(u'~'))
                balance = u"NULL"_s, t.remove(0, 1);
            const int col = t[0].unicode() - u'A' + 1;
            // Here the column comes before the row, the opposite of RPTREPORTDATA. "B13" is stored
            // as column 2, row 13.
            execAll(*conn, {u"INSERT INTO TMP_FORMULAELEMENT VALUES (%1, '%2', '%3', '20130101', '20131231', "
                            "'2013', '', '%4', '%5', '%6', %7, NULL, NULL)"_s.arg(SqlLiteral(fid))
                                .arg(side)
                                .arg(line++)
                                .arg(temid)
                                .arg(col)
                                .arg(t.mid(1).toInt())
                                .arg(balance)});
        }
    }
    // Findings as "RPTID|RPTSCR|CONTENTSCR|CONTENTTYPE", sorted; a NULL reply would show.
    QStringList findings()
    {
        QStringList out;
        for (const QString &r :
             rows(*conn, u"SELECT RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE, "
                         "CASE WHEN CONTENTREVERT IS NULL THEN 'NULL' ELSE CONTENTREVERT END AS R "
                         "FROM TMP_CONTENT"_s)) {
            // rows() joins the columns of a row with tabs. takeLast() removes the reply column
            // whether or not it is empty, so a normal finding keeps exactly four fields; anything
            // but an empty reply adds a marker that no expected list contains.
            QStringList cells = r.split(u'\t');
            if (cells.takeLast() != QString())
                cells << u"<reply not empty>"_s;
            out << cells.join(u'|');
        }
        // The query has no ORDER BY, so the order is fixed here. Expected lists have to be sorted
        // the same way before they are compared.
        out.sort();
        return out;
    }
};

// Records the state of the progress window at the moment a message is shown.
class WatchingPrompter : public PromptRecorder
{
public:
    explicit WatchingPrompter(ProgressRecorder &p) : m_progress(p) {}
    void showPrompt(const QString &text, const QString &title, const QString &detail) override
    {
        // Read before the base class records the message, so the value is the number of progress
        // windows still open when the user would see it.
        liveAtPrompt = m_progress.live();
        PromptRecorder::showPrompt(text, title, detail);
    }
    // -1 means that no message was shown, which keeps that case apart from 0, a message shown with
    // no window open.
    int liveAtPrompt = -1;

private:
    ProgressRecorder &m_progress;
};

// Only the exact value "memory" selects the in-memory evaluator. An unset variable reads as an
// empty byte array and so selects the statements.
bool memoryPath()
{
    return qgetenv("RC_CHECK_PATH") == "memory";
}

// The single entry point of the tests to the code under test. Both paths are held to the same
// expected findings, so a difference between them fails in one of the two runs.
QStringList runCheck(CheckContext &ctx)
{
    return memoryPath() ? RunChecksInMemory(ctx) : RunChecks(ctx);
}

// The data table for tests that vary only by database: one row per entry of engines().
void engineRows()
{
    QTest::addColumn<QString>("engine");
    for (const QString &e : engines())
        QTest::newRow(qPrintable(e)) << e;
}

} // namespace

// Qt Test calls each slot once per row of its _data companion. A test fills its own database, runs
// runCheck() on a ContextFixture and compares the sorted findings. An empty prompt list shows that
// the run was not broken off, which the findings alone would not tell.
class TstRunChecks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scope_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QVariant>("ostint");
        QTest::addColumn<QVariant>("orelate");
        QTest::addColumn<QVariant>("except1");
        QTest::addColumn<QVariant>("except2");
        QTest::addColumn<QStringList>("orgs");
        // The codes have 7, 11, 15 and 11 characters, and each of the first three is the beginning
        // of the next. That makes comparison by length, by head and by the whole code give
        // different results.
        const QStringList all{u"0010001"_s, u"00100010001"_s, u"001000100010001"_s, u"00100010002"_s};
        const QVariant none = QString(), null = QVariant();
        struct Case
        {
            const char *name;
            QVariant ostint, orelate, except1, except2;
            QStringList orgs;
        };
        // In orelate, 0 to 4 mean less, at most, equal, at least and greater, applied to the head
        // of the code; 10, 11 and 12 select by code length. With scope 00100010001, the
        // 15-character code is cut to its first 11 characters and counts as equal, not greater,
        // while 0010001 is shorter and counts as less. An empty exemption exempts nobody, but a
        // NULL one leaves no organization in scope.
        const QList<Case> cases = {
            {"empty scope, 99999", none, 99999, none, none, all},
            {"empty scope, 11", none, 11, none, none, all},
            {"11 selects 11 characters", u"x"_s, 11, none, none, {u"00100010001"_s, u"00100010002"_s}},
            {"10 selects 7 characters", u"x"_s, 10, none, none, {u"0010001"_s}},
            {"12 selects 15 characters", u"x"_s, 12, none, none, {u"001000100010001"_s}},
            {"99999 with scope: none", u"x"_s, 99999, none, none, {}},
            {"head equal", u"00100010001"_s, 2, none, none, {u"00100010001"_s, u"001000100010001"_s}},
            {"head less", u"00100010001"_s, 0, none, none, {u"0010001"_s}},
            {"head greater", u"00100010001"_s, 4, none, none, {u"00100010002"_s}},
            {"head less or equal",
             u"00100010001"_s,
             1,
             none,
             none,
             {u"0010001"_s, u"00100010001"_s, u"001000100010001"_s}},
            {"head at least", u"00100010002"_s, 3, none, none, {u"00100010002"_s}},
            {"exempt by head", none, 99999, u"00100010001"_s, none, {u"0010001"_s, u"00100010002"_s}},
            {"short code exempt whole",
             none,
             99999,
             none,
             u"0010001"_s,
             {u"00100010001"_s, u"001000100010001"_s, u"00100010002"_s}},
            {"NULL exemption 1: none", none, 99999, null, none, {}},
            {"NULL exemption 2: none", none, 99999, none, null, {}},
        };
        for (const QString &e : engines())
            for (const Case &c : cases)
                QTest::newRow(qPrintable(e + u": "_s + QLatin1StringView(c.name)))
                    << e << c.ostint << c.orelate << c.except1 << c.except2 << c.orgs;
    }
    // A rule that every organization fails (0 < 0 does not hold) shows who is in scope.
    void scope()
    {
        QFETCH(QString, engine);
        QFETCH(QVariant, ostint);
        QFETCH(QVariant, orelate);
        QFETCH(QVariant, except1);
        QFETCH(QVariant, except2);
        QFETCH(QStringList, orgs);
        Db db(engine, u"scope"_s);
        // The name equals the code, so $D prints the code and each finding shows which
        // organization was in scope.
        for (const QString &code : {u"0010001"_s, u"00100010001"_s, u"001000100010001"_s, u"00100010002"_s})
            db.org(code, code);
        db.formula(u"F1"_s, 11, u"$D应填报"_s, 0, u"15000700"_s, ostint, orelate, except1, except2);
        // No report is created and the rule has no right side. Both sums are 0, and relation 0
        // (less than) is broken for every organization the scope lets through.
        db.elements(u"F1"_s, 0, u"15000700"_s, u"A1"_s);
        ContextFixture f(*db.conn);
        runCheck(f.ctx);
        QCOMPARE(f.prompt.shown.size(), 0);
        QStringList expected;
        for (const QString &o : orgs)
            expected << u"15000700|第7表|"_s + o + u"应填报|不应为零(应该有数据)"_s;
        expected.sort();
        QCOMPARE(db.findings(), expected);
    }

    // A finding appears when the relation does not hold. Text after $V becomes the category and $V
    // then prints the left sum, as in 120. With nothing but blanks after it, $V prints the change
    // against the right sum: (120 - 100) / 100 gives 20.00%, and (50 - 200) / 200 gives -75.00%.
    // With a right sum of 0 there is no percentage and no finding is expected.
    void rowHandling_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("valIsText");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("describe");
        QTest::addColumn<int>("relation");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("finding"); // description|category, empty for none
        struct Case
        {
            const char *name;
            // Decides the category when the description supplies none: 11 asks for a review, 13
            // for an explanation, 14 reports a failed check, and 5 leaves the category empty.
            // Types 3 and 4 also have their description put into words.
            int type;
            // For types 3 and 4 this is a formula text that is only turned into words, R1C2
            // becoming B1. The sums come from left and right, which is why the type 4 text can
            // name table 15000700 while the cells are read from 15000900.
            QString describe;
            int relation;
            // Both sides use the term syntax of Db::elements(). In "~A4 -A5" the NULL factor
            // counts as 1, so the sum is 5 - 2 = 3; against B5=4 this gives (3 - 4) / 4 = -25.00%.
            QString left, right, finding;
        };
        // The report holds A1=120 B1=100 A2=50 B2=200 A3=1 B3=3 A4=5 B4=0 A5=2 B5=4.
        const QList<Case> cases = {
            {"tail is the category", 11, u"本单位$V比上年增长"_s, 2, u"A1"_s, u"B1"_s,
             u"本单位120|比上年增长"_s},
            {"tail trimmed", 11, u"本单位$V \t比上年增长 "_s, 2, u"A1"_s, u"B1"_s, u"本单位120|比上年增长"_s},
            {"growth", 11, u"本单位$V"_s, 2, u"A1"_s, u"B1"_s, u"本单位20.00%|需要审核"_s},
            {"fall", 11, u"本单位$V"_s, 2, u"A2"_s, u"B2"_s, u"本单位-75.00%|需要审核"_s},
            {"two thirds", 11, u"本单位$V"_s, 2, u"A3"_s, u"B3"_s, u"本单位-66.67%|需要审核"_s},
            {"blank tail", 11, u"本单位$V  "_s, 2, u"A3"_s, u"B3"_s, u"本单位-66.67%|需要审核"_s},
            {"right side 0: none", 11, u"本单位$V"_s, 2, u"A4"_s, u"B4"_s, {}},
            {"holds: none", 11, u"本单位$V"_s, 1, u"A3"_s, u"B3"_s, {}},
            {"missing cell is 0", 11, u"$D本单位$V"_s, 2, u"C9"_s, u"B3"_s,
             u"甲单位本单位-100.00%|需要审核"_s},
            {"missing report is 0", 14, u"$D$T无数据$V"_s, 2, u"T:A1"_s, u"B4"_s, {}},
            {"missing report fails", 14, u"$D无数据"_s, 0, u"T:A1"_s, u"B4"_s, u"甲单位无数据|校核未通过"_s},
            {"factors", 11, u"$V"_s, 2, u"~A4 -A5"_s, u"B5"_s, u"-25.00%|需要审核"_s},
            {"other type: empty category", 5, u"$D"_s, 0, u"A1"_s, u"B1"_s, u"甲单位|"_s},
            {"type 3 in words", 3, u"R1C1<=R1C2"_s, 1, u"A1"_s, u"B1"_s,
             u"甲单位 A1小于等于B1|原库中表内校核(未通过)"_s},
            {"type 4 in words", 4, u"T15000700R1C1=T15000700R2C1+T15000700R3C2"_s, 2, u"A1"_s, u"A2 B3"_s,
             u"甲单位 7表A1等于7表A2+7表B3|原库中表间校核(未通过)"_s},
            {"relation 5 never", 11, u"$D"_s, 5, u"A1"_s, u"B1"_s, {}},
            {"quote stored unchanged", 13, u"$D的'说明'"_s, 4, u"A3"_s, u"B3"_s,
             u"甲单位的'说明'|需报说明"_s},
        };
        // Each case runs with both types of VAL and the same expected text, so the type of the
        // column must not show in sums, percentages or rounding.
        for (const QString &e : engines())
            for (bool text : {true, false})
                for (const Case &c : cases)
                    QTest::newRow(qPrintable(e + (text ? u" text VAL: "_s : u" integer VAL: "_s) +
                                             QLatin1StringView(c.name)))
                        << e << text << c.type << c.describe << c.relation << c.left << c.right << c.finding;
    }
    void rowHandling()
    {
        QFETCH(QString, engine);
        QFETCH(bool, valIsText);
        QFETCH(int, type);
        QFETCH(QString, describe);
        QFETCH(int, relation);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, finding);
        Db db(engine, u"rowhandling"_s, valIsText);
        db.org(u"0010001"_s, u"甲单位"_s);
        db.report(u"0010001"_s, u"15000900"_s, u"A1=120 B1=100 A2=50 B2=200 A3=1 B3=3 A4=5 B4=0 A5=2 B5=4"_s);
        db.formula(u"F1"_s, type, describe, relation, u"15000900"_s);
        // Template 15000900 has no built-in check. "T:" reads the cell from a template without any report.
        const auto side = [&](int s, QString terms) {
            // The prefix applies to the whole side, not to a single term: "T:A1" becomes cell A1
            // of template 15009900, for which no report is inserted, so it adds up to 0.
            const bool other = terms.startsWith(u"T:"_s);
            db.elements(u"F1"_s, s, other ? u"15009900"_s : u"15000900"_s, other ? terms.mid(2) : terms);
        };
        side(0, left);
        side(1, right);
        ContextFixture f(*db.conn);
        runCheck(f.ctx);
        QCOMPARE(f.prompt.shown.size(), 0);
        // An empty finding stands for no row at all. Otherwise the table code and its caption are
        // put in front, as they are the same for each case.
        const QStringList expected =
            finding.isEmpty() ? QStringList() : QStringList{u"15000900|第9表|"_s + finding};
        QCOMPARE(db.findings(), expected);
    }

    void builtinChecks_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("valIsText");
        for (const QString &e : engines()) {
            QTest::newRow(qPrintable(e + u" text VAL"_s)) << e << true;
            QTest::newRow(qPrintable(e + u" integer VAL"_s)) << e << false;
        }
    }
    // Every check fires for the organization F<n> and stays silent for S<n>; a few more
    // organizations hold the edge cases.
    void builtinChecks()
    {
        QFETCH(QString, engine);
        QFETCH(bool, valIsText);
        struct Case
        {
            int number;
            // fire and silent are the cells of the F and S reports; text is what follows the
            // organization name. The caption is given per check because the table code does not
            // settle it: checks 14 and 20 both read 15001500 but expect different captions.
            QString temid, caption, fire, silent, text, category;
        };
        const QString req = u"不应为零(应该有数据)"_s, eq = u"校核未通过"_s, big = u"比重大的要审核"_s,
                      small = u"比重小的要审核"_s;
        // The silent reports vary the reason for silence. Check 6 has unequal triggers (5 and 6),
        // check 7 equal conclusions (4 and 4), check 14 a share of 0, check 15 a divisor of 0 and
        // check 16 no divisor cell. The firing ones vary too: in check 8, C4 is absent and differs
        // from C3=1, and in check 13, (0 + 1 + 0) / 3 gives 33.33%.
        const QList<Case> cases = {
            {1, u"15000700"_s, u"第7表"_s, u"A2=3"_s, u"A2=3 A13=1"_s, u" (A2或A3或A4>0) 补充资料1 =0"_s,
             req},
            {2, u"15000700"_s, u"第7表"_s, u"A6=1 B13=0"_s, u"A7=2 B13=4"_s,
             u" (A5或A6或A7>0) 补充资料2 =0"_s, req},
            {3, u"15000700"_s, u"第7表"_s, u"A10=1"_s, u"A8=1 C13=1"_s, u" (A8或A9或A10>0) 补充资料3 =0"_s,
             req},
            {4, u"15000700"_s, u"第7表"_s, u"A11=2"_s, u"A11=2 D13=2"_s, u" (A11>0) 补充资料4 =0"_s, req},
            {5, u"15000700"_s, u"第7表"_s, u"A12=9"_s, u"A12=9 E13=1"_s, u" (A12>0) 补充资料5 =0"_s, req},
            {6, u"15000800"_s, u"第8表"_s, u"A1=5 A2=5 A3=2 A4=3"_s, u"A1=5 A2=6 A3=2 A4=3"_s,
             u" 若A1=A2，则A3=A4"_s, eq},
            {7, u"15000800"_s, u"第8表"_s, u"B1=1 B2=1 B3=0 B4=1"_s, u"B1=1 B2=1 B3=4 B4=4"_s,
             u" 若B1=B2，则B3=B4"_s, eq},
            {8, u"15000800"_s, u"第8表"_s, u"C1=2 C2=2 C3=1"_s, u"C1=2 C2=3"_s, u" 若C1=C2，则C3=C4"_s, eq},
            {9, u"15000800"_s, u"第8表"_s, u"E1=0 E2=0 E4=7"_s, u"E1=0 E2=0 E3=7 E4=7"_s,
             u" 若E1=E2，则E3=E4"_s, eq},
            {10, u"15000800"_s, u"第8表"_s, u"F1=3 F2=3 F3=1 F4=2"_s, u"F1=1 F2=3 F3=1 F4=2"_s,
             u" 若F1=F2，则F3=F4"_s, eq},
            {11, u"15000800"_s, u"第8表"_s, u"G1=3 G2=3 G3=1 G4=2"_s, u"G1=3 G2=3 G3=2 G4=2"_s,
             u" 若G1=G2，则G3=G4"_s, eq},
            {12, u"15000800"_s, u"第8表"_s, u"H1=3 H2=3 H3=1 H4=2"_s, u"H1=4 H2=3 H3=1 H4=2"_s,
             u" 若H1=H2，则H3=H4"_s, eq},
            {13, u"15000400"_s, u"第4表"_s, u"A19=3 B19=0 C19=1 D19=0"_s, u"A19=3 B19=0 C19=0 D19=0"_s,
             u" 若A19>0, 则 (B19+C19+D19)/A19 = 33.33%"_s, big},
            {14, u"15001500"_s, u"第13表"_s, u"G1=1 A1=3"_s, u"G1=0 A1=3"_s, u" 若A1>0, 则G1/A1 = 33.33%"_s,
             big},
            {15, u"15001400"_s, u"第14表"_s, u"B19=1 A19=3"_s, u"B19=1 A19=0"_s,
             u" 若A19>0, 则B19/A19 = 33.33%"_s, big},
            {16, u"15001400"_s, u"第14表"_s, u"C19=2 A19=3"_s, u"C19=2"_s, u" 若A19>0, 则C19/A19 = 66.67%"_s,
             big},
            {17, u"15001400"_s, u"第14表"_s, u"G19=3 A19=3"_s, u"G19=0 A19=3"_s,
             u" 若A19>0, 则G19/A19 = 100.00%"_s, big},
            {18, u"15001400"_s, u"第14表"_s, u"H19=1 A19=8"_s, u"A19=8"_s, u" 若A19>0, 则H19/A19 = 12.50%"_s,
             big},
            {19, u"15001400"_s, u"第14表"_s, u"I19=1 A19=3"_s, u"I19=0 A19=0"_s,
             u" 若A19>0, 则I19/A19 = 33.33%"_s, big},
            {20, u"15001500"_s, u"第15表"_s, u"A16=1 A15=3"_s, u"A16=0 A15=3"_s,
             u" 若A15>0, 则A16/A15 = 33.33%"_s, small},
            {21, u"15001500"_s, u"第15表"_s, u"B16=1 B15=3"_s, u"B16=1"_s, u" 若B15>0, 则B16/B15 = 33.33%"_s,
             small},
            {22, u"15001600"_s, u"第16表"_s, u"G4=1 A4=3"_s, u"G4=0 A4=3"_s, u" 若A4>0, 则G4/A4 = 33.33%"_s,
             small},
            {23, u"15001600"_s, u"第16表"_s, u"G16=1 A16=3"_s, u"A16=3"_s, u" 若A16>0, 则G16/A16 = 33.33%"_s,
             small},
            {24, u"15001600"_s, u"第16表"_s, u"E19=1 A19=3"_s, u"E19=1 A19=0"_s,
             u" 若A19>0, 则E19/A19 = 33.33%"_s, big},
            {25, u"15001700"_s, u"第17表"_s, u"G4=1 A4=3"_s, u"G4=0 A4=3"_s, u" 若A4>0, 则G4/A4 = 33.33%"_s,
             small},
            {26, u"15001700"_s, u"第17表"_s, u"G14=1 A14=3"_s, u"G14=1"_s, u" 若A14>0, 则G14/A14 = 33.33%"_s,
             small},
            {27, u"15001700"_s, u"第17表"_s, u"E16=1 A16=3"_s, u"E16=0 A16=0"_s,
             u" 若A16>0, 则E16/A16 = 33.33%"_s, big},
        };
        // All checks share one database. A check that wrongly fires for an organization meant for
        // another one therefore shows up as an extra finding.
        Db db(engine, u"builtin"_s, valIsText);
        QStringList expected;
        for (const Case &c : cases) {
            const QString n = QString::number(c.number);
            db.org(u"F"_s + n, u"发"_s + n);
            db.org(u"S"_s + n, u"静"_s + n);
            db.report(u"F"_s + n, c.temid, c.fire);
            db.report(u"S"_s + n, c.temid, c.silent);
            // Only the F organization adds an expected line; any line for S makes the comparison
            // fail.
            expected << c.temid + u'|' + c.caption + u"|发"_s + n + c.text + u'|' + c.category;
        }
        // Edge cases: triggers all 0; conclusion rows absent; another period; rounding to
        // four digits (check 20) against six (check 21).
        db.org(u"E1"_s, u"零"_s);
        db.report(u"E1"_s, u"15000700"_s, u"A2=0 A3=0 A4=0"_s);
        db.org(u"E6"_s, u"缺"_s);
        // A1 equals A2, but neither A3 nor A4 has a row. Two absent conclusion cells do not count
        // as equal, so check 6 is expected to fire.
        db.report(u"E6"_s, u"15000800"_s, u"A1=7 A2=7"_s);
        expected << u"15000800|第8表|缺 若A1=A2，则A3=A4|校核未通过"_s;
        db.org(u"EP"_s, u"去年"_s);
        db.report(u"EP"_s, u"15000700"_s, u"A2=3"_s, u"20120101"_s, u"20121231"_s);
        // Starts with the checked period but ends at mid-year. Like the 2012 report above it adds
        // nothing to expected: both ends of the period have to match.
        db.report(u"EP"_s, u"15001500"_s, u"G1=1 A1=3"_s, u"20130101"_s, u"20130630"_s);
        db.org(u"E20"_s, u"舍入"_s);
        // The share is 0.1234496 for both checks. Rounded to four digits it is 0.1234 and prints
        // 12.34%; rounded to six it is 0.123450, which then rounds up to 12.35%.
        db.report(u"E20"_s, u"15001500"_s, u"A16=1234496 A15=10000000 B16=1234496 B15=10000000"_s);
        expected << u"15001500|第15表|舍入 若A15>0, 则A16/A15 = 12.34%|比重小的要审核"_s
                 << u"15001500|第15表|舍入 若B15>0, 则B16/B15 = 12.35%|比重小的要审核"_s;
        expected.sort();

        ContextFixture f(*db.conn);
        runCheck(f.ctx);
        QCOMPARE(f.prompt.shown.size(), 0);
        QCOMPARE(db.findings(), expected);
    }

    void organizationChoice_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("shown");
        for (const QString &e : engines()) {
            QTest::newRow(qPrintable(e + u" none"_s))
                << e << QStringList{} << QStringList{u"A"_s, u"B"_s, u"C"_s};
            QTest::newRow(qPrintable(e + u" one"_s)) << e << QStringList{u"B"_s} << QStringList{u"B"_s};
            QTest::newRow(qPrintable(e + u" two"_s))
                << e << QStringList{u"A"_s, u"C"_s} << QStringList{u"A"_s, u"C"_s};
            // The selected code contains a quote and matches no organization. It has to reach the
            // database as data: it must neither break the statement nor select C, so only A is
            // left.
            QTest::newRow(qPrintable(e + u" quote"_s))
                << e << QStringList{u"C'"_s, u"A"_s} << QStringList{u"A"_s};
        }
    }
    // The same choice restricts the formula rules and every built-in check.
    void organizationChoice()
    {
        QFETCH(QString, engine);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, shown);
        Db db(engine, u"choice"_s);
        for (const QString &o : {u"A"_s, u"B"_s, u"C"_s}) {
            db.org(o, o);
            // A2=1 serves twice: it triggers check 1, since A13 is missing, and it breaks rule F1,
            // since 1 < 0 does not hold.
            db.report(o, u"15000700"_s, u"A2=1"_s);
            db.report(o, u"15000800"_s, u"A1=1 A2=1 A3=1"_s);
            db.report(o, u"15001500"_s, u"G1=1 A1=2"_s);
            db.report(o, u"15001400"_s, u"B19=1 A19=2"_s);
        }
        db.formula(u"F1"_s, 12, u"$D"_s, 0, u"15000700"_s);
        db.elements(u"F1"_s, 0, u"15000700"_s, u"A2"_s);
        ContextFixture f(*db.conn, {}, selected);
        runCheck(f.ctx);
        QCOMPARE(f.prompt.shown.size(), 0);
        QSet<QString> expected;
        for (const QString &o : shown)
            expected << o + u"|15000700"_s;
        // Per organization: the rule, checks 1, 6, 14 and 15.
        QMap<QString, int> perOrg;
        // The third field is the description, which starts with the organization name. The names
        // are single letters, so its first character identifies the organization.
        for (const QString &r : db.findings())
            ++perOrg[r.section(u'|', 2, 2).left(1)];
        // QMap returns its keys in ascending order, so the shown lists in the data table have to
        // be written in that order.
        QCOMPARE(QStringList(perOrg.keys()), shown);
        for (const QString &o : shown)
            QCOMPARE(perOrg.value(o), 5);
    }

    void progress_data() { engineRows(); }
    // The statement path's steps; the in-memory path's stages are tested with it.
    void progress()
    {
        // The exact step counts below hold only for the statement path, so the other run skips
        // instead of failing.
        if (memoryPath())
            QSKIP("the steps of the statement path");
        QFETCH(QString, engine);
        Db db(engine, u"progress"_s);
        // Three organizations under one rule give three formula rows, the 3 in the sums below.
        // Adding an organization or a rule here changes those numbers.
        for (const QString &o : {u"A"_s, u"B"_s, u"C"_s})
            db.org(o, o);
        db.formula(u"F1"_s, 12, u"$D"_s, 0, u"15000700"_s);
        db.elements(u"F1"_s, 0, u"15000700"_s, u"A2"_s);
        ContextFixture f(*db.conn);
        runCheck(f.ctx);
        QCOMPARE(f.prompt.shown.size(), 0);
        const auto &ev = f.progress.events;
        // The window has to be the first thing created and the last thing freed; live() returning
        // 0 confirms that none is left open.
        QCOMPARE(ev.front().kind, u"create"_s);
        QCOMPARE(ev.back().kind, u"free"_s);
        QCOMPARE(f.progress.live(), 0);
        QCOMPARE(ev[1].kind, u"text"_s);
        QCOMPARE(ev[1].text, u"正在进行校核"_s);
        QCOMPARE(ev[2].kind, u"range"_s);
        QCOMPARE(ev[2].b, 100);
        // Stays negative until the run sets its real maximum. Positions reported before that are
        // not counted as steps.
        int maximum = -1;
        int stepsAfterMaximum = 0;
        for (const auto &e : ev) {
            if (e.kind == u"max"_s)
                maximum = e.a;
            else if (e.kind == u"pos"_s && maximum >= 0)
                ++stepsAfterMaximum;
        }
        QCOMPARE(maximum, 3 + 28);
        QCOMPARE(f.progress.positions().first(), 5);
        // One per formula row, 23 of the built-in checks, one before the refill.
        QCOMPARE(stepsAfterMaximum, 3 + 23 + 1);
        // The bar has to end exactly at its maximum. The numbers fit together: 5 to 31 are 27
        // positions, the same as 3 + 23 + 1.
        QCOMPARE(f.progress.positions().last(), maximum);
    }

    void stopsInTheMiddle_data() { engineRows(); }
    // The formula rules cannot be read: the independent checks still reach the register, the
    // user is told, the progress window is gone before the message.
    void stopsInTheMiddle()
    {
        QFETCH(QString, engine);
        Db db(engine, u"middle"_s);
        db.org(u"A"_s, u"甲"_s);
        db.org(u"B"_s, u"乙"_s);
        db.report(u"A"_s, u"15001500"_s, u"G1=1 A1=4"_s);
        db.report(u"B"_s, u"15001700"_s, u"G4=1 A4=4"_s);
        // Only the terms of the rules are removed. TMP_CONTENT still exists, so the independent
        // checks have a place to write their findings.
        execAll(*db.conn, {u"DROP TABLE TMP_FORMULAELEMENT"_s});
        QStringList expected{u"15001500|第13表|甲 若A1>0, 则G1/A1 = 25.00%|比重大的要审核"_s,
                             u"15001700|第17表|乙 若A4>0, 则G4/A4 = 25.00%|比重小的要审核"_s};
        expected.sort();

        ContextFixture f(*db.conn);
        // Replaces the fixture's own prompter before the run, so the message has to be looked up
        // in this object and not in f.prompt.
        WatchingPrompter prompt(f.progress);
        f.ctx.prompt = &prompt;
        runCheck(f.ctx);
        QCOMPARE(prompt.shown.size(), 1);
        QCOMPARE(prompt.shown[0].title, u"提示"_s);
        QCOMPARE(prompt.shown[0].text, u"校核未能全部完成，登记表中只列出了出错前查出的问题。"_s);
        // PostgreSQL folds unquoted names to lower case in its messages, hence the comparison
        // without regard to case.
        QVERIFY2(prompt.shown[0].detail.contains(u"TMP_FORMULAELEMENT"_s, Qt::CaseInsensitive),
                 qPrintable(prompt.shown[0].detail));
        // Checks the order of events: the window was already closed when the message came. The
        // live() check after it only covers the state at the end of the run.
        QCOMPARE(prompt.liveAtPrompt, 0);
        QCOMPARE(f.progress.live(), 0);
        QCOMPARE(db.findings(), expected);

        // Nothing written is lost: another connection sees every Finding.
        if (engine == u"sqlite"_s) {
            // A second connection sees only committed rows, so this count fails if the findings
            // were left in an open transaction. It needs the database file, which exists only for
            // SQLite.
            TConnection other;
            other.openSqlite(db.dir.filePath(u"middle.db"_s));
            QCOMPARE(rows(other, u"SELECT COUNT(*) FROM TMP_CONTENT"_s),
                     QStringList{QString::number(expected.size())});
        }
    }

    void findingThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("fault");
        for (const QString &e : engines()) {
            QTest::newRow(qPrintable(e + u" refused by the database"_s)) << e << u"refused"_s;
            QTest::newRow(qPrintable(e + u" name longer than the description"_s)) << e << u"long name"_s;
            QTest::newRow(qPrintable(e + u" formula that cannot be put into words"_s)) << e << u"words"_s;
        }
    }
    // One Finding that cannot be written or put into words as it is costs no other: the run
    // completes, every other Finding is there, and the one is listed.
    void findingThatCannotBeWritten()
    {
        QFETCH(QString, engine);
        QFETCH(QString, fault);
        // The name column is widened to 2000 characters so that the 1,500-character name of the
        // last case can be stored. The limit under test is that of the description, not of the
        // name.
        Db db(engine, u"unwritable"_s, true, 2000);
        db.org(u"A"_s, u"甲"_s);
        db.org(u"B"_s, u"乙"_s);
        db.report(u"A"_s, u"15001500"_s, u"G1=1 A1=4"_s);
        db.report(u"B"_s, u"15001700"_s, u"G4=1 A4=4"_s);
        // Neither A nor B has a report on 15000700, so the sum is 0 and 0 < 0 fails for both.
        // These two findings have to survive whichever fault is added below.
        db.formula(u"F1"_s, 12, u"$D有数"_s, 0, u"15000700"_s);
        db.elements(u"F1"_s, 0, u"15000700"_s, u"A1"_s);
        QStringList expected{u"15001500|第13表|甲 若A1>0, 则G1/A1 = 25.00%|比重大的要审核"_s,
                             u"15001700|第17表|乙 若A4>0, 则G4/A4 = 25.00%|比重小的要审核"_s,
                             u"15000700|第7表|甲有数|不应有数据"_s, u"15000700|第7表|乙有数|不应有数据"_s};
        QString noteMustHave;
        if (fault == u"refused"_s) {
            // A table code longer than its column: A's and B's rows of that rule are refused.
            db.formula(u"F2"_s, 12, u"$D太长"_s, 0, u"15000700123"_s);
            db.elements(u"F2"_s, 0, u"15000700"_s, u"A1"_s);
            noteMustHave = u"15000700123 第7122表 的问题未能写入"_s;
        } else if (fault == u"words"_s) {
            // A's row of F2 has no right side to describe; B holds the rule (0 = 0).
            db.formula(u"F2"_s, 3, u"R1C1=R2"_s, 2, u"15000800"_s);
            db.elements(u"F2"_s, 0, u"15000700"_s, u"A1"_s);
            db.elements(u"F2"_s, 1, u"15000700"_s, u"A2"_s);
            // Makes A break F2, as 1 = 0 does not hold, so that its text has to be put into words.
            // F1 still fails for A because 1 < 0 does not hold either, so the expected list stays
            // the same.
            db.report(u"A"_s, u"15000700"_s, u"A1=1"_s);
            noteMustHave = u"规则 F2（A，甲）：“R2”缺少第2项；此行已跳过"_s;
        } else {
            // 1,500 characters of name: the formula rule's and the share's descriptions are cut.
            const QString name(1500, u'名');
            db.org(u"L"_s, name);
            db.report(u"L"_s, u"15001500"_s, u"G1=1 A1=2"_s);
            // 999 characters of the name and the ellipsis make exactly 1,000, the longest
            // description that is written. The text after the name is lost, but the category is a
            // separate column and stays whole.
            expected << u"15000700|第7表|"_s + name.left(999) + u"…|不应有数据"_s
                     << u"15001500|第13表|"_s + name.left(999) + u"…|比重大的要审核"_s;
            // The name has 1,500 characters and the text of check 14 after it has 23, ending in
            // 50.00% for 1 / 2, which makes 1,523.
            noteMustHave = u"15001500 第13表 的问题描述长 1523 个字符，超过 1000 个字符，已截短写入"_s;
        }
        expected.sort();
        ContextFixture f(*db.conn);
        runCheck(f.ctx);
        // Such faults are reported as notes and not as a message, because the run itself
        // completes.
        QCOMPARE(f.prompt.shown.size(), 0);
        QCOMPARE(db.findings(), expected);
        // Two rows are refused (A and B), or two descriptions are cut (the rule's and the
        // share's), but only A's row of F2 cannot be put into words.
        QCOMPARE(f.ctx.notes.count, fault == u"words"_s ? 1 : 2);
        QVERIFY2(f.ctx.notes.listed.join(u'\n').contains(noteMustHave),
                 qPrintable(f.ctx.notes.listed.join(u'\n')));
    }

    // A factor at the end of 64 bits on two terms: the sums go on past 64 bits instead of
    // stopping every formula rule (a server's INTEGER column cannot hold it).
    void balanceBeyondSums()
    {
        // Opens SQLite directly instead of taking an engine from a data table, so this test has no
        // _data companion.
        Db db(u"sqlite"_s, u"balance"_s);
        db.org(u"A"_s, u"甲"_s);
        db.report(u"A"_s, u"15000900"_s, u"A1=1 B1=1"_s);
        db.formula(u"F1"_s, 14, u"$D大数"_s, 1, u"15000900"_s);
        db.formula(u"F2"_s, 14, u"$D小数"_s, 0, u"15000900"_s);
        // The terms are inserted by hand because Db::elements() can only write the factors 1, -1
        // and NULL. The right side is A1 with factor 1, that is 1.
        for (const QString &fid : {u"F1"_s, u"F2"_s})
            execAll(
                *db.conn,
                {u"INSERT INTO TMP_FORMULAELEMENT VALUES ('%1', '0', '0', '20130101', '20131231', '', '', "
                 "'15000900', '1', '1', 9223372036854775807, NULL, NULL)"_s.arg(fid),
                 u"INSERT INTO TMP_FORMULAELEMENT VALUES ('%1', '0', '1', '20130101', '20131231', '', '', "
                 "'15000900', '2', '1', 9223372036854775807, NULL, NULL)"_s.arg(fid),
                 u"INSERT INTO TMP_FORMULAELEMENT VALUES ('%1', '1', '0', '20130101', '20131231', '', '', "
                 "'15000900', '1', '1', '1', NULL, NULL)"_s.arg(fid)});
        ContextFixture f(*db.conn);
        // The returned list has to be empty as well: the large sums must not appear as errors
        // while the findings still look right.
        QCOMPARE(runCheck(f.ctx), QStringList());
        // 2 x (2^63 - 1) on the left, past what SUM holds: not <= 1 (F1), not < 1 (F2).
        QCOMPARE(db.findings(),
                 (QStringList{u"15000900|第9表|甲大数|校核未通过"_s, u"15000900|第9表|甲小数|校核未通过"_s}));
    }

    // Without the work tables every statement fails; the run still ends cleanly and says so.
    void noWorkTables_data() { engineRows(); }
    // Sets up the connection without Db, whose constructor would create the work tables. dir is
    // declared before conn for the same reason as in Db.
    void noWorkTables()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        auto conn = openEngine(engine, dir, u"nowork"_s);
        createStatisticsSchema(*conn);
        ContextFixture f(*conn);
        runCheck(f.ctx);
        // Exactly one message, however many statements failed: the errors are gathered in its
        // detail text instead of being shown one by one.
        QCOMPARE(f.prompt.shown.size(), 1);
        QVERIFY(f.prompt.shown[0].detail.contains(u"校核公式出错"_s));
        QCOMPARE(f.progress.live(), 0);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstRunChecks)
#include "tst_runchecks.moc"
