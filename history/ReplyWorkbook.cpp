/*
 * Turns an Excel workbook, either old binary .xls or zipped XML .xlsx, into a flat list of reply
 * rows, and throws AppError with a message for the user when it cannot. ReadReplyWorkbook checks
 * the size, picks a reader from the leading bytes and gives it a RowCollector, which knows nothing
 * of file formats. For .xlsx the path runs from the relationship parts to the workbook part, then
 * the shared strings, then the worksheets, since cells refer to strings by index. PartReader pulls
 * XML out of the single part that Zip holds open, so parts are read one after another.
 */
#include "ReplyWorkbook.h"

#include "AppError.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <freexl.h>
#include <libxml/xmlreader.h>
#include <minizip/unzip.h>

using namespace Qt::StringLiterals;
using namespace ReplyWorkbookLimits;

namespace {

// Collects the rows under each worksheet's heading row.
class RowCollector
{
public:
    explicit RowCollector(QString shown) : m_shown(std::move(shown)) {}
    // Headings are looked for anew on each sheet, so rows above a sheet's own heading row are
    // never read with the previous sheet's columns. m_headings and m_rowsSeen are kept, because
    // they speak for the whole workbook.
    void beginSheet() { m_table = m_description = m_reply = -1; }
    void row(const QMap<int, QString> &cells)
    {
        // Each row handed in counts, blank ones and headings included, over all sheets together.
        // Exactly kMaxRows rows still pass; the next one throws.
        if (++m_rowsSeen > kMaxRows)
            throw AppError(u"%1 的行数超过 %2，不像是本程序导出的登记表"_s.arg(m_shown).arg(kMaxRows));
        int table = -1, description = -1, reply = -1;
        // Columns come in ascending order, so when a title occurs twice in a row the rightmost one
        // wins.
        for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
            const QString t = it.value().trimmed();
            if (t == u"表号"_s)
                table = it.key();
            else if (t == u"问题描述"_s)
                description = it.key();
            else if (t == u"回复情况"_s)
                reply = it.key();
        }
        // All three titles must stand in one row. Later rows are read from these columns until
        // another heading row, even on the same sheet, moves them.
        if (table >= 0 && description >= 0 && reply >= 0) {
            m_table = table;
            m_description = description;
            m_reply = reply;
            ++m_headings;
            return;
        }
        if (m_description < 0)
            return;
        const QString text = cells.value(m_description);
        // Trimming is only for the test: the description is stored with its blanks. The other two
        // fields may be empty.
        if (text.trimmed().isEmpty())
            return;
        rows.append({cells.value(m_table), text, cells.value(m_reply)});
    }
    // Call it after the last sheet. A heading with no rows under it passes and leaves rows empty.
    void finish() const
    {
        if (m_headings == 0)
            throw AppError(
                u"%1 中没有找到登记表：没有一个工作表有“表号”“问题描述”“回复情况”的标题行"_s.arg(m_shown));
    }
    QList<ReplyRow> rows;

private:
    QString m_shown;
    int m_table = -1, m_description = -1, m_reply = -1;
    int m_headings = 0;
    qint64 m_rowsSeen = 0;
};

// ---- .xls ----

void readXls(const QString &path, const QString &shown, RowCollector &collector)
{
    const void *h = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &h);
    // Declared before the checks below so that each throw, also one from the collector, still
    // closes the handle.
    struct Closer
    {
        const void *h;
        ~Closer()
        {
            if (h)
                freexl_close(h);
        }
    } closer{h};
    if (opened != FREEXL_OK || !h)
        throw AppError(u"%1 无法作为 Excel 97-2003 工作簿读取（libfreexl 错误 %2）"_s.arg(shown).arg(opened));
    unsigned int info = 0;
    if (freexl_get_info(h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        throw AppError(u"%1 设有密码，无法读取；请另存为不加密的工作簿"_s.arg(shown));
    unsigned int sheets = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK)
        throw AppError(u"%1 无法读取工作表"_s.arg(shown));
    for (unsigned int s = 0; s < sheets; ++s) {
        if (freexl_select_active_worksheet(h, static_cast<unsigned short>(s)) != FREEXL_OK)
            continue;
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK)
            continue;
        collector.beginSheet();
        for (unsigned int r = 0; r < rows; ++r) {
            QMap<int, QString> cells;
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                    continue;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    cells.insert(c, QString::number(v.value.int_value));
                    break;
                case FREEXL_CELL_DOUBLE:
                    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives 0.3, and a
                    // whole number such as 12 stored as a double gives 12 without a decimal point.
                    cells.insert(c, QString::number(v.value.double_value, 'g', 15));
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (v.value.text_value)
                        cells.insert(c, QString::fromUtf8(v.value.text_value));
                    break;
                default:
                    break;
                }
            }
            collector.row(cells);
        }
    }
}

