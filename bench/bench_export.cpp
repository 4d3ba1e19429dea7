// Prints how long exporting a register of N findings takes in each format, the file sizes
// and the peak memory, also with the 明细 sheet, and how evenly the export's gauge moves. The register is
// filled through the same sheet calls Datetocell makes, fitted heights included. Usage: bench_export
// [rows=300000] [pdfRows=20000] [folder] Run it with QT_QPA_PLATFORM=offscreen.
#include "FindingRecords.h"
#include "Progress.h"
#include "ResultsSheet.h"
#include "SheetExport.h"
#include "SheetModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <utility>
#include <vector>
#if RC_HAVE_POSIX
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// ru_maxrss is the high-water mark of the whole process and never falls, so each printed peak also
// covers the steps before it: a smaller export run after a larger one repeats the larger figure.
// Linux gives the value in kilobytes, hence the division by 1024.
long peakMb()
{
#if RC_HAVE_POSIX
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
#else
    return -1; // not measured: needs POSIX getrusage(2)
#endif
}

// Row r of finding i is i + 3, and withDetails reads the texts back by the same offset, so the two
// must change together. Values come from i by remainders, which makes each run produce the same
// register.
void fill(SheetModel &sheet, int n)
{
    SetupResultsSheet(sheet);
    int r = 3;
    for (int i = 0; i < n; ++i, ++r) {
        // For i = 31 this reads branch 31, table 2, row 32, with the values 31 and 31.
        QString scr = u"中共某某县第%1党支部：第%2表第%3行(%4) 不等于 合计(%5)"_s.arg(i)
                          .arg(i % 30 + 1)
                          .arg(i % 40 + 1)
                          .arg(i % 500)
                          .arg(i % 700);
        // Every third finding gets a longer text, so the heights fitted below have texts of
        // different lengths to deal with.
        if (i % 3 == 0)
            scr += u"，请核实党员人数、发展党员人数及本年内减少党员人数的填报口径是否一致"_s;
        sheet.SheetRows(sheet.SheetRowTotal(0) + 1, 0);
        for (int c = 1; c <= 3; ++c) {
            sheet.SheetCellStyle(c, r, 0, SheetModel::Regular);
            sheet.SheetAlign(c, r, 0, SheetModel::AlignLeft | SheetModel::AlignMiddle);
        }
        sheet.SheetTextMode(2, r, 0, SheetModel::WrapText);
        sheet.SheetPutText(1, r, 0, u"第%1表"_s.arg(i % 30 + 1));
        sheet.SheetPutText(2, r, 0, scr);
        sheet.SheetPutText(3, r, 0, i % 4 ? u"逻辑错误"_s : u"提示"_s);
    }
    // g is the row count before the signature row is added, and so also the zero-based index of
    // that row once the sheet has g + 1 rows.
    const int g = sheet.SheetRowTotal(0);
    sheet.SheetRuleRange(1, 2, 4, g, 0, 2, -1);
    // Heights are fitted only after all texts and wrap modes are set, since they depend on both.
    // The signature row does not exist yet and gets a fixed height instead.
    for (int i = 2; i < g; ++i)
        sheet.SheetRowHeight(1, sheet.SheetFitHeight(i), i, 0);
    sheet.SheetRows(g + 1, 0);
    sheet.SheetPutText(1, g, 0, u"审核人签名：                      "_s);
    sheet.SheetFontSize(1, g, 0, 12.0f);
    sheet.SheetJoinCells(0, g, 4, g);
    sheet.SheetAlign(1, g, 0, SheetModel::AlignRight | SheetModel::AlignMiddle);
    for (int side : {5, 2, 3})
        sheet.SheetClearEdge(0, g, 4, g, side);
    sheet.SheetRowHeight(0, 100, g, 0);
    sheet.SheetPageText(QString(), u"第&P页/共&S页"_s, QString());
}

