#pragma once

#include <QSaveFile>
#include <QString>
#include <QStringList>

struct FindingRecord;

// A file of every Finding with its facts, one line each, for other programs (the batch tool's
// --details): the detail sheet's columns (FindingDetailHeadings) and 状态. The extension picks
// the form: .csv (UTF-8 with BOM, a heading line, fields quoted as a spreadsheet reads them) or
// .jsonl (one JSON object a line, keyed by the headings). Written under a temporary name and
// renamed into place by commit(), so a run that fails leaves an earlier file as it was.
// Throws AppError naming the file and the reason.
class FindingDetailFile
{
public:
    // Whether the extension names a form this file writes.
    static bool supports(const QString &path);
    static QStringList headings();

    explicit FindingDetailFile(const QString &path);
    // status: 新发现 or 仍存在; empty when the check history is not known.
    void add(const FindingRecord &record, const QString &status);
    void commit();

private:
    void write(const QByteArray &bytes);

    QString m_path;
    bool m_csv = true;
    QSaveFile m_file;
};
