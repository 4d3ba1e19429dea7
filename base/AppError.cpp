#include "AppError.h"

using namespace Qt::StringLiterals;

QString ErrorMessage(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        return app->message();
    return QString::fromLocal8Bit(error.what());
}

QString ErrorMessage(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return ErrorMessage(e);
    } catch (...) {
    }
    return u"发生未知错误。"_s;
}
