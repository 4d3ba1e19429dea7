// The XML reader behind the CheckPlan reader: encodings, the listed operations, and input
// that must fail safely (or be read where it is valid) without reading outside the file.
#include "AppError.h"
#include "PlanXmlReader.h"
#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Takes the bare file name and puts it under the rules folder of the shared test data. badInput
// also passes its "gen:" names through here and then replaces the result, so a path from this
// helper need not exist.
QString fixture(const QString &name)
{
    return TestSupport::dataDir() + u"/rules/"_s + name;
}

// The QtTest macros return only from this helper when they fail; the calling test is marked failed
// but goes on. The file is closed when f leaves scope, so the bytes are on disk before a reader
// opens the path.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Loads and returns the error text; empty when the document was read.
QString loadError(PlanXmlDocument &doc, const QString &path)
{
    // Only AppError becomes text. Another exception type would pass through to the calling test,
    // which keeps an unexpected kind of failure apart from a refused document.
    try {
        doc.loadFromFile(path);
    } catch (const AppError &e) {
        return e.message();
    }
    return {};
}

// Completes a document whose plan and formula elements are still open and whose content element is
// already closed. The generated inputs of badInput share it, so each is a complete plan apart from
// the one property under test.
const QByteArray kFormulaTail =
    "<control in=\"\" inrelate=\"\" out1=\"\" out2=\"\"/><item operator=\"2\" expression=\"e\">"
    "<element itype=\"0\" rptId=\"15000700\" rptDateB=\"20130101\" rptDateE=\"20131231\" row=\"1\" col=\"1\" "
    "balance=\"1\"/></item></formula></plan>";

} // namespace

