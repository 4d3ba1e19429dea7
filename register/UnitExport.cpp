/*
 * Groups the Findings shown by unit and writes each group to a workbook of its own. SplitByUnit
 * turns organization codes into parts that hold record indices; ExportByUnit fills a fresh sheet
 * from each part, names it through UnitFileName and passes both to ExportSheet. Since parts hold
 * indices and not records, the RegisterRows they came from must stay unchanged until the export
 * ends. RegisterExportOptions serves the sheet that lists the whole register.
 */
#include "UnitExport.h"

#include "Progress.h"

#include "AppError.h"
#include "FindingRecords.h"
#include "RegisterForm.h"
#include "ResultsSheet.h"
#include "SheetModel.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

int RegisterFindingRows(const SheetModel &sheet)
{
    int n = 0;
    // A sheet that ends before kFirstFindingRow skips the loop and counts 0.
    for (int r = RegisterForm::kFirstFindingRow; r < sheet.rows(); ++r)
        if (!sheet.joinAt(RegisterForm::kTableColumn,
                          r)) // the signature line is the one joined row below the headings
            ++n;
    return n;
}

ExportOptions RegisterExportOptions(const SheetModel &sheet, const FindingStore &records,
                                    const std::vector<int> *shown)
{
    ExportOptions options;
    const size_t n = shown ? shown->size() : records.size();
    // Only the counts are compared, so the sheet must have been filled from these records and this
    // shown list. With 10 rows against 9 records both detail fields keep their defaults.
    if (size_t(RegisterFindingRows(sheet)) == n) {
        options.detailHeadings = FindingDetailHeadings();
        options.details = FindingDetailRows(records, shown);
    }
    return options;
}

namespace {

// The unit of each organization, found once.
class UnitOf
{
public:
    UnitOf(const OrgHierarchy &organizations, const QStringList &scope, int level)
        : m_orgs(organizations), m_tops(organizations.topsOf(scope)), m_level(level)
    {
    }

