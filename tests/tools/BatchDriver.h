#pragma once

// Runs the tools as a user runs them: reportcheck-demo into a folder, reportcheck-batch with
// arguments, and the folder copied for a run of its own.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace BatchDriver {

struct Run
{
    int status = -1;
    QString out, err;
};

inline Run batch(const QStringList &args)
{
    QProcess p;
    p.start(TestSupport::binDir() + QStringLiteral("/reportcheck-batch"), args);
    if (!p.waitForFinished(300000))
        qFatal("reportcheck-batch did not finish");
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

inline void makeDemo(const QString &dir, int orgs)
{
    QProcess p;
    p.start(TestSupport::binDir() + QStringLiteral("/reportcheck-demo"),
            {dir, QStringLiteral("--orgs"), QString::number(orgs), QStringLiteral("--seed"),
             QStringLiteral("11"), QStringLiteral("--force")});
    QVERIFY(p.waitForFinished(120000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

inline void copyDir(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &f : QDir(from).entryList(QDir::Files)) {
        QFile::remove(to + u'/' + f);
        QVERIFY(QFile::copy(from + u'/' + f, to + u'/' + f));
    }
}

} // namespace BatchDriver
