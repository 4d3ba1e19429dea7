// reportcheck-batch when something under it fails: a damaged check history, a full disk under
// the history, the statistics database or an output, a statistics database that refuses the
// imported replies. Each is told as what it is, with the file it concerns, and the check's
// register is still written wherever it can be.
#include "BatchDriver.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <sys/mount.h>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace BatchDriver;

namespace {

// Gives an empty array when the file can't be opened, so a register that was never written fails
// the comparison with m_register, which initTestCase requires to be longer than 1000 bytes.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small tmpfs of its own, as a disk that fills up; unmounted when it goes.
class TinyDisk
{
public:
    // A failed mount is only remembered here; mounted() lets the caller find out, because without
    // a mount the folder is plain space on the ordinary disk.
    TinyDisk(const QString &at, qint64 bytes) : m_at(at)
    {
        QDir().mkpath(at);
        m_mounted = ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0,
                            QByteArray("size=").append(QByteArray::number(bytes)).constData()) == 0;
    }
    // Only a mount made here is undone. It has to go before m_root removes its folders, since a
    // mount point in use can't be deleted.
    ~TinyDisk()
    {
        if (m_mounted)
            ::umount(QFile::encodeName(m_at).constData());
    }
    bool mounted() const { return m_mounted; }
    // Fills it up to `free` bytes left.
    void fill(qint64 free)
    {
        QFile f(m_at + u"/filler"_s);
        f.open(QIODevice::WriteOnly);
        const QByteArray block(4096, 'x');
        // The first block not taken in full means the disk is full and ends the loop.
        while (f.write(block) == block.size()) {
        }
        f.close();
        // Cutting the filler back frees the space asked for: on a 256 KiB disk, fill(8 << 10)
        // leaves a filler of about 248 KiB. qMax keeps the size from going negative when `free`
        // exceeds the filler.
        f.resize(qMax<qint64>(0, f.size() - free));
    }

private:
    QString m_at;
    bool m_mounted = false;
};

} // namespace

class TstBatchFailures : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_demo;
    QByteArray m_register; // the demo's register as csv, from a run that went well

