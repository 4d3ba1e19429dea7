/*
 * Lays out a compound file in one forward pass: header, stream, directory, FAT, then DIFAT. The
 * sizes of all areas are settled before the first byte is written, because the header already
 * names where each one starts; the device therefore needs no seeking. Every write goes through
 * writeAll, which turns a short write into an AppError, so a failure can leave a partial file on
 * the device.
 */
#include "CompoundFile.h"

#include "AppError.h"

using namespace Qt::StringLiterals;

#include <QtEndian>
#include <vector>

namespace {

// The first four are markers in the FAT and DIFAT, not sector numbers. kNoStream has the same
// value as kFreeSect but stands in the links between directory entries.
constexpr quint32 kFreeSect = 0xFFFFFFFFu;
constexpr quint32 kEndOfChain = 0xFFFFFFFEu;
constexpr quint32 kFatSect = 0xFFFFFFFDu;
constexpr quint32 kDifSect = 0xFFFFFFFCu;
constexpr quint32 kNoStream = 0xFFFFFFFFu;
constexpr int kSector = 512;
constexpr int kIdsPerSector = kSector / 4;
// The ids that fit in the header: they start at byte 76, and 76 + 109 * 4 = 512.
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

// e must point to 128 zeroed bytes, as the fields not set here are left as they are. Names are cut
// at 31 units to keep room for the closing zero.
void putEntry(char *e, const QString &name, quint8 type, quint8 color, quint32 left, quint32 right,
              quint32 child, quint32 start, quint32 size)
{
    const int n = qMin<int>(int(name.size()), 31);
    for (int i = 0; i < n; ++i)
        put16(e + 2 * i, name.at(i).unicode());
    // Length in bytes with the closing zero: "Workbook" gives (8 + 1) * 2 = 18.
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
        throw AppError(u"写入失败：%1"_s.arg(out.errorString()));
}

} // namespace

void writeCompoundFile(QIODevice &out, const QString &streamName, const QByteArray &stream)
{
    const qint64 streamSize = qMax<qint64>(stream.size(), kMiniCutoff);
    if (streamSize > qint64(0x7FFFFFFF))
        throw AppError(u"工作簿超过 2 GB，无法写入"_s);

    // Sector order: stream, directory, FAT, DIFAT. The FAT must also map itself and the
    // DIFAT, so its size is found by iterating to a fixed point.
    const quint32 dataSectors = quint32((streamSize + kSector - 1) / kSector);
    const quint32 dirSectors = 1;
    quint32 fatSectors = 0, difatSectors = 0;
    // The counts only grow until they settle. With 127 data sectors the total is 128 and needs 1
    // FAT sector; that makes 129, which needs 2; 130 still needs 2, so the loop ends.
    for (;;) {
        const quint32 total = dataSectors + dirSectors + fatSectors + difatSectors;
        const quint32 needFat = (total + kIdsPerSector - 1) / kIdsPerSector;
        // A DIFAT sector holds 127 ids, its last slot being the link. 110 FAT sectors need one,
        // 237 need two.
        const quint32 needDifat =
            needFat > kHeaderDifat ? (needFat - kHeaderDifat + kIdsPerSector - 2) / (kIdsPerSector - 1) : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    // Sector numbers start after the header, so the stream begins at sector 0.
    const quint32 dirStart = dataSectors;
    const quint32 fatStart = dirStart + dirSectors;
    const quint32 difatStart = fatStart + fatSectors;

    QByteArray header(kSector, '\0');
    char *h = header.data();
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    memcpy(h, sig, 8);
    put16(h + 24, 0x003E);
    put16(h + 26, 0x0003);
    put16(h + 28, 0xFFFE);
    // Sector sizes are stored as powers of two: 2^9 = 512 must agree with kSector.
    put16(h + 30, 9);
    put16(h + 32, 6);
    put32(h + 44, fatSectors);
    put32(h + 48, dirStart);
    put32(h + 56, quint32(kMiniCutoff));
    put32(h + 60, kEndOfChain);
    put32(h + 64, 0);
    put32(h + 68, difatSectors ? difatStart : kEndOfChain);
    put32(h + 72, difatSectors);
    for (int i = 0; i < kHeaderDifat; ++i)
        put32(h + 76 + 4 * i, quint32(i) < fatSectors ? fatStart + quint32(i) : kFreeSect);
    writeAll(out, header.constData(), header.size());

    writeAll(out, stream.constData(), stream.size());
    // Covers both the raise to the cutoff and the rest of the last sector: 1000 bytes take 8
    // sectors and get 3096 zeros.
    const qint64 pad = qint64(dataSectors) * kSector - stream.size();
    if (pad > 0) {
        const QByteArray zeros(int(pad), '\0');
        writeAll(out, zeros.constData(), zeros.size());
    }

    QByteArray dir(kSector * dirSectors, '\0');
    // Root entry: no mini stream. The single stream is the root's child, black.
    putEntry(dir.data(), u"Root Entry"_s, 5, 1, kNoStream, kNoStream, 1, kEndOfChain, 0);
    // Records the padded size. A size below the cutoff would send a reader to the mini stream,
    // which does not exist.
    putEntry(dir.data() + 128, streamName, 2, 1, kNoStream, kNoStream, kNoStream, 0, quint32(streamSize));
    // The two unused entries still need their links set, because a zero link would point to entry
    // 0, the root.
    for (int i = 2; i < 4; ++i) {
        char *e = dir.data() + 128 * i;
        put32(e + 68, kNoStream);
        put32(e + 72, kNoStream);
        put32(e + 76, kNoStream);
    }
    writeAll(out, dir.constData(), dir.size());

    std::vector<quint32> fat(size_t(fatSectors) * kIdsPerSector, kFreeSect);
    // Each sector names its successor and the last one ends the chain; three sectors give 1, 2,
    // end.
    for (quint32 i = 0; i < dataSectors; ++i)
        fat[i] = i + 1 < dataSectors ? i + 1 : kEndOfChain;
    fat[dirStart] = kEndOfChain;
    for (quint32 i = 0; i < fatSectors; ++i)
        fat[fatStart + i] = kFatSect;
    for (quint32 i = 0; i < difatSectors; ++i)
        fat[difatStart + i] = kDifSect;
    QByteArray fatBytes(int(fat.size() * 4), '\0');
    for (size_t i = 0; i < fat.size(); ++i)
        put32(fatBytes.data() + 4 * i, fat[i]);
    writeAll(out, fatBytes.constData(), fatBytes.size());

    // DIFAT sectors: 127 FAT sector ids each, then the next DIFAT sector.
    quint32 nextFat = kHeaderDifat;
    // Goes on with the FAT sectors after the 109 listed in the header, and does nothing when those
    // were enough.
    for (quint32 d = 0; d < difatSectors; ++d) {
        QByteArray sec(kSector, '\0');
        for (int i = 0; i < kIdsPerSector - 1; ++i, ++nextFat)
            put32(sec.data() + 4 * i, nextFat < fatSectors ? fatStart + nextFat : kFreeSect);
        put32(sec.data() + 4 * (kIdsPerSector - 1), d + 1 < difatSectors ? difatStart + d + 1 : kEndOfChain);
        writeAll(out, sec.constData(), sec.size());
    }
}
