// The printed form through QPrinter's PDF output and the .pdf export, read back with
// poppler's pdftotext and pdfinfo: every finding once, in order, whole rows per page, the
// heading atop every page, the title on the first, "第N页/共M页" with each page's numbers.

#include "ExportFixture.h"

#include "SheetExport.h"
#include "SheetPages.h"

#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace Qt::StringLiterals;

using namespace ExportFixture;

namespace {

// Generates a register of findings, turns it into a PDF by printing or by export, and checks the
// text read back from it page by page. The generated rows carry markers, and a running index over
// the expected register order is compared with the markers found on successive pages. The poppler
// tools run as child processes; when one fails, its output comes back empty, so the page count
// becomes -1 and the test fails. The page text substitution is also tested by itself, without a
// PDF.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // A program that cannot start, runs past 120 seconds or exits with an error gives the same
    // null string.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString &pdf)
{
    const QRegularExpressionMatch m =
        QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(run(u"pdfinfo"_s, {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pageText(const QString &pdf, int page)
{
    // Equal first and last page numbers select a single page, and the final "-" sends the text to
    // standard output.
    return run(u"pdftotext"_s,
               {u"-layout"_s, u"-f"_s, QString::number(page), u"-l"_s, QString::number(page), pdf, u"-"_s});
}

// Findings with a start and an end marker, so that a row split over two pages shows.
QList<Finding> markedFindings(int n, int longEvery)
{
    QList<Finding> out;
    for (int i = 0; i < n; ++i) {
        QString d = u"M%1 中共第%2党支部：党员数不符"_s.arg(i, 5, 10, QChar(u'0')).arg(i);
        // Testing longEvery first avoids a modulo by zero. With 3, rows 0, 3, 6 and so on get 150
        // more characters, so that they wrap.
        if (longEvery > 0 && i % longEvery == 0)
            d += QString(150, QChar(0x515A));
        d += u" E%1"_s.arg(i, 5, 10, QChar(u'0'));
        // Forty findings in a row share a table: i = 85 gives 85 / 40 = 2, hence "15000002" and
        // "第3表".
        out.append(
            {u"150%1"_s.arg(i / 40, 5, 10, QChar(u'0')), u"第%1表"_s.arg(i / 40 + 1), d, u"表内校核"_s});
    }
    return out;
}

} // namespace

class TestPrint : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void printedPages_data();
    void printedPages();
    void pageTextFields_data();
    void pageTextFields();

private:
    QTemporaryDir m_out;
};

void TestPrint::initTestCase()
{
    QVERIFY(m_out.isValid());
    // A skip here skips every test function of the class.
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"pdfinfo"_s).isEmpty())
        QSKIP("poppler-utils are needed to read the printed pages back");
}

void TestPrint::printedPages_data()
{
    QTest::addColumn<int>("findings");
    QTest::addColumn<int>("longEvery");
    QTest::addColumn<bool>("viaExport");
    QTest::addColumn<bool>("checked");
    // Differs from the next row only in checked: without a check, neither page numbers nor the
    // signature line may appear.
    QTest::newRow("before any check") << 0 << 0 << false << false;
    QTest::newRow("no findings") << 0 << 0 << false << true;
    QTest::newRow("one page") << 5 << 0 << false << true;
    QTest::newRow("many pages") << 240 << 0 << false << true;
    QTest::newRow("wrapped rows") << 120 << 3 << false << true;
    QTest::newRow("pdf export") << 120 << 7 << true << true;
}

void TestPrint::printedPages()
{
    QFETCH(int, findings);
    QFETCH(int, longEvery);
    QFETCH(bool, viaExport);
    QFETCH(bool, checked);
    const QList<Finding> all = markedFindings(findings, longEvery);
    Register reg(all, checked);
    // The row's tag names the file, "many pages" giving many_pages.pdf, so rows do not overwrite
    // each other's output.
    const QString pdf =
        m_out.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".pdf"_s);

    // Stays -1 on the export path, which has no painted count to compare with the PDF's.
    int painted = -1;
    if (viaExport) {
        ExportSheet(reg.sheet, pdf);
    } else {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageLayout(suggestedPageLayout(reg.sheet));
        painted = paintSheetPages(printer, reg.sheet);
    }
    const int pages = pdfPages(pdf);
    QVERIFY(pages >= 1);
    if (painted >= 0)
        QCOMPARE(painted, pages);
    if (findings > 100)
        QVERIFY(pages > 1);

    const QList<Finding> order = registerOrder(all);
    // Not reset between pages, so a finding lost, repeated or out of order at a page break shows
    // as a mismatch.
    int next = 0;
    for (int p = 1; p <= pages; ++p) {
        const QString text = pageText(pdf, p);
        // The page text of this page, with its own numbers, appears once.
        QCOMPARE(text.count(u"第%1页/共%2页"_s.arg(p).arg(pages)), checked ? 1 : 0);
        QCOMPARE(text.contains(kTitle), p == 1);
        QVERIFY2(text.contains(kHeadings.at(1)) && text.contains(kHeadings.at(3)),
                 qPrintable(u"page %1"_s.arg(p)));
        // Findings in register order; start and end of each on the same page.
        const QRegularExpression marker(u"M(\\d{5}) "_s);
        for (auto it = marker.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            QVERIFY(next < order.size());
            // Takes the five digits after the M: "M00007 …" gives "00007", which the end marker
            // "E00007" must match on this page.
            const QString id = order.at(next).description.mid(1, 5);
            QCOMPARE(m.captured(1), id);
            QVERIFY2(text.contains(u"E"_s + id), qPrintable(u"finding %1 split across pages"_s.arg(id)));
            ++next;
        }
        QCOMPARE(text.contains(u"审核人签名："_s), checked && p == pages);
    }
    // Catches findings missing from the end, which the loop over found markers cannot notice.
    QCOMPARE(next, int(order.size()));
}

void TestPrint::pageTextFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("page3of7");
    QTest::newRow("register") << u"第&P页/共&S页"_s << u"第3页/共7页"_s;
    QTest::newRow("lower case") << u"&p/&s"_s << u"3/7"_s;
    // "&&" yields one "&" and uses it up, so the P after it stays a letter; an "&" before a space
    // is kept.
    QTest::newRow("ampersand") << u"A&&P & B"_s << u"A&P & B"_s;
    QTest::newRow("plain") << u"审核"_s << u"审核"_s;
}

void TestPrint::pageTextFields()
{
    QFETCH(QString, text);
    QFETCH(QString, page3of7);
    QCOMPARE(pageTextFor(text, 3, 7), page3of7);
}

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
