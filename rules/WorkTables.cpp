#include "WorkTables.h"

#include "AppError.h"
#include "Database.h"
#include "SqlLiteral.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <mutex>

using namespace Qt::StringLiterals;

QString TableCaption(const QString &templateCode)
{
    if (templateCode.isEmpty())
        return {};
    static const QStringList own = {u"02000200"_s, u"11001100"_s, u"12001200"_s,
                                    u"13001300"_s, u"14001400"_s, u"15001500"_s};
    QString code = templateCode;
    if (own.contains(code))
        code = code.left(4);
    else
        code.remove(u"1500"_s);
    code.remove(u"00"_s);
    bool ok = false;
    const int n = code.trimmed().toInt(&ok);
    if (!ok)
        throw AppError(u"报表代码%1的表号“%2”不是整数"_s.arg(templateCode, code));
    return u"第"_s + QString::number(n <= 30 ? n : n - 1) + u"表"_s;
}

QString NewRecordId()
{
    // A time-ordered UUID (version 7): 48 bits of Unix milliseconds, a 42-bit counter that
    // starts at random in each millisecond and keeps the ids of one millisecond in the order
    // made, and 32 random bits. Ids made one after another sort in that order, so that the
    // key index of TMP_CONTENT grows at its end instead of at a random page for every row.
    static std::mutex mutex;
    static quint64 lastMs = 0, counter = 0;
    constexpr quint64 kCounterBits = 42, kCounterMask = (quint64(1) << kCounterBits) - 1;
    quint64 ms = 0, count = 0;
    {
        const std::lock_guard lock(mutex);
        ms = quint64(QDateTime::currentMSecsSinceEpoch()) & ((quint64(1) << 48) - 1);
        if (ms > lastMs) {
            lastMs = ms;
            // The top bit clear: room for the millisecond's ids before the counter runs out.
            counter = QRandomGenerator::global()->generate64() & (kCounterMask >> 1);
        } else if (++counter > kCounterMask) {
            // The counter ran out (or the clock went back): borrow the next millisecond.
            ++lastMs;
            counter = 0;
        }
        ms = lastMs;
        count = counter;
    }
    const quint32 random = QRandomGenerator::global()->generate();
    unsigned char b[16];
    for (int i = 0; i < 6; ++i)
        b[i] = static_cast<unsigned char>(ms >> (40 - 8 * i));
    b[6] = static_cast<unsigned char>(0x70 | ((count >> 38) & 0x0F)); // version 7
    b[7] = static_cast<unsigned char>(count >> 30);
    b[8] = static_cast<unsigned char>(0x80 | ((count >> 24) & 0x3F)); // RFC 4122 variant
    b[9] = static_cast<unsigned char>(count >> 16);
    b[10] = static_cast<unsigned char>(count >> 8);
    b[11] = static_cast<unsigned char>(count);
    for (int i = 0; i < 4; ++i)
        b[12 + i] = static_cast<unsigned char>(random >> (24 - 8 * i));
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    QString id(36, Qt::Uninitialized);
    QChar *out = id.data();
    for (int i = 0, o = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[o++] = u'-';
        out[o++] = QChar(kHex[b[i] >> 4]);
        out[o++] = QChar(kHex[b[i] & 0x0F]);
    }
    return id;
}

void ValuetoDate(TQuery &qry2, const QString &RPTID, const QString &RPTSCR, const QString &CONTENTSCR,
                 const QString &CONTENTTYPE, const QString &CONTENTREVERT)
{
    qry2.close();
    const QString id = NewRecordId();
    qry2.setSql(u"insert into TMP_CONTENT (id,RPTID,RPTSCR,CONTENTSCR,CONTENTTYPE,CONTENTREVERT) values ("_s +
                SqlLiteral(id) + u',' + SqlLiteral(RPTID) + u',' + SqlLiteral(RPTSCR) + u',' +
                SqlLiteral(CONTENTSCR) + u',' + SqlLiteral(CONTENTTYPE) + u',' + SqlLiteral(CONTENTREVERT) +
                u')');
    qry2.execute();
}
