/*
 * Turns caught errors into text for the user. A stored exception is rethrown inside a local try so
 * that its type selects the wording, and the system's English file errors are translated through a
 * table of known phrases.
 */
#include "AppError.h"

#include <QDir>
#include <utility>

using namespace Qt::StringLiterals;

QString ErrorMessage(const std::exception &error)
{
    // Tested first because an AppError's what() is UTF-8, which the local 8-bit decoding below
    // could garble.
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        return app->message();
    return QString::fromLocal8Bit(error.what());
}

QString ErrorMessage(std::exception_ptr error)
{
    try {
        // Rethrowing a null pointer is undefined; skipping it leads to the unknown-error text.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return ErrorMessage(e);
    } catch (...) {
    }
    return u"发生未知错误。"_s;
}

QString FileErrorInWords(const QString &systemText)
{
    // strerror's texts as glibc and Qt word them; matched as parts since Qt may add to them.
    static const std::pair<const char *, const char *> kKnown[] = {
        {"No such file or directory", "文件或文件夹不存在"},
        {"Permission denied", "没有权限（请检查文件或文件夹的权限）"},
        {"Operation not permitted", "没有权限（请检查文件或文件夹的权限）"},
        {"No space left on device", "磁盘空间不足"},
        {"Disk quota exceeded", "超出了磁盘配额"},
        {"Read-only file system", "磁盘或文件夹只读"},
        {"Is a directory", "这是一个文件夹，不是文件"},
        {"Not a directory", "路径中有一项不是文件夹"},
        {"File name too long", "文件名过长"},
        {"Too many open files", "打开的文件过多"},
        {"Device or resource busy", "文件正被其他程序使用"},
        {"Text file busy", "文件正被其他程序使用"},
        {"Input/output error", "读写出错（磁盘或网络故障）"},
        {"File too large", "文件过大"},
        {"Unknown error", "原因不明"},
    };
    // The first entry found anywhere in the text wins, and the rest of the text is dropped.
    for (const auto &[english, words] : kKnown)
        if (systemText.contains(QLatin1StringView(english), Qt::CaseInsensitive))
            return QString::fromUtf8(words);
    return systemText;
}

AppError FileWriteError(const QString &path, const QString &why)
{
    return AppError(u"无法写入文件“%1”：%2"_s.arg(QDir::toNativeSeparators(path), FileErrorInWords(why)));
}

QString ErrorDetail(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AppError &e) {
        // By reference, so the AppError is not copied; the detail is returned as a copy that
        // outlives it.
        return e.detail();
    } catch (...) {
    }
    return {};
}
