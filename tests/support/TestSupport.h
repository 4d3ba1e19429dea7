#pragma once

// Shared helpers for the tests: temporary databases on both engines, recorders for the
// progress and prompt seams, and a ready CheckContext. Core + Sql only, usable by the
// GUI-less tests.

#include "CheckContext.h"
#include "CheckSession.h"
#include "Database.h"
#include "Progress.h"
#include "Prompt.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace TestSupport {

// How long a test waits for a state that needs real work first (a check on its own thread, a
// program the test started, a tree of a whole province, the window's clock): long enough for a
// machine busy with several builds besides. A test that passes goes on as soon as the state is
// there, so only a failing one waits that long.
inline constexpr int kStateTimeoutMs = 120000;

// The folder of committed fixtures (tests/data).
QString dataDir();
// The folder of the built executables and the demo files (build/bin).
QString binDir();

// Why this run cannot start child processes, or empty when it can. Under an emulator for
// another architecture (RC_UNDER_EMULATION, set by the build for every test) Qt 6.4 cannot
// start them: qemu-user 7.2 refuses its clone(CLONE_VFORK | CLONE_PIDFD).
QString childProcessesUnavailable();

// A demo written by the built reportcheck-demo into dir (--orgs, --seed, --force); the tool's
// standard error when it failed, else empty.
QString writeDemo(const QString &dir, int orgs, int seed);
// Copies the files of one folder into another (made when missing), replacing those there;
// false when one could not be copied.
bool copyFolderFiles(const QString &from, const QString &to);

// A valid SQLite database file without tables (not a 0-byte file, which the program refuses
// as a Database= file).
void createSqliteDatabase(const QString &path);
// An empty SQLite database file inside dir (made by createSqliteDatabase); opened.
std::unique_ptr<TConnection> openEmptySqlite(const QTemporaryDir &dir,
                                             const QString &name = QStringLiteral("test.db"));

// Points the user's settings (QSettings of the user scope) into dir, before anything opens
// them: tests that run side by side then never share a settings file, as they would in
// ~/.config or in QStandardPaths' test folder.
void useOwnUserSettings(const QString &dir);

// Whether the PostgreSQL test server of the test run is reachable (RC_PG_INI exists).
bool pgConfigured();
// The statistics.ini folder of the PostgreSQL test server.
QString pgIniDir();
// A freshly created database on the test server named after the test, opened through
// ODBC with the connection string built from the server's statistics.ini.
std::unique_ptr<TConnection> openFreshPg(const QString &databaseName);
// Settings for that database (for tools that read statistics.ini).
QByteArray pgIniFor(const QString &databaseName);

// Either engine by name: "sqlite" or "postgres". For QTest _data() tables.
QStringList engines();
std::unique_ptr<TConnection> openEngine(const QString &engine, const QTemporaryDir &dir,
                                        const QString &testName);

// Creates the statistics tables (D01, RPTREPORT, ...) and their indexes.
void createStatisticsSchema(TConnection &c);
// Copies the statistics tables (D01, RPTTEMPLATE, RPTREPORT, RPTREPORTDATA and the rule
// tables) from one database to another whose schema was created, keeping NULLs.
void copyStatisticsTables(TConnection &from, TConnection &to);
// Executes statements one by one, failing loudly.
void execAll(TConnection &c, const QStringList &statements);
// All rows of a query as tab-joined text, for comparisons.
QStringList rows(TConnection &c, const QString &sql);
// The VAL of one cell of an organization's report (RPTREPORT by ORGID and TEMID), and a new
// one for it: how the tests correct or break a report between two checks.
QString reportCell(TConnection &c, const QString &org, const QString &table, int row, int col);
void setReportCell(TConnection &c, const QString &org, const QString &table, int row, int col,
                   const QString &value);

// Skips the test function, naming why, when child processes cannot be started.
#define RC_SKIP_WITHOUT_CHILD_PROCESSES()                                                                    \
    do {                                                                                                     \
        const QString rcWhyNoChildren = TestSupport::childProcessesUnavailable();                            \
        if (!rcWhyNoChildren.isEmpty())                                                                      \
            QSKIP(qPrintable(rcWhyNoChildren));                                                              \
    } while (false)

