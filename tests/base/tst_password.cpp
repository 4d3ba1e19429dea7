// Passwords as a user types them, from reportcheck-passwd through statistics.ini and the
// connection string to a real login on the PostgreSQL test server.
#include "AppError.h"
#include "Database.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// Types the password into the real tool: one line on its input, then end of input. Returns the
// output without its final newline. An empty result means failure (not started, nonzero exit code,
// no newline at the end), so the caller must check for it.
QByteArray scrambledByTool(const QString &password)
{
    QProcess p;
    p.start(binDir() + u"/reportcheck-passwd"_s, {});
    if (!p.waitForStarted())
        return {};
    p.write(password.toUtf8() + "\n");
    p.closeWriteChannel();
    p.waitForFinished(kStateTimeoutMs);
    QByteArray out = p.readAllStandardOutput();
    if (p.exitCode() != 0 || !out.endsWith('\n'))
        return {};
    out.chop(1);
    return out;
}

// CREATE ROLE takes no bound parameters, so the password goes into the statement as a literal with
// each quote doubled: it's becomes 'it''s'.
QString sqlLiteral(QString text)
{
    return u'\'' + text.replace(u'\'', u"''"_s) + u'\'';
}

} // namespace

// Each row makes a role with its password, sends that password through the tool and a
// statistics.ini, and logs in with what the settings reader returns.
class TstPassword : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the whole class, so the rows below can rely on a configured server.
        if (!pgConfigured())
            QSKIP("no PostgreSQL test server");
    }

    void loginWithTypedPassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("semicolon") << u"pa;ss"_s;
        // Unescaped, this one would end the PWD value at the first semicolon and add a second UID
        // to the connection string.
        QTest::newRow("semicolon and a keyword") << u"x;UID=postgres;PWD=y"_s;
        QTest::newRow("open brace") << u"{pass"_s;
        QTest::newRow("close brace") << u"pass}"_s;
        QTest::newRow("braces") << u"{a}}b}"_s;
        QTest::newRow("equals") << u"a=b=c"_s;
        QTest::newRow("quotes") << u"it's \"quoted\""_s;
        QTest::newRow("GBK characters") << u"党员统计密码"_s;
        QTest::newRow("GBK with blanks") << u"中文 空格 密码"_s;
        QTest::newRow("blank first") << u" lead"_s;
        QTest::newRow("blank last") << u"trail "_s;
        QTest::newRow("everything") << u" ;{党}=' \" "_s;
    }
    void loginWithTypedPassword()
    {
        QFETCH(QString, password);
        // Roles are shared by the whole server: one name per row of this test.
        const QByteArray tag =
            QCryptographicHash::hash(QTest::currentDataTag(), QCryptographicHash::Md5).toHex();
        // Twelve hex digits of the row name's hash keep the name to lower-case letters, digits and
        // underscores, so it needs no quoting in SQL and current_user gives it back unchanged.
        const QString user = u"rc_pw_"_s + QString::fromLatin1(tag.left(12));
        DatabaseSettings admin = ReadDatabaseSettings(pgIniDir());
        {
            TConnection c;
            c.openOdbc(BuildConnectionString(admin));
            QSqlQuery q(c.database());
            // A failed check leaves the slot before the DROP at its end, so a role from an earlier
            // run may still exist.
            q.exec(u"DROP ROLE IF EXISTS "_s + user);
            QVERIFY2(q.exec(u"CREATE ROLE "_s + user + u" LOGIN PASSWORD "_s + sqlLiteral(password)),
                     qPrintable(q.lastError().text()));
        }

        const QByteArray scrambled = scrambledByTool(password);
        QVERIFY(!scrambled.isEmpty());
        QTemporaryDir dir;
        QByteArray ini = "[ValidDataBase]\r\nDRIVER=" + admin.Driver.toUtf8() +
                         "\r\nServerName=" + admin.ServerName.toUtf8() +
                         "\r\nDatabase=postgres\r\nLogId=" + user.toUtf8() + "\r\nLogPassword=" + scrambled +
                         "\r\nPORT=" + admin.Port.toUtf8() + "\r\n";
        {
            // The block closes the file, which flushes it, before the settings are read back.
            QFile f(dir.filePath(u"statistics.ini"_s));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        const DatabaseSettings settings = ReadDatabaseSettings(dir.path());
        QCOMPARE(settings.Password, password);
        TConnection c;
        try {
            c.open(settings, dir.path());
        } catch (const AppError &e) {
            QFAIL(qPrintable(e.message()));
        }
        QSqlQuery q(c.database());
        // Asking the server who is logged in shows that no part of the password was taken for
        // another UID.
        QVERIFY(q.exec(u"SELECT current_user"_s) && q.next());
        QCOMPARE(q.value(0).toString(), user);
        c.close();

        // A wrong password fails and the failure shows neither password.
        DatabaseSettings wrong = settings;
        // Needs a server that checks passwords: under trust authentication this login would
        // succeed and the test would fail.
        wrong.Password = password + u"x;"_s;
        try {
            c.open(wrong, dir.path());
            QFAIL("logged in with a wrong password");
        } catch (const AppError &e) {
            QVERIFY2(!e.message().contains(wrong.Password), qPrintable(e.message()));
        }
        TConnection drop;
        drop.openOdbc(BuildConnectionString(admin));
        QSqlQuery(drop.database()).exec(u"DROP ROLE IF EXISTS "_s + user);
    }
};

QTEST_GUILESS_MAIN(TstPassword)
#include "tst_password.moc"
