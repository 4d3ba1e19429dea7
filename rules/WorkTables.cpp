#include "WorkTables.h"

#include "AppError.h"
#include "Database.h"
#include "SqlLiteral.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>
#include <iterator>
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

void NewRecordIds(char *out, qsizetype count)
{
    // Time-ordered UUIDs (version 7): 48 bits of Unix milliseconds, a 42-bit counter that
    // starts at random in each millisecond and keeps the ids of one millisecond in the order
    // made, and 32 random bits. Ids made one after another sort in that order, so that the
    // key index of TMP_CONTENT grows at its end instead of at a random page for every row.
    // A run of ids takes its counter values at once: one look at the clock for all of them.
    static std::mutex mutex;
    static quint64 lastMs = 0, counter = 0;
    constexpr quint64 kCounterBits = 42, kCounterMask = (quint64(1) << kCounterBits) - 1;
    while (count > 0) {
        quint64 ms = 0, first = 0;
        qsizetype run = 0;
        {
            const std::lock_guard lock(mutex);
            ms = quint64(QDateTime::currentMSecsSinceEpoch()) & ((quint64(1) << 48) - 1);
            if (ms > lastMs) {
                lastMs = ms;
                // The top bit clear: room for the millisecond's ids before the counter runs out.
                counter = QRandomGenerator::global()->generate64() & (kCounterMask >> 1);
            } else if (counter >= kCounterMask) {
                // The counter ran out (or the clock went back): borrow the next millisecond.
                ++lastMs;
                counter = 0;
            } else {
                ++counter;
            }
            run = qsizetype(std::min<quint64>(quint64(count), kCounterMask - counter + 1));
            ms = lastMs;
            first = counter;
            counter += quint64(run) - 1;
        }
        quint32 random[256];
        for (qsizetype done = 0; done < run;) {
            const qsizetype n = std::min<qsizetype>(run - done, qsizetype(std::size(random)));
            QRandomGenerator::global()->fillRange(random, n);
            for (qsizetype k = 0; k < n; ++k, ++done) {
                const quint64 c = first + quint64(done);
                unsigned char b[16];
                for (int i = 0; i < 6; ++i)
                    b[i] = static_cast<unsigned char>(ms >> (40 - 8 * i));
                b[6] = static_cast<unsigned char>(0x70 | ((c >> 38) & 0x0F)); // version 7
                b[7] = static_cast<unsigned char>(c >> 30);
                b[8] = static_cast<unsigned char>(0x80 | ((c >> 24) & 0x3F)); // RFC 4122 variant
                b[9] = static_cast<unsigned char>(c >> 16);
                b[10] = static_cast<unsigned char>(c >> 8);
                b[11] = static_cast<unsigned char>(c);
                for (int i = 0; i < 4; ++i)
                    b[12 + i] = static_cast<unsigned char>(random[k] >> (24 - 8 * i));
                WriteRecordId(b, out);
                out += kRecordIdLength;
            }
        }
        count -= run;
    }
}

QString NewRecordId()
{
    char id[kRecordIdLength];
    NewRecordIds(id, 1);
    return QString::fromLatin1(id, kRecordIdLength);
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
