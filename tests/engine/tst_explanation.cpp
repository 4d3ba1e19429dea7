// The details of a Finding, checked against the database itself: on a demo checked on SQLite
// (by both check paths) and on the PostgreSQL server, every Finding's explanation names the
// organization the description names, reads each cell as the report tables hold it ("无数据"
// where they hold none), and its values are those the detail row stored and fail the rule.
#include "AppError.h"
#include "CellValue.h"
#include "FindingExplanation.h"
#include "MemoryCheck.h"
#include "PrepareRules.h"
#include "RunChecks.h"
#include "SqlDialect.h"
#include "StatisticsSchema.h"
#include "TestSupport.h"

#include <QHash>
#include <QProcess>
#include <QTest>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// Generates the demo once per process and hands every test function the same directory, ending in
// a slash so that callers append bare file names. The static pointer keeps the temporary directory
// until the program exits. Tests that change data must work on a copy, because later functions
// start from these same files.
QString demoDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        QProcess p;
        p.start(binDir() + u"/reportcheck-demo"_s,
                {dir->path(), u"--orgs"_s, u"300"_s, u"--seed"_s, u"7"_s, u"--force"_s});
        // waitForFinished() also returns false when the program never started or 120 seconds ran
        // out, so the exit code is looked at only after a real end. qFatal() ends the whole run,
        // since no test here can go on without the demo.
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            qFatal("reportcheck-demo failed: %s", p.readAllStandardError().constData());
    }
    return dir->path() + u'/';
}

// Every cell of every report, read once in a way of its own: org, template, period, row, col
// -> the VAL of each row.
QHash<QString, QStringList> allCells(TConnection &c)
{
    QHash<QString, QStringList> out;
    TQuery q(c);
    q.setSql(u"SELECT R.ORGID, R.TEMID, R.TIMEBEGIN, R.TIMEEND, D.ROW, D.COL, D.VAL FROM RPTREPORT R JOIN "
             "RPTREPORTDATA D ON D.REPORTID = R.REPORTID"_s);
    q.open();
    for (; !q.eof(); q.next()) {
        const QString val = q.fieldAsText(u"VAL"_s);
        // A NULL cell gets no entry, so looking it up later gives an empty list, the same as for a
        // cell with no row at all. An empty text is not NULL and is kept.
        if (val.isNull())
            continue;
        QStringList key;
        for (const char *name : {"ORGID", "TEMID", "TIMEBEGIN", "TIMEEND", "ROW", "COL"})
            key << q.fieldAsText(QLatin1StringView(name));
        // Rows that repeat a cell are appended under one key, so its list holds one text per row.
        out[key.join(u'|')] << val;
    }
    return out;
}

// Builds the key under which allCells() stores a cell. Fields, order and separator must stay the
// same in both, or every lookup comes back empty: for row 1, column 1 of template 15000400 in 2013
// the key is the organization code followed by |15000400|20130101|20131231|1|1.
QString cellKey(const QString &org, const ExplainedTerm &t)
{
    return QStringList{org, t.templateCode, t.begin, t.end, QString::number(t.row), QString::number(t.col)}
        .join(u'|');
}

// Parses with ParseCellText(), the parser for cell texts, so that texts written differently but
// equal as numbers compare equal.
double number(const QString &text)
{
    return ParseCellText(text).toDouble();
}

} // namespace

