// reportcheck-passwd: reads a password on standard input and prints the scrambled form
// that statistics.ini keeps as LogPassword, so that no password stands on a command line.
#include "GbkCodec.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(u"--help"_s) || args.contains(u"-h"_s)) {
        std::fputs("用法: reportcheck-passwd < 密码\n"
                   "从标准输入读取一行密码，输出写入 statistics.ini 的 LogPassword 值（GBK 字节）。\n",
                   stdout);
        return 0;
    }
    std::string line;
    if (!std::getline(std::cin, line)) {
        std::fputs("reportcheck-passwd: 没有从标准输入读到密码\n", stderr);
        return 2;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const QString password = QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
    const QByteArray scrambled = ScrambleSetting(Gbk::encode(password));
    if (!IsIniSafeSetting(scrambled)) {
        std::fputs("reportcheck-passwd: 这个密码加扰后含有无法写入 statistics.ini 的字符，请换一个密码\n", stderr);
        return 1;
    }
    std::fwrite(scrambled.constData(), 1, size_t(scrambled.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}
