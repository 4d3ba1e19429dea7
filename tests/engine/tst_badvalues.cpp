// One bad value per organization, on each engine and check path: the clean organizations
// keep exactly the Findings of the clean database; a touched one gets those of an
// organization holding what the value means (its number, 0, or no cell at all for NULL); a
// text that is no number is listed naming its cell; the check completes.
#include "CheckContext.h"
#include "MemoryCheck.h"
#include "RunChecks.h"
#include "SqlDialect.h"
#include "SqlLiteral.h"
#include "StatisticsSchema.h"
#include "TestSupport.h"
#include "WorkTables.h"

#include <QMap>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// "15000700:A2" -> the cell's report template, row and column.
struct CellRef
{
    QString temid;
    int row = 0;
    int col = 0;
};
// Splits at the first colon: "15000700:A2" gives template 15000700, row 2 and column 1, as 'A'
// counts from 1. The column is a single capital letter, and the part after the colon must not be
// empty, since its first character is read unchecked.
CellRef cellRef(const QString &text)
{
    const QString cell = text.section(u':', 1);
    return {text.section(u':', 0, 0), cell.mid(1).toInt(), cell[0].unicode() - u'A' + 1};
}

// Starting values of every organization, as "cell=value" pairs parted by one space; build() splits
// them just so.
const QList<std::pair<QString, QString>> kReports{
    {u"15000700"_s, u"A2=3 A3=5 A13=0"_s},       // check 1; formulas F1, F2
    {u"15000800"_s, u"A1=5 A2=5 A3=2 A4=3"_s},   // check 6
    {u"15001500"_s, u"B16=1 B15=3 G1=1 A1=3"_s}, // checks 14, 21; formula F3
    {u"15001400"_s, u"B19=1 A19=4"_s},           // check 15, the summed form
};

// A cell's value: an invalid QVariant, no such cell; kNull, NULL.
const QString kNull = u"<NULL>"_s;

struct Org
{
    QString code, name;
    // A key that kReports does not list adds a cell, provided its template is one of those
    // reports.
    QMap<QString, QVariant> cells; // "15000700:A2" -> the value instead of the clean one
};

// Every organization has the same reports but for its own cells.
void build(TConnection &c, const QList<Org> &orgs)
{
    execAll(c, StatisticsSchemaStatements() + StatisticsIndexStatements());
    // The rule tables have to exist before the formula rows at the end of build() are inserted.
    execAll(c, {kCreateTmpFormula, kCreateTmpFormulaElement, kCreateTmpContent});
    c.dialect().attach(c.database());
    QStringList sql;
    // Runs on across all organizations, so each report has its own number, which ties its
    // RPTREPORTDATA rows to its RPTREPORT row.
    int report = 0;
    for (const Org &org : orgs) {
        sql << u"INSERT INTO D01 VALUES ('%1', '%2', '')"_s.arg(org.code, org.name);
        for (const auto &[temid, cells] : kReports) {
            ++report;
            sql << u"INSERT INTO RPTREPORT VALUES (%1, '%2', '%3', '20130101', '20131231')"_s.arg(report).arg(
                temid, org.code);
            // Keyed by the full cell reference, so an organization's own value replaces the clean
            // one instead of adding a second row for the same cell.
            QMap<QString, QVariant> values;
            for (const QString &cell : cells.split(u' '))
                values.insert(temid + u':' + cell.section(u'=', 0, 0), cell.section(u'=', 1));
            for (auto it = org.cells.begin(); it != org.cells.end(); ++it)
                if (it.key().startsWith(temid))
                    values.insert(it.key(), it.value());
            for (auto it = values.begin(); it != values.end(); ++it) {
                // An invalid value leaves the cell without a row, which differs from a row holding
                // NULL.
                if (!it.value().isValid())
                    continue;
                const CellRef r = cellRef(it.key());
                // Only the marker turns into the keyword NULL; other values are quoted as text, so
                // blanks, signs and letters reach the database as they are.
                const QString v =
                    it.value().toString() == kNull ? u"NULL"_s : SqlLiteral(it.value().toString());
                // The value is filled in last, so a percent sign in it could not be taken for a
                // placeholder of a later arg().
                sql << u"INSERT INTO RPTREPORTDATA VALUES (%1, %2, %3, %4)"_s.arg(report)
                           .arg(r.row)
                           .arg(r.col)
                           .arg(v);
            }
        }
    }
    // Adds one formula with a single cell on each side; the formula row itself takes its template
    // from the left cell.
    const auto formula = [&](const QString &fid, int type, const QString &describe, int relation,
                             const QString &left, const QString &right) {
        sql << u"INSERT INTO TMP_FORMULA VALUES ('%1', '%2', %3, '%4', '0', '%5', '', '99999', '', '')"_s
                   .arg(fid)
                   .arg(type)
                   .arg(SqlLiteral(describe))
                   .arg(relation)
                   .arg(cellRef(left).temid);
        int line = 0;
        // Side 0 is the left term and side 1 the right; the line number runs on across both,
        // giving 0 and 1.
        for (const auto &[side, term] : {std::pair{0, left}, std::pair{1, right}}) {
            const CellRef r = cellRef(term);
            // The column goes before the row here, the reverse of the RPTREPORTDATA insert above.
            sql << u"INSERT INTO TMP_FORMULAELEMENT VALUES ('%1', '%2', '%3', '20130101', '20131231', '', "
                   u"'', "
                   "'%4', '%5', '%6', '1', NULL, NULL)"_s.arg(fid)
                       .arg(side)
                       .arg(line++)
                       .arg(r.temid)
                       .arg(r.col)
                       .arg(r.row);
        }
    };
    // With the clean values A2=3 and A3=5 this comparison holds; a case such as 3000000000 in A2
    // breaks it.
    formula(u"F1"_s, 14, u"$D第7表A2不大于A3"_s, 1, u"15000700:A2"_s, u"15000700:A3"_s);
    formula(u"F2"_s, 11, u"$D第7表A2比A3$V"_s, 2, u"15000700:A2"_s, u"15000700:A3"_s);
    formula(u"F3"_s, 14, u"$D第15表B16不大于B15"_s, 1, u"15001500:B16"_s, u"15001500:B15"_s);
    execAll(c, sql);
}

