/*
 * Reads the rows of a register back from an .xls or .xlsx workbook, with the document keywords if
 * the caller wants them. ReadReplyWorkbook() checks size and signature and picks readXls() or
 * readXlsx(); both feed one RowCollector, calling beginSheet() before a sheet's rows and row() for
 * each of them, and finish() comes after the last sheet. The .xlsx path runs through Zip, which
 * has one part open at a time, and PartReader, which parses that part as a stream. Limits on rows,
 * columns, inflated bytes and text are applied while reading.
 */
#include "ReplyWorkbook.h"

#include "AppError.h"
#include "GbkCodec.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <algorithm>
#include <cctype>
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
    // Forgets the heading's columns, so that rows of a sheet without a heading of its own are not
    // read by the previous sheet's. The collected rows and the row count carry on over all sheets.
    void beginSheet() { m_table = m_description = m_reply = m_code = -1; }
    void row(const QMap<int, QString> &cells)
    {
        // Counts every row handed in, blank ones and headings included, over the whole workbook.
        if (++m_rowsSeen > kMaxRows)
            throw AppError(u"%1 的行数超过 %2，不像是本程序导出的登记表"_s.arg(m_shown).arg(kMaxRows));
        // Found into locals first: a row with just some of the titles must leave the columns in
        // force untouched. If a title occurs twice, the rightmost column wins, as the map runs in
        // column order.
        int table = -1, description = -1, reply = -1, code = -1;
        for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
            const QString t = it.value().trimmed();
            if (t == u"表号"_s)
                table = it.key();
            else if (t == u"问题描述"_s)
                description = it.key();
            else if (t == u"回复情况"_s)
                reply = it.key();
            else if (t == u"单位代码"_s)
                code = it.key();
        }
        // Table and description alone do not make a heading; the reply column marks a register
        // sheet, the code column without a reply column a 明细 sheet. A second heading further down
        // the sheet switches the columns from there on.
        if (table >= 0 && description >= 0 && (reply >= 0 || code >= 0)) {
            m_table = table;
            m_description = description;
            m_reply = reply;
            // The reply column takes precedence: a sheet with both is a register and its codes are
            // not collected.
            m_code = reply >= 0 ? -1 : code;
            // Only register headings count, so a workbook with just a 明细 sheet is refused by
            // finish().
            if (reply >= 0)
                ++m_headings;
            return;
        }
        // Rows above the heading, such as a title line, belong to no column yet.
        if (m_description < 0)
            return;
        // Rows without a description are dropped on both kinds of sheet, which keeps the two lists
        // comparable position by position.
        const QString text = cells.value(m_description);
        if (text.trimmed().isEmpty())
            return;
        // The 明细 texts are stored trimmed, the register's as they stand in the cells; finish()
        // trims the latter for its comparison.
        if (m_code >= 0)
            m_details.append({cells.value(m_code).trimmed(), text.trimmed()});
        else
            rows.append({cells.value(m_table), text, cells.value(m_reply), QString()});
    }
    // Call once, after the last sheet: the 明细 sheet may come before or after the register, so the
    // two can be matched only when both are complete.
    void finish()
    {
        if (m_headings == 0)
            throw AppError(
                u"%1 中没有找到登记表：没有一个工作表有“表号”“问题描述”“回复情况”的标题行"_s.arg(m_shown));
        // The 明细 sheet lists the register's rows in its order with their organization, which
        // tells apart Findings of one text (two branches of one name). Only a 明细 that still
        // matches the register row for row says so; one edited apart from it says nothing.
        if (m_details.size() != rows.size())
            return;
        // All descriptions are compared before the first code is assigned, so a mismatch in the
        // last row leaves every orgCode empty instead of some of them filled.
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (m_details[i].second != rows[i].description.trimmed())
                return;
        for (qsizetype i = 0; i < rows.size(); ++i)
            rows[i].orgCode = m_details[i].first;
    }
    QList<ReplyRow> rows;

private:
    QString m_shown;
    int m_table = -1, m_description = -1, m_reply = -1, m_code = -1;
    int m_headings = 0;
    QList<std::pair<QString, QString>> m_details; // 明细: code, description
    qint64 m_rowsSeen = 0;
};

