// ReadCheckPlan: the statements it builds from a CheckPlan, on a SQLite file and on the
// PostgreSQL server (the template query runs on the engine), and the errors it raises.
#include "AppError.h"
#include "Database.h"
#include "ReadCheckPlan.h"
#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

const QRegularExpression kRecordId(u"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"_s);

QString tpl(int k)
{
    return u"15%1"_s.arg((k + 1) * 100, 6, 10, QChar(u'0'));
}

// Record ids become {R1}, {R2}, ... in order of first appearance (formulas, then terms), so
// expectations can say which rows share a formula id.
void normalize(QStringList &formulas, QStringList &elements, QStringList *ids = nullptr)
{
    QHash<QString, QString> names;
    const auto fix = [&](QStringList &list) {
        for (QString &s : list) {
            QString out;
            qsizetype last = 0;
            auto it = kRecordId.globalMatch(s);
            while (it.hasNext()) {
                const auto m = it.next();
                if (!names.contains(m.captured()))
                    names.insert(m.captured(), u"{R%1}"_s.arg(names.size() + 1));
                if (ids)
                    ids->append(m.captured());
                out += QStringView(s).mid(last, m.capturedStart() - last) + names.value(m.captured());
                last = m.capturedEnd();
            }
            s = out + QStringView(s).mid(last);
        }
    };
    fix(formulas);
    fix(elements);
}

QString lit(const QString &v)
{
    return u'\'' + QString(v).replace(u"'"_s, u"''"_s) + u'\'';
}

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
        const QList<QByteArray> p = t.split(':');
        x += "<element itype=\"" + p[0] + "\" rptId=\"" + p[1] +
             "\" rptDateB=\"20130101\" rptDateE=\"20131231\" "
             "row=\"" +
             p[2] + "\" col=\"1\" balance=\"1\"/>";
    }
    return x + "</item></formula>";
}

} // namespace

