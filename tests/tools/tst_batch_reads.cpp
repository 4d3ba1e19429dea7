// The batch tool in-process, so that its reads can be counted: whatever it is asked to write
// (the register in every format, the details, the summary, one workbook per unit, the history
// compared), the in-memory check reads none of its Findings back from the work tables (it
// keeps them as written) and the statement path reads them once; a .csv adds no read.
#include "BatchRun.h"
#include "FindingRecord.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

class TstBatchReads : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_demo;

private Q_SLOTS:
    void initTestCase()
    {
        m_demo = m_root.filePath(u"demo"_s);
        const QString failed = writeDemo(m_demo, 60, 11);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void findingReadsPerCheck_data()
    {
        QTest::addColumn<QStringList>("outputs"); // the options besides --dir, under the folder
        QTest::addColumn<int>("reads");
        const QStringList every{u"--out"_s,         u"r.csv"_s,   u"--out"_s,     u"r.xlsx"_s,
                                u"--out"_s,         u"r.xls"_s,   u"--out"_s,     u"r.pdf"_s,
                                u"--details"_s,     u"d.jsonl"_s, u"--summary"_s, u"s.json"_s,
                                u"--split-level"_s, u"1"_s,       u"--out"_s,     u"units/"_s};
        QTest::newRow("nothing written") << QStringList{u"--no-history"_s} << 0;
        QTest::newRow("csv alone") << QStringList{u"--no-history"_s, u"--out"_s, u"r.csv"_s} << 0;
        QTest::newRow("every output, history compared") << every << 0;
        QTest::newRow("statements, every output, history compared")
            << (QStringList{u"--engine"_s, u"sql"_s} + every) << 1;
    }
    void findingReadsPerCheck()
    {
        QFETCH(QStringList, outputs);
        QFETCH(int, reads);
        const QString dir = m_root.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(copyFolderFiles(m_demo, dir));
        QStringList args{u"--dir"_s, dir};
        for (const QString &o : outputs)
            args << (o.contains(u'.') || o.endsWith(u'/') ? dir + u'/' + o : o);
        // Twice: the second check is compared with the first when the history is on.
        for (int run = 0; run < 2; ++run) {
            const qint64 before = FindingRecordReads();
            QCOMPARE(RunBatch(args), 0);
            QCOMPARE(FindingRecordReads() - before, reads);
        }
        for (const QString &o : outputs)
            if (o.contains(u'.'))
                QVERIFY2(QFileInfo(dir + u'/' + o).size() > 0, qPrintable(o));
        if (outputs.contains(u"units/"_s))
            QVERIFY(!QDir(dir + u"/units"_s).entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(TstBatchReads)
#include "tst_batch_reads.moc"
