#include "GbkCodec.h"

#include <QStringDecoder>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace {

#ifdef _WIN32

// Windows has no iconv; its code page 54936 is GB18030. Where that page is missing (older wine)
// 936, GBK itself, serves: every GBK text still reads and writes the same.
UINT gbCodePage()
{
    static const UINT page = IsValidCodePage(54936) ? 54936 : 936;
    return page;
}

// One character of in at i (one, two or four bytes) into out; false when none starts there.
bool decodeOne(const QByteArray &in, qsizetype i, qsizetype *length, QString &out)
{
    const auto byte = [&](qsizetype k) { return uchar(in[i + k]); };
    if (byte(0) < 0x81 || byte(0) > 0xFE || i + 1 >= in.size())
        return false;
    *length = (gbCodePage() == 54936 && byte(1) >= 0x30 && byte(1) <= 0x39) ? 4 : 2;
    if (i + *length > in.size())
        return false;
    wchar_t w[2];
    const int n =
        MultiByteToWideChar(gbCodePage(), MB_ERR_INVALID_CHARS, in.constData() + i, int(*length), w, 2);
    if (n <= 0)
        return false;
    out.append(reinterpret_cast<const QChar *>(w), n);
    return true;
}

// As iconv does on Linux: an invalid or truncated sequence becomes U+FFFD for its first byte,
// then decoding goes on with the next. (Windows alone would give 0x80 as € and 0xFF as a private
// use character.)
QString decodeGb(const QByteArray &in)
{
    QString out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size();) {
        if (uchar(in[i]) < 0x80) {
            out.append(QLatin1Char(in[i]));
            ++i;
            continue;
        }
        qsizetype length = 0;
        if (decodeOne(in, i, &length, out)) {
            i += length;
        } else {
            out.append(QChar(QChar::ReplacementCharacter));
            ++i;
        }
    }
    return out;
}

QByteArray encodeGb(const QString &in)
{
    const auto *wide = reinterpret_cast<const wchar_t *>(in.utf16());
    const int n = WideCharToMultiByte(gbCodePage(), 0, wide, int(in.size()), nullptr, 0, nullptr, nullptr);
    QByteArray out(n, Qt::Uninitialized);
    WideCharToMultiByte(gbCodePage(), 0, wide, int(in.size()), out.data(), n, nullptr, nullptr);
    return out;
}

#else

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

QString decodeGb(const QByteArray &in)
{
    return QString::fromUtf8(convert("UTF-8", "GB18030", in));
}

QByteArray encodeGb(const QString &in)
{
    return convert("GB18030", "UTF-8", in.toUtf8());
}

#endif

} // namespace

namespace Gbk {

QString decode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    return decodeGb(bytes);
}

QByteArray encode(const QString &text)
{
    if (text.isEmpty())
        return {};
    return encodeGb(text);
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = decoder(bytes);
    return !decoder.hasError();
}

} // namespace Gbk
