// An export's gauge and its stop: the gauge rises to its end without going back and the file is
// the same as one written without a gauge; a stop at the first step, half-way or at the very
// end leaves no file under the chosen name, no temporary beside it and an existing file as it
// was.
#include "ExportFixture.h"

#include "FindingRecords.h"
#include "ReplyWorkbook.h"
#include "SheetExport.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <atomic>

using namespace Qt::StringLiterals;
using namespace ExportFixture;

namespace {

// Records the gauge and asks the export to stop once it reaches stopAt.
class StoppingGauge : public ProgressSink
{
public:
    explicit StoppingGauge(int stopAt = -1) : m_stopAt(stopAt) {}
    void setText(const QString &) override {}
    void setRange(int minimum, int maximum) override
    {
        this->minimum = minimum;
        this->maximum = maximum;
    }
    void setMaximum(int maximum) override { this->maximum = maximum; }
    int position() const override { return positions.isEmpty() ? 0 : positions.last(); }
    void setPosition(int position) override
    {
        positions << position;
        if (m_stopAt >= 0 && position >= m_stopAt)
            stop = true;
    }
    void processEvents() override {}

    int minimum = -1, maximum = -1;
    QList<int> positions;
    std::atomic_bool stop{false};

private:
    int m_stopAt;
};

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

ExportOptions detailsOf(const SheetModel &sheet, bool details)
{
    ExportOptions o;
    if (!details)
        return o;
    o.detailHeadings = FindingDetailHeadings();
    o.details.emplace();
    for (int r = 3; r < sheet.rows() - 1; ++r)
        o.details->push_back({u"0010%1"_s.arg(r), u"党支部%1"_s.arg(r), u"党委"_s, sheet.text(1, r),
                              u"规则表"_s, u"规则%1"_s.arg(r), QString::number(r), QString::number(r + 1),
                              sheet.text(3, r), sheet.text(2, r)});
    return o;
}

void formats()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("details");
    QTest::newRow("xls") << u"xls"_s << false;
    QTest::newRow("xls with 明细") << u"xls"_s << true;
    QTest::newRow("xlsx") << u"xlsx"_s << false;
    QTest::newRow("xlsx with 明细") << u"xlsx"_s << true;
    QTest::newRow("csv") << u"csv"_s << false;
}

} // namespace

class TestExportProgress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gaugeRisesToItsEnd_data() { formats(); }
    void gaugeRisesToItsEnd()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, details);
        Register reg(manyFindings(3000));
        const ExportOptions options = detailsOf(reg.sheet, details);
        QTemporaryDir dir;
        const QString plain = dir.filePath(u"plain."_s + suffix),
                      gauged = dir.filePath(u"gauged."_s + suffix);
        ExportSheet(reg.sheet, plain, options);
        StoppingGauge gauge;
        ExportSheet(reg.sheet, gauged, options, &gauge);

        QCOMPARE(gauge.minimum, 0);
        QCOMPARE(gauge.maximum, ExportMeter::kGaugeMaximum);
        QVERIFY(!gauge.positions.isEmpty());
        QCOMPARE(gauge.positions.last(), ExportMeter::kGaugeMaximum);
        for (qsizetype i = 1; i < gauge.positions.size(); ++i)
            QVERIFY2(gauge.positions.at(i) > gauge.positions.at(i - 1), qPrintable(QString::number(i)));
        // A real percentage on the way, not 0 then 100.
        int between = 0;
        for (const int p : gauge.positions)
            between += p > 0 && p < ExportMeter::kGaugeMaximum;
        QVERIFY2(between >= 100, qPrintable(QString::number(between)));

        // The same file; an .xlsx differs only in the time it was made, so its rows are compared.
        if (suffix == u"xlsx"_s) {
            const QList<ReplyRow> a = ReadReplyWorkbook(plain), b = ReadReplyWorkbook(gauged);
            QCOMPARE(b.size(), a.size());
            QCOMPARE(b.size(), 3000);
            for (qsizetype i = 0; i < a.size(); ++i)
                QVERIFY(a.at(i).table == b.at(i).table && a.at(i).description == b.at(i).description &&
                        a.at(i).orgCode == b.at(i).orgCode);
        } else {
            QCOMPARE(bytesOf(gauged), bytesOf(plain));
        }
    }

    void stopLeavesNoFile_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("details");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<bool>("existing"); // a file of that name was there before
        const struct
        {
            const char *name;
            int at;
        } points[] = {{"at once", 0}, {"on the way", 250}, {"at the end", ExportMeter::kGaugeMaximum}};
        for (const char *suffix : {"xls", "xlsx", "csv"})
            for (const auto &p : points)
                for (const bool existing : {false, true}) {
                    const bool details = QByteArray(suffix) != "csv";
                    QTest::addRow("%s %s%s", suffix, p.name, existing ? ", replacing a file" : "")
                        << QString::fromLatin1(suffix) << details << p.at << existing;
                }
    }
    void stopLeavesNoFile()
    {
        QFETCH(QString, suffix);
        QFETCH(bool, details);
        QFETCH(int, stopAt);
        QFETCH(bool, existing);
        Register reg(manyFindings(2000));
        QTemporaryDir dir;
        const QString path = dir.filePath(u"登记表."_s + suffix);
        if (existing) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier");
        }
        StoppingGauge gauge(stopAt);
        try {
            ExportSheet(reg.sheet, path, detailsOf(reg.sheet, details), &gauge, &gauge.stop);
            QFAIL("the export did not stop");
        } catch (const ExportCancelled &e) {
            QCOMPARE(e.message(), u"导出已取消，没有写出文件"_s);
        }
        QCOMPARE(entries(dir.path()), existing ? QStringList{u"登记表."_s + suffix} : QStringList{});
        if (existing)
            QCOMPARE(bytesOf(path), QByteArray("earlier"));
        // It stopped where asked, not at the end of the work.
        if (stopAt < ExportMeter::kGaugeMaximum)
            QVERIFY(gauge.positions.last() < ExportMeter::kGaugeMaximum);
    }
};

QTEST_MAIN(TestExportProgress)
#include "tst_export_progress.moc"
