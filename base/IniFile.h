#pragma once

#include <QHash>
#include <QString>

// A Windows INI file read as GBK text. Section and key names compare without regard to
// letter case, as the Windows reader does; the first occurrence of a duplicated key wins.
// Lines without '=' and comment lines (';' or '#') are skipped; blanks around names and
// values are trimmed, then one pair of single or double quotes enclosing a value is removed,
// as GetPrivateProfileString does. A UTF-8 byte-order mark is skipped and the file is then read
// as UTF-8; a UTF-16 one (either byte order) makes it read as UTF-16.
class IniFile
{
public:
    // An unreadable or missing file gives an empty IniFile; never an error.
    static IniFile load(const QString &path);
    static IniFile parse(const QByteArray &bytes);

    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    // The value's bytes as they stand in the file (GBK), for byte-wise operations.
    QByteArray rawValue(const QString &section, const QString &key) const;

    // Whether the reader would remove enclosing quotes from this (trimmed) value.
    static bool isQuoted(const QByteArray &value);

private:
    struct Entry
    {
        QString text;
        QByteArray raw;
    };
    QHash<QString, Entry> m_values; // key: "section\nkey", both lower case
};
