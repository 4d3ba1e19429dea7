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
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The text a user is shown for any caught error: an AppError's message, another exception's
// what() in the local 8-bit encoding, or “发生未知错误。” for anything else. Every edge that
// reports errors (the window, the batch tool, the check session) words them through this.
QString ErrorMessage(std::exception_ptr error);
QString ErrorMessage(const std::exception &error);