// ---- .xlsx ----

class Zip
{
public:
    Zip(const QString &path, QString shown) : m_shown(std::move(shown))
    {
        m_zip = unzOpen64(QFile::encodeName(path).constData());
        if (!m_zip)
            throw AppError(u"%1 无法作为 Excel 工作簿（.xlsx）读取：不是完整的 zip 文件"_s.arg(m_shown));
    }
    ~Zip()
    {
        if (m_open)
            unzCloseCurrentFile(m_zip);
        unzClose(m_zip);
    }
    Zip(const Zip &) = delete;
    Zip &operator=(const Zip &) = delete;

    // The 2 makes minizip ignore case. The call also selects the entry that unzOpenCurrentFile in
    // open() then acts on.
    bool has(const QString &name) { return unzLocateFile(m_zip, name.toUtf8().constData(), 2) == UNZ_OK; }

    // Opens a part for reading(); false when the archive has no such part.
    bool open(const QString &name)
    {
        closePart();
        if (!has(name))
            return false;
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            throw AppError(u"%1 的 %2 无法解压（加密或压缩方式不支持）"_s.arg(m_shown, name));
        m_open = true;
        m_part = name;
        m_read = 0;
        return true;
    }
    // Up to size bytes of the open part; 0 at its end; -1 on a damaged or oversized part.
    int read(char *buffer, int size)
    {
        const int n = unzReadCurrentFile(m_zip, buffer, unsigned(size));
        if (n < 0) {
            // Failures are kept as text rather than thrown, because libxml2's C code calls this
            // through zipRead and an exception must not pass through it; PartReader::next throws
            // the text later.
            m_failure = u"%1 的 %2 已损坏，无法解压"_s.arg(m_shown, m_part);
            return -1;
        }
        m_read += n;
        // Counts the bytes really unpacked, not a size the archive declares, so a small file that
        // expands enormously is stopped. open() restarts the count for each part.
        if (m_read > kMaxPart) {
            m_failure = u"%1 的 %2 解压后超过 %3 MB"_s.arg(m_shown, m_part).arg(kMaxPart >> 20);
            return -1;
        }
        return n;
    }
    void closePart()
    {
        if (m_open)
            unzCloseCurrentFile(m_zip);
        m_open = false;
    }
    // Why the last read failed, empty when it did not.
    const QString &failure() const { return m_failure; }

private:
    unzFile m_zip = nullptr;
    QString m_shown, m_part, m_failure;
    qint64 m_read = 0;
    bool m_open = false;
};

int zipRead(void *context, char *buffer, int len)
{
    return static_cast<Zip *>(context)->read(buffer, len);
}

int zipClose(void *)
{
    return 0;
}

// A streaming read of one XML part. No DTD is loaded, no entity substituted, nothing fetched
// from the network; a document that declares a DTD at all is refused (OOXML never has one).
class PartReader
{
public:
    // The part must already be open in zip, and zip has to outlive the reader; the name given here
    // serves only for messages.
    PartReader(Zip &zip, const QString &part, const QString &shown) : m_zip(zip), m_part(part), m_shown(shown)
    {
        m_reader = xmlReaderForIO(zipRead, zipClose, &zip, nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!m_reader)
            throw AppError(u"%1 的 %2 无法读取"_s.arg(shown, part));
    }
    ~PartReader()
    {
        xmlFreeTextReader(m_reader);
        m_zip.closePart();
    }
    PartReader(const PartReader &) = delete;
    PartReader &operator=(const PartReader &) = delete;