// One row of the test: the cells that get the bad value, that value, and the value which must lead
// to the same Findings. An invalid meaning stands for a cell left out, and listed tells whether a
// warning naming the cell is expected.
struct Case
{
    const char *name;
    QStringList cells;
    QVariant bad, meaning;
    bool listed;
};

const QList<Case> &cases()
{
    const QStringList a2{u"15000700:A2"_s};
    // Text that only looks like a number counts as 0 and is listed: "1e3" is not 1000. Empty or
    // blank text counts as 0 too, but without a warning.
    static const QList<Case> all = {
        {"no number", a2, u"abc"_s, u"0"_s, true},
        {"exponent", a2, u"1e3"_s, u"0"_s, true},
        {"full-width digits", a2, u"１２"_s, u"0"_s, true},
        {"blanks around", a2, u" \t7 "_s, u"7"_s, false},
        {"sign", a2, u"+3"_s, u"3"_s, false},
        {"decimal", a2, u"1.5"_s, u"1.5"_s, false},
        {"empty", a2, u""_s, u"0"_s, false},
        {"blanks only", a2, u"  "_s, u"0"_s, false},
        {"beyond 32 bits", a2, u"3000000000"_s, u"3000000000"_s, false},
        {"beyond 64 bits", a2, u"99999999999999999999"_s, u"99999999999999999999"_s, false},
        {"NULL premise", {u"15000800:A1"_s, u"15000800:A2"_s}, kNull, QVariant(), false},
        {"share denominator no number", {u"15001500:B15"_s}, u"abc"_s, u"0"_s, true},
        {"summed share denominator no number", {u"15001400:A19"_s}, u"abc"_s, u"0"_s, true},
        {"negative numerator", {u"15001500:B16"_s}, u"-1"_s, u"-1"_s, false},
    };
    return all;
}

// The organizations of case k: 丙k holds the bad value, 丁k what it means.
QString touchedName(int k)
{
    // Padded to two digits because check() assigns Findings by the start of their text: unpadded,
    // 丙1 would also collect those of 丙10. This holds for up to 100 cases.
    return u"丙%1"_s.arg(k, 2, 10, QLatin1Char('0'));
}
QString meantName(int k)
{
    return u"丁%1"_s.arg(k, 2, 10, QLatin1Char('0'));
}

struct Outcome
{
    QMap<QString, QStringList> byOrg; // name -> "RPTID|RPTSCR|CONTENTSCR|CONTENTTYPE", sorted
    QStringList failures;
    CheckNotes notes;
};