// Drives PlanXmlDocument by file and by bytes. Accepted input is checked by walking PlanXmlNode
// objects from root(), refused input by the text of the AppError. Each slot builds its own
// document, so the slots share no state and can run in any order; a slot ending in _data supplies
// the rows for the slot named without that ending.
class TstPlanXml : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encodings_data()
    {
        QTest::addColumn<QString>("file");
        // The file name serves as row name and as data. All these files must hold the same plan,
        // because encodings() compares each of them with one set of expected strings.
        for (const char *f :
             {"plan_utf8.xml", "plan_utf8_bom.xml", "plan_utf8_nodecl.xml", "plan_utf16le.xml",
              "plan_utf16be.xml", "plan_utf16le_nobom.xml", "plan_gbk.xml", "plan_gb2312.xml",
              "plan_gb18030.xml", "plan_legacy_gbk.xml", "plan_legacy_gbk_decl_noenc.xml"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void encodings()
    {
        QFETCH(QString, file);
        PlanXmlDocument doc;
        QCOMPARE(loadError(doc, fixture(file)), QString());
        const PlanXmlNode root = doc.root();
        QCOMPARE(root.name(), u"plan"_s);
        QCOMPARE(root.childCount(), 1);
        const PlanXmlNode f = root.child(0);
        // The Chinese text is the real check of the decoding: bytes read in the wrong encoding
        // would still give element names in plain ASCII, but not these characters.
        QCOMPARE(f.findNode(u"content"_s).text(), u"$D党员人数为$V，需报说明"_s);
        QCOMPARE(f.findNode(u"item"_s).attribute(u"expression"_s), u"第7表 R12C3=R13C3"_s);
    }

    void wrongDeclaredEncodingFails()
    {
        // GBK bytes under a UTF-8 declaration: the declaration wins, the file is rejected
        // with the line of the first bad byte rather than read as garbage.
        PlanXmlDocument doc;
        const QString err = loadError(doc, fixture(u"broken_utf8_declared.xml"_s));
        QVERIFY(err.contains(u"broken_utf8_declared.xml"_s));
        QVERIFY2(err.contains(u"第 4 行"_s), qPrintable(err));
    }

    void operations()
    {
        const QByteArray xml =
            "<?xml version=\"1.0\"?>\n"
            "<!-- a comment before the root -->\n"
            "<Plan>\n"
            "  text between elements\n"
            "  <!-- a comment among the formulas -->\n"
            "  <F ID=\"a&amp;b&apos;c\" Type=\"11\">\n"
            "    <deep><Content>first &lt;one&gt;</Content></deep>\n"
            "    <CONTENT>second</CONTENT>\n"
            "    <item><element n=\"1\"/><x><element n=\"nested\"/></x><ELEMENT n=\"2\"/></item>\n"
            "  </F>\n"
            "  <g><content><![CDATA[it's <raw>]]> and more</content></g>\n"
            "</Plan>\n";
        PlanXmlDocument doc;
        doc.loadFromBytes(xml, u"mem"_s);
        const PlanXmlNode root = doc.root();
        QCOMPARE(root.name(), u"Plan"_s);
        QCOMPARE(root.childCount(), 2); // elements only: no text, no comments
        // An index outside the children, on either side, gives a null node instead of an error, so
        // callers test isNull() and need no bounds check of their own.
        QVERIFY(root.child(2).isNull());
        QVERIFY(root.child(-1).isNull());
        const PlanXmlNode f = root.child(0);
        QCOMPARE(f.line(), 6);
        // The attribute is written ID and asked for as id, so names match without regard to case;
        // the entities in its value arrive decoded.
        QCOMPARE(f.attribute(u"id"_s), u"a&b'c"_s);
        QCOMPARE(f.attribute(u"TYPE"_s), u"11"_s);
        QCOMPARE(f.attribute(u"absent"_s), u""_s);
        // Needed beside the comparison above, since QString treats a null and an empty string as
        // equal. An absent attribute must be empty but not null.
        QVERIFY(!f.attribute(u"absent"_s).isNull());
        // Depth-first in document order: the deeper one comes first in the document.
        QCOMPARE(f.findNode(u"content"_s).text(), u"first <one>"_s);
        QVERIFY(f.findNode(u"control"_s).isNull());
        QVERIFY(f.findNode(u"F"_s).isNull()); // descendants only, not the node itself
        // Of the three elements under item, the one inside x is a grandchild and is not counted,
        // while ELEMENT matches in spite of its case.
        const QList<PlanXmlNode> elements = f.findNode(u"item"_s).nodesByName(u"element"_s);
        QCOMPARE(elements.size(), 2); // direct children only
        QCOMPARE(elements[0].attribute(u"n"_s), u"1"_s);
        QCOMPARE(elements[1].attribute(u"N"_s), u"2"_s);
        // CDATA is taken literally, so its angle brackets survive, and it is joined with the
        // ordinary text that follows it.
        QCOMPARE(root.child(1).findNode(u"content"_s).text(), u"it's <raw> and more"_s);
        // Indexing after another parent was asked keeps answering for the right parent.
        QCOMPARE(f.childCount(), 3);
        QCOMPARE(root.child(1).name(), u"g"_s);
    }

    void rootWithoutChildren()
    {
        PlanXmlDocument doc;
        doc.loadFromBytes("<plan/>", u"mem"_s);
        QCOMPARE(doc.root().childCount(), 0);
        QVERIFY(doc.root().child(0).isNull());
        QVERIFY(doc.root().findNode(u"content"_s).isNull());
    }

    // A broken rule file is told in words with its line; the parser's own text is only the detail.
    void parserErrorsInWords_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("words");
        QTest::addColumn<int>("line");
        QTest::newRow("start tag not ended")
            << QByteArray("<plan>\n<formula id=\"1\"") << u"标记缺少“>”"_s << 2;
        QTest::newRow("attribute name") << QByteArray("<plan>\n<formula id=\"1\"\n<content/></plan>")
                                        << u"属性名写错，或标记缺少“>”"_s << 3;
        QTest::newRow("tags mismatch")
            << QByteArray("<plan>\n<a>\n</b></plan>") << u"元素“a”的结束标记与开始标记不一致"_s << 3;
        QTest::newRow("truncated") << QByteArray("<plan>\n<formula id=\"1\">\n<content>x")
                                   << u"文件可能不完整"_s << 3;
        // The expected words are the escaped form itself, so the message has to show the user what
        // to write in place of the bare ampersand.
        QTest::newRow("bare ampersand")
            << QByteArray("<plan>\n<content>a & b</content></plan>") << u"&amp;"_s << 2;
        QTest::newRow("unquoted attribute")
            << QByteArray("<plan>\n<formula id=1/></plan>") << u"属性值缺少引号"_s << 2;
        QTest::newRow("two roots") << QByteArray("<plan/>\n<plan/>") << u"根元素结束后还有多余的内容"_s << 2;
    }
    void parserErrorsInWords()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, words);
        QFETCH(int, line);
        PlanXmlDocument doc;
        try {
            doc.loadFromBytes(xml, u"checkRuler_14.xml"_s);
            // Reached only if the load throws nothing, which would mean that broken XML was
            // accepted.
            QFAIL("read");
        } catch (const AppError &e) {
            QVERIFY2(e.message().startsWith(
                         u"规则文件 checkRuler_14.xml 不是有效的 XML（第 %1 行）："_s.arg(line)),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(words), qPrintable(e.message()));
            // The file name and everything inside Chinese quotation marks are taken out first, as
            // those may be Latin. What remains must hold no run of four Latin letters; "XML" has
            // three and passes, an English parser message would not.
            QVERIFY2(!QString(e.message())
                          .remove(u"checkRuler_14.xml"_s)
                          .remove(QRegularExpression(u"“[^”]*”"_s))
                          .contains(QRegularExpression(u"[A-Za-z]{4,}"_s)),
                     qPrintable(e.message()));
            // The prefix has four characters, so a length above 6 demands at least three
            // characters of parser text after it.
            QVERIFY2(e.detail().startsWith(u"解析器："_s) && e.detail().size() > 6, qPrintable(e.detail()));
        }
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("file");   // committed fixture, or "gen:<kind>"
        QTest::addColumn<QString>("expect"); // text the error must contain; empty: read
        QTest::newRow("empty") << u"broken_empty.xml"_s << u"文件为空"_s;
        QTest::newRow("not-xml") << u"broken_not_xml.xml"_s << u"第 1 行"_s;
        QTest::newRow("truncated") << u"broken_truncated.xml"_s << u"不是有效的 XML"_s;
        QTest::newRow("50MB") << u"gen:big"_s << u"过大"_s;
        QTest::newRow("10000-deep") << u"gen:deep"_s << u"不是有效的 XML"_s;
        QTest::newRow("billion-laughs") << u"gen:bomb"_s << u"不是有效的 XML"_s;
        QTest::newRow("quadratic-blowup") << u"gen:quadratic"_s << u"不是有效的 XML"_s;
        // An empty expectation accepts both outcomes, reading and refusing; badInput() then checks
        // only that the outside text does not show up.
        QTest::newRow("external-entity") << u"gen:xxe"_s << QString();
        QTest::newRow("external-parameter-entity") << u"gen:xxe-param"_s << QString();
        QTest::newRow("external-dtd") << u"gen:dtd"_s << QString();
        QTest::newRow("missing") << u"gen:missing"_s << u"无法打开"_s;
    }
    void badInput()
    {
        QFETCH(QString, file);
        QFETCH(QString, expect);
        QTemporaryDir dir;
        // The marker carries the address of the test object, so it is no fixed text that a message
        // could contain by chance.
        const QByteArray secret = "SECRET-" + QByteArray::number(quintptr(this), 16);
        const QString secretPath = dir.filePath(u"secret.txt"_s);
        writeFile(secretPath, secret);
        const QByteArray secretUrl = "file://" + secretPath.toUtf8();

        QString path = fixture(file);
        if (file.startsWith(u"gen:"_s)) {
            // Cuts off the four characters of "gen:", so "gen:big" becomes kind "big" and the file
            // big.xml in the temporary directory.
            const QString kind = file.mid(4);
            path = dir.filePath(kind + u".xml"_s);
            QByteArray xml;
            if (kind == u"big"_s) {
                xml = "<plan><formula id=\"1\" type=\"14\"><content>";
                // 50 * 1024 * 1024 is 52,428,800 bytes of text in an otherwise well-formed plan,
                // so the size is the only ground for refusal.
                xml += QByteArray(50 * 1024 * 1024, 'x');
                xml += "</content>" + kFormulaTail;
            } else if (kind == u"deep"_s) {
                xml = "<plan><formula id=\"1\" type=\"14\"><content>c</content>";
                // Each opened d is closed again below, which leaves the nesting depth as the only
                // thing to refuse.
                for (int i = 0; i < 10000; ++i)
                    xml += "<d>";
                for (int i = 0; i < 10000; ++i)
                    xml += "</d>";
                xml += kFormulaTail;
            } else if (kind == u"bomb"_s) {
                xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE plan [\n<!ENTITY l0 \"lol\">\n";
                // Each entity names the one before it ten times, so l12 would expand to 10^12
                // copies of "lol" from a file of a few hundred bytes.
                for (int i = 1; i <= 12; ++i) {
                    xml += "<!ENTITY l" + QByteArray::number(i) + " \"";
                    for (int k = 0; k < 10; ++k)
                        xml += "&l" + QByteArray::number(i - 1) + ";";
                    xml += "\">\n";
                }
                xml += "]>\n<plan><formula id=\"1\" type=\"14\"><content>&l12;</content>" + kFormulaTail;
            } else if (kind == u"quadratic"_s) {
                xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE plan [<!ENTITY a \"" + QByteArray(100000, 'a') +
                      "\">]>\n<plan><formula id=\"1\" type=\"14\"><content>";
                // No nesting here: 20,000 references to one entity of 100,000 characters would
                // give 2,000,000,000 characters from a file of about 160 KB.
                for (int i = 0; i < 20000; ++i)
                    xml += "&a;";
                xml += "</content>" + kFormulaTail;
            } else if (kind == u"xxe"_s) {
                // The entity is used inside content, so if it were expanded the marker would land
                // in the very text that is examined after loading.
                xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE plan [<!ENTITY x SYSTEM \"" + secretUrl +
                      "\">]>\n<plan><formula id=\"1\" type=\"14\"><content>&x;</content>" + kFormulaTail;
            } else if (kind == u"xxe-param"_s) {
                xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE plan [<!ENTITY % p SYSTEM \"" + secretUrl +
                      "\"> %p;]>\n<plan><formula id=\"1\" type=\"14\"><content>c</content>" + kFormulaTail;
            } else if (kind == u"dtd"_s) {
                writeFile(dir.filePath(u"plan.dtd"_s), "<!ENTITY x \"" + secret + "\">");
                xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE plan SYSTEM \"file://" +
                      dir.filePath(u"plan.dtd"_s).toUtf8() +
                      "\">\n<plan><formula id=\"1\" type=\"14\"><content>c</content>" + kFormulaTail;
            }
            // For "missing" nothing is written; the path lies in a fresh temporary directory, so
            // opening it must fail.
            if (kind != u"missing"_s)
                writeFile(path, xml);
        }

        PlanXmlDocument doc;
        const QString err = loadError(doc, path);
        if (expect.isEmpty()) {
            // Read or refused, but never with the outside file's content.
            QVERIFY2(!err.contains(QString::fromUtf8(secret)), qPrintable(err));
            if (err.isEmpty()) {
                const PlanXmlNode f = doc.root().child(0);
                QVERIFY(!f.findNode(u"content"_s).text().contains(QString::fromUtf8(secret)));
            }
        } else {
            QVERIFY2(err.contains(expect), qPrintable(err));
            // The message has to name the file as well as the reason, for example big.xml together
            // with the words for too large.
            QVERIFY2(err.contains(QFileInfo(path).fileName()), qPrintable(err));
        }
    }

    void readWhileOthersRead()
    {
        // Another program holding the file open for reading does not stop the reader.
        QFile other(fixture(u"plan_utf8.xml"_s));
        QVERIFY(other.open(QIODevice::ReadOnly));
        PlanXmlDocument doc;
        // The handle in other stays open until the end of the slot, so the load happens while the
        // file is in use.
        QCOMPARE(loadError(doc, fixture(u"plan_utf8.xml"_s)), QString());
        QCOMPARE(doc.root().childCount(), 1);
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The moc include below it is
// required because a Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstPlanXml)
#include "tst_planxml.moc"
