/*
 * Gives tests their databases, demo files and recorders. Paths come from environment variables,
 * with places compiled in as defaults. Database helpers return an open connection that the caller
 * owns; the schema has to be created before tables are copied or report cells are touched. Set-up
 * that can't go on mostly ends the program through qFatal, while writeDemo and copyFolderFiles
 * report failure to the caller. The recorders store calls as plain lists that a test compares
 * afterwards.
 */
#include "TestSupport.h"

#include "AppError.h"
#include "Settings.h"
#include "StatisticsSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace Qt::StringLiterals;

namespace TestSupport {

QString dataDir()
{
    // The compiled-in folder serves only when the variable is unset; one set to an empty string
    // gives an empty path.
    return qEnvironmentVariable("RC_TEST_DATA", QStringLiteral(RC_SOURCE_DIR "/tests/data"));
}

QString binDir()
{
    return qEnvironmentVariable("RC_BIN_DIR", QStringLiteral(RC_BINARY_DIR "/bin"));
}

QString childProcessesUnavailable()
{
    const QString emulator = qEnvironmentVariable("RC_UNDER_EMULATION");
    if (emulator.isEmpty())
        return {};
    return u"no child processes under the emulator %1 (RC_UNDER_EMULATION): qemu-user refuses Qt's "
           u"clone(CLONE_VFORK | CLONE_PIDFD)"_s.arg(emulator);
}

QString writeDemo(const QString &dir, int orgs, int seed)
{
    QProcess p;
    p.start(binDir() + u"/reportcheck-demo"_s,
            {dir, u"--orgs"_s, QString::number(orgs), u"--seed"_s, QString::number(seed), u"--force"_s});
    // waitForFinished is also false when the program didn't start or ran past two minutes.
    // Standard error may then be empty, so errorString supplies the reason.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return u"reportcheck-demo failed: "_s + QString::fromUtf8(p.readAllStandardError()) + p.errorString();
    return {};
}

bool copyFolderFiles(const QString &from, const QString &to)
{
    // Only files directly in the folder are copied, not subfolders. A target that couldn't be made
    // shows up as a failed copy below.
    QDir().mkpath(to);
    for (const QString &f : QDir(from).entryList(QDir::Files)) {
        // QFile::copy doesn't overwrite, so a file of the same name has to go first.
        QFile::remove(to + u'/' + f);
        if (!QFile::copy(from + u'/' + f, to + u'/' + f))
            return false;
    }
    return true;
}

void createSqliteDatabase(const QString &path)
{
    {
        // Opening for writing empties a file already at this path. The inner block closes it
        // before SQLite opens it.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", qPrintable(path));
    }
    TConnection c;
    c.openSqlite(path);
    c.execute(u"PRAGMA user_version = 1"_s); // writes the header page
}

std::unique_ptr<TConnection> openEmptySqlite(const QTemporaryDir &dir, const QString &name)
{
    // A file already there is opened with its contents, so a second call with the same name sees
    // the first one's tables. The directory must outlive the connection, since QTemporaryDir
    // normally removes its files when destroyed.
    const QString path = dir.filePath(name);
    // Never a 0-byte file: the program refuses that as a Database= file.
    if (!QFile::exists(path))
        createSqliteDatabase(path);
    auto c = std::make_unique<TConnection>();
    c->openSqlite(path);
    return c;
}

QString pgIniDir()
{
    return QFileInfo(qEnvironmentVariable("RC_PG_INI", QStringLiteral(RC_BINARY_DIR "/pg/statistics.ini")))
        .absolutePath();
}

bool pgConfigured()
{
    return QFileInfo::exists(pgIniDir() + u"/statistics.ini"_s);
}

// Unique per test executable and name, so that tests running in parallel never share one.
static QString sanitizeDbName(const QString &name)
{
    QString out;
    const QString full = QCoreApplication::applicationName() + u'_' + name;
    // Letters and digits outside ASCII become underscores as well, so the name needs no quoting in
    // SQL and takes one byte a character. Application tst_db with name Copy-1 gives
    // rc_tst_db_copy_1.
    for (QChar c : full.toLower())
        out += (c.isLetterOrNumber() && c.unicode() < 128) ? c : u'_';
    // Three characters of prefix and 58 of name stay within PostgreSQL's limit of 63 bytes. Names
    // must therefore differ within their first 58 characters.
    return u"rc_"_s + out.left(58);
}

void useOwnUserSettings(const QString &dir)
{
    // QSettings keeps a separate path for each format, so both are redirected.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
}

std::unique_ptr<TConnection> openFreshPg(const QString &databaseName)
{
    if (!pgConfigured())
        qFatal("PostgreSQL test server not configured: %s missing", qPrintable(pgIniDir()));
    const QString db = sanitizeDbName(databaseName);
    DatabaseSettings s = ReadDatabaseSettings(pgIniDir());
    {
        // A database can't be dropped or created from a connection to itself, so this one goes to
        // the database named in the ini file and closes at the end of the block.
        TConnection admin;
        admin.openOdbc(BuildConnectionString(s));
        QSqlQuery q(admin.database());
        // FORCE ends sessions left over from an earlier run, which would otherwise block the drop.
        // The result isn't checked here; a database that survives makes the CREATE below fail.
        q.exec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(db));
        if (!q.exec(u"CREATE DATABASE %1"_s.arg(db)))
            qFatal("cannot create database %s", qPrintable(db));
    }
    s.Database = db;
    auto c = std::make_unique<TConnection>();
    c->openOdbc(BuildConnectionString(s));
    return c;
}