// Builds a database, runs the check by the chosen path and sorts the Findings by organization. The
// folder is declared before the connection so that it is removed only after the connection is
// gone.
Outcome check(const QString &path, const QString &engine, const QString &name, const QList<Org> &orgs)
{
    QTemporaryDir dir;
    auto conn = openEngine(engine, dir, name);
    build(*conn, orgs);
    ContextFixture f(*conn);
    Outcome out;
    out.failures = path == u"memory"_s ? RunChecksInMemory(f.ctx) : RunChecks(f.ctx);
    out.notes = f.ctx.notes;
    for (const QString &r :
         rows(*conn, u"SELECT RPTID, RPTSCR, CONTENTSCR, CONTENTTYPE FROM TMP_CONTENT"_s)) {
        const QString row = r.split(u'\t').join(u'|');
        const QString description = row.section(u'|', 2, 2);
        // CONTENTSCR is expected to begin with the organization's name; a Finding that begins with
        // none of the names is left out of the result.
        for (const Org &o : orgs)
            if (description.startsWith(o.name))
                out.byOrg[o.name] << row;
    }
    // The SELECT gives no order, so the lists are sorted before they are compared.
    for (QStringList &l : out.byOrg)
        l.sort();
    return out;
}

const QList<Org> kClean{{u"O1"_s, u"甲"_s, {}}, {u"O2"_s, u"乙"_s, {}}};

// One database per path and engine holds every case: the clean organizations, and for each
// case the touched one and the one with the meaning. Built once, for every row of that pair.
const Outcome &allCases(const QString &path, const QString &engine)
{
    static QMap<QString, Outcome> done;
    const QString key = path + u' ' + engine;
    if (!done.contains(key)) {
        QList<Org> orgs = kClean;
        for (int k = 0; k < cases().size(); ++k) {
            Org bad{u"T%1"_s.arg(k), touchedName(k), {}}, meant{u"M%1"_s.arg(k), meantName(k), {}};
            for (const QString &c : cases()[k].cells) {
                bad.cells.insert(c, cases()[k].bad);
                meant.cells.insert(c, cases()[k].meaning);
            }
            // The touched organization and its counterpart go through the same run, so they differ
            // only in name, code and the cells of the case.
            orgs << bad << meant;
        }
        done.insert(key, check(path, engine, u"badvalues"_s, orgs));
    }
    return done[key];
}

const Outcome &cleanDatabase(const QString &path, const QString &engine)
{
    static QMap<QString, Outcome> done;
    const QString key = path + u' ' + engine;
    if (!done.contains(key))
        done.insert(key, check(path, engine, u"badvalues_clean"_s, kClean));
    return done[key];
}

} // namespace

class TstBadValues : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneBadValue_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("k"); // the case
        for (const QString &path : {u"statement"_s, u"memory"_s})
            for (const QString &e : engines())
                for (int k = 0; k < cases().size(); ++k)
                    QTest::newRow(qPrintable(path + u' ' + e + u": "_s + QLatin1StringView(cases()[k].name)))
                        << path << e << k;
    }
    void oneBadValue()
    {
        QFETCH(QString, path);
        QFETCH(QString, engine);
        QFETCH(int, k);
        const Case &c = cases()[k];
        const Outcome &got = allCases(path, engine);
        const Outcome &clean = cleanDatabase(path, engine);
        // The run is shared by all cases of the pair, so one failure here fails every row of that
        // path and engine.
        QCOMPARE(got.failures, QStringList());
        for (const Org &o : kClean)
            QCOMPARE(got.byOrg.value(o.name), clean.byOrg.value(o.name));
        QStringList meant = got.byOrg.value(meantName(k));
        // The name is part of the Finding's text, so it has to be swapped before the two lists can
        // be equal.
        meant.replaceInStrings(meantName(k), touchedName(k));
        QCOMPARE(got.byOrg.value(touchedName(k)), meant);

        const QStringList warnings = got.notes.listed.filter(u"单位%1（T%2）"_s.arg(touchedName(k)).arg(k));
        if (c.listed) {
            // One warning per bad cell, not one for each formula or check that reads it.
            QCOMPARE(warnings.size(), c.cells.size());
            const CellRef r = cellRef(c.cells.first());
            // Turns the column number back into its letter; the first case expects A2的值“abc”不是数字.
            QVERIFY2(
                warnings.first().contains(
                    u"%1%2的值“%3”不是数字"_s.arg(QChar(u'A' + r.col - 1)).arg(r.row).arg(c.bad.toString())),
                qPrintable(warnings.first()));
        } else {
            QCOMPARE(warnings, QStringList());
        }
        // The counterpart holds the plain meaning, so it must not be listed in any case.
        QCOMPARE(got.notes.listed.filter(u"单位%1"_s.arg(meantName(k))), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstBadValues)
#include "tst_badvalues.moc"
