// reportcheck-batch: the check command from a terminal (see BatchRun.h).
#include "BatchRun.h"
#include "Version.h"

#include <cstdio>

#include <QGuiApplication>

namespace {
// The platform's own chatter (offscreen plugin, XDG paths) is not for the user; the tool's
// messages are written directly.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtFatalMsg || type == QtCriticalMsg || qEnvironmentVariableIsSet("RC_DEBUG")) {
        const QByteArray b = msg.toUtf8() + '\n';
        fwrite(b.constData(), 1, size_t(b.size()), stderr);
    }
}
} // namespace

int main(int argc, char **argv)
{
    // Fonts measure row heights and the PDF is painted; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietHandler);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("reportcheck-batch"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kReportCheckVersion));
    return RunBatch(app.arguments().mid(1));
}
