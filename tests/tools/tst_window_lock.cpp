// The window's check when another check holds the database: the user is told who holds it and
// asked whether to wait; declined, nothing else is said and the register stays as it was;
// accepted, the check starts by itself once the other one ends.
#include "CheckLock.h"
#include "RegisterBar.h"
#include "TestSupport.h"
#include "UCheckEdit.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// Answers the question and, when told to, lets the other check end as it is asked.
class Answering : public PromptRecorder
{
public:
    std::function<void()> onAsk;
    bool askYesNo(const QString &text, const QString &title) override
    {
        const bool yes = PromptRecorder::askYesNo(text, title);
        if (onAsk)
            onAsk();
        return yes;
    }
};

} // namespace

class TstWindowLock : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        m_dir = m_root.filePath(u"demo"_s);
        const QString failed = writeDemo(m_dir, 40, 11);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void askedToWait_data()
    {
        QTest::addColumn<bool>("wait");
        QTest::newRow("declined") << false;
        QTest::newRow("waits") << true;
    }
    void askedToWait()
    {
        QFETCH(bool, wait);
        TConnection other;
        other.openSqlite(m_dir + u"/demo.db"_s);
        auto lock = std::make_unique<CheckLock>(other);
        QVERIFY(lock->tryAcquire());
        const QString busy = CheckBusyMessage(lock->holder());

        TFmCheckEdit w(m_dir + u'/');
        w.FormCreate();
        auto recorder = std::make_unique<Answering>();
        Answering *prompts = recorder.get();
        prompts->answerYes = wait;
        if (wait)
            prompts->onAsk = [&lock] { lock.reset(); };
        w.setPrompter(std::move(recorder));
        w.setCommands(DefaultCommands());
        w.resize(1200, 700);
        w.show();
        QSignalSpy ended(&w, &TFmCheckEdit::checkEnded);
        QTest::mouseClick(w.imgJH, Qt::LeftButton, {}, QPoint(44, 44));
        QVERIFY(ended.wait(120000));

        QCOMPARE(prompts->questions.size(), 1);
        QCOMPARE(prompts->questions[0].text, busy + u"\n\n是否等待该校核结束后自动开始本次校核？"_s);
        QCOMPARE(prompts->shown.size(), 0);
        QCOMPARE(w.RegisterBar->rows().records().empty(), !wait);
    }
};

QTEST_MAIN(TstWindowLock)
#include "tst_window_lock.moc"
