// Where statistics.ini is looked up: --dir or REPORTCHECK_DIR, the program's folder, the
// user's folder, the system folder; the first match wins.
#include "SettingsLocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Exercises the order in which FindSettings looks for statistics.ini, using folders that all sit
// under one temporary root. Before each row init() empties them, and the row then puts a file into
// some of them, names a folder by argument or by environment, and compares the folder chosen, its
// source and the folders searched. The user's folder is steered through XDG_CONFIG_HOME, so the
// outcome does not hang on the configuration of whoever runs the tests.
class TstSettingsLocation : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    // Ends in a slash because loc.directory and loc.searched are compared with it as plain
    // strings.
    QString folder(const QString &which) const { return m_root.filePath(which) + u'/'; }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_root.isValid());
        // The root outlives a row, so a statistics.ini written for one row would otherwise still
        // be found in the next. Only config is made again, not config/reportcheck: the user's
        // folder is missing unless a row holds it.
        for (const QString &f : {u"given"_s, u"program"_s, u"config/reportcheck"_s, u"etc"_s})
            QDir(folder(f)).removeRecursively();
        for (const QString &f : {u"given"_s, u"program"_s, u"config"_s, u"etc"_s})
            QVERIFY(QDir().mkpath(folder(f)));
        qputenv("XDG_CONFIG_HOME", m_root.filePath(u"config"_s).toUtf8());
        // The "env" row sets this for the whole process; left in place, it would decide the rows
        // after it too.
        qunsetenv(kSettingsDirEnvVar);
    }

    void firstMatchWins_data()
    {
        QTest::addColumn<QStringList>("holding"); // folders with a statistics.ini
        QTest::addColumn<QString>("given");       // "arg", "env" or empty
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("expected"); // the folder used
        QTest::addColumn<int>("searched");     // how many folders were looked in
        using S = SettingsLocation::Source;
        // The "given" folder is in no row's list, so a folder named by the user has to be taken
        // even though it holds no statistics.ini, and the search has to stop there.
        const QStringList all{u"program"_s, u"config/reportcheck"_s, u"etc"_s};
        QTest::newRow("--dir wins over all") << all << u"arg"_s << int(S::Given) << u"given"_s << 1;
        QTest::newRow("--dir without statistics.ini")
            << QStringList() << u"arg"_s << int(S::Given) << u"given"_s << 1;
        QTest::newRow("REPORTCHECK_DIR") << all << u"env"_s << int(S::Given) << u"given"_s << 1;
        QTest::newRow("portable: the program's folder")
            << all << QString() << int(S::ProgramFolder) << u"program"_s << 1;
        // The program's folder is looked in first and misses, hence 2 folders searched.
        QTest::newRow("the user's folder") << QStringList{u"config/reportcheck"_s, u"etc"_s} << QString()
                                           << int(S::UserFolder) << u"config/reportcheck"_s << 2;
        QTest::newRow("the system folder")
            << QStringList{u"etc"_s} << QString() << int(S::SystemFolder) << u"etc"_s << 3;
        // After three misses the result still names a directory, the program's folder; only the
        // source tells this from the portable case.
        QTest::newRow("nothing: the program's folder, defaults")
            << QStringList() << QString() << int(S::NotFound) << u"program"_s << 3;
    }
    void firstMatchWins()
    {
        QFETCH(QStringList, holding);
        QFETCH(QString, given);
        QFETCH(int, source);
        QFETCH(QString, expected);
        QFETCH(int, searched);
        for (const QString &f : holding) {
            QVERIFY(QDir().mkpath(folder(f)));
            QFile ini(folder(f) + u"statistics.ini"_s);
            QVERIFY(ini.open(QIODevice::WriteOnly));
        }
        if (given == u"env"_s)
            qputenv(kSettingsDirEnvVar, folder(u"given"_s).toUtf8());
        // The argument goes in without a closing slash while the expected folder has one, so
        // FindSettings has to add it.
        const SettingsLocation loc = FindSettings(given == u"arg"_s ? m_root.filePath(u"given"_s) : QString(),
                                                  folder(u"program"_s), folder(u"etc"_s));
        QCOMPARE(int(loc.source), source);
        QCOMPARE(loc.directory, folder(expected));
        QCOMPARE(loc.searched.size(), searched);
        // Only a search through all three folders has its order compared; shorter ones are checked
        // by their length.
        if (searched == 3)
            QCOMPARE(loc.searched,
                     (QStringList{folder(u"program"_s), folder(u"config/reportcheck"_s), folder(u"etc"_s)}));
        QCOMPARE(loc.found(), source != int(SettingsLocation::Source::NotFound));
        QVERIFY(loc.describe().contains(source == int(SettingsLocation::Source::NotFound) ? u"未找到"_s
                                                                                          : loc.directory));
    }

    // A folder named statistics.ini is not a settings file.
    void aFolderOfThatNameIsNoSettings()
    {
        QVERIFY(QDir().mkpath(folder(u"program"_s) + u"statistics.ini"_s));
        const SettingsLocation loc = FindSettings({}, folder(u"program"_s), folder(u"etc"_s));
        QVERIFY(!loc.found());
    }

    void userFolderFollowsXdgConfigHome()
    {
        QCOMPARE(UserSettingsDirectory(), folder(u"config/reportcheck"_s));
    }
};

QTEST_GUILESS_MAIN(TstSettingsLocation)
#include "tst_settingslocation.moc"