// ---- .xls document keywords ----

// The keywords of an .xls's SummaryInformation property set, read from the compound file by
// hand (libfreexl reads only the workbook stream). Anything unexpected gives no keywords: they
// only name the check, and the rows match without them.
class CompoundReader
{
public:
    explicit CompoundReader(const QString &path) : m_file(path) {}

    // Serves one call per object, since m_fat is appended to and not cleared. Returns an empty
    // array when the file cannot be opened, the header does not fit or no stream has the name.
    QByteArray stream(const QString &wanted)
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray h = m_file.read(512);
        if (h.size() < 512 || !h.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
            return {};
        // The header gives the sizes as powers of two: 9 is 512 bytes, 12 is 4096, and the mini
        // sector's 6 is 64, the size the mini stream loop below relies on.
        const int shift = u16(h, 0x1E), miniShift = u16(h, 0x20);
        if ((shift != 9 && shift != 12) || miniShift != 6)
            return {};
        m_sector = 1 << shift;
        // The upper bound for sector ids and for loop turns, capped at 4,194,304. The format's
        // markers (free, end of chain and the like) are far above it, so one comparison with
        // m_sectors stops at them and at damaged ids alike.
        m_sectors = quint32(std::min<qint64>((m_file.size() + m_sector - 1) / m_sector, 1 << 22));
        // The FAT's sectors: 109 in the header, the rest along the DIFAT chain.
        QList<quint32> fatSectors;
        for (int i = 0; i < 109; ++i)
            fatSectors << u32(h, 0x4C + 4 * i);
        quint32 difat = u32(h, 0x44);
        // The count n ends a DIFAT chain that leads back into itself.
        for (quint32 n = 0; difat < m_sectors && n < m_sectors; ++n) {
            const QByteArray d = sector(difat);
            // Stops before the last id, which is the link to the next DIFAT sector: 127 ids of 128
            // in a 512-byte sector.
            for (int i = 0; i + 4 < m_sector; i += 4)
                fatSectors << u32(d, i);
            difat = u32(d, m_sector - 4);
        }
        for (const quint32 f : fatSectors) {
            // Unused slots hold the free marker and are passed over here.
            if (f >= m_sectors)
                continue;
            const QByteArray d = sector(f);
            for (int i = 0; i < m_sector; i += 4)
                m_fat << u32(d, i);
            // A FAT longer than the file has sectors tells nothing more; stopping keeps a header
            // that repeats its FAT sectors from growing the list without end.
            if (m_fat.size() > qsizetype(m_sectors) + m_sector)
                break;
        }
        // The directory is read along its whole chain, with no size to cut it at.
        const QByteArray dir = chain(u32(h, 0x30), -1);
        const quint32 cutoff = u32(h, 0x38);
        QByteArray ministream;
        // Goes through the entries in storage order and ignores the tree links. The root (type 5)
        // is the first entry of the format, so the mini stream is at hand before a small stream
        // asks for it.
        for (int e = 0; e + 128 <= dir.size(); e += 128) {
            const int type = quint8(dir[e + 66]);
            // The stored length is in bytes and includes the terminator: 40 bytes give 40 / 2 - 1
            // = 19 characters, the length of "\x05SummaryInformation". The bounds keep a damaged
            // length inside the 64-byte field and from going negative.
            const int nameBytes = std::min<int>(u16(dir, e + 64), 64);
            const QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(dir.constData() + e),
                                                    std::max(0, nameBytes / 2 - 1));
            const quint32 start = u32(dir, e + 116), size = u32(dir, e + 120);
            if (type == 5)
                ministream = chain(start, size);
            if (type != 2 || name != wanted)
                continue;
            if (size >= cutoff)
                return chain(start, size);
            // A small stream lives in the mini stream, along the mini FAT.
            const QByteArray miniFat = chain(u32(h, 0x3C), -1);
            QByteArray out;
            quint32 s = start;
            // Ends at an id outside the mini stream, when enough bytes are there, or at the turn
            // limit if the chain loops. A stream of 200 bytes collects four mini sectors, 256
            // bytes, and is cut back to 200.
            for (quint32 n = 0;
                 s < quint32(ministream.size() / 64) && out.size() < qsizetype(size) && n < m_sectors * 8;
                 ++n) {
                out += ministream.mid(qsizetype(s) * 64, 64);
                // An id the mini FAT does not cover counts as the end of the chain.
                s = 4 * qsizetype(s) + 4 <= miniFat.size() ? u32(miniFat, int(4 * s)) : 0xFFFFFFFE;
            }
            return out.left(size);
        }
        return {};
    }

