// reportcheck-batch run as a user runs it: the same Findings as the window's check command
// (the same code in-process), every output format, the organization choice, the exit
// status for each way a run can end, on SQLite and on the PostgreSQL server.
#include "BatchDriver.h"
#include "CheckSession.h"
#include "NumberText.h"
#include "ResultsSheet.h"
#include "SheetModel.h"
#include "SqlDialect.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace BatchDriver;

namespace {

// reportcheck-batch with its standard error on a pseudo-terminal, where it draws its progress
// bar with the step it is at: a test acts on that step, not after a guessed time.
class BatchOnTerminal
{
public:
    // Gives the tool a terminal for standard error only; standard output stays on QProcess's own
    // pipe and is read through process(). The tool is already being started when the constructor
    // returns, so a test calls waitForStarted() before it uses the process id. A failure to get
    // the terminal ends the whole test program, as a constructor has no result to report it with.
    explicit BatchOnTerminal(const QStringList &args)
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // program, or of the tool where the other side is opened.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            qFatal("no pseudo-terminal");
        // err() reads until nothing is left. With a blocking descriptor that last read would hang
        // as long as the tool is silent.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // ptsname() returns a pointer into static storage and is not async-signal-safe. The name
        // is therefore copied here, in the parent, and the child only reads the captured copy.
        const QByteArray terminal = ptsname(m_master);
        // In the child, after its standard streams are set up: only async-signal-safe calls.
        m_process.setChildProcessModifier([terminal] {
            const int fd = ::open(terminal.constData(), O_RDWR | O_NOCTTY);
            if (fd >= 0) {
                // Replaces the pipe QProcess had put on standard error. If the terminal could not
                // be opened the pipe stays in place, err() stays empty and the test ends at its
                // own timeout.
                dup2(fd, STDERR_FILENO);
                ::close(fd);
            }
        });
        // The modifier runs between fork and exec, so it has to be set before this call.
        m_process.start(binDir() + u"/reportcheck-batch"_s, args);
    }
    // A failing QVERIFY leaves the test function at once, perhaps with the tool still in a long
    // check. It is killed and waited for here so that no process outlives its test, and the
    // terminal is closed only after that.
    ~BatchOnTerminal()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
        ::close(m_master);
    }
    QProcess &process() { return m_process; }
    // Everything it wrote to standard error so far.
    QString err()
    {
        char buffer[4096];
        // The read ends the loop in each of its quiet cases: -1 when nothing is waiting or the
        // tool's side has been closed, 0 at an end of file. No error is told apart, since what was
        // read before it is kept in m_err anyway.
        for (ssize_t n; (n = ::read(m_master, buffer, sizeof buffer)) > 0;)
            m_err.append(buffer, n);
        // Decodes all bytes collected so far, not just the new ones. A Chinese character takes
        // three bytes in UTF-8 and may be split between two reads; decoding each piece alone would
        // turn it into replacement characters and a search for the step's name would miss it.
        return QString::fromUtf8(m_err);
    }
    // Waits for its end, reading the terminal meanwhile so that it never blocks on it.
    bool waitForFinished(int ms)
    {
        QDeadlineTimer deadline(ms);
        // Waits in slices of 50 ms with a read after each. A terminal holds only a limited amount
        // of unread output; once it is full the tool would block in its write, and a single long
        // wait would then never see it end.
        while (!m_process.waitForFinished(50)) {
            err();
            if (deadline.hasExpired())
                return false;
        }
        // The tool may have written its last messages after the previous read, so the rest is
        // fetched once more after its end.
        err();
        return true;
    }

private:
    QProcess m_process;
    int m_master = -1;
    QByteArray m_err;
};

// The register's lines as TMP_CONTENT holds them: caption, description, category.
QStringList findings(TConnection &c)
{
    // Each row comes back as one string with its columns joined by tabs. The other readers here
    // build their rows in the same form, so that lists can be compared directly. The sort order is
    // part of the comparison: an output that holds the same rows in another order fails.
    return rows(c, u"SELECT RPTSCR, CONTENTSCR, CONTENTTYPE FROM TMP_CONTENT ORDER BY RPTID, CONTENTTYPE, "
                   "CONTENTSCR"_s);
}

// Reads a CSV file as its records, the heading first. A file that cannot be opened gives an empty
// list, so a test that compares two files also has to check that they hold something.
QStringList csvLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray b = f.readAll();
    // The marker takes the place of the content, so that a comparison fails with a readable reason
    // instead of a heading that differs by an invisible character.
    if (!b.startsWith("\xEF\xBB\xBF"))
        return {u"<no BOM>"_s};
    // Cuts at line ends before quotes are looked at, so a quoted field must not contain a line
    // break of the same kind.
    QStringList lines = QString::fromUtf8(b.mid(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    // One piece means either a file with a heading only or a file with plain LF line ends.
    // Splitting again at LF is right for both: the heading alone stays one line, and an LF file
    // falls into its records.
    if (lines.size() == 1)
        lines = lines.first().split(u'\n', Qt::SkipEmptyParts);
    return lines;
}

// Splits one CSV record (quotes doubled inside quoted fields).
QStringList csvFields(const QString &line)
{
    // Goes through the characters with one state, inside or outside quotes. The record a,"b ""c"",
    // d" gives two fields: a, and then b "c", d. The comma after the doubled quotes is kept
    // because the state is still quoted there.
    QStringList out;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Has to be tested before the single quote: the first of two quotes would otherwise
            // close the field. The extra step of i passes over the second one, so that it is not
            // read as a closing quote.
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                cur += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // No comma follows the last field, so it is added here. A record that ends in a comma
    // therefore gets an empty last field, and an empty line gives one empty field, not none.
    out << cur;
    return out;
}

// The findings rows of an exported workbook, read back by xlrd or openpyxl.
QStringList workbookFindings(const QString &path)
{
    QProcess p;
    p.start(u"/usr/bin/python3"_s, {QStringLiteral(RC_SOURCE_DIR "/tests/support/read_workbook.py"), path});
    // The reader's error text is returned as if it were a row, so that the comparison in the test
    // fails and shows why.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {u"<reader failed: "_s + QString::fromUtf8(p.readAllStandardError()) + u'>'};
    const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    QStringList out;
    for (const auto sheet : doc.value(u"sheets"_s).toArray()) {
        if (sheet.toObject().value(u"name"_s).toString().startsWith(u"明细"_s))
            continue; // the Findings' details beside the register
        // Row 0 is the title, row 1 the heading and the last row the signature line. Of 6 rows the
        // loop takes 2, 3 and 4; a sheet with 3 rows or fewer gives nothing. Adding 1 to r,
        // instead of taking 1 from the size, also holds for an empty sheet.
        const QJsonArray cells = sheet.toObject().value(u"cells"_s).toArray();
        // Title and heading first, the signature line last.
        for (qsizetype r = 2; r + 1 < cells.size(); ++r) {
            const QJsonArray row = cells[r].toArray();
            out << row[0].toString() + u'\t' + row[1].toString() + u'\t' + row[2].toString();
        }
    }
    return out;
}

// An exported register edited as a county would (edit_register.py), saved as target (.xlsx by
// openpyxl; .xls converted from it by LibreOffice). Empty when it cannot be.
QString editRegister(const QString &exported, const QString &target)
{
    // The edited workbook gets this name whatever target is called; from target come only the
    // folder and the suffix that decides on the conversion. The path returned is that of the file
    // really written, so callers use the result and not the name they passed.
    const QString xlsx = QFileInfo(target).path() + u"/edited.xlsx"_s;
    QProcess p;
    p.start(u"/usr/bin/python3"_s,
            {QStringLiteral(RC_SOURCE_DIR "/tests/tools/edit_register.py"), exported, xlsx});
    // An empty result leads the callers to skip their test, as a machine without the Python
    // library cannot make the file.
    if (!p.waitForFinished(kStateTimeoutMs) || p.exitCode() != 0)
        return {};
    if (target.endsWith(u".xlsx"_s))
        return xlsx;
    const QString soffice = QStandardPaths::findExecutable(u"soffice"_s);
    if (soffice.isEmpty())
        return {};
    const QString folder = QFileInfo(target).path();
    // The profile inside the test's folder keeps the conversion apart from the user's own
    // LibreOffice settings and from an instance already running, which would otherwise take over
    // the command. The result is named after its source, hence edited.xls.
    p.start(soffice, {u"--headless"_s, u"-env:UserInstallation=file://"_s + folder + u"/profile"_s,
                      u"--convert-to"_s, u"xls"_s, u"--outdir"_s, folder, xlsx});
    if (!p.waitForFinished(180000) || p.exitCode() != 0)
        return {};
    // LibreOffice can end with status 0 without having written anything, so the file itself
    // decides.
    return QFile::exists(folder + u"/edited.xls"_s) ? folder + u"/edited.xls"_s : QString();
}

} // namespace