class TstCheckPlan : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    std::map<QString, std::unique_ptr<TConnection>> m_conns;

    TConnection &engine(const QString &name)
    {
        auto &c = m_conns[name];
        if (!c) {
            c = openEngine(name, m_dir, u"tst_checkplan"_s);
            createStatisticsSchema(*c);
        }
        return *c;
    }
    void setTemplates(TConnection &c, int count)
    {
        c.execute(u"DELETE FROM RPTTEMPLATE"_s);
        // Decoys: another type, and an id not ending in 00.
        c.execute(u"INSERT INTO RPTTEMPLATE VALUES ('16000100', '1600', 'x')"_s);
        c.execute(u"INSERT INTO RPTTEMPLATE VALUES ('15000701', '1500', 'x')"_s);
        for (int k = count - 1; k >= 0; --k) // inserted backwards: the query orders them
            c.execute(u"INSERT INTO RPTTEMPLATE VALUES ('%1', '1500', 'x')"_s.arg(tpl(k)));
    }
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
             "<element itype=\"0\" rptId=\"1500'0700\" rptDateB=\"2013'0101\" rptDateE=\"20131231\" "
             "row=\"1'2\" col=\"3\" balance=\"-1\"/>"
             "</item></f></plan>",
             0,
             {u"insert into TMP_FORMULA (I_CHECKTYPE,S_FDESCRIBE,I_FRELATE,S_FSORT,S_FTMID,S_OSTINT,"
              "I_ORELATE,S_OEXCEPT1,S_OEXCEPT2,S_FID) values ('13','$D的\"党员\"数为$V需报说明','3','0',"
              "'1500''0700','001''','11','o''1','o2','F''1_{R1}')"_s},
             {u"insert into TMP_FORMULAELEMENT(I_TYPE,I_LINE,S_BTIME,S_ETIME,S_TIME,I_BALANCE,S_TEMID,"
              "I_COL,I_ROW,S_FRMLID) values ('0','0','2013''0101','20131231','a''b','-1','1500''0700',"
              "'3','1''2','F''1_{R1}')"_s}});
        cases.append({"no-children", "<plan>  <!-- nothing --> </plan>", 3, {}, {}});
        cases.append({"same-id",
                      "<plan>" + formula("A", {"0:15000700:1"}) + formula("A", {"0:15000700:2"}) + "</plan>",
                      0,
                      {F(u"14"_s, u"c"_s, u"2"_s, 0, u"15000700"_s, {}, u"99999"_s, u"A_{R1}"_s),
                       F(u"14"_s, u"c"_s, u"2"_s, 1, u"15000700"_s, {}, u"99999"_s, u"A_{R2}"_s)},
                      {E(u"0"_s, 0, u"15000700"_s, u"1"_s, u"A_{R1}"_s),
                       E(u"0"_s, 0, u"15000700"_s, u"2"_s, u"A_{R2}"_s)}});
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
            for (int k = 0; k < 20; ++k)
                c.formulas << F(u"14"_s, u"c"_s, u"2"_s, k, tpl(k), {}, u"99999"_s,
                                u"S_{R1}"_s + QString::number(k));
            c.formulas << F(u"14"_s, u"c"_s, u"2"_s, 21, u"15000700"_s, {}, u"99999"_s, u"N_{R2}"_s);
            for (int k = 0; k < 20; ++k)
                c.elements << E(u"0"_s, 0, tpl(k), u"1"_s, u"S_{R1}"_s + QString::number(k));
            for (int k = 0; k < 20; ++k)
                c.elements << E(u"1"_s, 0, tpl(k), u"2"_s, u"S_{R1}"_s + QString::number(k));
            c.elements << E(u"0"_s, 0, u"15000700"_s, u"3"_s, u"N_{R2}"_s);
            cases.append(c);
        }
        cases.append({"no-templates",
                      "<plan>" + formula("S", {"0::1"}) + formula("N", {"0:15000700:3"}) + "</plan>",
                      0,
                      {F(u"14"_s, u"c"_s, u"2"_s, 1, u"15000700"_s, {}, u"99999"_s, u"N_{R1}"_s)},
                      {E(u"0"_s, 0, u"15000700"_s, u"3"_s, u"N_{R1}"_s)}});
        cases.append(
            {"mixed-rptid",
             "<plan>" + formula("M", {"0:15000700:1", "1::2"}) + "</plan>",
             2,
             {F(u"14"_s, u"c"_s, u"2"_s, 0, u"15000700"_s, {}, u"99999"_s, u"M_{R1}"_s)},
             {E(u"0"_s, 0, u"15000700"_s, u"1"_s, u"M_{R1}"_s), E(u"1"_s, 0, tpl(0), u"2"_s, u"M_{R1}0"_s),
              E(u"1"_s, 0, tpl(1), u"2"_s, u"M_{R1}1"_s)}});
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
        TConnection &c = this->engine(engine);
        setTemplates(c, templates);
        TQuery qry1(c);
        QStringList gotF{u"kept"_s}, gotE{u"kept"_s}; // appended to, never replaced
        ReadCheckPlan(qry1, gotF, gotE, writePlan(xml));
        QCOMPARE(gotF.takeFirst(), u"kept"_s);
        QCOMPARE(gotE.takeFirst(), u"kept"_s);
        QStringList ids;
        normalize(gotF, gotE, &ids);
        QCOMPARE(gotF, formulas);
        QCOMPARE(gotE, elements);
    }

    void freshIdsEveryRead()
    {
        TConnection &c = engine(u"sqlite"_s);
        setTemplates(c, 0);
        TQuery qry1(c);
        const QString path =
            writePlan("<plan>" + formula("A", {"0:15000700:1"}) + formula("A", {"0:15000700:1"}) + "</plan>");
        QStringList f, e;
        ReadCheckPlan(qry1, f, e, path);
        ReadCheckPlan(qry1, f, e, path);
        QSet<QString> fids;
        for (const QString &s : f) {
            const auto m = kRecordId.match(s);
            QVERIFY(m.hasMatch());
            fids.insert(m.captured());
        }
        QCOMPARE(f.size(), 4);
        QCOMPARE(fids.size(), 4);
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("second"); // the second formula; the first is good
        QTest::addColumn<QString>("expect");
        const QByteArray ok = formula("B", {"0:15000700:1"});
        QByteArray noContent = ok;
        noContent.replace("<content>c</content>", "");
        QByteArray noControl = ok;
        noControl.replace("<control in=\"\" inrelate=\"\" out1=\"\" out2=\"\"/>", "");
        QByteArray noItem = ok;
        noItem.replace("<item ", "<list ").replace("</item>", "</list>");
        QTest::newRow("no-content") << noContent << u"缺少 content"_s;
        QTest::newRow("no-control") << noControl << u"缺少 control"_s;
        QTest::newRow("no-item") << noItem << u"缺少 item"_s;
        QTest::newRow("itype-absent")
            << QByteArray(ok).replace("itype=\"0\" ", "") << u"itype 不是整数：\"\""_s;
        QTest::newRow("itype-text") << QByteArray(ok).replace("itype=\"0\"", "itype=\"左\"")
                                    << u"itype 不是整数：\"左\""_s;
        QTest::newRow("itype-fraction")
            << QByteArray(ok).replace("itype=\"0\"", "itype=\"1.5\"") << u"\"1.5\""_s;
    }
    void errors()
    {
        QFETCH(QByteArray, second);
        QFETCH(QString, expect);
        TConnection &c = engine(u"sqlite"_s);
        setTemplates(c, 0);
        TQuery qry1(c);
        const QString path =
            writePlan("<plan>\n" + formula("A", {"0:15000700:1"}) + "\n" + second + "\n</plan>");
        QStringList f, e;
        try {
            ReadCheckPlan(qry1, f, e, path);
            QFAIL("no error");
        } catch (const AppError &err) {
            const QString m = err.message();
            QVERIFY2(m.contains(u"plan.xml"_s), qPrintable(m));
            QVERIFY2(m.contains(u"第 2 个公式（id=\"B\"，第 3 行）"_s), qPrintable(m));
            QVERIFY2(m.contains(expect), qPrintable(m));
        }
        // What was appended before the error stays.
        QCOMPARE(f.size(), 1);
        QCOMPARE(e.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstCheckPlan)
#include "tst_checkplan.moc"