private:
    static int u16(const QByteArray &b, int at)
    {
        return at + 2 <= b.size() ? quint8(b[at]) | quint8(b[at + 1]) << 8 : 0;
    }
    static quint32 u32(const QByteArray &b, int at)
    {
        // Past the end this gives all ones, which is above any m_sectors: a short or unreadable
        // sector therefore ends a chain instead of leading to sector 0.
        return at + 4 <= b.size() ? quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16 : 0xFFFFFFFF;
    }
    QByteArray sector(quint32 n)
    {
        // The header occupies the first sector's place, so sector 0 starts at byte 512, or at 4096
        // with the larger sectors.
        if (!m_file.seek((qint64(n) + 1) * m_sector))
            return {};
        return m_file.read(m_sector);
    }
    // A chain of sectors from start; size < 0: the whole chain. At most as many sectors as the
    // file has, so a looping chain ends.
    QByteArray chain(quint32 start, qint64 size)
    {
        QByteArray out;
        // With size 1000 and 512-byte sectors two turns give 1024 bytes, which the return cuts to
        // 1000. A start that is already a marker yields an empty array.
        for (quint32 s = start, n = 0; s < m_sectors && n < m_sectors && (size < 0 || out.size() < size);
             ++n) {
            out += sector(s);
            s = s < quint32(m_fat.size()) ? m_fat[s] : 0xFFFFFFFE;
        }
        return size < 0 ? out : out.left(size);
    }

    QFile m_file;
    int m_sector = 512;
    quint32 m_sectors = 0;
    QList<quint32> m_fat;
};

// Returns the keywords, or an empty string when the stream, the property or a known text type is
// absent; a damaged property set raises no error.
QString XlsKeywords(const QString &path)
{
    const QByteArray s = CompoundReader(path).stream(u"\x05SummaryInformation"_s);
    // Reads past the end give 0, so an empty stream leads to a count of 0 and to no keywords.
    const auto u32 = [&s](qsizetype at) -> quint32 {
        if (at < 0 || at + 4 > s.size())
            return 0;
        return quint32(quint8(s[at])) | quint32(quint8(s[at + 1])) << 8 | quint32(quint8(s[at + 2])) << 16 |
               quint32(quint8(s[at + 3])) << 24;
    };
    // A 28-byte header and the 16-byte format id come first, so the first section's offset is at
    // 44. In the section the property count is at 4, and from 8 on come pairs of id and offset,
    // the offsets counted from the section's start.
    const qsizetype section = u32(44);
    const quint32 count = std::min<quint32>(u32(section + 4), 1000);
    // Used if the set names no code page; it ends in the Latin-1 branch below.
    int codePage = 1252;
    qsizetype keywords = -1;
    // Keywords are only located here and decoded after the loop, because the code page (id 1) may
    // be listed after them (id 5).
    for (quint32 i = 0; i < count; ++i) {
        const quint32 id = u32(section + 8 + 8 * i), at = u32(section + 12 + 8 * i);
        // Type 2 is a 16-bit integer. Masking keeps it unsigned, so that 65001 does not turn
        // negative.
        if (id == 1 && (u32(section + at) & 0xFFFF) == 2)
            codePage = int(u32(section + at + 4) & 0xFFFF);
        else if (id == 5)
            keywords = section + at;
    }
    if (keywords < 0)
        return {};
    const quint32 type = u32(keywords) & 0xFFFF;
    // The length counts characters for type 0x1F and bytes for 0x1E, hence the doubling below. It
    // is capped at 65,536, and mid() stops at the end of the stream if the length claims more.
    const qsizetype length = std::min<quint32>(u32(keywords + 4), 1 << 16);
    QByteArray bytes = s.mid(keywords + 8, type == 0x1F ? 2 * length : length);
    // Code page 1200 is UTF-16, so even a byte string (0x1E) holds 16-bit units there. section()
    // keeps what precedes the first zero character.
    if (type == 0x1F || (type == 0x1E && codePage == 1200))
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
            .section(QChar(0), 0, 0);
    if (type != 0x1E)
        return {};
    // The stored length may include the terminator and padding, so the text is cut at its first
    // zero byte.
    bytes = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
    if (codePage == 65001)
        return QString::fromUtf8(bytes);
    if (codePage == 936)
        return Gbk::decode(bytes);
    return QString::fromLatin1(bytes);
}