// Records every call on the progress window it hands out.
class ProgressRecorder : public ProgressFactory
{
public:
    struct Event
    {
        QString kind; // "create", "text", "range", "max", "pos", "events", "free"
        QString text;
        int a = 0, b = 0;
    };
    std::unique_ptr<ProgressSink> create() override;
    std::vector<Event> events;
    // The positions stored (after clamping), in order.
    QList<int> positions() const;
    int created = 0;
    int freed = 0;
    int live() const { return created - freed; }
};

class PromptRecorder : public Prompter
{
public:
    struct Shown
    {
        QString text, title, detail;
        bool error = false;
    };
    void showPrompt(const QString &text, const QString &title, const QString &detail) override;
    void showError(const QString &text) override;
    // Answers every question with answerYes and records it.
    bool askYesNo(const QString &text, const QString &title) override;
    // Answers the open dialog with openAnswer and records the request.
    QStringList askOpenFiles(const OpenRequest &request) override;
    QStringList openAnswer;
    QList<OpenRequest> openRequests;
    QList<Shown> shown;
    QList<Shown> questions;
    bool answerYes = true;
};

// Passes every prompt on to one the test keeps (usually a PromptRecorder), for a window that
// takes ownership of its prompter.
class LentPrompter : public Prompter
{
public:
    explicit LentPrompter(Prompter &target) : m_target(target) {}
    void showPrompt(const QString &text, const QString &title, const QString &detail) override
    {
        m_target.showPrompt(text, title, detail);
    }
    void showError(const QString &text) override { m_target.showError(text); }
    SaveAnswer askSaveFile(const SaveRequest &request) override { return m_target.askSaveFile(request); }
    QStringList askOpenFiles(const OpenRequest &request) override { return m_target.askOpenFiles(request); }
    UnitExportAnswer askUnitExport(const UnitExportRequest &request) override
    {
        return m_target.askUnitExport(request);
    }
    bool askYesNo(const QString &text, const QString &title) override
    {
        return m_target.askYesNo(text, title);
    }
    void showFileWritten(const QString &text, const QString &path) override
    {
        m_target.showFileWritten(text, path);
    }

private:
    Prompter &m_target;
};

// A check session over one connection with recorders for its progress and prompts; ctx and the
// lists are the session's.
struct ContextFixture
{
    explicit ContextFixture(TConnection &connection, const QString &programDirectory = {},
                            const QStringList &orgCodes = {});
    TConnection &conn;
    ProgressRecorder progress;
    PromptRecorder prompt;
    CheckSession session;
    CheckContext &ctx;
    TQuery &qry1;
    TQuery &qry2;
    QStringList &formulaSql;
    QStringList &elementSql;
};

// The rules of a demo folder (reportcheck-demo) broken as a maintainer might: "badterm" a
// rule-table term the import cannot read, "badformula" a row that is no number in
// checkRuler_12.xml, "unreadable" checkRuler_12.xml no longer XML, "warned" a table of
// checkRuler_14.xml that RPTTEMPLATE does not hold, "repeated" the second formula of
// checkRuler_14.xml under the id of the first; anything else leaves them as they are.
void breakDemoRules(const QString &how, const QString &demoDir);
// The lines of the load report that name them.
inline const QString kDemoBadTermNotice = QStringLiteral("第4表规则1公式1：项“((R10C10))”无法识别行列");
inline const QString kDemoBadFormulaNotice =
    QStringLiteral("checkRuler_12.xml 第11行 公式“F12002”：element（第18行）的 row“4x”不是整数");
inline const QString kDemoWarnedNotice = QStringLiteral(
    "checkRuler_14.xml 第3行 公式“F14001”：element（第9行）的 表号“15009900”不在 RPTTEMPLATE 中");
inline const QString kDemoRepeatedNotice =
    QStringLiteral("checkRuler_14.xml：公式“F14001”（第12行）的 id 与第3行的公式相同，两条公式都已导入");

} // namespace TestSupport