// The tests share one generated demo folder and each works on copies of it under m_root, so they
// do not depend on the order they run in. The tool is judged from outside: by its exit status, its
// two output streams, the files it writes and the tables it leaves in the copied database. Where a
// comparison could also hold between two empty lists, a lower bound on the number of rows stands
// beside it.
class TstBatch : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Set once by initTestCase() and from then on only read or copied. A test that ran the tool or
    // changed a rule here would alter the starting point of the tests after it.
    QString m_demo;

    // The window's check command, in-process, on a copy of the same demo.
    QStringList windowFindings(const QStringList &orgs)
    {
        // The folder name carries only the number of organizations, so two calls with equally many
        // share it. That works because copyDir() removes and replaces each file of the demo, which
        // gives every call a fresh database.
        const QString dir = m_root.filePath(u"window-%1"_s.arg(orgs.size()));
        copyDir(m_demo, dir);
        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        ProgressRecorder progress;
        PromptRecorder prompt;
        CheckSession session(c, dir + u'/', orgs, progress, prompt);
        const CheckOutcome outcome = session.run();
        // qFail() records the failure but does not leave the function, so the findings made so far
        // are still returned and the caller goes on to its comparison.
        if (!outcome.completed)
            QTest::qFail(qPrintable(outcome.failures.join(u'\n')), __FILE__, __LINE__);
        return findings(c);
    }