    // Asks the hierarchy once per code. The test is for presence, not value, so an empty unit is
    // remembered as well.
    QString operator()(const QString &code)
    {
        const auto known = m_unit.constFind(code);
        if (known != m_unit.cend())
            return *known;
        const QString unit = m_orgs.unitOf(code, m_tops, m_level);
        m_unit.insert(code, unit);
        return unit;
    }

private:
    // Held by reference: the hierarchy must outlive this object.
    const OrgHierarchy &m_orgs;
    const QSet<QString> m_tops;
    const int m_level;
    QHash<QString, QString> m_unit;
};

// What a file name may not hold on Windows or Linux, and control characters.
QString fileNamePart(QString s)
{
    static const QString refused = u"/\\:*?\"<>|"_s;
    for (QChar &c : s)
        if (refused.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'_';
    s = s.trimmed();
    // Windows drops trailing dots; a leading one hides the file on Linux.
    while (s.endsWith(u'.'))
        s.chop(1);
    // A name made of dots alone is empty by now, so s[0] is reached only when a character is left.
    if (s.startsWith(u'.'))
        s[0] = u'_';
    return s;
}

} // namespace

std::vector<UnitPart> SplitByUnit(const RegisterRows &rows, const QStringList &scope, int level)
{
    // rows must have its organizations here, because the pointer is dereferenced at once.
    UnitOf unitOf(*rows.organizations(), scope, level);
    std::vector<UnitPart> parts;
    // Unit code to index in parts. An index survives the vector growing, but not the sort below.
    QHash<QString, size_t> partOf;
    const FindingStore &records = rows.records();
    for (const int i : rows.shown()) {
        const QString unit = unitOf(records[size_t(i)].orgCode);
        auto it = partOf.constFind(unit);
        if (it == partOf.cend()) {
            QString name = rows.organizationName(unit);
            // The record's own organization name fits only when that organization is itself the
            // unit; otherwise a subordinate's name would label the whole part.
            if (name.isEmpty() && unit == records[size_t(i)].orgCode)
                name = records[size_t(i)].orgName;
            // Taken before push_back, parts.size() is the index the new part is about to get.
            it = partOf.insert(unit, parts.size());
            parts.push_back({unit, name, {}});
        }
        parts[*it].rows.push_back(i);
    }
    // Each code occurs once, so the order is fully determined; the part with the empty code comes
    // first.
    std::sort(parts.begin(), parts.end(),
              [](const UnitPart &a, const UnitPart &b) { return a.code < b.code; });
    return parts;
}

QString UnitFileName(const QString &name, const QString &code, const QString &suffix)
{
    const QString ext = u'.' + suffix;
    if (code.isEmpty())
        return u"未知单位"_s + ext;
    const QString codePart = fileNamePart(code);
    QString namePart = fileNamePart(name);
    // 255 bytes is the limit of most file systems; a Chinese character takes three in UTF-8.
    constexpr qsizetype kMaxBytes = 240;
    // Measures the whole name. Code "110101" with ".xlsx" and the underscore takes 12 bytes, which
    // leaves 228 for the name, or 76 Chinese characters. Only the name is cut, as the code tells
    // units apart.
    const auto bytes = [&] { return (namePart + u'_' + codePart + ext).toUtf8().size(); };
    // A surrogate pair goes as a whole, so no half character is left at the end.
    while (!namePart.isEmpty() && bytes() > kMaxBytes)
        namePart.chop(namePart.back().isLowSurrogate() && namePart.size() > 1 ? 2 : 1);
    if (namePart.isEmpty())
        return codePart + ext;
    return namePart + u'_' + codePart + ext;
}

UnitExportResult ExportByUnit(const RegisterRows &rows, const std::vector<UnitPart> &parts,
                              const QString &folder, const QString &suffix, const QString &filterWords,
                              const ExportOptions &options, ProgressSink *progress,
                              const std::atomic_bool *cancel)
{
    const QDir dir(folder);
    if (!dir.mkpath(u"."_s))
        throw AppError(u"无法创建文件夹“%1”"_s.arg(QDir::toNativeSeparators(dir.absolutePath())));
    UnitExportResult result;
    // Kept in lower case, since Windows treats names that differ only in case as one file.
    QSet<QString> used;
    if (progress)
        progress->setRange(0, int(parts.size()));
    for (const UnitPart &part : parts) {
        if (cancel && *cancel) {
            result.cancelled = true;
            break;
        }
        if (progress) {
            // Each earlier part ended in exactly one of the two lists, so their sum plus one is
            // the current file: 3 written and 1 failed give 5.
            progress->setText(
                u"按单位导出：第 %1 / %2 个文件"_s.arg(result.written.size() + result.failures.size() + 1)
                    .arg(parts.size()));
            progress->setPosition(int(result.written.size() + result.failures.size()));
            progress->processEvents();
        }
        QString name = UnitFileName(part.name, part.code, suffix);
        // Different codes can meet after cleaning: "A/1" and "A:1" both become "A_1". The number
        // joins the code, so the length limit takes it into account.
        for (int k = 2; used.contains(name.toLower()); ++k)
            name = UnitFileName(part.name, part.code + u'_' + QString::number(k), suffix);
        used.insert(name.toLower());
        const QString path = dir.absoluteFilePath(name);

        SheetModel sheet;
        SetupResultsSheet(sheet);
        FillRegister(sheet, rows.store(), &part.rows, filterWords);
        // A fresh copy for each part, otherwise the subject set for one unit would stick for the
        // next.
        ExportOptions unitOptions = options;
        unitOptions.detailHeadings = FindingDetailHeadings();
        unitOptions.details = FindingDetailRows(rows.records(), &part.rows);
        if (unitOptions.subject.isEmpty())
            unitOptions.subject =
                part.code.isEmpty() ? u"未知单位"_s : QString(part.name + u'（' + part.code + u'）');
        try {
            // No sink is passed because progress counts workbooks here; cancel is passed so that a
            // workbook under way can stop.
            ExportSheet(sheet, path, unitOptions, nullptr, cancel);
            result.written << path;
        } catch (const ExportCancelled &) {
            // This handler must come before the general one, or a cancel would be listed as a
            // failure and the loop would go on.
            result.cancelled = true;
            break;
        } catch (...) {
            result.failures << ErrorMessage(std::current_exception());
        }
    }
    return result;
}
