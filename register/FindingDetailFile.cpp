/*
 * Writes check findings one per line as CSV or JSON Lines, in a form picked once from the path's
 * extension. Opening checks the path before any output starts, each finding is then turned into
 * texts under the shared column headings, and commit() must come last: a file destroyed without it
 * leaves the target untouched. Failed writes surface as exceptions carrying the path.
 */
#include "FindingDetailFile.h"

#include "AppError.h"
#include "FindingRecords.h"
#include "SheetExport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

QString extension(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

} // namespace

bool FindingDetailFile::supports(const QString &path)
{
    const QString ext = extension(path);
    return ext == u"csv"_s || ext == u"jsonl"_s;
}

QStringList FindingDetailFile::headings()
{
    return FindingDetailHeadings() << u"状态"_s;
}

FindingDetailFile::FindingDetailFile(const QString &path) : m_path(path), m_file(path)
{
    const auto fail = [&path](const QString &why) { return FileWriteError(path, why); };
    if (!supports(path))
        throw fail(u"不支持的文件类型“.%1”，可用 .csv、.jsonl"_s.arg(QFileInfo(path).suffix()));
    if (QFileInfo(path).isDir())
        throw fail(u"这是一个文件夹"_s);
    m_csv = extension(path) == u"csv"_s;
    // When no temporary file can be created, open() fails instead of overwriting the target in
    // place.
    m_file.setDirectWriteFallback(false);
    if (!m_file.open(QIODevice::WriteOnly))
        throw fail(m_file.errorString());
    if (m_csv) {
        QStringList fields;
        for (const QString &h : headings())
            fields << CsvField(h);
        write((u"\uFEFF"_s + fields.join(u',') + u"\r\n"_s).toUtf8());
    }
}

void FindingDetailFile::add(const FindingRecord &record, const QString &status)
{
    const QStringList texts = FindingDetailTexts(record) << status;
    if (m_csv) {
        QStringList fields;
        fields.reserve(texts.size());
        for (const QString &t : texts)
            fields << CsvField(t);
        write((fields.join(u',') + u"\r\n"_s).toUtf8());
        return;
    }
    // The keys in the columns' order; a fact the Finding does not have is null, not an empty
    // text (the status is empty when not known, as in the .csv).
    static const QStringList keys = headings();
    // Only these two columns may become JSON numbers; a text ExactNumber() refuses stays a string,
    // so no digits are lost.
    static const qsizetype kLeftColumn = keys.indexOf(u"左值"_s), kRightColumn = keys.indexOf(u"右值"_s);
    QByteArray line = "{";
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const bool status = i == keys.size() - 1;
        QJsonValue value = texts[i].isNull() && !status ? QJsonValue() : QJsonValue(texts[i]);
        double number = 0;
        if ((i == kLeftColumn || i == kRightColumn) && ExactNumber(texts[i], number))
            value = number;
        // A one-element array is the way to have Qt escape a single value.
        const QByteArray pair = QJsonDocument(QJsonArray{keys[i], value}).toJson(QJsonDocument::Compact);
        // Cutting the brackets off ["表号","12"] leaves "表号","12". The first quote-comma pair ends
        // the key, since no heading contains a quote, and its comma becomes the colon: "表号":"12".
        QByteArray member = pair.mid(1, pair.size() - 2); // "key",value
        member[member.indexOf("\",") + 1] = ':';
        if (i > 0)
            line += ',';
        line += member;
    }
    write(line + "}\n");
}

void FindingDetailFile::write(const QByteArray &bytes)
{
    // A short write counts as failure too.
    if (m_file.write(bytes) != bytes.size())
        throw FileWriteError(m_path, m_file.errorString());
}

void FindingDetailFile::commit()
{
    if (!m_file.commit())
        throw FileWriteError(m_path, m_file.errorString());
}