private Q_SLOTS:
    // Qt Test calls this once before the first test. The demo is made with a fixed seed, so the
    // numbers of formulas and findings the tests name do not change from run to run.
    void initTestCase()
    {
        m_demo = m_root.filePath(u"demo"_s);
        makeDemo(m_demo, 60);
    }

    // The manual and --help name the same options, so neither can fall behind the other.
    void manualNamesEveryOptionOfTheHelp()
    {
        const Run help = batch({u"--help"_s});
        QCOMPARE(help.status, 0);
        QFile page(QStringLiteral(RC_SOURCE_DIR "/docs/man/reportcheck-batch.1.in"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        // In manual source a hyphen that is to be printed as a minus is written with a backslash
        // before it. Without this replacement the pattern below would find no such option in the
        // page.
        const QString manual = QString::fromUtf8(page.readAll()).replace(u"\\-"_s, u"-"_s);
        const auto options = [](const QString &text) {
            QSet<QString> found;
            // The look-behind refuses dashes that follow a word character, a backslash-free hyphen
            // or another dash, so a ruled line or a dash between words is not taken for an option.
            // From --engine=fast only --engine is captured, as the equals sign ends the name.
            static const QRegularExpression option(u"(?<![\\w-])--[a-z][a-z-]*"_s);
            for (auto m = option.globalMatch(text); m.hasNext();)
                found.insert(m.next().captured());
            return found;
        };
        const QSet<QString> inHelp = options(help.out), inManual = options(manual);
        // Two empty sets would pass both comparisons that follow. One option known to exist shows
        // that the help text was really read.
        QVERIFY(inHelp.contains(u"--import-replies"_s));
        QCOMPARE((inHelp - inManual).values(), QStringList()); // in --help, not in the manual
        QCOMPARE((inManual - inHelp).values(), QStringList()); // in the manual, not in --help
    }

    void sameFindingsAsTheWindowInEveryFormat()
    {
        const QString dir = m_root.filePath(u"formats"_s);
        copyDir(m_demo, dir);
        const QString base = dir + u"/登记表"_s;
        // All four formats come from a single run, so a difference between them cannot stem from
        // the check itself. The rows the run left in TMP_CONTENT are the reference for each of the
        // readers below and for the check done in-process.
        const Run r = batch({u"--dir"_s, dir, u"--out"_s, base + u".xls"_s, u"--out"_s, base + u".xlsx"_s,
                             u"--out"_s, base + u".csv"_s, u"--out"_s, base + u".pdf"_s});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(u"问题合计："_s));

        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        const QStringList inDb = findings(c);
        QVERIFY(inDb.size() > 20);
        QCOMPARE(inDb, windowFindings({}));
        QVERIFY(r.out.contains(u"问题合计：%1"_s.arg(inDb.size())));

        QStringList csv = csvLines(base + u".csv"_s);
        QVERIFY(!csv.isEmpty());
        // takeFirst() also removes the heading, so that only findings remain for the comparison.
        QCOMPARE(csv.takeFirst(), u"表号,问题描述,类别"_s);
        QStringList fromCsv;
        for (const QString &line : csv)
            fromCsv << csvFields(line).join(u'\t');
        QCOMPARE(fromCsv, inDb);

        QCOMPARE(workbookFindings(base + u".xls"_s), inDb);
        QCOMPARE(workbookFindings(base + u".xlsx"_s), inDb);

        QProcess text;
        // The dash sends the text to standard output. Table cells do not come out of a PDF in a
        // dependable layout, so only the title, the signature line and the page footer are looked
        // for, the last without its total, which depends on the length of the register.
        text.start(u"pdftotext"_s, {base + u".pdf"_s, u"-"_s});
        QVERIFY(text.waitForFinished(kStateTimeoutMs));
        const QString pdf = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY(pdf.contains(u"2013年党内统计年报表审核情况登记表"_s));
        QVERIFY(pdf.contains(u"审核人签名"_s));
        QVERIFY(pdf.contains(u"第1页/共"_s));
    }

    void organizationChoice_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one code") << 1;
        QTest::newRow("two codes") << 2;
    }
    void organizationChoice()
    {
        QFETCH(int, count);
        TConnection demo;
        demo.openSqlite(m_demo + u"/demo.db"_s);
        // Organizations that have findings of their own, in the order given.
        QStringList codes =
            rows(demo, u"SELECT D0107 FROM D01 WHERE LENGTH(D0107) = 11 ORDER BY D0107 DESC"_s).mid(0, count);
        demo.close();
        // mid() returns fewer codes without complaint if the demo has too few organizations of
        // that level, and the test would then check something other than its name says.
        QCOMPARE(codes.size(), count);

        const QString dir = m_root.filePath(u"orgs-%1"_s.arg(count));
        copyDir(m_demo, dir);
        QStringList args{u"--dir"_s, dir};
        for (const QString &code : codes)
            args << u"--org"_s << code;
        const Run r = batch(args);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        const QStringList chosen = findings(c);
        QCOMPARE(chosen, windowFindings(codes));
        // Closed before the next run, so that the test holds no connection to the database while
        // the tool writes to it.
        c.close();
        const Run all = batch({u"--dir"_s, dir});
        QVERIFY(all.status == 0);
        c.openSqlite(dir + u"/demo.db"_s);
        // The same folder checked without a choice must give more findings. If --org were ignored
        // by both the tool and the in-process check, their results would agree and only this line
        // would notice.
        QVERIFY(findings(c).size() > chosen.size());
    }

    // SIGTERM (as Ctrl+C) stops the check as 取消 does: every output is still written with
    // what was found, titled as a check that did not complete; the tool says so and exits 1.
    void terminatedRunWritesItsOutputs()
    {
#if !RC_HAVE_POSIX
        QSKIP("needs POSIX: kill(2) sends the tool SIGTERM");
#else
        QTemporaryDir dir;
        // Fifty times the organizations of the shared demo, to keep the check running long enough
        // for the signal to arrive in the middle of it.
        makeDemo(dir.path(), 3000);
        BatchOnTerminal run({u"--dir"_s, dir.path(), u"--engine"_s, u"sql"_s, u"--out"_s,
                             dir.filePath(u"r.csv"_s), u"--out"_s, dir.filePath(u"r.xls"_s), u"--out"_s,
                             dir.filePath(u"r.xlsx"_s)});
        QProcess &p = run.process();
        QVERIFY(p.waitForStarted());
        // Inside the check, which takes several seconds here, whatever the machine's load.
        QTRY_VERIFY_WITH_TIMEOUT(run.err().contains(u"校核规则"_s), kStateTimeoutMs);
        ::kill(pid_t(p.processId()), SIGTERM);
        // The wait of BatchOnTerminal, not the one of QProcess, as the tool still writes to the
        // terminal while it finishes its outputs.
        QVERIFY(run.waitForFinished(kStateTimeoutMs));
        const QString err = run.err();
        // QProcess reports a process ended by a signal as CrashExit. NormalExit thus shows that
        // the tool caught SIGTERM and ended by itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains(u"校核已取消，登记表中只列出了取消前查出的问题。"_s), qPrintable(err));
        QVERIFY(!csvLines(dir.filePath(u"r.csv"_s)).isEmpty());
        // The workbooks' title (a CSV has none).
        for (const QString &book : {u"r.xls"_s, u"r.xlsx"_s}) {
            // The title is the first cell of the first row of the first sheet. Each step of the
            // chain gives an empty value if its part is absent, so a workbook that cannot be read
            // fails at the check of the title and does not crash the test.
            QProcess read;
            read.start(u"/usr/bin/python3"_s,
                       {QStringLiteral(RC_SOURCE_DIR "/tests/support/read_workbook.py"), dir.filePath(book)});
            QVERIFY(read.waitForFinished(120000));
            const QString title = QJsonDocument::fromJson(read.readAllStandardOutput())
                                      .object()
                                      .value(u"sheets"_s)
                                      .toArray()
                                      .at(0)
                                      .toObject()
                                      .value(u"cells"_s)
                                      .toArray()
                                      .at(0)
                                      .toArray()
                                      .at(0)
                                      .toString();
            QVERIFY2(title.endsWith(u"（校核未完成）"_s), qPrintable(book + u": "_s + title));
        }
#endif
    }

    // setup names the damage done to the copied folder, args are added to the usual --dir and
    // --out, and message is a text standard error must contain, with an empty one meaning no such
    // check. The rows share one scale: 0 for a check that ran to its end, even with warnings; 1
    // for one that stopped early or had to leave out a rule; 2 for a run refused before any
    // checking.
    void exitStatus_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("completed") << u""_s << QStringList{} << 0 << u""_s;
        QTest::newRow("unknown option") << u""_s << QStringList{u"--bogus"_s} << 2 << u"未知的参数 --bogus"_s;
        QTest::newRow("option without value") << u""_s << QStringList{u"--org"_s} << 2 << u"缺少参数"_s;
        QTest::newRow("unknown organization")
            << u""_s << QStringList{u"--org"_s, u"9999999"_s} << 2 << u"单位代码 9999999 不在单位表 D01 中"_s;
        QTest::newRow("unknown output format")
            << u""_s << QStringList{u"--out"_s, u"x.doc"_s} << 2 << u"x.doc"_s;
        QTest::newRow("unknown details format")
            << u""_s << QStringList{u"--details"_s, u"x.txt"_s} << 2 << u"无法识别明细文件 x.txt 的格式"_s;
        QTest::newRow("unknown summary format")
            << u""_s << QStringList{u"--summary"_s, u"x.csv"_s} << 2 << u"无法识别汇总文件 x.csv 的格式"_s;
        QTest::newRow("details not writable")
            << u""_s << QStringList{u"--details"_s, u"/nonexistent/d.csv"_s} << 2
            << u"无法写出 /nonexistent/d.csv：文件夹 /nonexistent 不存在"_s;
        QTest::newRow("register in a missing folder")
            << u""_s << QStringList{u"--out"_s, u"/nonexistent/r.xlsx"_s} << 2
            << u"无法写出 /nonexistent/r.xlsx：文件夹 /nonexistent 不存在"_s;
        QTest::newRow("summary beside a file, not in a folder")
            << u""_s << QStringList{u"--summary"_s, u"/etc/passwd/s.json"_s} << 2
            << u"无法写出 /etc/passwd/s.json：/etc/passwd 不是文件夹"_s;
        QTest::newRow("split folder under a file")
            << u""_s << QStringList{u"--split-level"_s, u"1"_s, u"--out"_s, u"/etc/passwd/units/"_s} << 2
            << u"/etc/passwd 不是文件夹"_s;
        QTest::newRow("missing --dir") << u"nodir"_s << QStringList{} << 2 << u"文件夹不存在"_s;
        QTest::newRow("missing database file")
            << u"nodb"_s << QStringList{} << 2 << u"由于数据库未启动，程序无法使用！"_s;
        QTest::newRow("server not answering")
            << u"deadserver"_s << QStringList{} << 2 << u"由于数据库未启动，程序无法使用！"_s;
        QTest::newRow("stopped before its end") << u"broken"_s << QStringList{} << 1 << u"RPTREPORTDATA"_s;
        QTest::newRow("malformed rule-table term")
            << u"badterm"_s << QStringList{} << 1 << kDemoBadTermNotice;
        QTest::newRow("rule file with a bad formula")
            << u"badformula"_s << QStringList{} << 1 << kDemoBadFormulaNotice;
        QTest::newRow("rule file not read")
            << u"unreadable"_s << QStringList{} << 1 << u"导入失败的规则文件："_s;
        QTest::newRow("warned only") << u"warned"_s << QStringList{} << 0 << kDemoWarnedNotice;
        QTest::newRow("repeated formula id") << u"repeated"_s << QStringList{} << 0 << kDemoRepeatedNotice;
        // --out is not in this row because exitStatus() passes it in every run; that is what the
        // option collides with here.
        QTest::newRow("rules-only with an output")
            << u""_s << QStringList{u"--rules-only"_s} << 2 << u"--rules-only 不校核，不能与 --out 同用"_s;
        QTest::newRow("help") << u""_s << QStringList{u"--help"_s} << 0 << u""_s;
        QTest::newRow("statement path") << u""_s << QStringList{u"--engine"_s, u"sql"_s} << 0 << u""_s;
        QTest::newRow("unknown --engine")
            << u""_s << QStringList{u"--engine=fast"_s} << 2 << u"--engine 应为 memory 或 sql，而不是 fast"_s;
        QTest::newRow("unknown engine setting")
            << u"badengine"_s << QStringList{} << 2 << u"[Check] Engine=Fast"_s;
        // The same broken setting as in the row before. Status 0 shows that the option replaces
        // the setting, and that the unusable value is then no reason to refuse the run.
        QTest::newRow("--engine wins over the setting")
            << u"badengine"_s << QStringList{u"--engine"_s, u"memory"_s} << 0 << u""_s;
    }
    void exitStatus()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        QString dir =
            m_root.filePath(u"status-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        copyDir(m_demo, dir);
        // Taken before dir may be changed just below. In the case of the missing folder the output
        // path thus stays a valid one, and only --dir can be the cause of the refusal.
        const QString csv = dir + u"/out.csv"_s;
        if (setup == u"nodir"_s)
            dir += u"/does-not-exist"_s;
        if (setup == u"nodb"_s)
            QFile::remove(dir + u"/demo.db"_s);
        if (setup == u"deadserver"_s) {
            QFile ini(dir + u"/statistics.ini"_s);
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Port 1 on the local machine normally has no listener, so the connection fails
            // without a real server being involved. The password holds a marker word that the
            // check of standard error further down looks for.
            ini.write("[ValidDataBase]\r\nDRIVER={PostgreSQL Unicode}\r\nServerName=127.0.0.1\r\nPORT=1\r\n"
                      "LogId=u\r\nLogPassword=Xy9-secret\r\n");
        }
        if (setup == u"badengine"_s) {
            QFile ini(dir + u"/statistics.ini"_s);
            // Appended, not truncated: the row that overrides the engine runs a full check and
            // needs the settings already in the file.
            QVERIFY(ini.open(QIODevice::Append));
            ini.write("\r\n[Check]\r\nEngine=Fast\r\n");
        }
        if (setup == u"broken"_s) {
            TConnection c;
            c.openSqlite(dir + u"/demo.db"_s);
            // With the table under another name the run gets through its preparation and fails at
            // the first statement that reads the data, which is the case of a check that stops
            // halfway.
            c.execute(u"ALTER TABLE RPTREPORTDATA RENAME TO RPTREPORTDATA_GONE"_s);
        }
        // Receives every setup value, also the empty one and those dealt with above, so a new name
        // for one of those must not be one that stands for damaged rules.
        breakDemoRules(setup, dir);
        const Run r = batch(QStringList{u"--dir"_s, dir, u"--out"_s, csv} + args);
        QVERIFY2(r.status == status, qPrintable(u"status %1: %2"_s.arg(r.status).arg(r.err)));
        if (!message.isEmpty())
            QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // Checked in every row, not just for the unreachable server: neither the password nor a
        // connection string with a PWD entry may show up in a message.
        QVERIFY(!r.err.contains(u"secret"_s));
        QVERIFY(!r.err.contains(u"PWD="_s));
        // The heading alone proves two things: the file was written in spite of the error, and it
        // holds no rows that the stopped check could not have found.
        if (setup == u"broken"_s) {
            // What was found so far still reaches the output: here the register without rows.
            QCOMPARE(csvLines(csv), QStringList{u"表号,问题描述,类别"_s});
        }
        // Picks the rows whose expected message says that a path cannot be written.
        if (message.contains(u"无法写"_s)) {
            // Said before the check, not after it: nothing was checked or counted.
            QVERIFY2(!r.out.contains(u"问题合计"_s), qPrintable(r.out));
            QVERIFY2(!r.err.contains(u"No such file"_s), qPrintable(r.err));
        }
        if (setup == u""_s && status == 0) // a whole load says nothing
            QVERIFY2(!r.err.contains(u"导入"_s), qPrintable(r.err));
        // Reached by the rows with damaged or doubtful rules that end with 0 or 1, and by the one
        // where --engine overrides a bad setting. The refused runs, with status 2, have no
        // register to look at.
        if (!setup.isEmpty() && setup != u"broken"_s && status < 2) {
            // A rule that cannot be used costs only itself: the others' Findings are all there.
            QVERIFY(csvLines(csv).size() > 20);
            QVERIFY(r.out.contains(u"问题合计："_s));
        }
    }

    // Every text in messages has to appear on standard error. The counts belong together: the rule
    // tables hold 32 formulas, and with one malformed term the report reads 31 imported and 1 not.
    // A plus sign in setup joins several kinds of damage in one run.
    void rulesOnly_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("whole") << u""_s << 0
                               << QStringList{u"规则库：导入 32 个公式"_s,
                                              u"checkRuler_14.xml：导入 2 个公式"_s};
        QTest::newRow("malformed rule-table term")
            << u"badterm"_s << 1 << QStringList{u"规则库：导入 31 个公式，未导入 1 个"_s, kDemoBadTermNotice};
        QTest::newRow("rule file with a bad formula")
            << u"badformula"_s << 1
            << QStringList{u"checkRuler_12.xml：导入 1 个公式，未导入 1 个"_s, kDemoBadFormulaNotice};
        QTest::newRow("both") << u"badterm+badformula"_s << 1
                              << QStringList{u"有 2 个校核公式未能导入，其他规则照常校核。"_s,
                                             kDemoBadTermNotice, kDemoBadFormulaNotice};
        QTest::newRow("rule file not read")
            << u"unreadable"_s << 1 << QStringList{u"checkRuler_12.xml：导入失败"_s};
        QTest::newRow("warned only") << u"warned"_s << 0
                                     << QStringList{u"提醒（公式已导入）："_s, kDemoWarnedNotice};
        QTest::newRow("repeated formula id")
            << u"repeated"_s << 0
            << QStringList{u"checkRuler_14.xml：导入 2 个公式，提醒 1 条"_s, kDemoRepeatedNotice};
    }
    void rulesOnly()
    {
        // What a rule maintainer runs after editing a file: the rules prepared and reported,
        // no check.
        QFETCH(QString, setup);
        QFETCH(int, status);
        QFETCH(QStringList, messages);
        const QString dir = m_root.filePath(u"rules-only-"_s +
                                            QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        copyDir(m_demo, dir);
        // An empty setup splits into one empty part, so the undamaged case passes through the same
        // call.
        for (const QString &part : setup.split(u'+'))
            breakDemoRules(part, dir);
        const Run r = batch({u"--dir"_s, dir, u"--rules-only"_s});
        QVERIFY2(r.status == status, qPrintable(u"status %1: %2"_s.arg(r.status).arg(r.err)));
        for (const QString &m : messages)
            QVERIFY2(r.err.contains(m), qPrintable(m + u"\nnot in\n"_s + r.err));
        QVERIFY(!r.out.contains(u"问题合计"_s));
        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        // An empty register shows that no check took place, while the formulas in the next line
        // show that the preparation did. The bound of 30 also holds for the malformed term, which
        // leaves 31 formulas from the rule tables alone.
        QCOMPARE(rows(c, u"SELECT COUNT(*) FROM TMP_CONTENT"_s), QStringList{u"0"_s});
        QVERIFY(rows(c, u"SELECT COUNT(*) FROM TMP_FORMULA"_s).first().toInt() > 30);
    }

    // The summary on standard output counts the Findings of each category and of each table
    // as TMP_CONTENT holds them, whatever the order they come in.
    void summaryCountsEachCategoryAndTable()
    {
        const QString dir = m_root.filePath(u"summary-counts"_s);
        copyDir(m_demo, dir);
        const Run r = batch({u"--dir"_s, dir, u"--no-history"_s});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QStringList out = r.out.split(u'\n');
        // Collects the lines between a title and the first line that starts with the next title. A
        // missing title gives from = -1, which stops the loop before it starts and returns an
        // empty list. Both sides are sorted, so the order the tool prints in does not matter.
        const auto section = [&out](const QString &title, const QString &next) {
            QStringList lines;
            const qsizetype from = out.indexOf(title);
            for (qsizetype i = from + 1; from >= 0 && i < out.size() && !out[i].startsWith(next); ++i)
                lines << out[i];
            lines.sort();
            return lines;
        };
        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        // Rebuilds the lines as the tool prints them: two spaces, the count right-aligned in seven
        // places, two spaces, the name. For a row with the count 12 that is five spaces of padding
        // before the digits. The name comes first in the query's row, hence the two section()
        // calls in reverse order.
        const auto expected = [&c](const QString &sql) {
            QStringList lines;
            for (const QString &row : rows(c, sql))
                lines << u"  %1  %2"_s.arg(GroupedCount(row.section(u'\t', 1).toLongLong()), 7)
                             .arg(row.section(u'\t', 0, 0));
            lines.sort();
            return lines;
        };
        const QStringList byCategory =
            expected(u"SELECT CONTENTTYPE, COUNT(*) FROM TMP_CONTENT GROUP BY CONTENTTYPE"_s);
        // With a single category the test could not tell a count per category from the overall
        // total.
        QVERIFY(byCategory.size() > 1);
        QCOMPARE(section(u"按类别："_s, u"按表："_s), byCategory);
        // Grouped by the table's id as well as its caption, so two tables with the same caption
        // are expected as two lines.
        const QStringList byTable =
            expected(u"SELECT RPTSCR, COUNT(*) FROM TMP_CONTENT GROUP BY RPTID, RPTSCR"_s);
        QVERIFY(byTable.size() > 1);
        QCOMPARE(section(u"按表："_s, u"问题合计"_s), byTable);
    }

    // After the summary, exactly one line compares with the last check of the same scope; the
    // history file is where the options and the settings put it, or nowhere.
    void historyLine_data()
    {
        // args are added to --dir, ini is appended to statistics.ini, and file is where the
        // history must be found, relative to the test's folder; an empty one means there must be
        // none. An @ in args stands for that folder, whose path is not known yet when the rows are
        // made. The --history row also has the setting, so it shows which of the two wins.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("file");
        QTest::newRow("beside statistics.ini")
            << QStringList{} << QByteArray() << u"reportcheck-history.db"_s;
        QTest::newRow("[Check] History")
            << QStringList{} << QByteArray("\r\n[Check]\r\nHistory=h/checks.db\r\n") << u"h/checks.db"_s;
        QTest::newRow("--history") << QStringList{u"--history"_s, u"@/mine.db"_s}
                                   << QByteArray("\r\n[Check]\r\nHistory=h/checks.db\r\n") << u"mine.db"_s;
        QTest::newRow("--no-history") << QStringList{u"--no-history"_s} << QByteArray() << QString();
    }
    void historyLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, ini);
        QFETCH(QString, file);
        const QString dir = m_root.filePath(
            u"history-"_s +
            QString::fromLatin1(QTest::currentDataTag()).remove(u'[').remove(u']').replace(u' ', u'-'));
        copyDir(m_demo, dir);
        // Made in every case, so that the row that puts the file into h does not depend on who
        // creates the folder.
        QDir(dir).mkpath(u"h"_s);
        QFile f(dir + u"/statistics.ini"_s);
        QVERIFY(f.open(QIODevice::Append));
        f.write(ini);
        f.close();
        args.replaceInStrings(u"@"_s, dir);
        QStringList lines;
        // Two checks of unchanged data: the first has nothing to compare with, the second must
        // find all of its findings again, none new and none corrected.
        for (int i = 0; i < 2; ++i) {
            const Run r = batch(QStringList{u"--dir"_s, dir} + args);
            QVERIFY2(r.status == 0, qPrintable(r.err));
            // Trimmed first, as the output ends in a line break and the last section would
            // otherwise be empty.
            lines << r.out.trimmed().section(u'\n', -1);
            // The two phrases are counted together because exactly one of them belongs in a run
            // with history, whichever run it is. Without history neither may appear.
            QCOMPARE(r.out.count(u"与上次校核相比"_s) + r.out.count(u"首次校核"_s), file.isEmpty() ? 0 : 1);
        }
        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        const QString total = rows(c, u"SELECT COUNT(*) FROM TMP_CONTENT"_s).value(0);
        if (file.isEmpty()) {
            // With the history off nothing follows the total, so it is the last line of both runs,
            // and both have the same number.
            QCOMPARE(lines, QStringList(2, u"问题合计：%1"_s.arg(GroupedCount(total.toLongLong()))));
            QVERIFY(!QFile::exists(dir + u"/reportcheck-history.db"_s));
            return;
        }
        QCOMPARE(lines, (QStringList{u"首次校核，无可比较的记录"_s,
                                     u"与上次校核相比：新发现 0 条，仍存在 %1 条，已改正 0 条"_s.arg(
                                         GroupedCount(total.toLongLong()))}));
        QVERIFY(QFile::exists(dir + u'/' + file));
    }

    // A register exported, edited elsewhere and imported: 4 rows found, the altered one not;
    // the next check's outputs carry the replies, and the .xls our writer wrote imports again.
    void repliesImportedFromAnEditedRegister_data()
    {
        QTest::addColumn<QString>("edited");
        QTest::newRow("xlsx edited by openpyxl") << u"edited.xlsx"_s;
        QTest::newRow("xls saved by LibreOffice") << u"edited.xls"_s;
    }
    void repliesImportedFromAnEditedRegister()
    {
        QFETCH(QString, edited);
        const QString dir = m_root.filePath(u"replies-"_s + QFileInfo(edited).suffix());
        copyDir(m_demo, dir);
        Run r = batch({u"--dir"_s, dir, u"--out"_s, dir + u"/sent.xlsx"_s});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QString file = editRegister(dir + u"/sent.xlsx"_s, dir + u'/' + edited);
        if (file.isEmpty())
            QSKIP("no openpyxl or LibreOffice to edit the register with");
        r = batch({u"--dir"_s, dir, u"--import-replies"_s, file});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Five replies were entered: four rows match a finding, and the one whose text was altered
        // does not. The message on standard error has to name that row, so that the user can look
        // for it.
        QCOMPARE(r.out.trimmed(), file + u"：导入回复：4 条已对应，1 条未找到"_s);
        QVERIFY2(r.err.contains(u"（改）"_s), qPrintable(r.err));

        // The register in the database shows them at once, and the next check keeps them.
        const auto replies = [&] {
            // Opens the database anew on each call. It thus sees what the last run wrote, and no
            // connection is left open while the next run works.
            TConnection c;
            c.openSqlite(dir + u"/demo.db"_s);
            return rows(c, u"SELECT CONTENTREVERT FROM TMP_CONTENT WHERE CONTENTREVERT <> '' "
                           "ORDER BY CONTENTREVERT"_s);
        };
        const QStringList expected{u"已核实 0"_s, u"已核实 1"_s, u"已核实 3"_s, u"已核实 4"_s};
        QCOMPARE(replies(), expected);
        r = batch({u"--dir"_s, dir, u"--out"_s, dir + u"/again.xls"_s, u"--out"_s, dir + u"/again.xlsx"_s});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // The same list as before the check. The register is filled again by each check, so the
        // replies must have been brought back into it.
        QCOMPARE(replies(), expected);
        for (const QString &out : {u"again.xls"_s, u"again.xlsx"_s}) {
            QProcess p;
            p.start(u"/usr/bin/python3"_s,
                    {QStringLiteral(RC_SOURCE_DIR "/tests/support/read_workbook.py"), dir + u'/' + out});
            QVERIFY(p.waitForFinished(120000));
            const QJsonArray cells = QJsonDocument::fromJson(p.readAllStandardOutput())
                                         .object()
                                         .value(u"sheets"_s)
                                         .toArray()
                                         .at(0)
                                         .toObject()
                                         .value(u"cells"_s)
                                         .toArray();
            QStringList shown;
            // The reply is in the fourth column. The title, heading and signature rows pass
            // through here as well; a cell that is absent reads as an empty string, and the prefix
            // leaves out whatever is not a reply.
            for (const auto row : cells)
                if (const QString reply = row.toArray().at(3).toString(); reply.startsWith(u"已核实"_s))
                    shown << reply;
            shown.sort();
            QCOMPARE(shown, expected);
        }
        r = batch({u"--dir"_s, dir, u"--import-replies"_s, dir + u"/again.xls"_s});
        // None is missing now: the altered row never became part of the register, so the new
        // export holds only the four replies that match.
        QCOMPARE(r.out.trimmed(), dir + u"/again.xls：导入回复：4 条已对应，0 条未找到"_s);
        // Several files after one --import-replies, as a shell pattern gives them: a line each.
        r = batch({u"--dir"_s, dir, u"--import-replies"_s, dir + u"/again.xls"_s, dir + u"/again.xlsx"_s});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out.trimmed().split(u'\n'),
                 (QStringList{dir + u"/again.xls：导入回复：4 条已对应，0 条未找到"_s,
                              dir + u"/again.xlsx：导入回复：4 条已对应，0 条未找到"_s}));

        r = batch({u"--dir"_s, dir, u"--import-replies"_s, dir + u"/statistics.ini"_s});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(u"不是 Excel 工作簿"_s), qPrintable(r.err));
        // Importing replies and writing a register exclude each other in one call, so the tool
        // refuses with 2 as for any wrong argument.
        r = batch({u"--dir"_s, dir, u"--import-replies"_s, file, u"--out"_s, dir + u"/x.xls"_s});
        QCOMPARE(r.status, 2);
    }

    // A check killed mid-run (SIGKILL: no clean-up at all) leaves the history and its replies
    // as they were; the next check brings the replies back into the register.
    void killedCheckLeavesTheHistory()
    {
        QTemporaryDir dir;
        makeDemo(dir.path(), 3000);
        Run r = batch({u"--dir"_s, dir.path(), u"--out"_s, dir.filePath(u"sent.xlsx"_s)});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QString file = editRegister(dir.filePath(u"sent.xlsx"_s), dir.filePath(u"edited.xlsx"_s));
        if (file.isEmpty())
            QSKIP("no openpyxl to edit the register with");
        QCOMPARE(batch({u"--dir"_s, dir.path(), u"--import-replies"_s, file}).out.trimmed(),
                 file + u"：导入回复：4 条已对应，1 条未找到"_s);
        // What must survive the kill: checks and replies with their content, the items by their
        // number. The function is called before and after, each time with a connection of its own.
        const auto history = [&] {
            TConnection h;
            h.openSqlite(dir.filePath(u"reportcheck-history.db"_s));
            return rows(h, u"SELECT * FROM CHECKS"_s) + rows(h, u"SELECT * FROM REPLIES"_s) +
                   rows(h, u"SELECT COUNT(*) FROM ITEMS"_s);
        };
        const QStringList before = history();

        BatchOnTerminal run({u"--dir"_s, dir.path(), u"--engine"_s, u"sql"_s});
        QProcess &p = run.process();
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(run.err().contains(u"校核规则"_s), kStateTimeoutMs); // inside the check
        p.kill();
        QVERIFY(run.waitForFinished(kStateTimeoutMs));
        // CrashExit confirms that the signal ended the tool. Had the check finished just before
        // it, the comparison of the history would say nothing about an interrupted run.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(history(), before);

        r = batch({u"--dir"_s, dir.path()});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        TConnection c;
        c.openSqlite(dir.filePath(u"demo.db"_s));
        // All four replies are back after a complete check, although the one before it was cut off
        // while it worked on the same register.
        QCOMPARE(rows(c, u"SELECT COUNT(*) FROM TMP_CONTENT WHERE CONTENTREVERT LIKE '已核实%'"_s),
                 QStringList{u"4"_s});
    }

    // --details: one line per Finding with the detail columns and the status; --summary: the
    // counts, each adding up to the Findings, and the status counts while the history is on.
    void detailsAndSummaryFiles()
    {
        const QString dir = m_root.filePath(u"details"_s);
        copyDir(m_demo, dir);
        Run r = batch(
            {u"--dir"_s, dir, u"--details"_s, dir + u"/明细.csv"_s, u"--summary"_s, dir + u"/汇总.json"_s});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(u"明细已写入："_s));
        QVERIFY(r.out.contains(u"汇总已写入："_s));

        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        const QStringList inDb = findings(c);
        const qsizetype n = inDb.size();
        QVERIFY(n > 20);
        // Each Finding's organization as the check recorded it, by table and description.
        QMultiHash<QString, QString> orgOf;
        for (const QString &row : rows(c, u"SELECT C.RPTSCR, C.CONTENTSCR, D.D0107 FROM TMP_CONTENT C JOIN "
                                          "TMP_CONTENTDETAIL D ON D.id = C.id"_s)) {
            const QStringList f = row.split(u'\t');
            orgOf.insert(f[0] + u'\t' + f[1], f[2]);
        }

        QStringList csv = csvLines(dir + u"/明细.csv"_s);
        // One line per finding and the heading. A line break inside a field would show up here as
        // a line too many.
        QCOMPARE(csv.size(), n + 1);
        QCOMPARE(csvFields(csv.takeFirst()),
                 (QStringList{u"单位代码"_s, u"单位名称"_s, u"上级单位"_s, u"表号"_s, u"来源"_s, u"规则"_s,
                              u"左值"_s, u"右值"_s, u"类别"_s, u"问题描述"_s, u"状态"_s}));
        QStringList fromCsv;
        for (const QString &line : csv) {
            const QStringList f = csvFields(line);
            QCOMPARE(f.size(), 11);
            // Puts the fields in the order of findings(): table, description, category. The later
            // comparison with inDb then covers the content and the order of the lines in one step.
            fromCsv << f[3] + u'\t' + f[9] + u'\t' + f[8];
            QVERIFY2(orgOf.values(f[3] + u'\t' + f[9]).contains(f[0]), qPrintable(line));
            QVERIFY2(f[9].startsWith(f[1]), qPrintable(line));
            QVERIFY(QStringList({u"规则表"_s, u"规则文件"_s, u"内置校核"_s}).contains(f[4]));
            QCOMPARE(f[10], u"新发现"_s); // the first check of this scope
        }
        QCOMPARE(fromCsv, inDb);

        // An unreadable file gives an empty object, whose total reads as 0 and fails against the
        // number of findings.
        const auto summary = [](const QString &file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object()
                                               : QJsonObject();
        };
        // Adds up the counts of one list in the summary. Every finding belongs to exactly one
        // entry of each list, so each sum has to equal the total.
        const auto total = [](const QJsonObject &o, const QString &key) {
            qint64 t = 0;
            for (const auto item : o.value(key).toArray())
                t += item.toObject().value(u"count"_s).toInteger();
            return t;
        };
        QJsonObject s = summary(dir + u"/汇总.json"_s);
        QCOMPARE(s.value(u"total"_s).toInteger(), n);
        for (const QString &key : {u"categories"_s, u"tables"_s, u"sources"_s, u"organizations"_s})
            QCOMPARE(total(s, key), n);
        QCOMPARE(s.value(u"status"_s).toObject().value(u"新发现"_s).toInteger(), n);
        QCOMPARE(s.value(u"status"_s).toObject().value(u"已改正"_s).toInteger(), 0);

        // Again, as .jsonl and for two organizations, without the history: no status.
        const QStringList two =
            rows(c, u"SELECT D0107 FROM D01 WHERE LENGTH(D0107) = 11 ORDER BY D0107"_s).mid(0, 2);
        c.close();
        r = batch({u"--dir"_s, dir, u"--no-history"_s, u"--org"_s, two[0], u"--org"_s, two[1], u"--details"_s,
                   dir + u"/d.jsonl"_s, u"--summary"_s, dir + u"/s.json"_s});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        c.openSqlite(dir + u"/demo.db"_s);
        const qsizetype m = findings(c).size();
        QVERIFY(m > 0);
        qsizetype numbers = 0;
        QFile jsonl(dir + u"/d.jsonl"_s);
        QVERIFY(jsonl.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = jsonl.readAll().split('\n');
        // The file ends in a line break, so the split gives one more, empty piece. For 3 findings
        // there are 4 pieces, and the last one is not parsed.
        QCOMPARE(lines.size(), m + 1);
        QVERIFY(lines.last().isEmpty());
        for (qsizetype i = 0; i < m; ++i) {
            QJsonParseError e;
            const QJsonObject o = QJsonDocument::fromJson(lines[i], &e).object();
            QVERIFY2(e.error == QJsonParseError::NoError, lines[i].constData());
            QCOMPARE(o.size(), 11);
            // The column stays in place without the history, as an empty string. The default text
            // is returned for a null or an absent value, so either of those would fail here.
            QCOMPARE(o.value(u"状态"_s).toString(u"null"_s), QString());
            QVERIFY(two.contains(o.value(u"单位代码"_s).toString()));
            // The values compared are numbers a script can compute with (null for a share's sides).
            for (const QString &side : {u"左值"_s, u"右值"_s}) {
                const QJsonValue v = o.value(side);
                QVERIFY2(v.isNull() || v.isDouble(), lines[i].constData());
                // Adds 1 for each side that is a number. The check after the loop needs this: null
                // is accepted above, so a file with nothing but nulls would otherwise pass.
                numbers += v.isDouble();
            }
        }
        QVERIFY(numbers > 0);
        s = summary(dir + u"/s.json"_s);
        QCOMPARE(s.value(u"total"_s).toInteger(), m);
        QCOMPARE(total(s, u"organizations"_s), m);
        QVERIFY(!s.contains(u"status"_s));
        QCOMPARE(s.value(u"scope"_s).toArray().size(), 2);
    }

    // Both check paths write the same register.
    void enginesGiveTheSameRegister()
    {
        const QString dir = m_root.filePath(u"engines"_s);
        copyDir(m_demo, dir);
        QStringList registers;
        // Both runs use the same folder one after the other, so they start from the same data and
        // rules. Each writes to a file named after its engine, which keeps the first register for
        // the comparison.
        for (const QString &engine : {u"sql"_s, u"memory"_s}) {
            const QString csv = dir + u"/"_s + engine + u".csv"_s;
            const Run r = batch({u"--dir"_s, dir, u"--engine"_s, engine, u"--out"_s, csv});
            QVERIFY2(r.status == 0, qPrintable(r.err));
            registers << csvLines(csv).join(u'\n');
        }
        // Two files that could not be read would be equal as empty strings; the number of line
        // breaks rules that out.
        QVERIFY(registers[0].count(u'\n') > 20);
        QCOMPARE(registers[1], registers[0]);
    }

    void brokenRuleFileIsNamedAndTheOthersImported()
    {
        const QString dir = m_root.filePath(u"badrule"_s);
        copyDir(m_demo, dir);
        QFile f(dir + u"/checkRuler_12.xml"_s);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // XML that breaks off inside a tag, so the parser must reject the file as a whole and no
        // formula of it can be used.
        f.write("<CheckPlan><formula id=\"x\"");
        f.close();
        const Run r = batch({u"--dir"_s, dir});
        QVERIFY2(r.status == 1, qPrintable(r.err));
        QVERIFY2(r.err.contains(u"导入失败"_s) && r.err.contains(u"checkRuler_12.xml"_s), qPrintable(r.err));
        TConnection c;
        c.openSqlite(dir + u"/demo.db"_s);
        const QStringList types = rows(
            c,
            u"SELECT DISTINCT I_CHECKTYPE FROM TMP_FORMULA WHERE I_CHECKTYPE >= 11 ORDER BY I_CHECKTYPE"_s);
        // The number in a rule file's name is the check type of its formulas. Type 12 is absent
        // because its file was rejected, while 11, 13 and 14 show that the import went on after
        // the failure.
        QCOMPARE(types, (QStringList{u"11"_s, u"13"_s, u"14"_s}));
    }

    void postgresServerGivesTheSameRegister()
    {
        const QString dir = m_root.filePath(u"pg"_s);
        copyDir(m_demo, dir);
        // Without the SQLite file the tool has only the server to take its data from, so a
        // register can come from nowhere else.
        QFile::remove(dir + u"/demo.db"_s);
        auto pg = openFreshPg(u"batch"_s);
        createStatisticsSchema(*pg);
        {
            // Fills the server from the same demo the SQLite run below starts from; equal
            // registers can only be asked for with equal data. The block ends the SQLite
            // connection before the tool is started.
            TConnection lite;
            lite.openSqlite(m_demo + u"/demo.db"_s);
            copyStatisticsTables(lite, *pg);
        }
        pg->close();
        QFile ini(dir + u"/statistics.ini"_s);
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Replaces the settings of the copy so that they lead to the database just filled; the
        // name has to be the one given to openFreshPg().
        ini.write(pgIniFor(u"batch"_s));
        ini.close();
        const QString csv = dir + u"/pg.csv"_s;
        const Run r = batch({u"--dir"_s, dir, u"--out"_s, csv});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        const QString liteDir = m_root.filePath(u"pg-lite"_s);
        copyDir(m_demo, liteDir);
        const QString liteCsv = liteDir + u"/lite.csv"_s;
        QCOMPARE(batch({u"--dir"_s, liteDir, u"--out"_s, liteCsv}).status, 0);
        // Compares the records with their order, so the server's sorting of text must not show in
        // the register. The bound after it keeps two unreadable files from counting as equal.
        QCOMPARE(csvLines(csv), csvLines(liteCsv));
        QVERIFY(csvLines(csv).size() > 20);
    }
};

// The class is declared in this source and not in a header, so the code moc generates for it has
// to be included at the end, after the declaration.
QTEST_MAIN(TstBatch)
#include "tst_batch.moc"
