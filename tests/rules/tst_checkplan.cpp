// ReadCheckPlan: the statements it builds from a CheckPlan, on a SQLite file and on the
// PostgreSQL server (the template query runs on the engine), and the errors it raises.
#include "AppError.h"
#include "Database.h"
#include "ReadCheckPlan.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// Matches upper-case hexadecimal ids only and is not anchored, so it finds the id inside a longer
// value such as I_<id> or S_<id>12. The last group takes exactly 12 digits, which leaves the
// digits of a template suffix outside the match.
const QRegularExpression kRecordId(u"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"_s);

// Id of the k-th template, counted from 0: tpl(0) is 15000100, tpl(6) is 15000700 and tpl(19) is
// 15002000. The zero padding keeps ids at eight digits, so text order and number order agree.
QString tpl(int k)
{
    return u"15%1"_s.arg((k + 1) * 100, 6, 10, QChar(u'0'));
}

// Record ids become {R1}, {R2}, ... in order of first appearance (formulas, then terms), so
// expectations can say which rows share a formula id.
void normalize(QStringList &formulas, QStringList &elements, QStringList *ids = nullptr)
{
    // One map serves both lists. A term that carries the id of its formula therefore gets the same
    // {Rn}, and a term pointing at some other id would show up as a new number.
    QHash<QString, QString> names;
    const auto fix = [&](QStringList &list) {
        for (QString &s : list) {
            QString out;
            qsizetype last = 0;
            auto it = kRecordId.globalMatch(s);
            while (it.hasNext()) {
                const auto m = it.next();
                // The number is taken from the map size before the insertion, so the first id
                // becomes {R1}. Later occurrences reuse the stored name.
                if (!names.contains(m.captured()))
                    names.insert(m.captured(), u"{R%1}"_s.arg(names.size() + 1));
                if (ids)
                    ids->append(m.captured());
                // Rebuilds the statement piece by piece: the text since the last match, then the
                // name. The tail after the last match is added once the loop ends, and a statement
                // without any id comes through unchanged.
                out += QStringView(s).mid(last, m.capturedStart() - last) + names.value(m.captured());
                last = m.capturedEnd();
            }
            s = out + QStringView(s).mid(last);
        }
    };
    // Formulas have to go first, since this order decides the numbers the expectations use.
    fix(formulas);
    fix(elements);
}

// SQL text literal with each quote doubled: F'1 becomes 'F''1'. An empty string becomes '' and not
// NULL.
QString lit(const QString &v)
{
    return u'\'' + QString(v).replace(u"'"_s, u"''"_s) + u'\'';
}

// Expected TMP_FORMULA statement. It is compared as text, so column order, spacing and the quotes
// around numbers all have to match what ReadCheckPlan builds. Both S_OEXCEPT values are fixed as
// empty, matching the out1 and out2 that formula() writes; the shape case covers filled ones.
QString F(const QString &type, const QString &content, const QString &op, int sort, const QString &table,
          const QString &in, const QString &inrelate, const QString &fid)
{
    return u"insert into TMP_FORMULA (I_CHECKTYPE,S_FDESCRIBE,I_FRELATE,S_FSORT,S_FTMID,S_OSTINT,I_ORELATE,"
           "S_OEXCEPT1,S_OEXCEPT2,S_FID) values ("_s +
           QStringList{lit(type),  lit(content), lit(op),       lit(QString::number(sort)),
                       lit(table), lit(in),      lit(inrelate), lit({}),
                       lit({}),    lit(fid)}
               .join(u',') +
           u')';
}

// Expected TMP_FORMULAELEMENT statement. The dates, column 1, balance 1 and expression x are the
// constants that formula() writes into the XML, so a change there has to be made here as well.
QString E(const QString &itype, int line, const QString &table, const QString &row, const QString &fid,
          const QString &expression = u"x"_s)
{
    return u"insert into "
           u"TMP_FORMULAELEMENT(I_TYPE,I_LINE,S_BTIME,S_ETIME,S_TIME,I_BALANCE,S_TEMID,I_COL,I_ROW,"
           "S_FRMLID) values ("_s +
           QStringList{lit(itype),         lit(QString::number(line)),
                       lit(u"20130101"_s), lit(u"20131231"_s),
                       lit(expression),    lit(u"1"_s),
                       lit(table),         lit(u"1"_s),
                       lit(row),           lit(fid)}
               .join(u',') +
           u')';
}