private Q_SLOTS:
    // Builds the demo once and takes the reference register from it; the rows later work on
    // copies, so their damage never reaches m_demo.
    void initTestCase()
    {
        m_demo = m_root.filePath(u"demo"_s);
        const QString failed = writeDemo(m_demo, 40, 11);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString csv = m_root.filePath(u"good.csv"_s);
        const Run r = batch({u"--dir"_s, m_demo, u"--no-history"_s, u"--out"_s, csv});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        m_register = contents(csv);
        QVERIFY(m_register.size() > 1000);
    }

    // `what` selects the branch in toldAsWhatItIs and also names the row's folder, so both places
    // must spell it alike. A false `registerWritten` means the register is not compared, not that
    // it is checked to be absent.
    void toldAsWhatItIs_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("registerWritten");
        QTest::newRow("history damaged") << u"damaged"_s << 1 << u"已损坏"_s << true;
        QTest::newRow("history not a database") << u"garbage"_s << 1 << u"已损坏"_s << true;
        QTest::newRow("history on a full disk") << u"history full"_s << 1 << u"磁盘空间不足"_s << true;
        QTest::newRow("statistics database on a full disk")
            << u"database full"_s << 1 << u"磁盘空间不足"_s << false;
        QTest::newRow("output on a full disk") << u"output full"_s << 2 << u"磁盘空间不足"_s << false;
        QTest::newRow("replies refused by the statistics database")
            << u"replies refused"_s << 2 << u"条回复未能写入统计数据库的登记表"_s << false;
    }
    void toldAsWhatItIs()
    {
        QFETCH(QString, what);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, registerWritten);
        const QString dir = m_root.filePath(what);
        QVERIFY(copyFolderFiles(m_demo, dir));
        QString history = dir + u"/reportcheck-history.db"_s;
        QString csv = dir + u"/register.csv"_s;
        QString concerns = history; // the file the message names
        // Lives to the end of the function, so the disk stays mounted while the batch tool runs
        // and its output is read.
        std::unique_ptr<TinyDisk> disk;
        const auto tiny = [&](qint64 bytes) {
            disk = std::make_unique<TinyDisk>(dir + u"/disk"_s, bytes);
            if (!disk->mounted())
                QSKIP("no tmpfs can be mounted here");
        };
        QStringList args = {u"--dir"_s, dir};

        // The refused replies also need the first.xlsx written here, as the workbook to edit.
        if (what == u"damaged"_s || what == u"garbage"_s || what == u"replies refused"_s) {
            // A history with a check and its Findings in it.
            const Run first = batch({u"--dir"_s, dir, u"--out"_s, dir + u"/first.xlsx"_s});
            QVERIFY2(first.status == 0, qPrintable(first.err));
        }
        if (what == u"damaged"_s) {
            // A page in the middle of the file zeroed, as a failing disk leaves it.
            QFile f(history);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The zeroed bytes are 12288 to 16383, so a file above 20480 bytes has data on both
            // sides of them. The SQLite header at the start stays intact, unlike in the garbage
            // case.
            QVERIFY(f.size() > 5 * 4096);
            f.seek(3 * 4096);
            f.write(QByteArray(4096, '\0'));
        } else if (what == u"garbage"_s) {
            QFile f(history);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(8192, 'x'));
        } else if (what == u"history full"_s) {
            // Only the history goes on the small disk; the register stays on the ordinary one and
            // can still be compared.
            tiny(256 << 10);
            history = dir + u"/disk/history.db"_s;
            concerns = history;
            disk->fill(8 << 10);
            args << u"--history"_s << history;
        } else if (what == u"database full"_s) {
            // The extra 1 MiB lets the copy fit. The copy must come before fill(), which then
            // leaves 16 KiB for whatever the check writes.
            const qint64 size = QFileInfo(dir + u"/demo.db"_s).size();
            tiny(size + (1 << 20));
            QVERIFY(QFile::copy(dir + u"/demo.db"_s, dir + u"/disk/demo.db"_s));
            QFile ini(dir + u"/statistics.ini"_s);
            QVERIFY(ini.open(QIODevice::ReadOnly));
            QByteArray text = ini.readAll();
            ini.close();
            // Points the batch tool at the copy on the small disk; the match is exact, so another
            // spelling in the ini would leave the original database in use.
            text.replace("Database=demo.db", "Database=disk/demo.db");
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(text);
            ini.close();
            disk->fill(16 << 10);
            concerns = dir + u"/disk/demo.db"_s;
            args << u"--no-history"_s;
        } else if (what == u"output full"_s) {
            tiny(256 << 10);
            disk->fill(4 << 10);
            // From here `csv` names an .xlsx file, and the shared --out below sends the output to
            // the full disk.
            csv = dir + u"/disk/register.xlsx"_s;
            concerns = csv;
            args << u"--no-history"_s;
        }
        if (what == u"replies refused"_s) {
            const QString edited = dir + u"/edited.xlsx"_s;
            QProcess p;
            p.start(u"/usr/bin/python3"_s, {QStringLiteral(RC_SOURCE_DIR "/tests/tools/edit_register.py"),
                                            dir + u"/first.xlsx"_s, edited});
            QVERIFY(p.waitForFinished(60000));
            if (p.exitCode() != 0)
                QSKIP("no openpyxl to edit the register with");
            {
                // The trigger aborts every UPDATE on TMP_CONTENT while reads and inserts still
                // work. It is added after the first check, which therefore ran without it, and the
                // inner block ends the connection before the batch tool starts.
                TConnection c;
                c.openSqlite(dir + u"/demo.db"_s);
                c.execute(u"CREATE TRIGGER REFUSE BEFORE UPDATE ON TMP_CONTENT BEGIN SELECT RAISE(ABORT, "
                          "'read only'); END"_s);
            }
            // No path is expected in this message; an empty `concerns` switches that check off
            // below.
            concerns.clear();
            args << u"--import-replies"_s << edited;
        } else {
            args << u"--out"_s << csv;
        }
        // Any register found afterwards must then come from this run.
        QFile::remove(csv);
        const Run r = batch(args);
        QVERIFY2(r.status == status, qPrintable(r.err));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY2(concerns.isEmpty() || r.err.contains(QDir::toNativeSeparators(concerns)), qPrintable(r.err));
        // A fallback text for an unrecognised error fails the row even when the expected message
        // is there too.
        QVERIFY2(!r.err.contains(u"Unknown error"_s) && !r.err.contains(u"未知"_s), qPrintable(r.err));
        if (registerWritten)
            QCOMPARE(contents(csv), m_register);
        // Matching replies to Findings is reported apart from storing them: the four matches still
        // appear on standard output though the database refused the writes.
        if (what == u"replies refused"_s)
            QVERIFY2(r.out.contains(u"导入回复：4 条已对应"_s), qPrintable(r.out));
    }
};

QTEST_GUILESS_MAIN(TstBatchFailures)
#include "tst_batch_failures.moc"