// ---- .xls ----

void readXls(const QString &path, const QString &shown, RowCollector &collector, QString *keywords)
{
    // Done through a separate opening of the file; failing here leaves the keywords empty and the
    // rows are still read.
    if (keywords)
        *keywords = XlsKeywords(path);
    const void *h = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &h);
    // Closes the workbook on each way out, the throws below included. It is set up before the
    // result is checked, so a handle that came with an error code is released too.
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
        // A sheet that cannot be selected or measured is left out, and the others are still read.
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
                // A cell that cannot be read is missing from the map, just as an empty one is;
                // RowCollector sees no difference.
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                    continue;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    cells.insert(c, QString::number(v.value.int_value));
                    break;
                case FREEXL_CELL_DOUBLE:
                    // Fifteen significant digits hide the binary remainder: 0.30000000000000004
                    // becomes "0.3".
                    cells.insert(c, QString::number(v.value.double_value, 'g', 15));
                    break;
                // libfreexl delivers dates and times as formatted text, so they share the text
                // branch.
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
    // Throws when the archive cannot be opened; the destructor does not run then, but there is no
    // handle to close either.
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

    // Makes the entry the archive's current one, which open() relies on. The 2 asks minizip to
    // compare names without regard to case.
    bool has(const QString &name) { return unzLocateFile(m_zip, name.toUtf8().constData(), 2) == UNZ_OK; }

    // Opens a part for reading(); false when the archive has no such part.
    bool open(const QString &name)
    {
        // The archive has one current entry, so opening a part ends the one before; a PartReader
        // still at work on it would lose its input.
        closePart();
        if (!has(name))
            return false;
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            throw AppError(u"%1 的 %2 无法解压（加密或压缩方式不支持）"_s.arg(m_shown, name));
        m_open = true;
        m_part = name;
        // kMaxPart applies to each part by itself, not to the archive as a whole.
        m_read = 0;
        return true;
    }
    // Up to size bytes of the open part; 0 at its end; -1 on a damaged or oversized part.
    int read(char *buffer, int size)
    {
        const int n = unzReadCurrentFile(m_zip, buffer, unsigned(size));
        // Called from inside libxml2, whose C code an exception must not cross. The reason is
        // stored and PartReader::next() throws it.
        if (n < 0) {
            m_failure = u"%1 的 %2 已损坏，无法解压"_s.arg(m_shown, m_part);
            return -1;
        }
        m_read += n;
        // Counts the bytes really inflated, whatever size the archive states for the part.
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

// Does nothing, as the entry is closed by ~PartReader() through closePart().
int zipClose(void *)
{
    return 0;
}

// A streaming read of one XML part. No DTD is loaded, no entity substituted, nothing fetched
// from the network; a document that declares a DTD at all is refused (OOXML never has one).
class PartReader
{
public:
    // The part must have been opened with zip.open() just before. The reader keeps a reference to
    // zip, which has to outlive it.
    PartReader(Zip &zip, const QString &part, const QString &shown) : m_zip(zip), m_part(part), m_shown(shown)
    {
        // Without the option that substitutes entities, a reference to a declared one arrives as a
        // node of its own, which next() refuses.
        m_reader = xmlReaderForIO(zipRead, zipClose, &zip, nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!m_reader)
            throw AppError(u"%1 的 %2 无法读取"_s.arg(shown, part));
    }
    ~PartReader()
    {
        // The parser goes first, since its input callback reads from the entry closed next.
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
            // To the parser a failed read and bad markup both end in an error, so the archive's
            // more exact reason is preferred when there is one.
            if (!m_zip.failure().isEmpty())
                throw AppError(m_zip.failure());
            throw AppError(u"%1 的 %2 不是有效的 XML"_s.arg(m_shown, m_part));
        }
        if (r == 0)
            return false;
        // A DTD comes before the root element, so the document is refused before any of its
        // content is used.
        const int type = xmlTextReaderNodeType(m_reader);
        if (type == XML_READER_TYPE_DOCUMENT_TYPE || type == XML_READER_TYPE_ENTITY_REFERENCE ||
            type == XML_READER_TYPE_ENTITY)
            throw AppError(u"%1 的 %2 含有 DTD 或实体，出于安全不予读取"_s.arg(m_shown, m_part));
        return true;
    }
    int type() const { return xmlTextReaderNodeType(m_reader); }
    bool isStart() const { return type() == XML_READER_TYPE_ELEMENT; }
    bool isEnd() const { return type() == XML_READER_TYPE_END_ELEMENT; }
    // An element written as <x/> is reported as a start with no end to follow. Callers must test
    // this before they set a flag that the end would clear.
    bool isEmptyElement() const { return xmlTextReaderIsEmptyElement(m_reader) == 1; }
    // The whitespace types are included so that blanks between words, standing alone in a run, are
    // not lost.
    bool isText() const
    {
        const int t = type();
        return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA ||
               t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || t == XML_READER_TYPE_WHITESPACE;
    }
    QByteArray name() const
    {
        // The local name, so elements are recognized whatever prefix the writer gave them.
        const xmlChar *n = xmlTextReaderConstLocalName(m_reader);
        return n ? QByteArray(reinterpret_cast<const char *>(n)) : QByteArray();
    }
    QString value() const
    {
        const xmlChar *v = xmlTextReaderConstValue(m_reader);
        return v ? QString::fromUtf8(reinterpret_cast<const char *>(v)) : QString();
    }
    // A missing attribute gives a null string. libxml2 hands over a copy, which must be released
    // with xmlFree.
    QString attribute(const char *localName) const
    {
        // Attributes of OOXML carry no prefix except the relationships' r:id.
        xmlChar *v = xmlTextReaderGetAttribute(m_reader, reinterpret_cast<const xmlChar *>(localName));
        if (!v)
            return {};
        const QString s = QString::fromUtf8(reinterpret_cast<const char *>(v));
        xmlFree(v);
        return s;
    }
    // Looks the id up by namespace, so another prefix than r works too; the literal r:id is the
    // fallback when that namespace does not match.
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

// OOXML writes a character that XML cannot hold (a control character) as _xHHHH_, and a text
// that itself reads like that with its underscore escaped (_x005F_); Excel, WPS, LibreOffice
// and our writer all do. Decoded once, left to right.
QString decodeEscapes(const QString &text)
{
    if (!text.contains(u"_x"_s))
        return text;
    QString out;
    out.reserve(text.size());
    const auto hex = [](QChar c) {
        return std::isxdigit(static_cast<unsigned char>(c.toLatin1())) && c.unicode() < 128;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A full escape takes seven characters, so one cut off by the end of the text stays as it
        // is. "_x005F_x000D_" becomes "_x000D_": the first seven characters give the underscore,
        // and reading goes on behind them, so the result is not decoded again.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && hex(text[i + 2]) &&
            hex(text[i + 3]) && hex(text[i + 4]) && hex(text[i + 5]) && text[i + 6] == u'_') {
            out += QChar(char16_t(text.mid(i + 2, 4).toUShort(nullptr, 16)));
            // Together with the loop's own step this passes all seven characters.
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The text a workbook may make the reader keep (shared strings, inline strings and values),
// counted as it is read: a small file whose strings inflate is refused before it fills the
// memory, not after.
class TextBudget
{
public:
    explicit TextBudget(QString shown) : m_shown(std::move(shown)) {}
    // Called with each piece before it is appended. One total covers shared strings and cell
    // values; a cell that refers to a shared string is not counted again.
    void take(qsizetype characters)
    {
        m_used += characters;
        if (m_used > kMaxText)
            throw AppError(u"%1 的文字超过 %2 百万字，不像是本程序导出的登记表"_s.arg(m_shown).arg(
                kMaxText / 1'000'000));
    }
    // Counts the strings themselves, as empty ones take nothing from the character total and still
    // cost a list entry.
    void takeString()
    {
        if (++m_strings > kMaxStrings)
            throw AppError(
                u"%1 的字符串超过 %2 个，不像是本程序导出的登记表"_s.arg(m_shown).arg(kMaxStrings));
    }

private:
    QString m_shown;
    qint64 m_used = 0, m_strings = 0;
};

// A part's path from a relationship's target, relative to the folder of the part that names it.
QString resolveTarget(const QString &fromFolder, const QString &target)
{
    // A leading slash means the archive's root: "/xl/a.xml" is "xl/a.xml". Otherwise "xl/" with
    // "../docProps/a.xml" gives "docProps/a.xml".
    if (target.startsWith(u'/'))
        return target.mid(1);
    return QDir::cleanPath(fromFolder + target);
}

struct Relationship
{
    QString type, target;
};

QHash<QString, Relationship> readRelationships(Zip &zip, const QString &part, const QString &shown)
{
    QHash<QString, Relationship> out;
    // A missing part gives no relationships and is no error; readXlsx() then goes by its default
    // path.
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
    // Letters are digits of a base-26 number from 1 to 26: for "AB12", A gives 1, B gives 1 * 26 +
    // 2 = 28, and the index is 27. More than three letters give -1, which also keeps col from
    // overflowing.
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

// Cells refer to these strings by position, so the list must have one entry for each <si>. The
// runs of one <si> are joined into one string.
QStringList readSharedStrings(Zip &zip, const QString &part, const QString &shown, TextBudget &budget)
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
            // An empty <si/> has no end node, so it is added here; left out, it would shift the
            // index of all strings after it.
            if (n == "si" && x.isEmptyElement()) {
                budget.takeString();
                out.append(QString());
            }
        } else if (x.isEnd()) {
            if (n == "si") {
                budget.takeString();
                out.append(decodeEscapes(current));
            } else if (n == "rPh")
                --phonetic;
            else if (n == "t")
                inText = false;
        } else if (inText && phonetic == 0 && x.isText()) {
            const QString v = x.value();
            budget.take(v.size());
            current += v;
        }
    }
    return out;
}

void readWorksheet(Zip &zip, const QString &part, const QString &shown, const QStringList &shared,
                   RowCollector &collector, TextBudget &budget)
{
    // A sheet whose part is missing is passed over without an error.
    if (!zip.open(part))
        return;
    PartReader x(zip, part, shown);
    collector.beginSheet();
    QMap<int, QString> cells;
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
                // <row/> brings no end node, so the blank row is handed on here.
                if (x.isEmptyElement()) {
                    collector.row(cells);
                    inRow = false;
                }
            } else if (n == "c" && inRow) {
                // The reference is optional. A cell without one follows its predecessor: after C5
                // (column 2) comes column 3. An empty <c/> moves nextColumn on as well.
                const int c = columnOf(x.attribute("r"));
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
                    // An index that is no number or outside the list leaves the cell empty.
                    if (ok && i >= 0 && i < shared.size())
                        text = shared[i];
                } else if (type == u"inlineStr"_s) {
                    text = decodeEscapes(inlineText);
                } else if (type == u"str"_s) {
                    text = decodeEscapes(value);
                } else if (type == u"b"_s) {
                    text = value.trimmed() == u"1"_s ? u"TRUE"_s : u"FALSE"_s;
                } else {
                    // Numbers and the remaining types keep the text the file holds, with no
                    // rounding or date formatting.
                    text = value;
                }
                // Empty texts are not stored, so a blank cell and an absent one look alike to the
                // collector.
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
            // Text outside <v> and inline <t> is dropped, a formula's source in <f> included; of a
            // formula cell the stored result is taken.
            if (inValue || (inText && phonetic == 0)) {
                const QString v = x.value();
                budget.take(v.size());
                (inValue ? value : inlineText) += v;
            }
        }
    }
}