// One formula element with the given terms ("itype:rptId:row").
QByteArray formula(const QByteArray &id, const QList<QByteArray> &terms, const QByteArray &type = "14",
                   const QByteArray &inrelate = "", const QByteArray &in = "")
{
    QByteArray x = "<formula id=\"" + id + "\" type=\"" + type + "\"><content>c</content><control in=\"" +
                   in + "\" inrelate=\"" + inrelate +
                   "\" out1=\"\" out2=\"\"/><item operator=\"2\" expression=\"x\">";
    for (const QByteArray &t : terms) {
        // Each term needs both colons, as p[2] is read without a check. "0::1" splits into "0", ""
        // and "1", which is how a case asks for an empty rptId.
        const QList<QByteArray> p = t.split(':');
        x += "<element itype=\"" + p[0] + "\" rptId=\"" + p[1] +
             "\" rptDateB=\"20130101\" rptDateE=\"20131231\" "
             "row=\"" +
             p[2] + "\" col=\"1\" balance=\"1\"/>";
    }
    return x + "</item></formula>";
}

} // namespace

// Each test writes a plan file, sets RPTTEMPLATE to a known content, runs ReadCheckPlan and
// compares the statement lists or the returned report. The statements are never executed; the
// database only answers the template query. Connections and the plan path are shared between
// tests, so every test using them has to set its own templates and write its own plan first.
class TstCheckPlan : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Open connections by engine name, kept for the life of the object. They are declared after
    // m_dir and so are destroyed before it, which closes the SQLite file before its directory is
    // removed.
    std::map<QString, std::unique_ptr<TConnection>> m_conns;

    // Opens the engine and creates its schema on first use only. Later calls return the same
    // connection with whatever rows the previous test left in it.
    TConnection &engine(const QString &name)
    {
        auto &c = m_conns[name];
        if (!c) {
            c = openEngine(name, m_dir, u"tst_checkplan"_s);
            createStatisticsSchema(*c);
        }
        return *c;
    }
    // Replaces the whole content of RPTTEMPLATE with count templates of type 1500 plus two rows
    // that the reader must not pick up. With count 0 only those two remain, so a spread formula
    // finds no table.
    void setTemplates(TConnection &c, int count)
    {
        // The connection is shared, so rows of the previous case would otherwise raise the number
        // of spread statements, and those inserted again would be there twice.
        c.execute(u"DELETE FROM RPTTEMPLATE"_s);
        // Decoys: another type, and an id not ending in 00.
        c.execute(u"INSERT INTO RPTTEMPLATE VALUES ('16000100', '1600', 'x')"_s);
        c.execute(u"INSERT INTO RPTTEMPLATE VALUES ('15000701', '1500', 'x')"_s);
        for (int k = count - 1; k >= 0; --k) // inserted backwards: the query orders them
            c.execute(u"INSERT INTO RPTTEMPLATE VALUES ('%1', '1500', 'x')"_s.arg(tpl(k)));
    }
    // Every call overwrites the same plan.xml, so only the latest plan exists. The file is closed
    // on return, before the reader opens it, and the fixed name is the one leftOut() expects in
    // notices.
    QString writePlan(const QByteArray &xml)
    {
        const QString path = m_dir.filePath(u"plan.xml"_s);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write plan");
        f.write(xml);
        return path;
    }