class TstExplanation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A skip raised in initTestCase() skips all test functions of the class, so without the
    // generator the run reports a skip and not failures.
    void initTestCase()
    {
        if (!QFileInfo::exists(binDir() + u"/reportcheck-demo"_s))
            QSKIP("reportcheck-demo has not been built");
    }

    void everyFinding_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("memory"); // the check path that wrote the Findings
        QTest::newRow("sqlite") << u"sqlite"_s << true;
        QTest::newRow("sqlite statements") << u"sqlite"_s << false;
        QTest::newRow("postgres") << u"postgres"_s << true;
    }
    // Runs a full check on a database of its own, then explains each Finding through
    // ExplainFinding() and compares the result with the organizations, cells and stored detail
    // values, all read here by separate SQL.
    void everyFinding()
    {
        QFETCH(QString, engine);
        QFETCH(bool, memory);
        const QString dir = demoDir();
        QTemporaryDir tmp;
        TConnection demo;
        // This connection to the original demo is the source for copying rows to the server. The
        // SQLite rows check a file copy instead, because the check writes its work tables into the
        // database it runs on.
        demo.openSqlite(dir + u"demo.db"_s);
        std::unique_ptr<TConnection> conn;
        if (engine == u"sqlite"_s) {
            QVERIFY(QFile::copy(dir + u"demo.db"_s, tmp.filePath(u"demo.db"_s)));
            conn = std::make_unique<TConnection>();
            conn->openSqlite(tmp.filePath(u"demo.db"_s));
        } else {
            // A server database does not start with the demo's tables, so the schema and indexes
            // are created first and the rows copied into them afterwards.
            conn = openEngine(engine, tmp, u"explanation_demo"_s);
            execAll(*conn, StatisticsSchemaStatements() + StatisticsIndexStatements());
            copyStatisticsTables(demo, *conn);
            conn->dialect().attach(conn->database());
        }
        TConnection &c = *conn;
        {
            // The check's context ends with this block. What follows works from what the run left
            // in the database, as a later reader of the Findings would.
            ContextFixture f(c, dir);
            PrepareRules(f.ctx);
            QCOMPARE(memory ? RunChecksInMemory(f.ctx) : RunChecks(f.ctx), QStringList());
        }
        const QHash<QString, QStringList> cells = allCells(c);
        QHash<QString, std::pair<QString, QString>> orgs; // code -> name, parent
        for (const QString &row : rows(c, u"SELECT D0107, D0101, D0127 FROM D01"_s)) {
            // rows() gives the columns of a row joined by tabs. value(2) yields an empty text
            // where there is no parent, which the comparison with the parents list below relies
            // on.
            const QStringList p = row.split(u'\t');
            orgs.insert(p[0], {p[1], p.value(2)});
        }

        QHash<QString, int> seen; // per source
        int absent = 0, growth = 0;
        // The column order fixes the indexes used below: d[0] id, d[1] organization, d[2] source,
        // d[3] and d[4] the two sides, d[5] and d[6] numerator and denominator, d[7] the describe
        // text. The LEFT JOIN keeps Findings that have no row in TMP_FORMULA.
        for (const QString &row :
             rows(c, u"SELECT C.id, D.D0107, D.RULESOURCE, D.LEFTVALUE, D.RIGHTVALUE, D.NUMERATOR, "
                     u"D.DENOMINATOR, "
                     "F.S_FDESCRIBE FROM TMP_CONTENT C JOIN TMP_CONTENTDETAIL D ON D.id = C.id LEFT JOIN "
                     "TMP_FORMULA F ON F.S_FID = D.S_FID"_s)) {
            const QStringList d = row.split(u'\t');
            const FindingExplanation e = ExplainFinding(c, d[0]);
            // Names the Finding in failure messages, since one data row goes through all of them.
            const QString where = e.description + u" / "_s + e.rule;
            QCOMPARE(e.id, d[0]);
            QCOMPARE(e.orgCode, d[1]);
            QCOMPARE(e.source, d[2]);
            QCOMPARE(e.orgName, orgs.value(d[1]).first);
            QVERIFY2(e.description.startsWith(e.orgName), qPrintable(where));
            const QString parent = orgs.value(d[1]).second;
            // The last entry of parents is the direct parent, and its text up to the first space
            // is the code. An organization without a parent must have an empty list.
            QCOMPARE(e.parents.isEmpty() ? QString() : e.parents.last().section(u' ', 0, 0), parent);
            QVERIFY2(!e.rule.isEmpty() && !e.formula.isEmpty() && !e.formulaWords.isEmpty(),
                     qPrintable(where));
            QVERIFY2(!e.terms.isEmpty(), qPrintable(where));
            ++seen[e.source];
            // The demo's rule files limit three formulas to some organizations; the others apply to all.
            if (e.rule.endsWith(u"“F11002”"_s)) {
                // The scope text and the organization are checked together: the words must state
                // the limit, and the organization that got the Finding must lie within it.
                QCOMPARE(e.scope, u"代码为11位的单位"_s);
                QCOMPARE(e.orgCode.size(), 11);
            } else if (e.rule.endsWith(u"“F11003”"_s)) {
                QCOMPARE(e.scope, u"全部单位，不含代码前11位为00100020001的单位"_s);
                QVERIFY(!e.orgCode.startsWith(u"00100020001"_s));
            } else if (e.rule.endsWith(u"“F14002”"_s)) {
                QCOMPARE(e.scope, u"单位代码前11位等于00100010001"_s);
                QCOMPARE(e.orgCode.left(11), u"00100010001"_s);
            } else {
                // A formula without a limit must leave the scope empty, so a limit shown by
                // mistake fails here.
                QVERIFY2(e.scope.isEmpty(), qPrintable(where + u' ' + e.scope));
            }

            // Each cell as the report tables hold it.
            for (const ExplainedTerm &t : e.terms) {
                // value() returns an empty list for an unknown key, so a missing row and a NULL
                // cell both lead to the "无数据" branch.
                const QStringList texts = cells.value(cellKey(e.orgCode, t));
                QCOMPARE(t.texts, texts);
                if (texts.isEmpty()) {
                    QCOMPARE(TermValueText(t), u"无数据"_s);
                    QVERIFY(t.value.isNull());
                    ++absent;
                }
            }
            const QString text = ExplanationText(e);
            QVERIFY2(text.contains(e.orgCode) && text.contains(e.formula), qPrintable(text));

            // Adds up the plain values of the terms that belong to one part, without any sign. A
            // part with no terms gives 0.
            const auto valueOf = [&](const QString &part) {
                double sum = 0;
                for (const ExplainedTerm &t : e.terms)
                    if (t.part == part)
                        sum += number(t.value);
                return sum;
            };
            switch (e.kind) {
            case FindingExplanation::Kind::Comparison: {
                QVERIFY2(d[2] != u"内置校核"_s, qPrintable(where));
                // The sides as stored, and the terms' counted values add up to them.
                QCOMPARE(e.left, d[3]);
                QCOMPARE(e.right, d[4]);
                // The sums are only ever added to, so a subtracted term must already carry its
                // sign in counted. Int128 keeps long integers exact where a double would round.
                // For A1 = A2 + A3 with 10, 4 and 5 the sums are 10 and 9, and the difference must
                // read 1.
                Int128 sums[2] = {0, 0};
                for (const ExplainedTerm &t : e.terms)
                    sums[t.part == u"左边"_s ? 0 : 1] += ParseCellText(t.counted).wide;
                QCOMPARE(Int128ToText(sums[0]), e.left);
                QCOMPARE(Int128ToText(sums[1]), e.right);
                QCOMPARE(e.difference, Int128ToText(sums[0] - sums[1]));
                // A growth rule ($V at the end) lists its values whatever the relation.
                const QString describe = d[7];
                // Looks at the first $V and accepts only blanks after it. A text with words after
                // $V is an ordinary rule, which must then fail its relation.
                const qsizetype v = describe.indexOf(u"$V"_s);
                if (v >= 0 && describe.mid(v + 2).trimmed().isEmpty()) {
                    ++growth;
                    QVERIFY2(e.description.endsWith(e.growth), qPrintable(where + u' ' + e.growth));
                } else
                    QVERIFY2(!e.relationHolds, qPrintable(where + u' ' + e.relationSign));
                // The database has not changed since the check, so no note may speak of a
                // difference between stored and present values.
                QVERIFY2(e.notes.filter(u"不同"_s).isEmpty(), qPrintable(e.notes.join(u'\n')));
                break;
            }
            case FindingExplanation::Kind::Share:
                // The stored texts must be repeated as they are, while the sums of the terms are
                // compared as numbers.
                QCOMPARE(e.numerator, d[5]);
                QCOMPARE(e.denominator, d[6]);
                QCOMPARE(valueOf(u"分子"_s), number(e.numerator));
                QCOMPARE(valueOf(u"分母"_s), number(e.denominator));
                QVERIFY2(e.description.endsWith(e.share), qPrintable(where + u' ' + e.share));
                break;
            case FindingExplanation::Kind::RequiredData: {
                // One condition cell above 0 is enough to demand the data; the others may be 0,
                // negative or absent.
                bool triggered = false;
                for (const ExplainedTerm &t : e.terms)
                    if (t.part == u"条件"_s && number(t.value) > 0)
                        triggered = true;
                QVERIFY2(triggered, qPrintable(where));
                // Written as "not above 0" so that zero and negative sums count as lacking data
                // too.
                QVERIFY2(!(valueOf(u"应有数据"_s) > 0), qPrintable(where));
                break;
            }
            case FindingExplanation::Kind::EqualPairs: {
                // The terms come in a fixed order: the first two are the condition, the last two
                // the conclusion.
                QCOMPARE(e.terms.size(), 4);
                QCOMPARE(number(e.terms[0].value), number(e.terms[1].value));
                const bool conclusionFilled = !e.terms[2].value.isNull() || !e.terms[3].value.isNull();
                // Two conclusion cells that are both absent also make a Finding, so inequality is
                // asked for only when at least one is filled.
                QVERIFY2(!conclusionFilled || number(e.terms[2].value) != number(e.terms[3].value),
                         qPrintable(where));
                break;
            }
            case FindingExplanation::Kind::Unknown:
                QFAIL(qPrintable(u"unexplained: "_s + where));
            }
        }
        for (const QString &source : {u"规则表"_s, u"规则文件"_s, u"内置校核"_s})
            QVERIFY2(seen.value(source) > 0, qPrintable(source));
        // Without these two counts the test could pass on a demo that never reaches the branches
        // for absent cells and growth rules.
        QVERIFY(absent > 0);
        QVERIFY(growth > 0);
    }

    // The words of each kind, on one Finding of each source of the demo.
    void words()
    {
        const QString dir = demoDir();
        QTemporaryDir tmp;
        QVERIFY(QFile::copy(dir + u"demo.db"_s, tmp.filePath(u"demo.db"_s)));
        TConnection c;
        c.openSqlite(tmp.filePath(u"demo.db"_s));
        {
            ContextFixture f(c, dir);
            PrepareRules(f.ctx);
            QCOMPARE(RunChecksInMemory(f.ctx), QStringList());
        }
        // Explains the Finding with the smallest id among those the SQL condition selects.
        const auto first = [&](const QString &where) {
            const QString id =
                rows(c, u"SELECT C.id FROM TMP_CONTENT C JOIN TMP_CONTENTDETAIL D ON D.id = C.id "
                        "WHERE "_s +
                            where + u" ORDER BY C.id"_s)
                    .value(0);
            return ExplainFinding(c, id);
        };
        // A rule table's formula in words, as the register words it.
        const FindingExplanation table = first(u"D.RULESOURCE = '规则表' AND D.RULECHECKID = '1' AND "
                                               "D.RULETEMPLATE = '15000400' AND D.RULEFORMULAID = '1'"_s);
        // In the words a column becomes a letter and the row follows it, so R2C1 reads A2.
        QCOMPARE(table.formula, u"R1C1=R2C1+R3C1"_s);
        QCOMPARE(table.formulaWords, u"A1等于A2+A3"_s);
        QCOMPARE(table.rule, u"15000400 规则1 公式1"_s);
        QCOMPARE(table.terms.value(0).cellName, u"第4表A1"_s);
        QCOMPARE(table.relationWords, u"等于"_s);
        QVERIFY(ExplanationText(table).contains(u"要求：左值等于右值（"_s));
        // A rule file's: its item expression, and its terms in words; another period is named.
        const FindingExplanation file = first(u"D.RULEFORMULAID = 'F13001'"_s);
        // Both sides are the same cell in two years. Only the side outside the Finding's own
        // period gets its year in the words.
        QCOMPARE(file.formula, u"T15000400R19C1(2013)<=T15000400R19C1(2012)"_s);
        QCOMPARE(file.formulaWords, u"第4表A19小于等于第4表A19（2012年）"_s);
        QCOMPARE(file.rule, u"checkRuler_13.xml 公式“F13001”"_s);
        QVERIFY(!file.describe.isEmpty());
        // A built-in share: what it compares, numerator, denominator and share.
        const FindingExplanation share = first(u"D.BUILTINNO = 13"_s);
        QCOMPARE(share.rule, u"内置校核第13项"_s);
        QVERIFY2(share.formulaWords.startsWith(u"第4表(B19+C19+D19)占A19的比重"_s),
                 qPrintable(share.formulaWords));
        // Part and cell name joined in list order also pin the order of the terms: numerator cells
        // first, the denominator last.
        QStringList parts;
        for (const ExplainedTerm &t : share.terms)
            parts << t.part + t.cellName;
        QCOMPARE(parts,
                 (QStringList{u"分子第4表B19"_s, u"分子第4表C19"_s, u"分子第4表D19"_s, u"分母第4表A19"_s}));
        const QString text = ExplanationText(share);
        QVERIFY(text.contains(u"\n比重："_s + share.share + u'\n'));
        QVERIFY(ExplanationHtml(share).contains(u"<th>本单位的值</th>"_s));
        const FindingExplanation required = first(u"D.BUILTINNO = 1"_s);
        QCOMPARE(required.formulaWords, u"第7表A2或A3或A4中任一项大于0时，A13应大于0（应该有数据）"_s);
        // The last term is A13, the cell that should hold data. The verdict must quote its value,
        // or "无数据" when it has none.
        QVERIFY2(required.verdict.endsWith(
                     u"，而A13（"_s +
                     (required.terms.last().value.isNull() ? u"无数据"_s : required.terms.last().value) +
                     u"）不大于0"_s),
                 qPrintable(required.verdict));
        QVERIFY(ExplanationText(required).contains(u"\n实际："_s + required.verdict));
        const FindingExplanation pairs = first(u"D.BUILTINNO = 6"_s);
        QCOMPARE(pairs.verdict, u"A1（%1）等于A2（%2），而A3（%3）与A4（%4）不相等"_s.arg(
                                    TermValueText(pairs.terms[0]), TermValueText(pairs.terms[1]),
                                    TermValueText(pairs.terms[2]), TermValueText(pairs.terms[3])));
        QVERIFY(ExplanationText(file).contains(u"\n增长：（左值－右值）/右值 = "_s + file.growth));
    }

    // A Finding of an earlier check, whose work tables a later one rebuilt, is an error that
    // says so; a cell deleted since the check is "无数据" and the difference is noted.
    void staleFinding()
    {
        const QString dir = demoDir();
        QTemporaryDir tmp;
        QVERIFY(QFile::copy(dir + u"demo.db"_s, tmp.filePath(u"demo.db"_s)));
        TConnection c;
        c.openSqlite(tmp.filePath(u"demo.db"_s));
        {
            ContextFixture f(c, dir);
            PrepareRules(f.ctx);
            QCOMPARE(RunChecksInMemory(f.ctx), QStringList());
        }
        try {
            // An id that has no Finding must throw, so QFAIL is reached only if the call returns.
            ExplainFinding(c, u"00000000-0000-0000-0000-000000000000"_s);
            QFAIL("no error");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(u"已不在 TMP_CONTENT 中"_s), qPrintable(e.message()));
        }
        // A rule-table Finding whose first cell holds a number other than 0.
        QString id;
        FindingExplanation e;
        // A value other than 0 is wanted because losing it changes what the left side adds up to.
        // id stays empty if no candidate fits, while e would still hold the last one tried, so id
        // is what gets verified after the loop.
        for (const QString &candidate :
             rows(c, u"SELECT C.id FROM TMP_CONTENT C JOIN TMP_CONTENTDETAIL D ON D.id = C.id WHERE "
                     "D.RULESOURCE = '规则表' ORDER BY C.CONTENTSCR, C.RPTID"_s)) {
            e = ExplainFinding(c, candidate);
            if (!e.terms.isEmpty() && !e.terms[0].value.isNull() && e.terms[0].value != u"0"_s) {
                id = candidate;
                break;
            }
        }
        QVERIFY(!id.isEmpty());
        const ExplainedTerm t = e.terms.value(0);
        // No period is given, so the cell goes from every report of this organization and
        // template, repeated rows included. The work tables are left alone.
        c.execute(
            u"DELETE FROM RPTREPORTDATA WHERE ROW = '%1' AND COL = '%2' AND REPORTID IN (SELECT REPORTID "
            "FROM RPTREPORT WHERE ORGID = '%3' AND TEMID = '%4')"_s.arg(t.row)
                .arg(t.col)
                .arg(e.orgCode, t.templateCode));
        // The stored sides come from the detail row and the terms from the report tables, so after
        // the deletion the two disagree, and that is what the note has to tell.
        const FindingExplanation after = ExplainFinding(c, id);
        QCOMPARE(after.left, e.left); // the stored value stays
        QCOMPARE(TermValueText(after.terms.value(0)), u"无数据"_s);
        QVERIFY(ExplanationText(after).contains(u"无数据"_s));
        QVERIFY2(!after.notes.filter(u"报表数据在校核后有改动"_s).isEmpty(),
                 qPrintable(after.notes.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TstExplanation)
#include "tst_explanation.moc"
