/*
 * Lays out an OLE2 compound file completely before a byte is written, then writes it front to back
 * without seeking. writeCompoundFile() raises short streams to the cutoff, planSectors() gives
 * each part its sector numbers, and the builders of header, directory, FAT and DIFAT turn that one
 * plan into bytes. The write order has to follow the plan: header, streams, directory, FAT, DIFAT.
 */
#include "CompoundFile.h"

#include "AppError.h"

using namespace Qt::StringLiterals;

#include <QtEndian>
#include <algorithm>
#include <vector>

namespace {

constexpr quint32 kFreeSect = 0xFFFFFFFFu;
constexpr quint32 kEndOfChain = 0xFFFFFFFEu;
constexpr quint32 kFatSect = 0xFFFFFFFDu;
constexpr quint32 kDifSect = 0xFFFFFFFCu;
// Same bits as kFreeSect, but used in directory links, where ids count 128-byte entries and not
// sectors.
constexpr quint32 kNoStream = 0xFFFFFFFFu;
constexpr int kSector = 512;
constexpr int kIdsPerSector = kSector / 4;
constexpr int kHeaderDifat = 109;
constexpr qint64 kMiniCutoff = 4096;

void put16(char *p, quint16 v)
{
    qToLittleEndian(v, p);
}
void put32(char *p, quint32 v)
{
    qToLittleEndian(v, p);
}

// The 128-byte entry at e must be zeroed beforehand: the name's terminator and the fields not set
// here, the upper half of the size among them, are left as they are.
void putEntry(char *e, const QString &name, quint8 type, quint8 color, quint32 left, quint32 right,
              quint32 child, quint32 start, quint32 size)
{
    const int n = qMin<int>(int(name.size()), 31);
    for (int i = 0; i < n; ++i)
        put16(e + 2 * i, name.at(i).unicode());
    // The length is in bytes and counts the terminating zero: "Root Entry" has 10 characters and
    // gives 22.
    put16(e + 64, quint16((n + 1) * 2));
    e[66] = char(type);
    e[67] = char(color);
    put32(e + 68, left);
    put32(e + 72, right);
    put32(e + 76, child);
    put32(e + 116, start);
    put32(e + 120, size);
}

void writeAll(QIODevice &out, const char *data, qint64 size)
{
    if (out.write(data, size) != size)
        throw AppError(u"写入失败：%1"_s.arg(FileErrorInWords(out.errorString())));
}

void writeAll(QIODevice &out, const QByteArray &bytes)
{
    writeAll(out, bytes.constData(), bytes.size());
}

// Where everything goes, in sectors: the streams one after the other, one directory sector,
// the FAT, the DIFAT.
struct SectorPlan
{
    // Sector numbers start behind the header, so sector n lies at byte (n + 1) * 512.
    std::vector<quint32> streamStart, streamSectors; // each stream's first sector and count
    quint32 dataSectors = 0, dirSectors = 1, fatSectors = 0, difatSectors = 0;
    quint32 dirStart() const { return dataSectors; }
    quint32 fatStart() const { return dirStart() + dirSectors; }
    quint32 difatStart() const { return fatStart() + fatSectors; }
};

// The FAT must also map itself and the DIFAT, so its size is found by iterating to a fixed point.
SectorPlan planSectors(const std::vector<qint64> &streamSizes)
{
    SectorPlan p;
    for (const qint64 size : streamSizes) {
        p.streamStart.push_back(p.dataSectors);
        p.streamSectors.push_back(quint32((size + kSector - 1) / kSector));
        p.dataSectors += p.streamSectors.back();
    }
    for (;;) {
        // Each pass counts the FAT and DIFAT sectors of the pass before; neither count can shrink,
        // so the loop settles. One 4096-byte stream: 8 data sectors and 1 directory sector need 1
        // FAT sector; the second pass counts 10 sectors, still needs 1, and returns.
        const quint32 total = p.dataSectors + p.dirSectors + p.fatSectors + p.difatSectors;
        const quint32 needFat = (total + kIdsPerSector - 1) / kIdsPerSector;
        // Beyond the header's 109 slots each DIFAT sector holds 127 ids, rounded up: 110 FAT
        // sectors need 1 DIFAT sector, 236 still 1, 237 need 2.
        const quint32 needDifat =
            needFat > kHeaderDifat ? (needFat - kHeaderDifat + kIdsPerSector - 2) / (kIdsPerSector - 1) : 0;
        if (needFat == p.fatSectors && needDifat == p.difatSectors)
            return p;
        p.fatSectors = needFat;
        p.difatSectors = needDifat;
    }
}

QByteArray headerSector(const SectorPlan &p)
{
    QByteArray header(kSector, '\0');
    char *h = header.data();
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    memcpy(h, sig, 8);
    put16(h + 24, 0x003E); // minor version
    put16(h + 26, 0x0003); // major version: 512-byte sectors
    put16(h + 28, 0xFFFE); // little-endian
    put16(h + 30, 9);      // sector size 2^9
    put16(h + 32, 6);      // mini sector size 2^6
    put32(h + 44, p.fatSectors);
    put32(h + 48, p.dirStart());
    put32(h + 56, quint32(kMiniCutoff));
    put32(h + 60, kEndOfChain); // no mini FAT
    put32(h + 64, 0);
    put32(h + 68, p.difatSectors ? p.difatStart() : kEndOfChain);
    put32(h + 72, p.difatSectors);
    // Slots past the last FAT sector must read as free, since a zero would name sector 0, which
    // belongs to the first stream.
    for (int i = 0; i < kHeaderDifat; ++i)
        put32(h + 76 + 4 * i, quint32(i) < p.fatSectors ? p.fatStart() + quint32(i) : kFreeSect);
    return header;
}

// The directory's order of names: shorter first, then by upper-case code units.
bool entryLess(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    return a.toUpper() < b.toUpper();
}

// The root and its streams (entries 1..n in the given order) in one sector. The streams form
// the root's red-black tree of siblings: the middle one black at the top, the others red.
QByteArray directorySectors(const SectorPlan &p, const QList<CompoundStream> &streams,
                            const std::vector<qint64> &sizes)
{
    QByteArray dir(int(kSector * p.dirSectors), '\0');
    const int n = int(streams.size());
    std::vector<int> sorted(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        sorted[size_t(i)] = i;
    std::sort(sorted.begin(), sorted.end(),
              [&](int a, int b) { return entryLess(streams.at(a).name, streams.at(b).name); });
    // Of two streams the second in order is on top with the first at its left; of three the second
    // has one on each side; a single stream has no siblings.
    const int top = sorted[size_t(n / 2)];
    std::vector<quint32> left(size_t(n), kNoStream), right(size_t(n), kNoStream);
    for (int k = 0; k < n / 2; ++k) // n <= 3: at most one on each side
        left[size_t(top)] = quint32(sorted[size_t(k)] + 1);
    if (n / 2 + 1 < n)
        right[size_t(top)] = quint32(sorted[size_t(n / 2 + 1)] + 1);
    // Root entry: no mini stream.
    putEntry(dir.data(), u"Root Entry"_s, 5, 1, kNoStream, kNoStream, quint32(top + 1), kEndOfChain, 0);
    // The size recorded is the raised one, so a 100-byte stream is listed with 4096 and a reader
    // looks it up in the FAT and not in a mini stream.
    for (int i = 0; i < n; ++i)
        putEntry(dir.data() + 128 * (i + 1), streams.at(i).name, 2, i == top ? 1 : 0, left[size_t(i)],
                 right[size_t(i)], kNoStream, p.streamStart[size_t(i)], quint32(sizes[size_t(i)]));
    // Unused entries keep type 0 but need their links set, because a zero link would point at the
    // root.
    for (int i = n + 1; i < 4; ++i) {
        char *e = dir.data() + 128 * i;
        put32(e + 68, kNoStream);
        put32(e + 72, kNoStream);
        put32(e + 76, kNoStream);
    }
    return dir;
}

QByteArray fatSectors(const SectorPlan &p)
{
    // Entries past the last sector stay free. Streams of 4096 and 5000 bytes take sectors 0-7 and
    // 8-17: entries 7 and 17 end their chains, 18 is the directory and 19 the FAT itself.
    std::vector<quint32> fat(size_t(p.fatSectors) * kIdsPerSector, kFreeSect);
    for (size_t k = 0; k < p.streamStart.size(); ++k) {
        const quint32 first = p.streamStart[k], end = first + p.streamSectors[k];
        for (quint32 i = first; i < end; ++i)
            fat[i] = i + 1 < end ? i + 1 : kEndOfChain;
    }
    fat[p.dirStart()] = kEndOfChain;
    for (quint32 i = 0; i < p.fatSectors; ++i)
        fat[p.fatStart() + i] = kFatSect;
    for (quint32 i = 0; i < p.difatSectors; ++i)
        fat[p.difatStart() + i] = kDifSect;
    QByteArray bytes(int(fat.size() * 4), '\0');
    for (size_t i = 0; i < fat.size(); ++i)
        put32(bytes.data() + 4 * i, fat[i]);
    return bytes;
}

// The FAT sector ids the header has no room for: 127 per DIFAT sector, then the next one's id.
QByteArray difatSectors(const SectorPlan &p)
{
    QByteArray out(int(kSector * p.difatSectors), '\0');
    quint32 nextFat = kHeaderDifat;
    for (quint32 d = 0; d < p.difatSectors; ++d) {
        char *sec = out.data() + kSector * d;
        for (int i = 0; i < kIdsPerSector - 1; ++i, ++nextFat)
            put32(sec + 4 * i, nextFat < p.fatSectors ? p.fatStart() + nextFat : kFreeSect);
        put32(sec + 4 * (kIdsPerSector - 1), d + 1 < p.difatSectors ? p.difatStart() + d + 1 : kEndOfChain);
    }
    return out;
}

} // namespace

void writeCompoundFile(QIODevice &out, const QString &streamName, const QByteArray &stream)
{
    writeCompoundFile(out, {CompoundStream{streamName, stream}});
}

void writeCompoundFile(QIODevice &out, const QList<CompoundStream> &streams)
{
    // The single directory sector has room for four entries, and the root takes one.
    if (streams.isEmpty() || streams.size() > 3)
        throw AppError(u"复合文档须有 1 至 3 个流"_s);
    std::vector<qint64> sizes;
    qint64 total = 0;
    for (const CompoundStream &st : streams) {
        sizes.push_back(qMax<qint64>(st.data.size(), kMiniCutoff));
        total += sizes.back();
    }
    // Keeps the sizes within the 32-bit fields and the int casts above.
    if (total > qint64(0x7FFFFFFF))
        throw AppError(u"工作簿超过 2 GB，无法写入"_s);
    const SectorPlan plan = planSectors(sizes);

    writeAll(out, headerSector(plan));
    for (qsizetype k = 0; k < streams.size(); ++k) {
        const QByteArray &data = streams.at(k).data;
        writeAll(out, data.constData(), data.size());
        // Fills up to the planned sector count, which covers both the cutoff and a partial last
        // sector: 100 bytes get 3996 zeros, 5000 get 120.
        const qint64 pad = qint64(plan.streamSectors[size_t(k)]) * kSector - data.size();
        if (pad > 0)
            writeAll(out, QByteArray(int(pad), '\0'));
    }
    writeAll(out, directorySectors(plan, streams, sizes));
    writeAll(out, fatSectors(plan));
    writeAll(out, difatSectors(plan));
}
