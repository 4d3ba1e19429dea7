#pragma once

#include <QByteArray>
#include <QString>

// GBK (read as GB18030, its superset) at the edges of the program: statistics.ini, legacy
// rule files and the byte-wise password scrambling. Inside, text is QString.
namespace Gbk {
QString decode(const QByteArray &bytes);
QByteArray encode(const QString &text);
// Strict UTF-8 validity, used to tell legacy GBK files from UTF-8 ones.
bool isValidUtf8(const QByteArray &bytes);
} // namespace Gbk