    // The next node; false at the end. Throws on malformed XML or a DTD.
    bool next()
    {
        const int r = xmlTextReaderRead(m_reader);
        if (r < 0) {
            // To libxml2 a failed read is just an error, so the reason Zip kept is preferred over
            // the general complaint about bad XML.
            if (!m_zip.failure().isEmpty())
                throw AppError(m_zip.failure());
            throw AppError(u"%1 的 %2 不是有效的 XML"_s.arg(m_shown, m_part));
        }
        if (r == 0)
            return false;
        const int type = xmlTextReaderNodeType(m_reader);
        // A DOCTYPE comes before the root element, so the throw happens before any content is
        // used.
        if (type == XML_READER_TYPE_DOCUMENT_TYPE || type == XML_READER_TYPE_ENTITY_REFERENCE ||
            type == XML_READER_TYPE_ENTITY)
            throw AppError(u"%1 的 %2 含有 DTD 或实体，出于安全不予读取"_s.arg(m_shown, m_part));
        return true;
    }
    int type() const { return xmlTextReaderNodeType(m_reader); }
    bool isStart() const { return type() == XML_READER_TYPE_ELEMENT; }
    bool isEnd() const { return type() == XML_READER_TYPE_END_ELEMENT; }
    bool isEmptyElement() const { return xmlTextReaderIsEmptyElement(m_reader) == 1; }
    // Whitespace nodes count as text, so a string of blanks, or a formatted run holding a single
    // space, is not lost.
    bool isText() const
    {
        const int t = type();
        return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA ||
               t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || t == XML_READER_TYPE_WHITESPACE;
    }
    // The name without its prefix, so x:row and row both match.
    QByteArray name() const
    {
        const xmlChar *n = xmlTextReaderConstLocalName(m_reader);
        return n ? QByteArray(reinterpret_cast<const char *>(n)) : QByteArray();
    }
    QString value() const
    {
        const xmlChar *v = xmlTextReaderConstValue(m_reader);
        return v ? QString::fromUtf8(reinterpret_cast<const char *>(v)) : QString();
    }
    QString attribute(const char *localName) const
    {
        // Attributes of OOXML carry no prefix except the relationships' r:id.
        xmlChar *v = xmlTextReaderGetAttribute(m_reader, reinterpret_cast<const xmlChar *>(localName));
        if (!v)
            return {};
        const QString s = QString::fromUtf8(reinterpret_cast<const char *>(v));
        // libxml2 hands out a copy here, unlike the pointers used in name() and value().
        xmlFree(v);
        return s;
    }
    QString relationshipId() const
    {
        xmlChar *v = xmlTextReaderGetAttributeNs(
            m_reader, reinterpret_cast<const xmlChar *>("id"),
            reinterpret_cast<const xmlChar *>(
                "http://schemas.openxmlformats.org/officeDocument/2006/relationships"));
        if (!v)
            return attribute("r:id");
        const QString s = QString::fromUtf8(reinterpret_cast<const char *>(v));
        xmlFree(v);
        return s;
    }

private:
    xmlTextReaderPtr m_reader = nullptr;
    Zip &m_zip;
    QString m_part, m_shown;
};

// A part's path from a relationship's target, relative to the folder of the part that names it.
QString resolveTarget(const QString &fromFolder, const QString &target)
{
    // Archive names have no leading slash. From folder xl/, /xl/a.xml gives xl/a.xml,
    // worksheets/s.xml gives xl/worksheets/s.xml, and ../b.xml gives b.xml.
    if (target.startsWith(u'/'))
        return target.mid(1);
    return QDir::cleanPath(fromFolder + target);
}

struct Relationship
{
    QString type, target;
};

// Keyed by Id, where a repeated Id keeps the last entry. A missing part gives an empty map, not an
// error.
QHash<QString, Relationship> readRelationships(Zip &zip, const QString &part, const QString &shown)
{
    QHash<QString, Relationship> out;
    if (!zip.open(part))
        return out;
    PartReader x(zip, part, shown);
    while (x.next())
        if (x.isStart() && x.name() == "Relationship")
            out.insert(x.attribute("Id"), {x.attribute("Type"), x.attribute("Target")});
    return out;
}

