// statistics.ini, the password scrambling and the connection string.
#include "AppError.h"
#include "Database.h"
#include "GbkCodec.h"
#include "IniFile.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#if RC_HAVE_POSIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {
// Replaces what the file held, as opening with WriteOnly truncates it. Returns void because
// QVERIFY leaves its function with a plain return.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
QByteArray gbk(const QString &s)
{
    return Gbk::encode(s);
}
// QStringEncoder writes no byte order mark unless asked to, so the rows that use this and utf16be
// put the mark in front themselves.
QByteArray utf16le(const QString &s)
{
    return QStringEncoder(QStringEncoder::Utf16LE)(s);
}
QByteArray utf16be(const QString &s)
{
    return QStringEncoder(QStringEncoder::Utf16BE)(s);
}
// The whole connection string when statistics.ini sets nothing. It is compared character by
// character, so the blank after 8000 and the one before 54321 count. Rows that change one value
// call replace on a copy, and the text replaced must occur here exactly, or the row would silently
// expect the defaults.
const QString kDefaults = u"Provider=MSDASQL.1;DRIVER={KingbaseES 6 ODBC driver};Extended Properties='';PWD=;"
                          "Persist Security Info=True;UID=ADMIN;MaxVarcharSize=8000 ;DATABASE=ORGLEDGER;"
                          "SERVER=LOCALHOST;PORT= 54321"_s;
} // namespace

class TstSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every data row as well as every test. Without it, a password set in the shell or
    // left by passwordFromEnvironmentWhenKeyMissing would turn up in rows that expect an empty
    // PWD, such as "no file".
    void init() { qunsetenv(kPasswordEnvVar); }

    void checkEngine_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("engine"); // -1: refused
        // A null array means that no file is written, which checkEngine tells by isNull. A missing
        // file, section or key selects Memory.
        QTest::newRow("no file") << QByteArray() << int(CheckEngine::Memory);
        QTest::newRow("no section") << QByteArray("[ValidDataBase]\r\nProvider=SQLite\r\n")
                                    << int(CheckEngine::Memory);
        QTest::newRow("memory") << QByteArray("[Check]\r\nEngine=Memory\r\n") << int(CheckEngine::Memory);
        QTest::newRow("SQL") << QByteArray("[Check]\r\nEngine=SQL\r\n") << int(CheckEngine::Sql);
        QTest::newRow("letter case, blanks")
            << QByteArray("[check]\nengine = sql \n") << int(CheckEngine::Sql);
        QTest::newRow("unknown") << QByteArray("[Check]\r\nEngine=Fast\r\n") << -1;
        // A key that is present but empty is refused, unlike a missing key, which falls back to
        // Memory.
        QTest::newRow("empty") << QByteArray("[Check]\r\nEngine=\r\n") << -1;
    }
    // [Check] Engine chooses the check path; a value it does not know stops the start naming the key.
    void checkEngine()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, engine);
        QTemporaryDir dir;
        if (!ini.isNull())
            writeFile(dir.filePath(u"statistics.ini"_s), ini);
        if (engine < 0) {
            try {
                ReadCheckEngine(dir.path());
                // QFAIL returns from the slot instead of throwing an AppError, so the handler
                // below does not swallow it.
                QFAIL("an unknown engine was accepted");
            } catch (const AppError &e) {
                QVERIFY2(e.message().contains(u"[Check] Engine="_s), qPrintable(e.message()));
            }
            return;
        }
        QCOMPARE(int(ReadCheckEngine(dir.path())), engine);
    }

    void connectionString_data()
    {
        QTest::addColumn<QByteArray>("ini"); // empty: no file at all
        QTest::addColumn<QString>("expected");
        QTest::newRow("no file") << QByteArray() << kDefaults;
        QTest::newRow("no section") << QByteArray("[Other]\r\nProvider=X\r\n") << kDefaults;
        QTest::newRow("empty password") << QByteArray("[ValidDataBase]\r\nLogPassword=\r\n") << kDefaults;
        // Blanks around keys and values are dropped, but the one before the port belongs to the
        // connection string itself. UserName and Fetch are in the file and must leave no trace in
        // the result.
        QTest::newRow("all keys, CRLF, blanks around")
            << QByteArray(
                   "[ValidDataBase]\r\n Provider = P1 \r\nDRIVER={D}\r\nServerName=srv\r\nDatabase=db\r\n"
                   "LogId=u\r\nPORT=5432\r\nUserName=x\r\nFetch=1\r\n")
            << u"Provider=P1;DRIVER={D};Extended Properties='';PWD=;Persist Security Info=True;UID=u;"
               "MaxVarcharSize=8000 ;DATABASE=db;SERVER=srv;PORT= 5432"_s;
        // The line without an equals sign and the one starting with a semicolon are passed over,
        // and the later ServerName does not replace "first".
        QTest::newRow("section and keys ignore case, first duplicate wins")
            << QByteArray("[validdatabase]\nserverNAME=first\nServerName=second\njunk line\n;ServerName=c\n")
            << QString(kDefaults).replace(u"SERVER=LOCALHOST"_s, u"SERVER=first"_s);
        QTest::newRow("GBK value") << (QByteArray("[ValidDataBase]\r\nDatabase=") + gbk(u"党员统计库"_s) +
                                       "\r\n")
                                   << QString(kDefaults).replace(u"ORGLEDGER"_s, u"党员统计库"_s);
        QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF[ValidDataBase]\nDatabase=库\n")
                                   << QString(kDefaults).replace(u"ORGLEDGER"_s, u"库"_s);
        // 0x81 opens a two-byte GBK character, but the line ends right after it. The value becomes
        // a single U+FFFD and the newline still ends the line.
        QTest::newRow("invalid GBK bytes do not crash")
            << QByteArray("[ValidDataBase]\nDatabase=\x81\n")
            << QString(kDefaults).replace(u"ORGLEDGER"_s, u"\uFFFD"_s);
        QTest::newRow("UTF-16 LE BOM")
            << (QByteArray("\xFF\xFE") + utf16le(u"[ValidDataBase]\r\nDatabase=党员库\r\n"_s))
            << QString(kDefaults).replace(u"ORGLEDGER"_s, u"党员库"_s);
        QTest::newRow("UTF-16 BE BOM")
            << (QByteArray("\xFE\xFF") + utf16be(u"[ValidDataBase]\nServerName=srv\n"_s))
            << QString(kDefaults).replace(u"LOCALHOST"_s, u"srv"_s);
        // Three cases in one file: "a b" loses its quotes, '"s"' loses only the outer pair and
        // keeps the inner one, and "u has no closing quote and stays as it is.
        QTest::newRow("enclosing quotes removed, one pair only")
            << QByteArray("[ValidDataBase]\nDatabase=\"a b\"\nServerName='\"s\"'\nLogId=\"u\n")
            << u"Provider=MSDASQL.1;DRIVER={KingbaseES 6 ODBC driver};Extended Properties='';PWD=;"
               "Persist Security Info=True;UID=\"u;MaxVarcharSize=8000 ;DATABASE=a b;"
               "SERVER=\"s\";PORT= 54321"_s;
        // Makes a row from a plain password: the file gets it scrambled and quoted where needed,
        // and the expected string is the defaults with the empty PWD replaced by the given piece.
        const auto withPassword = [](const QByteArray &plain, const QString &piece) {
            return std::pair<QByteArray, QString>(QByteArray("[ValidDataBase]\nLogPassword=") +
                                                      IniValueFor(ScrambleSetting(plain)) + "\n",
                                                  QString(kDefaults).replace(u"PWD=;"_s, piece + u';'));
        };
        // Only what the driver manager would cut or misread goes into braces.
        const std::pair<QByteArray, QString> passwords[] = {
            withPassword("s3cret", u"PWD=s3cret"_s),
            withPassword("a=b'c\"d", u"PWD=a=b'c\"d"_s),
            withPassword("x;UID=other", u"PWD={x;UID=other}"_s),
            withPassword("{a}b}", u"PWD={{a}}b}}}"_s),
            withPassword(" lead", u"PWD={ lead}"_s),
            withPassword("trail ", u"PWD={trail }"_s),
            withPassword("in side", u"PWD=in side"_s),
        };
        // Field 3, counted from zero, is the PWD part, so the row is named after it. The name
        // stops at the next semicolon: the password x;UID=other gives "password PWD={x". The text
        // is passed as an argument because addRow takes a printf format.
        for (const auto &[ini, expected] : passwords)
            QTest::addRow("password %s", qPrintable(expected.section(u';', 3, 3))) << ini << expected;
    }
    void connectionString()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        if (!ini.isEmpty())
            writeFile(dir.filePath(u"statistics.ini"_s), ini);
        // Covers reading and building in one comparison, so a wrong default, a decoding error and
        // a missing escape all show up here.
        QCOMPARE(BuildConnectionString(ReadDatabaseSettings(dir.path())), expected);
    }

    // The variable holds the scrambled form, as the file does, and is consulted only when the
    // LogPassword key is absent. The second file is written with the variable still set, which is
    // what shows that an empty key counts as present.
    void passwordFromEnvironmentWhenKeyMissing()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"statistics.ini"_s), "[ValidDataBase]\nLogId=a\n");
        qputenv(kPasswordEnvVar, ScrambleSetting("fromenv"));
        QCOMPARE(ReadDatabaseSettings(dir.path()).Password, u"fromenv"_s);
        // A key that is present, even empty, wins over the environment.
        writeFile(dir.filePath(u"statistics.ini"_s), "[ValidDataBase]\nLogPassword=\n");
        QCOMPARE(ReadDatabaseSettings(dir.path()).Password, QString());
    }

    void descramble_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        // For a single byte the counter starts at 1 + kScrambleAddend and gains 1 before its first
        // use, hence the 2.
        const int add1 = (kScrambleAddend + 2) % kScrambleModulus;
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("one byte") << QByteArray("A") << QByteArray(1, char('A' + add1));
        // The sum is taken modulo 256, so 0xFF comes out as add1 - 1.
        QTest::newRow("one byte wraps at 256")
            << QByteArray("\xFF") << QByteArray(1, char((0xFF + add1) % 256));
        // Two positions per GBK character: k runs n+A, then +1, +2 mod M.
        const QByteArray g = gbk(u"党"_s);
        QByteArray expect(2, 0);
        // The start value is not reduced yet; the first pass of the loop does that. The expected
        // bytes are worked out here instead of through ScrambleSetting, so a mistake shared by
        // both directions cannot hide.
        int k = 2 + kScrambleAddend;
        for (int i = 1; i <= 2; ++i) {
            // The step grows with the position: the counter gains 1 for the first byte and 2 more
            // for the second, reduced each time.
            k = (k + i) % kScrambleModulus;
            expect[i - 1] = char((k + uchar(g[i - 1])) % 256);
        }
        QTest::newRow("GBK double byte") << g << expect;
    }
    void descramble()
    {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QCOMPARE(DescrambleSetting(in), out);
        // Scrambling must undo descrambling byte for byte, including where the addition wrapped
        // past 255.
        QCOMPARE(ScrambleSetting(DescrambleSetting(in)), in);
    }

    void passwdToolRoundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << u"Adm1n-pass"_s;
        QTest::newRow("chinese") << u"密码123"_s;
        QTest::newRow("blanks and quotes") << u"it's \"quoted\""_s;
        QTest::newRow("chinese with blanks") << u"中文 空格 密码"_s;
        QTest::newRow("blanks at the ends") << u"  both ends  "_s;
        // Scrambled, these begin and end with a blank, end with one, and are `""`: each is
        // written in quotes.
        QTest::newRow("scrambles to blanks") << u"%"_s;
        QTest::newRow("scrambles to a trailing blank") << u"ab%"_s;
        QTest::newRow("scrambles to quotes") << u"(#"_s;
        QTest::newRow("braces and semicolon") << u"{x;y}"_s;
    }
    void passwdToolRoundTrip()
    {
        QFETCH(QString, password);
        const QString tool = qEnvironmentVariable("RC_BIN_DIR") + u"/reportcheck-passwd"_s;
        // Checked first so that a wrong or unset RC_BIN_DIR shows the path that was tried instead
        // of a bare start failure.
        QVERIFY2(QFile::exists(tool), qPrintable(tool));
        QProcess p;
        p.start(tool, {});
        QVERIFY(p.waitForStarted());
        // The newline only ends the typed line. The row "blanks at the ends" shows that nothing
        // else may be trimmed from the input.
        p.write(password.toUtf8() + "\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(TestSupport::kStateTimeoutMs));
        QCOMPARE(p.exitCode(), 0);
        QByteArray scrambled = p.readAllStandardOutput();
        QVERIFY(scrambled.endsWith('\n'));
        scrambled.chop(1);
        // The typed password must not appear in what the tool prints.
        QVERIFY(!scrambled.contains(password.toUtf8()));
        QTemporaryDir dir;
        // The output is pasted behind the key unchanged, as a user would do it. Any quotes that
        // protect blanks at the ends must therefore come from the tool, since the reader trims
        // unquoted values.
        writeFile(dir.filePath(u"statistics.ini"_s),
                  QByteArray("[ValidDataBase]\r\nLogPassword=") + scrambled + "\r\n");
        QCOMPARE(ReadDatabaseSettings(dir.path()).Password, password);
    }

    // Every password typed from a keyboard can be written: each printable ASCII character at
    // the first and at the last position of passwords of every length the counter cycles
    // through, and GBK characters.
    void everyKeyboardPasswordIsWritable()
    {
        QList<QByteArray> passwords;
        // The counter starts from the password length, so the same character at the same place is
        // shifted differently in passwords of different lengths. Running one past the modulus
        // covers every start value and repeats the first.
        for (int n = 1; n <= kScrambleModulus + 1; ++n)
            for (int c = 0x20; c < 0x7F; ++c) {
                // For n = 3 and the character % this gives "%xx" and "xx%". For n = 1 the filler
                // is empty and both entries are the same.
                const QByteArray rest(n - 1, 'x');
                passwords << (char(c) + rest) << (rest + char(c));
            }
        for (const QString &w : {u"党"_s, u"中文 空格"_s, u"密码 "_s, u" 統計"_s})
            passwords << gbk(w);
        for (const QByteArray &plain : passwords) {
            const QByteArray scrambled = ScrambleSetting(plain);
            // -1 means that no byte stands in the way of writing the value on one line.
            QCOMPARE(UnwritableIniByte(scrambled), qsizetype(-1));
            const IniFile ini = IniFile::parse("[S]\r\nLogPassword=" + IniValueFor(scrambled) + "\r\n");
            // rawValue keeps the bytes undecoded. Scrambled bytes need not form valid GBK text,
            // and decoding them before descrambling could lose some.
            QCOMPARE(DescrambleSetting(ini.rawValue(u"S"_s, u"LogPassword"_s)), plain);
        }
    }

    // Only a password whose scrambled form holds NUL, CR or LF is refused, naming the character.
    void passwdToolRefuses_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("named");
        // One byte: the counter is 1 + A + 1 (mod M), so byte p scrambles to p - 5.
        QTest::newRow("to NUL") << QByteArray("\x05") << u"第1个字符（U+0005）加扰后成为NUL"_s;
        QTest::newRow("to CR") << QByteArray("\x12") << u"第1个字符（U+0012）加扰后成为回车符"_s;
        QTest::newRow("to LF") << QByteArray("\x0F") << u"第1个字符（U+000F）加扰后成为换行符"_s;
    }
    void passwdToolRefuses()
    {
        QFETCH(QByteArray, password);
        QFETCH(QString, named);
        QProcess p;
        p.start(qEnvironmentVariable("RC_BIN_DIR") + u"/reportcheck-passwd"_s, {});
        QVERIFY(p.waitForStarted());
        p.write(password + "\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(TestSupport::kStateTimeoutMs));
        // A refusal is told by exit code 1 and an empty standard output, so no unusable value can
        // be copied into the file. The reason goes to standard error.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(named), qPrintable(err));
    }

    // The SQLite edition never creates a database behind the user's back.
    void sqliteFileProblems_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << u"missing"_s << u"数据库文件不存在"_s;
        QTest::newRow("not a database") << u"garbage"_s << u"不是有效的数据库文件"_s;
        QTest::newRow("empty file") << u"empty"_s << u"不是有效的数据库文件"_s;
        QTest::newRow("a folder") << u"folder"_s << u"数据库文件无法读取"_s;
        QTest::newRow("read-only folder") << u"readonly"_s << u"不可写"_s;
        QTest::newRow("locked by another program") << u"locked"_s << u"数据库正被其他程序使用，请稍后再试"_s;
    }
    void sqliteFileProblems()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString file = u"demo.db"_s;
        const QString path = dir.filePath(file);
        if (kind == u"garbage"_s)
            writeFile(path, QByteArray(4096, 'x'));
        // Zero bytes would open as a new database in SQLite, so this case has to be caught before
        // anything is written to it.
        if (kind == u"empty"_s)
            writeFile(path, QByteArray());
        if (kind == u"folder"_s)
            QDir(dir.path()).mkdir(file);
        if (kind == u"readonly"_s) {
#if RC_HAVE_POSIX
            // Root ignores permission bits, so the folder would stay writable and the expected
            // failure would not come.
            if (getuid() == 0)
                QSKIP("root can write anywhere");
#else
            QSKIP("needs POSIX: a folder made read-only through its permission bits");
#endif
            // The file is empty here too, yet the message must be about writing: the folder's
            // state is reported ahead of the file's content.
            writeFile(path, QByteArray());
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        // The other program: a connection of its own holding an exclusive lock.
        TConnection holder;
        if (kind == u"locked"_s) {
            writeFile(path, QByteArray());
            holder.openSqlite(path);
            // The table is committed before the lock is taken, which gives the file real database
            // content. Otherwise it would still be the empty file of another row. The transaction
            // begun next is left open on purpose.
            holder.execute(u"CREATE TABLE D01 (D0107 VARCHAR(50))"_s);
            holder.execute(u"BEGIN EXCLUSIVE"_s);
            holder.execute(u"INSERT INTO D01 VALUES ('1')"_s);
        }
        // The database name is relative and is resolved against the folder passed to open, not the
        // working directory.
        writeFile(dir.filePath(u"statistics.ini"_s), "[ValidDataBase]\nProvider=SQLite\nDatabase=demo.db\n");
        TConnection c;
        // Stays empty if open succeeds, and the check on the message then fails.
        QString failure;
        try {
            c.open(ReadDatabaseSettings(dir.path()), dir.path());
        } catch (const AppError &e) {
            failure = e.message();
        }
        // Restored before the checks, because a failing one returns at once and QTemporaryDir
        // could not delete files from a read-only folder. For the other rows it changes nothing
        // that matters.
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY2(failure.contains(message) && failure.contains(u"demo.db"_s), qPrintable(failure));
        // Refusing is not enough: the attempt must leave no new file behind, and below, an empty
        // file must still be empty.
        if (kind == u"missing"_s)
            QVERIFY(!QFile::exists(path));
        if (kind == u"empty"_s)
            QCOMPARE(QFileInfo(path).size(), 0);
    }

    // Port 1 on the local machine is expected to have no listener, so the connection fails without
    // a test server. The message may carry neither the plain password nor the PWD keyword, which
    // would mean that the connection string had been quoted in it.
    void odbcFailureNeverShowsThePassword()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"statistics.ini"_s),
                  QByteArray("[ValidDataBase]\nDRIVER={PostgreSQL Unicode}\nServerName=127.0.0.1\nPORT=1\n"
                             "LogPassword=") +
                      ScrambleSetting("TopSecret99") + "\n");
        TConnection c;
        try {
            c.open(ReadDatabaseSettings(dir.path()), dir.path());
            QFAIL("connected to a closed port");
        } catch (const AppError &e) {
            QVERIFY2(!e.message().contains(u"TopSecret99"_s), qPrintable(e.message()));
            QVERIFY(!e.message().contains(u"PWD="_s));
        }
    }
};

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
