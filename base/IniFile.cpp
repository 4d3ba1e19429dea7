/*
 * Reduces an INI file to one hash from section and key to value, which the lookups then search.
 * load() reads the bytes and parse() settles their encoding before walking the lines, carrying the
 * current section along. Each value is stored as text and as GBK bytes, so value() and rawValue()
 * need no conversion later. Storing and looking up both build the key with slot(), which keeps
 * them agreed on letter case and blanks.
 */
#include "IniFile.h"

#include "GbkCodec.h"

#include <QFile>
#include <QStringDecoder>

namespace {
QString slot(const QString &section, const QString &key)
{
    return section.trimmed().toLower() + u'\n' + key.trimmed().toLower();
}
} // namespace

IniFile IniFile::load(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parse(f.readAll());
}

IniFile IniFile::parse(const QByteArray &input)
{
    IniFile ini;
    QByteArray bytes = input;
    bool utf8 = false;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
        utf8 = true;
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // Notepad's "Unicode" and "Unicode big endian"; read through UTF-8 from here on.
        const auto order = bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE;
        QStringDecoder utf16(order);
        // Recoded before the split because a UTF-16 line end is two bytes; sliced(2) drops the
        // byte-order mark.
        bytes = QString(utf16(QByteArrayView(bytes).sliced(2))).toUtf8();
        utf8 = true;
    }
    const auto decode = [utf8](const QByteArray &b) { return utf8 ? QString::fromUtf8(b) : Gbk::decode(b); };
    QString section;
    for (QByteArray line : bytes.split('\n')) {
        line = line.trimmed(); // also drops the CR of CRLF line ends
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            if (close > 0)
                section = decode(line.mid(1, close - 1)).trimmed();
            continue;
        }
        // Searching undecoded bytes works for '=' (0x3D): GB18030 trail bytes are 0x30 to 0x39 or
        // from 0x40 up. An empty key (eq 0) is skipped too.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray rawKey = line.left(eq).trimmed();
        QByteArray rawVal = line.mid(eq + 1).trimmed();
        if (isQuoted(rawVal))
            rawVal = rawVal.mid(1, rawVal.size() - 2);
        const QString k = slot(section, decode(rawKey));
        if (ini.m_values.contains(k))
            continue;
        // A UTF-8 value is encoded to GBK here, so rawValue() gives GBK bytes for such files as
        // well.
        ini.m_values.insert(k, Entry{decode(rawVal), utf8 ? Gbk::encode(QString::fromUtf8(rawVal)) : rawVal});
    }
    return ini;
}

bool IniFile::isQuoted(const QByteArray &value)
{
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return m_values.contains(slot(section, key));
}

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    const auto it = m_values.constFind(slot(section, key));
    return it == m_values.cend() ? fallback : it->text;
}

QByteArray IniFile::rawValue(const QString &section, const QString &key) const
{
    const auto it = m_values.constFind(slot(section, key));
    return it == m_values.cend() ? QByteArray() : it->raw;
}