QByteArray pgIniFor(const QString &databaseName)
{
    QFile f(pgIniDir() + u"/statistics.ini"_s);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no PostgreSQL statistics.ini");
    QByteArray ini = f.readAll();
    // Uses the same name rule as openFreshPg, so the same argument in the same executable leads to
    // the same database. It doesn't create that database.
    const QByteArray to = QByteArray("Database=").append(sanitizeDbName(databaseName).toLatin1());
    // Matches this exact text; an ini file naming another database comes back unchanged.
    ini.replace(QByteArray("Database=postgres"), to);
    return ini;
}

QStringList engines()
{
    return {u"sqlite"_s, u"postgres"_s};
}

std::unique_ptr<TConnection> openEngine(const QString &engine, const QTemporaryDir &dir,
                                        const QString &testName)
{
    // Any name other than postgres gets SQLite. The directory plays no part for PostgreSQL.
    if (engine == u"postgres"_s)
        return openFreshPg(testName);
    return openEmptySqlite(dir, testName + u".db"_s);
}

void createStatisticsSchema(TConnection &c)
{
    // Tables come before the indexes that refer to them.
    execAll(c, StatisticsSchemaStatements() + StatisticsIndexStatements());
}

void copyStatisticsTables(TConnection &from, TConnection &to)
{
    static const QStringList tables = {
        u"D01"_s,          u"RPTTEMPLATE"_s, u"RPTREPORT"_s,        u"RPTREPORTDATA"_s,
        u"RPTCHECKRULE"_s, u"RPTFORMULA"_s,  u"RPTFORMULAELEMENT"_s};
    to.beginTransaction();
    for (const QString &table : tables) {
        QSqlQuery src(from.database());
        // Rows are read once in order, so the driver needn't keep those already passed, which
        // matters for large report tables.
        src.setForwardOnly(true);
        if (!src.exec(u"SELECT * FROM "_s + table))
            qFatal("cannot read %s", qPrintable(table));
        const QSqlRecord rec = src.record();
        QStringList batch;
        const auto flush = [&] {
            if (batch.isEmpty())
                return;
            // No column list is given, so values go in by position and both databases must have
            // their columns in the same order.
            to.execute(u"INSERT INTO "_s + table + u" VALUES "_s + batch.join(u','));
            batch.clear();
        };
        while (src.next()) {
            QStringList cells;
            for (int i = 0; i < rec.count(); ++i) {
                const QVariant v = src.value(i);
                // NULL is tested before the conversion to text, which would turn it into an empty
                // string. Other values are sent as quoted text, and the target engine converts
                // them to the column's type.
                if (v.isNull()) {
                    cells << u"NULL"_s;
                } else {
                    QString t = v.toString();
                    t.replace(u'\'', u"''"_s);
                    cells << u'\'' + t + u'\'';
                }
            }
            batch << u'(' + cells.join(u',') + u')';
            if (batch.size() >= 500)
                flush();
        }
        // The batch must be emptied before the next table, because its rows fit only this one.
        flush();
    }
    to.commit();
}