// The text of the first element of this local name in a part.
QString elementText(Zip &zip, const QString &part, const QByteArray &name, const QString &shown)
{
    if (part.isEmpty() || !zip.open(part))
        return {};
    PartReader x(zip, part, shown);
    QString text;
    bool inside = false;
    while (x.next()) {
        // Collects up to the next end tag of any name, which suits elements holding plain text. An
        // empty or absent element gives an empty string.
        if (x.isStart() && x.name() == name && !x.isEmptyElement())
            inside = true;
        else if (x.isEnd() && inside)
            return text;
        else if (inside && x.isText())
            text += x.value();
    }
    return text;
}

void readXlsx(const QString &path, const QString &shown, RowCollector &collector, QString *keywords)
{
    Zip zip(path, shown);
    // The usual place of the workbook, kept if the package's relationships do not name another.
    // core stays empty without properties, and elementText() then returns nothing.
    QString workbook = u"xl/workbook.xml"_s, core;
    for (const Relationship &r : readRelationships(zip, u"_rels/.rels"_s, shown)) {
        // Compared by the ending, as the address in front of it differs between the transitional
        // and strict forms of OOXML.
        if (r.type.endsWith(u"/officeDocument"_s))
            workbook = resolveTarget(QString(), r.target);
        else if (r.type.endsWith(u"/core-properties"_s))
            core = resolveTarget(QString(), r.target);
    }
    if (keywords)
        *keywords = elementText(zip, core, "keywords", shown);
    // For "xl/workbook.xml" the folder is "xl/" and the relationships are in
    // "xl/_rels/workbook.xml.rels".
    const qsizetype slash = workbook.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : workbook.left(slash + 1);
    const QString relsPart = folder + u"_rels/"_s + workbook.mid(slash + 1) + u".rels"_s;
    const QHash<QString, Relationship> rels = readRelationships(zip, relsPart, shown);
    QString sharedPart;
    for (const Relationship &r : rels)
        if (r.type.endsWith(u"/sharedStrings"_s))
            sharedPart = resolveTarget(folder, r.target);

    // The hash of relationships has no order, so the sheet order is taken from the workbook part;
    // the collected rows follow it.
    QStringList sheets; // parts in the workbook's order
    if (!zip.open(workbook))
        throw AppError(u"%1 不是 Excel 工作簿：缺少 %2"_s.arg(shown, workbook));
    {
        // The braces matter: the reader's destructor closes the archive's current entry and has to
        // run before the next part is opened.
        PartReader x(zip, workbook, shown);
        while (x.next()) {
            if (x.isStart() && x.name() == "sheet") {
                const auto it = rels.constFind(x.relationshipId());
                if (it != rels.cend())
                    sheets << resolveTarget(folder, it->target);
            }
        }
    }
    TextBudget budget(shown);
    // Read before the sheets, whose cells hold nothing but an index into this list. The same
    // budget goes on to the sheets.
    const QStringList shared = readSharedStrings(zip, sharedPart, shown, budget);
    for (const QString &sheet : sheets)
        readWorksheet(zip, sheet, shown, shared, collector, budget);
}

} // namespace

// Throws AppError when the file cannot be read as a register. keywords may be null if they are not
// wanted.
QList<ReplyRow> ReadReplyWorkbook(const QString &path, QString *keywords)
{
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(u"无法打开 %1：%2"_s.arg(shown, FileErrorInWords(file.errorString())));
    if (file.size() > kMaxFile)
        throw AppError(u"%1 过大（%2 MB，上限 %3 MB），不像是本程序导出的登记表"_s.arg(shown)
                           .arg(file.size() >> 20)
                           .arg(kMaxFile >> 20));
    // The signature decides, not the file name's extension, so a renamed workbook is still read by
    // the right branch. The file is closed first because both branches open the path themselves.
    const QByteArray magic = file.read(8);
    file.close();
    RowCollector collector(shown);
    if (magic.startsWith("PK\x03\x04"))
        readXlsx(path, shown, collector, keywords);
    else if (magic.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        readXls(path, shown, collector, keywords);
    else
        throw AppError(u"%1 不是 Excel 工作簿（.xls 或 .xlsx）"_s.arg(shown));
    // Must come before rows is returned: it rejects a workbook without a register heading and
    // fills in the organization codes.
    collector.finish();
    return collector.rows;
}
