#include "GbkCodec.h"

#include <QStringDecoder>
#include <cerrno>
#include <iconv.h>

namespace {

QByteArray convert(const char *to, const char *from, const QByteArray &in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out;
    out.resize(in.size() * 4 + 16);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = size_t(out.size() - used);
            continue;
        }
        // An invalid or truncated sequence: stand in U+FFFD (or '?') and go on.
        const char *repl = (qstrcmp(to, "UTF-8") == 0) ? "\xEF\xBF\xBD" : "?";
        const size_t n = qstrlen(repl);
        if (dstLeft < n) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = size_t(out.size() - used);
        }
        memcpy(dst, repl, n);
        dst += n;
        dstLeft -= n;
        ++src;
        --srcLeft;
    }
    out.resize(dst - out.data());
    iconv_close(cd);
    return out;
}

} // namespace

namespace Gbk {

QString decode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    return QString::fromUtf8(convert("UTF-8", "GB18030", bytes));
}

QByteArray encode(const QString &text)
{
    if (text.isEmpty())
        return {};
    return convert("GB18030", "UTF-8", text.toUtf8());
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = decoder(bytes);
    return !decoder.hasError();
}

} // namespace Gbk