// Column index (A = 0) of a cell reference such as "AB12"; -1 when there is none.
int columnOf(const QString &ref)
{
    // Base 26 with digits 1 to 26: in AB12, A gives 1, B gives 1 * 26 + 2 = 28, the digit 1 ends
    // the loop, and the result is 27. A fourth letter gives -1, which also keeps col small.
    int col = 0, letters = 0;
    for (const QChar ch : ref) {
        const char16_t c = ch.toUpper().unicode();
        if (c < u'A' || c > u'Z')
            break;
        col = col * 26 + (c - u'A' + 1);
        if (++letters > 3)
            return -1;
    }
    return letters == 0 ? -1 : col - 1;
}

// Cells name a shared string by its position, so each si element must add exactly one entry, empty
// or not. Formatted text is split into several t elements, whose pieces are joined: "ab" and "c"
// give "abc".
QStringList readSharedStrings(Zip &zip, const QString &part, const QString &shown)
{
    QStringList out;
    if (part.isEmpty() || !zip.open(part))
        return out;
    PartReader x(zip, part, shown);
    QString current;
    int phonetic = 0; // inside <rPh>: the reading aid, not the text
    bool inText = false;
    while (x.next()) {
        const QByteArray n = x.isStart() || x.isEnd() ? x.name() : QByteArray();
        if (x.isStart()) {
            if (n == "si")
                current.clear();
            else if (n == "rPh" && !x.isEmptyElement())
                ++phonetic;
            else if (n == "t" && !x.isEmptyElement())
                inText = true;
            // An empty element has no end node, so its entry has to be added here; otherwise all
            // later indexes would be off by one.
            if (n == "si" && x.isEmptyElement())
                out.append(QString());
        } else if (x.isEnd()) {
            if (n == "si")
                out.append(current);
            else if (n == "rPh")
                --phonetic;
            else if (n == "t")
                inText = false;
        } else if (inText && phonetic == 0 && x.isText()) {
            current += x.value();
        }
    }
    return out;
}

// Gathers the cells of one row, then hands them to the collector. A listed part that is not in the
// archive contributes no rows.
void readWorksheet(Zip &zip, const QString &part, const QString &shown, const QStringList &shared,
                   RowCollector &collector)
{
    if (!zip.open(part))
        return;
    PartReader x(zip, part, shown);
    collector.beginSheet();
    QMap<int, QString> cells;
    // The flags tell which element the next text node belongs to. Text elsewhere, such as a
    // formula in f, matches none and is dropped.
    bool inRow = false, inValue = false, inInline = false, inText = false;
    int phonetic = 0;
    int nextColumn = 0;
    int column = -1;
    QString type, value, inlineText;
    while (x.next()) {
        if (x.isStart()) {
            const QByteArray n = x.name();
            if (n == "row") {
                cells.clear();
                nextColumn = 0;
                inRow = true;
                if (x.isEmptyElement()) {
                    collector.row(cells);
                    inRow = false;
                }
            } else if (n == "c" && inRow) {
                const int c = columnOf(x.attribute("r"));
                // A cell may omit its reference and then follows its left neighbour: after C5
                // (column 2) nextColumn is 3, so the cell counts as column D.
                column = c >= 0 ? c : nextColumn;
                if (column >= kMaxColumn)
                    throw AppError(u"%1 的 %2 有超出 Excel 范围的列"_s.arg(shown, part));
                nextColumn = column + 1;
                type = x.attribute("t");
                value.clear();
                inlineText.clear();
            } else if (n == "v" && !x.isEmptyElement()) {
                inValue = true;
            } else if (n == "is" && !x.isEmptyElement()) {
                inInline = true;
            } else if (n == "rPh" && !x.isEmptyElement()) {
                ++phonetic;
            } else if (n == "t" && inInline && !x.isEmptyElement()) {
                inText = true;
            }
        } else if (x.isEnd()) {
            const QByteArray n = x.name();
            if (n == "row") {
                collector.row(cells);
                inRow = false;
            } else if (n == "c" && inRow && column >= 0) {
                QString text;
                if (type == u"s"_s) {
                    bool ok = false;
                    const qsizetype i = value.trimmed().toLongLong(&ok);
                    // An index that is no number or lies outside the list leaves text empty, so
                    // the cell counts as absent.
                    if (ok && i >= 0 && i < shared.size())
                        text = shared[i];
                } else if (type == u"inlineStr"_s) {
                    text = inlineText;
                } else if (type == u"b"_s) {
                    text = value.trimmed() == u"1"_s ? u"TRUE"_s : u"FALSE"_s;
                } else {
                    // Numbers, formula results and error codes are kept as the file writes them,
                    // with no number format applied.
                    text = value;
                }
                if (!text.isEmpty())
                    cells.insert(column, text);
                column = -1;
            } else if (n == "v") {
                inValue = false;
            } else if (n == "is") {
                inInline = false;
            } else if (n == "rPh") {
                --phonetic;
            } else if (n == "t") {
                inText = false;
            }
        } else if (x.isText()) {
            if (inValue)
                value += x.value();
            else if (inText && phonetic == 0)
                inlineText += x.value();
        }
    }
}