void execAll(TConnection &c, const QStringList &statements)
{
    for (const QString &s : statements) {
        try {
            c.execute(s);
        } catch (const AppError &e) {
            // Ends the test program at the first failing statement, so no test runs on a
            // half-built database.
            qFatal("fixture statement failed: %s", e.what());
        }
    }
}

QStringList rows(TConnection &c, const QString &sql)
{
    TQuery q(c);
    q.setSql(sql);
    q.open();
    QStringList out;
    // Column names are read once after opening and fix the order of the cells. A query without
    // rows gives an empty list.
    const QStringList cols = q.columnNames();
    while (!q.eof()) {
        QStringList cells;
        for (const QString &col : cols)
            cells << q.fieldAsText(col);
        out << cells.join(u'\t');
        q.next();
    }
    return out;
}

static QString reportOf(TConnection &c, const QString &org, const QString &table)
{
    // Gives an empty string when no report matches. Both callers put the result unquoted into
    // their SQL, so the report must exist.
    return rows(c, u"SELECT REPORTID FROM RPTREPORT WHERE ORGID = '%1' AND TEMID = '%2'"_s.arg(org, table))
        .value(0);
}

QString reportCell(TConnection &c, const QString &org, const QString &table, int row, int col)
{
    return rows(c, u"SELECT VAL FROM RPTREPORTDATA WHERE REPORTID = %1 AND ROW = %2 AND COL = %3"_s
                       .arg(reportOf(c, org, table))
                       .arg(row)
                       .arg(col))
        .value(0);
}

void setReportCell(TConnection &c, const QString &org, const QString &table, int row, int col,
                   const QString &value)
{
    // The value goes into the literal as it is, so it must hold no apostrophe and no place marker
    // such as %1. An UPDATE adds no row: a cell that isn't stored stays absent.
    c.execute(u"UPDATE RPTREPORTDATA SET VAL = '%1' WHERE REPORTID = %2 AND ROW = %3 AND COL = %4"_s
                  .arg(value, reportOf(c, org, table))
                  .arg(row)
                  .arg(col));
}

namespace {
// Keeps a range and position like a real progress bar and logs calls to the recorder. It holds the
// recorder by reference, so the recorder must outlive it.
class RecordingSink : public ProgressSink
{
public:
    explicit RecordingSink(ProgressRecorder &r) : m_r(r)
    {
        ++m_r.created;
        m_r.events.push_back({u"create"_s, {}, 0, 0});
    }
    ~RecordingSink() override
    {
        // Counting destruction lets live() show whether a sink is still held.
        ++m_r.freed;
        m_r.events.push_back({u"free"_s, {}, 0, 0});
    }
    void setText(const QString &text) override { m_r.events.push_back({u"text"_s, text, 0, 0}); }
    void setRange(int minimum, int maximum) override
    {
        m_min = minimum;
        m_max = maximum;
        // Moves the position into the new range without a "pos" event: at 80, a range of 0 to 50
        // leaves it at 50.
        m_pos = qBound(m_min, m_pos, m_max);
        m_r.events.push_back({u"range"_s, {}, minimum, maximum});
    }
    void setMaximum(int maximum) override
    {
        m_max = maximum;
        // qBound needs its lower bound no greater than its upper one, so a maximum below the
        // minimum counts as the minimum here. The event keeps the maximum as passed.
        m_pos = qBound(m_min, m_pos, qMax(m_min, m_max));
        m_r.events.push_back({u"max"_s, {}, maximum, 0});
    }
    int position() const override { return m_pos; }
    void setPosition(int position) override
    {
        // The event holds the clamped value: 120 in a range of 0 to 100 is logged as 100.
        m_pos = qBound(m_min, position, qMax(m_min, m_max));
        m_r.events.push_back({u"pos"_s, {}, m_pos, 0});
    }
    void processEvents() override { m_r.events.push_back({u"events"_s, {}, 0, 0}); }

private:
    ProgressRecorder &m_r;
    int m_min = 0, m_max = 100, m_pos = 0;
};
} // namespace