private Q_SLOTS:
    // Lists each case once and crosses it with the engines, so both databases have to give the
    // same text. The templates column is the count passed to setTemplates.
    void statements_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("templates");
        QTest::addColumn<QStringList>("formulas");
        QTest::addColumn<QStringList>("elements");

        struct Case
        {
            const char *name;
            QByteArray xml;
            int templates;
            QStringList formulas, elements;
        };
        QList<Case> cases;

        // The two shapes, written out in full; every attribute comes from the file as it stands.
        cases.append(
            {"shape",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plan><f id=\"F'1\" type=\"13\">"
             "<content>$D的\"党员\"数为$V需报说明</content>"
             "<control in=\"001'\" inrelate=\"11\" out1=\"o'1\" out2=\"o2\"/>"
             "<item operator=\"3\" expression=\"a'b\">"
             "<element itype=\"0\" rptId=\"15000700\" rptDateB=\"2013'0101\" rptDateE=\"20131231\" "
             "row=\"12\" col=\"3\" balance=\"-1\"/>"
             "</item></f></plan>",
             0,
             {u"insert into TMP_FORMULA (I_CHECKTYPE,S_FDESCRIBE,I_FRELATE,S_FSORT,S_FTMID,S_OSTINT,"
              "I_ORELATE,S_OEXCEPT1,S_OEXCEPT2,S_FID) values ('13','$D的\"党员\"数为$V需报说明','3','0',"
              "'15000700','001''','11','o''1','o2','F''1_{R1}')"_s},
             {u"insert into TMP_FORMULAELEMENT(I_TYPE,I_LINE,S_BTIME,S_ETIME,S_TIME,I_BALANCE,S_TEMID,"
              "I_COL,I_ROW,S_FRMLID) values ('0','0','2013''0101','20131231','a''b','-1','15000700',"
              "'3','12','F''1_{R1}')"_s}});
        // Whitespace and a comment between the plan tags count as no formula: no statements,
        // although three templates exist.
        cases.append({"no-children", "<plan>  <!-- nothing --> </plan>", 3, {}, {}});
        cases.append({"itype-2-and-minus-1",
                      "<plan>" +
                          formula("I", {"0:15000700:1", "2:15000700:2", "-1:15000700:3", "1:15000700:4"}) +
                          "</plan>",
                      0,
                      {F(u"14"_s, u"c"_s, u"2"_s, 0, u"15000700"_s, {}, u"99999"_s, u"I_{R1}"_s)},
                      {E(u"0"_s, 0, u"15000700"_s, u"1"_s, u"I_{R1}"_s),
                       E(u"2"_s, 0, u"15000700"_s, u"2"_s, u"I_{R1}"_s),
                       E(u"-1"_s, 1, u"15000700"_s, u"3"_s, u"I_{R1}"_s),
                       E(u"1"_s, 1, u"15000700"_s, u"4"_s, u"I_{R1}"_s)}});
        cases.append({"three-left-two-right",
                      "<plan>" +
                          formula("L", {"0:15000700:1", "1:15000700:2", "0:15000700:3", "1:15000700:4",
                                        "0:15000700:5"}) +
                          "</plan>",
                      0,
                      {F(u"14"_s, u"c"_s, u"2"_s, 0, u"15000700"_s, {}, u"99999"_s, u"L_{R1}"_s)},
                      {E(u"0"_s, 0, u"15000700"_s, u"1"_s, u"L_{R1}"_s),
                       E(u"1"_s, 0, u"15000700"_s, u"2"_s, u"L_{R1}"_s),
                       E(u"0"_s, 1, u"15000700"_s, u"3"_s, u"L_{R1}"_s),
                       E(u"1"_s, 1, u"15000700"_s, u"4"_s, u"L_{R1}"_s),
                       E(u"0"_s, 2, u"15000700"_s, u"5"_s, u"L_{R1}"_s)}});
        {
            // 20 templates: the spread formula takes sort numbers 0..19, the next one 21.
            Case c{"spread-20-templates",
                   "<plan>" + formula("S", {"0::1", "1::2"}) + formula("N", {"0:15000700:3"}) + "</plan>",
                   20,
                   {},
                   {}};
            // One formula row per template in ascending id order. All share one record id and are
            // told apart by the template index at the end: S_{R1}0 to S_{R1}19.
            for (int k = 0; k < 20; ++k)
                c.formulas << F(u"14"_s, u"c"_s, u"2"_s, k, tpl(k), {}, u"99999"_s,
                                u"S_{R1}"_s + QString::number(k));
            // The sort number moves on by the rows of the spread formula and then by one more for
            // the formula itself: 0 + 20 + 1 = 21.
            c.formulas << F(u"14"_s, u"c"_s, u"2"_s, 21, u"15000700"_s, {}, u"99999"_s, u"N_{R2}"_s);
            // Term rows are grouped by term and then by template: all 20 rows of the first term
            // come before the 20 rows of the second. Each carries the suffix of the formula row
            // for the same template.
            for (int k = 0; k < 20; ++k)
                c.elements << E(u"0"_s, 0, tpl(k), u"1"_s, u"S_{R1}"_s + QString::number(k));
            for (int k = 0; k < 20; ++k)
                c.elements << E(u"1"_s, 0, tpl(k), u"2"_s, u"S_{R1}"_s + QString::number(k));
            c.elements << E(u"0"_s, 0, u"15000700"_s, u"3"_s, u"N_{R2}"_s);
            cases.append(c);
        }
        // Spreading over zero templates gives no rows but still uses up one sort number, so N gets
        // 0 + 0 + 1 = 1. The record id of S appears in no statement, which makes the id of N the
        // first one seen, {R1}.
        cases.append({"no-templates",
                      "<plan>" + formula("S", {"0::1"}) + formula("N", {"0:15000700:3"}) + "</plan>",
                      0,
                      {F(u"14"_s, u"c"_s, u"2"_s, 1, u"15000700"_s, {}, u"99999"_s, u"N_{R1}"_s)},
                      {E(u"0"_s, 0, u"15000700"_s, u"3"_s, u"N_{R1}"_s)}});
        // An empty inrelate is written as 99999 and a filled one is kept as it is. The in value
        // 001 goes into S_OSTINT in both formulas, and the sort number rises by one from the first
        // to the second.
        cases.append({"inrelate",
                      "<plan>" + formula("E", {"0:15000700:1"}, "11", "", "001") +
                          formula("K", {"0:15000700:1"}, "12", "11", "001") + "</plan>",
                      0,
                      {F(u"11"_s, u"c"_s, u"2"_s, 0, u"15000700"_s, u"001"_s, u"99999"_s, u"E_{R1}"_s),
                       F(u"12"_s, u"c"_s, u"2"_s, 1, u"15000700"_s, u"001"_s, u"11"_s, u"K_{R2}"_s)},
                      {E(u"0"_s, 0, u"15000700"_s, u"1"_s, u"E_{R1}"_s),
                       E(u"0"_s, 0, u"15000700"_s, u"1"_s, u"K_{R2}"_s)}});
        // Without terms the formula has no table of its own and is spread like one.
        cases.append({"no-elements",
                      "<plan>" + formula("Z", {}) + "</plan>",
                      2,
                      {F(u"14"_s, u"c"_s, u"2"_s, 0, tpl(0), {}, u"99999"_s, u"Z_{R1}0"_s),
                       F(u"14"_s, u"c"_s, u"2"_s, 1, tpl(1), {}, u"99999"_s, u"Z_{R1}1"_s)},
                      {}});

        // The engine name leads the row name, so a failure shows which database it came from and
        // the same case name can be used for each engine.
        for (const QString &e : engines())
            for (const Case &c : cases)
                QTest::newRow(qPrintable(e + u'-' + QString::fromLatin1(c.name)))
                    << e << c.xml << c.templates << c.formulas << c.elements;
    }
    void statements()
    {
        QFETCH(QString, engine);
        QFETCH(QByteArray, xml);
        QFETCH(int, templates);
        QFETCH(QStringList, formulas);
        QFETCH(QStringList, elements);
        // The fetched engine string hides the method of the same name, so the call needs this->.
        TConnection &c = this->engine(engine);
        setTemplates(c, templates);
        TQuery qry1(c);
        QStringList gotF{u"kept"_s}, gotE{u"kept"_s}; // appended to, never replaced
        // Called without the set of known tables. The expectations use 15000700 even where
        // RPTTEMPLATE lacks it.
        ReadCheckPlan(qry1, gotF, gotE, writePlan(xml));
        QCOMPARE(gotF.takeFirst(), u"kept"_s);
        QCOMPARE(gotE.takeFirst(), u"kept"_s);
        QStringList ids;
        // Record ids differ on every read, so they have to be replaced before the lists can be
        // compared. The marker entries are already taken off at this point.
        normalize(gotF, gotE, &ids);
        QCOMPARE(gotF, formulas);
        QCOMPARE(gotE, elements);
    }

    // Two formulas of one id, read twice: four formula ids, none repeated.
    void freshIdsEveryRead()
    {
        TConnection &c = engine(u"sqlite"_s);
        setTemplates(c, 0);
        TQuery qry1(c);
        // Both formulas carry the id A and the same term, so only the record id can tell their
        // rows apart.
        const QString path =
            writePlan("<plan>" + formula("A", {"0:15000700:1"}) + formula("A", {"0:15000700:1"}) + "</plan>");
        QStringList f, e;
        ReadCheckPlan(qry1, f, e, path);
        // The second read appends to the same lists, so f ends up with the two rows of each read.
        ReadCheckPlan(qry1, f, e, path);
        QSet<QString> fids;
        for (const QString &s : f) {
            const auto m = kRecordId.match(s);
            QVERIFY(m.hasMatch());
            fids.insert(m.captured());
        }
        // The count is checked as well as the set: four distinct ids out of more than four rows
        // would otherwise pass.
        QCOMPARE(f.size(), 4);
        QCOMPARE(fids.size(), 4);
    }

    void leftOut_data()
    {
        QTest::addColumn<QByteArray>("second"); // the second formula; the first and third are good
        QTest::addColumn<bool>("left");         // left out, or loaded with a warning
        QTest::addColumn<QString>("reason");
        // Sound formula that most rows damage in one place. It has a term on each side, and both
        // name table 15000700.
        const QByteArray ok = formula("B", {"0:15000700:1", "1:15000700:2"});
        // Replaces every occurrence of the text, on a copy. row="1" occurs in one term only, but
        // col="1", balance="1" and the rptId occur in both, so those rows damage two terms and
        // still expect a single notice.
        const auto with = [&ok](const char *from, const QByteArray &to) {
            return QByteArray(ok).replace(from, to);
        };
        const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        row("no-content") << with("<content>c</content>", "") << true << u"缺少 content 元素"_s;
        row("no-control") << with("<control in=\"\" inrelate=\"\" out1=\"\" out2=\"\"/>", "") << true
                          << u"缺少 control 元素"_s;
        // The closing tag is renamed along with the opening one, so the XML stays well formed and
        // only the missing item is at fault.
        row("no-item") << with("<item ", "<list ").replace("</item>", "</list>") << true
                       << u"缺少 item 元素"_s;
        // The line in the reason is 3 because leftOut() puts the second formula on the third line
        // of the file, with its terms on that same line.
        row("itype-absent") << with("itype=\"0\" ", "") << true << u"element（第3行）的 itype为空"_s;
        row("itype-text") << with("itype=\"0\"", "itype=\"左\"") << true << u"itype“左”不是整数"_s;
        row("itype-fraction") << with("itype=\"0\"", "itype=\"1.5\"") << true << u"itype“1.5”不是整数"_s;
        row("type-text") << with("type=\"14\"", "type=\"abc\"") << true << u"type“abc”不是整数"_s;
        row("type-too-big") << with("type=\"14\"", "type=\"3000000000\"") << true
                            << u"type“3000000000”不在 -2147483648 到 2147483647 之间"_s;
        row("operator-empty") << with("operator=\"2\"", "operator=\"\"") << true << u"operator为空"_s;
        // The file has to escape the sign as &lt;=, and the reason is expected to show the decoded
        // text.
        row("operator-sign") << with("operator=\"2\"", "operator=\"&lt;=\"") << true
                             << u"operator“<=”不是整数"_s;
        row("operator-out-of-range") << with("operator=\"2\"", "operator=\"7\"") << true
                                     << u"operator“7”不在 0 到 5 之间"_s;
        row("row-text") << with("row=\"1\"", "row=\"x\"") << true << u"row“x”不是整数"_s;
        // The expected text is a fragment searched for within the reason, so it can stop before
        // the upper limit. That limit can change without touching this row.
        row("row-negative") << with("row=\"1\"", "row=\"-1\"") << true << u"row“-1”不在 0 到"_s;
        row("row-too-big") << with("row=\"1\"", "row=\"99999999999\"") << true << u"row“99999999999”不在"_s;
        row("col-empty") << with("col=\"1\"", "col=\"\"") << true << u"col为空"_s;
        // The largest signed 64-bit value has to be reported as out of range. A value such as 2,
        // which is in range but not allowed, gets a different reason in the next row.
        row("balance-huge") << with("balance=\"1\"", "balance=\"9223372036854775807\"") << true
                            << u"balance“9223372036854775807”不在"_s;
        row("balance-two") << with("balance=\"1\"", "balance=\"2\"") << true << u"balance“2”只能是 1 或 -1"_s;
        row("balance-empty") << with("balance=\"1\"", "balance=\"\"") << true << u"balance为空"_s;
        row("rptid-text") << with("rptId=\"15000700\"", "rptId=\"ABC\"") << true
                          << u"rptId“ABC”不是8位表号"_s;
        row("rptid-injection") << with("rptId=\"15000700\"", "rptId=\"1' OR '1'='1\"") << true
                               << u"rptId“1' OR '1'='1”不是8位表号"_s;
        row("rptid-seven-digits") << with("rptId=\"15000700\"", "rptId=\"1500070\"") << true
                                  << u"rptId“1500070”不是8位表号"_s;
        // A copied formula whose id was not changed is checked too; if it cannot be used itself
        // it is left out for that alone.
        row("same-id") << formula("A", {"0:15000700:2"}) << false
                       << u"公式“A”（第3行）的 id 与第2行的公式相同，两条公式都已导入"_s;
        row("same-id-bad-row") << formula("A", {"0:15000700:x"}) << true << u"row“x”不是整数"_s;
        // The first term decides whether the formula names its tables, and the other terms have to
        // follow it. This row has a filled rptId and then an empty one; the next row has the
        // reverse.
        row("term-without-rptid") << formula("B", {"0:15000700:1", "1::2"}) << true
                                  << u"缺少 rptId：第一个 element 有 rptId"_s;
        row("term-with-rptid") << formula("B", {"0::1", "1:15000700:2"}) << true << u"的 rptId 不应填写"_s;
        // The stored formula id adds an underscore and a 36-character record id, so 163 characters
        // become 163 + 1 + 36 = 200 before any template suffix.
        row("id-too-long") << formula(QByteArray(170, 'i'), {"0:15000700:1"}) << true
                           << u"id 超过 163 个字符"_s;
        // One character over the limit, with the actual length given in the reason.
        row("content-too-long") << with("<content>c</content>",
                                        "<content>" + QByteArray(1001, 'c') + "</content>")
                                << true << u"content超过 1000 个字符（1001 个）"_s;
        row("inrelate-text") << formula("B", {"0:15000700:1"}, "14", "abc", "001") << true
                             << u"inrelate“abc”不是整数"_s;
        // Both terms name the unlisted table, yet one warning is expected, and the formula is
        // still loaded.
        row("unknown-template") << with("rptId=\"15000700\"", "rptId=\"15009900\"") << false
                                << u"的 表号“15009900”不在 RPTTEMPLATE 中"_s;
        // With a unit range in place, an empty inrelate is a warning and not an error: the formula
        // is loaded although it lets no unit through.
        row("scope-empty-inrelate") << formula("B", {"0:15000700:1"}, "14", "", "001") << false
                                    << u"单位范围 in“001”与 inrelate“”不让任何单位通过，此公式不会查出问题"_s;
        row("scope-relation-7") << formula("B", {"0:15000700:1"}, "14", "7", "001") << false
                                << u"inrelate“7”不让任何单位通过"_s;
        row("no-elements") << formula("B", {}) << false << u"没有 element，此公式不会查出问题"_s;
    }
    // Runs one doubtful formula between two sound ones and checks three things: the notice is in
    // the right list and only there, the loaded count fits, and the neighbours' rows are
    // unaffected.
    void leftOut()
    {
        QFETCH(QByteArray, second);
        QFETCH(bool, left);
        QFETCH(QString, reason);
        TConnection &c = engine(u"sqlite"_s);
        setTemplates(c, 2);
        // The sound formulas name 15000700, which setTemplates(c, 2) does not insert. The known
        // set repeats the table's three usable ids; without this one in it, A and C would bring
        // warnings of their own.
        c.execute(u"INSERT INTO RPTTEMPLATE VALUES ('15000700', '1500', 'x')"_s);
        const QSet<QString> known{u"15000700"_s, tpl(0), tpl(1)};
        TQuery qry1(c);
        const QString path = writePlan("<plan>\n" + formula("A", {"0:15000700:1"}) + "\n" + second + "\n" +
                                       formula("C", {"0:15000700:3"}) + "\n</plan>");
        QStringList f, e;
        const RuleSourceReport report = ReadCheckPlan(qry1, f, e, path, &known);
        QCOMPARE(report.name, u"plan.xml"_s);
        QCOMPARE(report.state, RuleSourceReport::State::Read);
        // left selects the list that must hold the single notice; the other list has to be empty,
        // so a formula is not reported in both.
        const QList<RuleNotice> &listed = left ? report.leftOut : report.warnings;
        QCOMPARE(listed.size(), 1);
        // A repeated id is told of the file, naming both lines; anything else of the formula's line.
        const RuleNotice &n = listed.first();
        QVERIFY2(n.where == u"plan.xml"_s ? n.reason.contains(u"（第3行）"_s)
                                          : n.where.startsWith(u"plan.xml 第3行 "_s),
                 qPrintable(n.text()));
        QVERIFY2(listed.first().reason.contains(reason), qPrintable(listed.first().text()));
        QCOMPARE((left ? report.warnings : report.leftOut).size(), 0);
        // A formula with a warning still counts as loaded, giving 3. One left out brings the count
        // down to 2.
        QCOMPARE(report.loaded, left ? 2 : 3);
        // The formulas around it give their rows as always, with nothing of the left-out one.
        normalize(f, e);
        QCOMPARE(f.first(), F(u"14"_s, u"c"_s, u"2"_s, 0, u"15000700"_s, {}, u"99999"_s, u"A_{R1}"_s));
        if (left) {
            // Each remaining formula has one term, so two formula rows and two term rows are left.
            // More would mean that part of the rejected formula had been written before its fault
            // was found.
            QCOMPARE(f.size(), 2);
            QCOMPARE(e.size(), 2);
            // Numbered as in a file without it.
            QCOMPARE(f.last(), F(u"14"_s, u"c"_s, u"2"_s, 1, u"15000700"_s, {}, u"99999"_s, u"C_{R2}"_s));
            QCOMPARE(e.last(), E(u"0"_s, 0, u"15000700"_s, u"3"_s, u"C_{R2}"_s));
        }
    }

    void wholeFileFailuresNameTheFile()
    {
        // Without RPTTEMPLATE a formula to spread cannot be read: the file fails, named.
        QTemporaryDir dir;
        // Opened without createStatisticsSchema and not through engine(), whose connection already
        // has the RPTTEMPLATE table.
        auto c = openEmptySqlite(dir);
        TQuery qry1(*c);
        const QString path = dir.filePath(u"checkRuler_11.xml"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The empty rptId is what makes the reader need the template list.
        file.write("<plan>" + formula("S", {"0::1"}) + "</plan>");
        // Closed before the read so that the content has reached the disk.
        file.close();
        QStringList f, e;
        try {
            ReadCheckPlan(qry1, f, e, path);
            QFAIL("no error");
        } catch (const AppError &err) {
            // The path is expected in the separators of the platform, so the test converts it the
            // same way before searching the message.
            QVERIFY2(err.message().contains(u"规则文件 %1 无法读取报表模板（RPTTEMPLATE）"_s.arg(
                         QDir::toNativeSeparators(path))),
                     qPrintable(err.message()));
        }
    }

    void gbkDeclaredUtf8Written()
    {
        // An editor saved the file as UTF-8 and kept its GBK declaration: read as UTF-8, said.
        TConnection &c = engine(u"sqlite"_s);
        setTemplates(c, 0);
        TQuery qry1(c);
        QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<plan>" + formula("A", {"0:15000700:1"}) + "</plan>";
        // The literal puts UTF-8 bytes under the GBK declaration. formula() itself writes a
        // content of plain ASCII, which reads the same in both encodings and could not show the
        // difference.
        xml.replace("<content>c</content>", "<content>$D党员人数为$V需报说明</content>");
        QStringList f, e;
        const RuleSourceReport report = ReadCheckPlan(qry1, f, e, writePlan(xml));
        QCOMPARE(f.size(), 1);
        // The quotes are part of the search, so the whole content has to match, with nothing lost
        // or added at either end.
        QVERIFY2(f.first().contains(u"'$D党员人数为$V需报说明'"_s), qPrintable(f.first()));
        // Exactly one warning, concerning the encoding. RPTTEMPLATE does not list 15000700 here,
        // but no known set is passed, so the table brings no second warning.
        QCOMPARE(report.warnings.size(), 1);
        QCOMPARE(report.warnings.first().where, u"plan.xml"_s);
        QVERIFY(report.warnings.first().reason.contains(u"按 UTF-8 读取"_s));
        // A real GBK file under the same declaration: no warning.
        QStringList f2, e2;
        // Guards against the opposite mistake: bytes that really are GBK must be decoded as
        // declared and not taken for UTF-8. Fresh lists keep the rows of the first read out of the
        // check.
        const RuleSourceReport gbk = ReadCheckPlan(qry1, f2, e2, dataDir() + u"/rules/plan_gbk.xml"_s);
        QVERIFY(gbk.warnings.isEmpty());
        QVERIFY(f2.first().contains(u"$D党员人数为$V，需报说明"_s));
    }
};

// Runs the private slots as tests with a core application and no GUI. The moc include after it is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstCheckPlan)
#include "tst_checkplan.moc"