// Where the export's gauge stood when a quarter, a half and three quarters of its time had
// passed: an even gauge reads about 25, 50, 75.
class GaugeClock : public ProgressSink
{
public:
    GaugeClock() { m_clock.start(); }
    void setText(const QString &) override {}
    void setRange(int, int maximum) override { m_max = maximum; }
    void setMaximum(int maximum) override { m_max = maximum; }
    int position() const override { return m_pos; }
    void setPosition(int position) override
    {
        // Each step is kept with its time, because the quarters can be placed only when the total
        // time is known.
        m_pos = position;
        m_seen.push_back({m_clock.nsecsElapsed(), position});
    }
    void processEvents() override {}
    QString evenness() const
    {
        // The end is the moment of this call, so it has to follow the export directly; any work in
        // between would shift the quarters.
        const qint64 end = m_clock.nsecsElapsed();
        QStringList at;
        for (const int quarter : {1, 2, 3}) {
            int pos = 0;
            // Steps are stored in time order, so the last match is the position the gauge showed
            // at that moment, or 0 if it had not moved yet.
            for (const auto &[when, p] : m_seen)
                if (when <= end * quarter / 4)
                    pos = p;
            // Positions are scaled by the last maximum set: 90 of 200 gives 45. A maximum of 0
            // gives 0 and avoids a division by zero.
            at << QString::number(m_max > 0 ? 100 * pos / m_max : 0);
        }
        return at.join(u'/');
    }

private:
    QElapsedTimer m_clock;
    int m_max = 100, m_pos = 0;
    std::vector<std::pair<qint64, int>> m_seen;
};

void timeExport(const SheetModel &sheet, const QString &path, int rows, const ExportOptions &options = {})
{
    QElapsedTimer t;
    t.start();
    GaugeClock gauge;
    ExportSheet(sheet, path, options, &gauge);
    // The suffix of the path names the format in the output, and an engaged details option marks
    // the run that also writes the detail rows.
    const QString what = QFileInfo(path).suffix() + (options.details ? u"+明细"_s : QString());
    std::printf("%-9s %8d rows  %8.2f s  %8.1f MB  peak %ld MB  gauge at 1/4, 1/2, 3/4 of the time %s%%\n",
                qPrintable(what), rows, t.nsecsElapsed() / 1e9, QFileInfo(path).size() / 1048576.0, peakMb(),
                qPrintable(gauge.evenness()));
}

// The 明细 rows a check of that many Findings gives: code, names, table, source, rule, values.
ExportOptions withDetails(const SheetModel &sheet, int n)
{
    ExportOptions o;
    o.detailHeadings = FindingDetailHeadings();
    // The optional must be engaged before rows are added; timeExport tests the same state for its
    // label.
    o.details.emplace();
    o.details->reserve(size_t(n));
    for (int i = 0, r = 3; i < n; ++i, ++r)
        o.details->push_back({u"0010001%1"_s.arg(i / 7, 8, 10, QChar(u'0')), u"中共某某县第%1党支部"_s.arg(i),
                              u"中共某某县委员会"_s, sheet.text(1, r), u"规则表"_s,
                              u"150%1 规则%2 公式%3"_s.arg(i % 30, 5, 10, QChar(u'0')).arg(i % 40).arg(i % 3),
                              QString::number(i % 500), QString::number(i % 700), sheet.text(3, r),
                              sheet.text(2, r)});
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 300000;
    const int pdfRows = argc > 2 ? std::atoi(argv[2]) : 20000;
    // Without a folder argument the files go here and are deleted when main returns; in a given
    // folder they remain.
    QTemporaryDir tmp;
    const QString dir = argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.path();

    QElapsedTimer t;
    t.start();
    SheetModel sheet;
    fill(sheet, rows);
    std::printf("fill  %8d rows  %8.2f s                peak %ld MB\n", rows, t.nsecsElapsed() / 1e9,
                peakMb());
    t.restart();
    const WorkbookLayout layout = workbookLayout(sheet, 65536);
    std::printf("layout %7lld sheets %7.2f s\n", qlonglong(layout.sheets.size()), t.nsecsElapsed() / 1e9);

    for (const char *ext : {"xls", "xlsx", "csv"})
        timeExport(sheet, QDir(dir).filePath(u"register."_s + QLatin1StringView(ext)), rows);
    // Built outside the timed part, but its memory counts in the peaks printed from here on.
    const ExportOptions details = withDetails(sheet, rows);
    for (const char *ext : {"xls", "xlsx"})
        timeExport(sheet, QDir(dir).filePath(u"details."_s + QLatin1StringView(ext)), rows, details);

    // PDF has its own row count and sheet; the large sheet stays in memory meanwhile.
    SheetModel small;
    fill(small, pdfRows);
    timeExport(small, QDir(dir).filePath(u"register.pdf"_s), pdfRows);
    return 0;
}
