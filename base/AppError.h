#pragma once

#include <QString>
#include <exception>

// The error every data-layer module raises. Commands catch it at their edge and report
// message() through the prompt seam; the data layers never show anything themselves.
// Messages name what failed (file, rule, statement) and never carry a password or a
// connection string.
class AppError : public std::exception
{
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    // detail: what a program said in its own words (a parser's, a driver's text), which a
    // clerk sees only on asking for details.
    AppError(QString message, QString detail) : AppError(std::move(message)) { m_detail = std::move(detail); }
    const QString &message() const noexcept { return m_message; }
    const QString &detail() const noexcept { return m_detail; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_detail;
    QByteArray m_utf8;
};

// The text a user is shown for any caught error: an AppError's message, another exception's
// what() in the local 8-bit encoding, or “发生未知错误。” for anything else. Every edge that
// reports errors (the window, the batch tool, the check session) words them through this.
QString ErrorMessage(std::exception_ptr error);
QString ErrorMessage(const std::exception &error);
// The system's reason a file could not be opened, read or written (strerror's or Qt's English,
// "Permission denied") in the clerk's words; a text of unknown cause stays as it is.
QString FileErrorInWords(const QString &systemText);

// "无法写入文件“<path>”：<why>", with why in words (FileErrorInWords).
AppError FileWriteError(const QString &path, const QString &why);

// An AppError's detail; empty for anything else.
QString ErrorDetail(std::exception_ptr error);