void readXlsx(const QString &path, const QString &shown, RowCollector &collector)
{
    Zip zip(path, shown);
    // The usual path, kept when no relationship matches. Only the end of the type is compared, as
    // the URI before it differs between the transitional and strict formats.
    QString workbook = u"xl/workbook.xml"_s;
    for (const Relationship &r : readRelationships(zip, u"_rels/.rels"_s, shown))
        if (r.type.endsWith(u"/officeDocument"_s))
            workbook = resolveTarget(QString(), r.target);
    const qsizetype slash = workbook.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : workbook.left(slash + 1);
    // For xl/workbook.xml the folder is xl/ and this part is xl/_rels/workbook.xml.rels; a
    // workbook at the archive's root has an empty folder.
    const QString relsPart = folder + u"_rels/"_s + workbook.mid(slash + 1) + u".rels"_s;
    const QHash<QString, Relationship> rels = readRelationships(zip, relsPart, shown);
    QString sharedPart;
    for (const Relationship &r : rels)
        if (r.type.endsWith(u"/sharedStrings"_s))
            sharedPart = resolveTarget(folder, r.target);

    QStringList sheets; // parts in the workbook's order
    if (!zip.open(workbook))
        throw AppError(u"%1 不是 Excel 工作簿：缺少 %2"_s.arg(shown, workbook));
    {
        // The inner scope ends the reader, and with it the open workbook part, before the same Zip
        // opens the next one.
        PartReader x(zip, workbook, shown);
        while (x.next()) {
            if (x.isStart() && x.name() == "sheet") {
                const auto it = rels.constFind(x.relationshipId());
                // A sheet whose id has no relationship is left out without an error.
                if (it != rels.cend())
                    sheets << resolveTarget(folder, it->target);
            }
        }
    }
    const QStringList shared = readSharedStrings(zip, sharedPart, shown);
    for (const QString &sheet : sheets)
        readWorksheet(zip, sheet, shown, shared, collector);
}

} // namespace

QList<ReplyRow> ReadReplyWorkbook(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(u"无法打开 %1：%2"_s.arg(shown, file.errorString()));
    if (file.size() > kMaxFile)
        throw AppError(u"%1 过大（%2 MB，上限 %3 MB），不像是本程序导出的登记表"_s.arg(shown)
                           .arg(file.size() >> 20)
                           .arg(kMaxFile >> 20));
    // The content decides, not the extension, so an .xls renamed to .xlsx is still read. A file
    // shorter than either signature matches neither and is refused.
    const QByteArray magic = file.read(8);
    file.close();
    RowCollector collector(shown);
    if (magic.startsWith("PK\x03\x04"))
        readXlsx(path, shown, collector);
    else if (magic.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        readXls(path, shown, collector);
    else
        throw AppError(u"%1 不是 Excel 工作簿（.xls 或 .xlsx）"_s.arg(shown));
    collector.finish();
    return collector.rows;
}
