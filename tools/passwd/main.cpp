// reportcheck-passwd: reads a password on standard input and prints the scrambled form
// that statistics.ini keeps as LogPassword, so that no password stands on a command line.
#include "GbkCodec.h"
#include "Settings.h"
#include "Version.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

// The password passes from the locale's bytes to QString, to GBK, through ScrambleSetting, and out
// as an ini value. Exit status is 1 when the scrambled form cannot be stored and 2 when there is
// no input.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(u"--version"_s)) {
        std::printf("reportcheck-passwd %s\n", kReportCheckVersion);
        return 0;
    }
    if (args.contains(u"--help"_s) || args.contains(u"-h"_s)) {
        std::fputs("用法: reportcheck-passwd < 密码\n"
                   "从标准输入读取一行密码，输出写入 statistics.ini 的 LogPassword 值（GBK 字节）。\n",
                   stdout);
        return 0;
    }
    std::string line;
    // Fails at end of input with nothing read; an empty line counts as read and goes on as an
    // empty password.
    if (!std::getline(std::cin, line)) {
        std::fputs("reportcheck-passwd: 没有从标准输入读到密码\n", stderr);
        return 2;
    }
    // Input with CRLF line ends leaves the CR behind, and it would become part of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const QString password = QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
    const QByteArray plain = Gbk::encode(password);
    const QByteArray scrambled = ScrambleSetting(plain);
    if (const qsizetype at = UnwritableIniByte(scrambled); at >= 0) {
        // Name the character of the password whose byte turns into NUL, CR or LF.
        const QString head = Gbk::decode(plain.left(at + 1));
        // Decoding up to the failing byte turns a byte index into a character position: with a
        // two-byte character followed by "a", index 2 gives a head of two characters ending in
        // "a".
        const QChar culprit = head.isEmpty() ? QChar() : head.back();
        const char *became = scrambled[at] == '\0'   ? "NUL"
                             : scrambled[at] == '\r' ? "回车符 (CR)"
                                                     : "换行符 (LF)";
        const QString text =
            u"reportcheck-passwd: 密码的第%1个字符（U+%2）加扰后成为%3，无法写入 statistics.ini，请换一个密码\n"_s
                .arg(head.size())
                .arg(QString::number(culprit.unicode(), 16).toUpper().rightJustified(4, u'0'))
                .arg(QString::fromUtf8(became));
        std::fputs(text.toLocal8Bit().constData(), stderr);
        return 1;
    }
    const QByteArray value = IniValueFor(scrambled);
    // Written as raw bytes by length, because the value is GBK and must not be converted to the
    // terminal's encoding.
    std::fwrite(value.constData(), 1, size_t(value.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}