std::unique_ptr<ProgressSink> ProgressRecorder::create()
{
    return std::make_unique<RecordingSink>(*this);
}

QList<int> ProgressRecorder::positions() const
{
    QList<int> out;
    // Shifts caused by a changed range or maximum are missing here, since they log no "pos" event.
    for (const auto &e : events)
        if (e.kind == u"pos"_s)
            out << e.a;
    return out;
}

void PromptRecorder::showPrompt(const QString &text, const QString &title, const QString &detail)
{
    shown.append({text, title, detail, false});
}

void PromptRecorder::showError(const QString &text)
{
    shown.append({text, {}, {}, true});
}

QStringList PromptRecorder::askOpenFiles(const OpenRequest &request)
{
    openRequests.append(request);
    return openAnswer;
}

bool PromptRecorder::askYesNo(const QString &text, const QString &title)
{
    // Questions have their own list, so a test counting the shown messages doesn't see them.
    questions.append({text, title, {}, false});
    return answerYes;
}

// Members are initialized in the order the struct declares them: progress and prompt exist before
// the session that receives them and are destroyed after it. The remaining references point into
// the session and are valid only as long as it lives.
ContextFixture::ContextFixture(TConnection &connection, const QString &programDirectory,
                               const QStringList &orgCodes)
    : conn(connection), session(connection, programDirectory, orgCodes, progress, prompt),
      ctx(session.context()), qry1(session.qry1()), qry2(session.qry2()), formulaSql(*ctx.FormulaInsertSql),
      elementSql(*ctx.ElementInsertSql)
{
}

static void replaceInFile(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QByteArray bytes = f.readAll();
    f.close();
    // Only the first occurrence is replaced. Text that isn't found ends the program, so a changed
    // demo can't leave a test running on unbroken rules.
    const qsizetype at = bytes.indexOf(from);
    if (at < 0)
        qFatal("%s holds no %s", qPrintable(path), from.constData());
    bytes.replace(at, from.size(), to);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

void breakDemoRules(const QString &how, const QString &demoDir)
{
    if (how == u"badterm"_s) {
        TConnection c;
        c.openSqlite(demoDir + u"/demo.db"_s);
        c.execute(u"UPDATE RPTFORMULAELEMENT SET EXPRESSION = '((R10C10))' WHERE RPTID = '15000400' AND "
                  "CHECKID = 1 AND FORMULAID = 1 AND ID = 2"_s);
    } else if (how == u"badformula"_s) {
        // The file stays well-formed XML, so it still parses and the fault lies in the attribute's
        // value.
        replaceInFile(demoDir + u"/checkRuler_12.xml"_s, "row=\"4\"", "row=\"4x\"");
    } else if (how == u"unreadable"_s) {
        // Without this end tag the document isn't well-formed, so the fault concerns the whole
        // file and not one formula.
        replaceInFile(demoDir + u"/checkRuler_12.xml"_s, "</CheckPlan>", "");
    } else if (how == u"repeated"_s) {
        replaceInFile(demoDir + u"/checkRuler_14.xml"_s, "<formula id=\"F14002\"", "<formula id=\"F14001\"");
    } else if (how == u"warned"_s) {
        replaceInFile(demoDir + u"/checkRuler_14.xml"_s, "rptId=\"15001700\"", "rptId=\"15009900\"");
    }
}

} // namespace TestSupport
