// The chooser on a province: D01 with 200,000 organizations (fewer under the sanitizers, see
// RC_PROVINCE_ORGS), driven as a user does. Searching by name or code, stepping through the
// matches, the count line and the partly ticked pictures, OK with nothing ticked, 全部单位, the
// choice shown again, and the main window's line of what the next check covers.
#include "ChoiceScopeLabel.h"
#include "ChooserDriver.h"
#include "ProvinceFixture.h"
#include "TestSupport.h"
#include "UCheckEdit.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using namespace ChooserDriver;

namespace {

bool isAncestor(const QString &code, const QString &of)
{
    return of.size() > code.size() && of.startsWith(code);
}

} // namespace

class TstChooserProvince : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    std::vector<Organization> m_orgs;
    std::unique_ptr<TConnection> m_db;

    // The codes a search for text must find, in tree order, worked out over the rows
    // themselves: caption contains the text, or the code starts with it.
    QStringList expected(const QString &text) const
    {
        QStringList codes;
        for (const Organization &o : m_orgs) {
            if (o.name.contains(text, Qt::CaseInsensitive) || o.code.startsWith(text, Qt::CaseInsensitive))
                codes << o.code;
        }
        return codes;
    }
    // The first county with at least two towns, far into the tree, and its towns.
    const Organization &county() const
    {
        for (auto it = m_orgs.rbegin(); it != m_orgs.rend(); ++it) {
            if (it->level == 2 && children(it->code).size() >= 2 && expected(it->name).size() == 1)
                return *it;
        }
        qFatal("no county with two towns");
    }
    QStringList children(const QString &code) const
    {
        QStringList out;
        for (const Organization &o : m_orgs) {
            if (o.parent == code)
                out << o.code;
        }
        return out;
    }
    QString nameOf(const QString &code) const
    {
        for (const Organization &o : m_orgs) {
            if (o.code == code)
                return o.name;
        }
        return {};
    }
    // The selected node is the match, its ancestors are open and its row is on screen.
    static void verifyShown(TfrmChoosePartyOrg *d, const QString &code)
    {
        TTreeNode *n = d->trvPartyOrg->Selected();
        QCOMPARE(ChooserDriver::code(d, n), code);
        for (TTreeNode *p = n->Parent(); p; p = p->Parent())
            QVERIFY(d->trvPartyOrg->Expanded(p));
        QVERIFY(onScreen(d, n));
    }

private Q_SLOTS:
    void initTestCase()
    {
        useOwnUserSettings(m_dir.path());
        ChooserSettings()->clear();
        QElapsedTimer t;
        t.start();
        m_orgs = provinceOrganizations(provinceSize());
        QCOMPARE(qsizetype(m_orgs.size()), provinceSize());
        const qint64 made = t.restart();
        m_db = openEmptySqlite(m_dir, u"demo.db"_s);
        createStatisticsSchema(*m_db);
        fillD01(*m_db, m_orgs);
        qInfo("%lld organizations: made in %lld ms, written in %lld ms", qint64(m_orgs.size()), made,
              t.elapsed());
        QFile ini(m_dir.filePath(u"statistics.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[ValidDataBase]\nProvider=SQLite\nDatabase=demo.db\n");
    }

    // Typed one character after the other, each keystroke selects the first match in tree
    // order with its branch opened; the line beside the field counts the matches.
    void searchAsOneTypes_data()
    {
        QTest::addColumn<QString>("text");
        const Organization &c = county();
        QTest::newRow("a county by part of its name") << c.name.mid(2, 3);
        QTest::newRow("every city committee") << u"市委员会"_s;
        QTest::newRow("a code: its whole branch") << c.code;
        QTest::newRow("a branch's full code") << m_orgs.back().code;
        QTest::newRow("the top committees' code prefix") << u"001"_s;
        QTest::newRow("nothing") << u"不存在的单位"_s;
        QTest::newRow("a code typed as a name") << u"x0010001"_s;
    }
    void searchAsOneTypes()
    {
        QFETCH(QString, text);
        const QStringList want = expected(text);
        TfrmChoosePartyOrg dlg(nullptr);
        dlg.setConnection(m_db.get());
        whenShown([&](TfrmChoosePartyOrg *d) {
            QCOMPARE(QApplication::focusWidget(), d->edtSearch);
            for (qsizetype i = 0; i < text.size(); ++i) {
                type(d->edtSearch, text.mid(i, 1));
                const QStringList sofar = expected(text.left(i + 1));
                QCOMPARE(d->lblMatches->text(), u"%1 个匹配"_s.arg(sofar.size()));
                if (!sofar.isEmpty())
                    verifyShown(d, sofar.first());
            }
            QCOMPARE(d->lblMatches->text(), u"%1 个匹配"_s.arg(want.size()));
            QCOMPARE(ticked(d), QString()); // searching ticks nothing
        });
        QVERIFY(!dlg.Execute());
    }

    // Enter and F3 go to the next match, Shift+F3 to the previous one, both round the ends;
    // Esc clears the field and the next Esc closes the dialog.
    void nextAndPrevious()
    {
        const QString text = county().name.left(3); // "中共" and a place: a few counties and cities
        const QStringList want = expected(text);
        QVERIFY2(want.size() >= 3, qPrintable(text));
        bool closedBySecondEsc = false;
        TfrmChoosePartyOrg dlg(nullptr);
        dlg.setConnection(m_db.get());
        whenShown([&](TfrmChoosePartyOrg *d) {
            type(d->edtSearch, text);
            verifyShown(d, want.at(0));
            QTest::keyClick(d->edtSearch, Qt::Key_Return);
            verifyShown(d, want.at(1));
            QTest::keyClick(d->edtSearch, Qt::Key_F3);
            verifyShown(d, want.at(2));
            QTest::keyClick(d->edtSearch, Qt::Key_F3, Qt::ShiftModifier);
            verifyShown(d, want.at(1));
            QTest::keyClick(d->edtSearch, Qt::Key_F3, Qt::ShiftModifier);
            QTest::keyClick(d->edtSearch, Qt::Key_F3, Qt::ShiftModifier);
            verifyShown(d, want.last());
            QTest::keyClick(d->edtSearch, Qt::Key_F3);
            verifyShown(d, want.at(0));
            // F3 works from the tree as well.
            d->trvPartyOrg->setFocus();
            QTest::keyClick(d->trvPartyOrg, Qt::Key_F3);
            verifyShown(d, want.at(1));
            d->edtSearch->setFocus();
            QTest::keyClick(d->edtSearch, Qt::Key_Escape);
            QVERIFY(d->isVisible());
            QVERIFY(d->edtSearch->text().isEmpty());
            QVERIFY(d->lblMatches->text().isEmpty());
            verifyShown(d, want.at(1)); // the found node stays selected
            QTest::keyClick(d->edtSearch, Qt::Key_Escape);
            QTRY_VERIFY(!d->isVisible());
            closedBySecondEsc = true;
        });
        QVERIFY(!dlg.Execute());
        QVERIFY(closedBySecondEsc);
    }

    // What a new user does: find a county by part of its name, tick two of its towns, see
    // the count and the marks on the county and above, OK, the scope in the main window;
    // open again, the two towns are ticked and shown; then back to all.
    void findTickCheckAndBackToAll()
    {
        const Organization &c = county();
        const QStringList towns = children(c.code).mid(0, 2);
        TFmCheckEdit w(m_dir.path() + u'/');
        const QString kept = m_dir.filePath(u"user.ini"_s);
        w.setUserSettings(std::make_unique<QSettings>(kept, QSettings::IniFormat));
        w.FormCreate();
        QVERIFY(w.DatabaseReady);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.lblScope->text(), u"校核范围：全部单位"_s);

        QStringList marks;
        whenShown([&](TfrmChoosePartyOrg *d) {
            type(d->edtSearch, c.name.mid(2, 3));
            verifyShown(d, c.code);
            press(d, c.code, Part::Button);
            for (const QString &t : towns)
                press(d, t);
            QTRY_COMPARE(d->lblChosen->text(), u"已选 2 个单位"_s);
            for (TTreeNode *n = d->trvPartyOrg->GetFirstNode(); n; n = n->GetNext()) {
                if (d->trvPartyOrg->IsPartlyChecked(n))
                    marks << code(d, n);
            }
            // Unticking one keeps the marks, unticking both takes them away.
            press(d, towns.at(0));
            QTRY_COMPARE(d->lblChosen->text(), u"已选 1 个单位"_s);
            QVERIFY(d->trvPartyOrg->IsPartlyChecked(node(d, c.code)));
            press(d, towns.at(1));
            QTRY_COMPARE(d->lblChosen->text(), u"已选 0 个单位"_s);
            QVERIFY(!d->trvPartyOrg->IsPartlyChecked(node(d, c.code)));
            QVERIFY(!d->trvPartyOrg->IsPartlyChecked(d->trvPartyOrg->GetFirstNode()));
            // OK with nothing ticked says so and stays.
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
            QCOMPARE(d->lblChosen->text(), u"请至少勾选一个单位"_s);
            QVERIFY(d->isVisible());
            for (const QString &t : towns)
                press(d, t);
            QTRY_COMPARE(d->lblChosen->text(), u"已选 2 个单位"_s);
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
        });
        QTest::mouseClick(w.imgCheckUnit, Qt::LeftButton, {}, QPoint(44, 44));
        QCOMPARE(*w.SelectedOrgCodes, towns);
        QCOMPARE(w.lblScope->text(),
                 u"校核范围：2 个单位："_s + nameOf(towns.at(0)) + u'、' + nameOf(towns.at(1)));
        // The marks lie on the county and every organization above it, nowhere else.
        QStringList above;
        for (const Organization &o : m_orgs) {
            if (isAncestor(o.code, towns.at(0)))
                above << o.code;
        }
        QCOMPARE(marks, above);

        QString shownAgain, line;
        whenShown([&](TfrmChoosePartyOrg *d) {
            shownAgain = ticked(d);
            line = d->lblChosen->text();
            verifyShown(d, towns.at(0));
            QTest::mouseClick(d->btnAll, Qt::LeftButton);
        });
        QTest::mouseClick(w.imgCheckUnit, Qt::LeftButton, {}, QPoint(44, 44));
        QCOMPARE(shownAgain, towns.join(u' '));
        QCOMPARE(line, u"已选 2 个单位"_s);
        QVERIFY(w.SelectedOrgCodes->isEmpty());
        QCOMPARE(w.lblScope->text(), u"校核范围：全部单位"_s);
        // The dialog kept its size in the window's settings.
        QCOMPARE(QSettings(kept, QSettings::IniFormat).value(u"chooser/size"_s).toSize(),
                 TfrmChoosePartyOrg::DefaultSize());
    }

    // The cascade box on a county ticks its whole branch: the count line counts it, OK hands
    // back exactly those organizations, the marked ancestors not among them.
    void cascadeOnABranch()
    {
        const Organization &c = county();
        QStringList branch;
        for (const Organization &o : m_orgs) {
            if (o.code.startsWith(c.code))
                branch << o.code;
        }
        QStringList codes, names;
        whenShown([&](TfrmChoosePartyOrg *d) {
            type(d->edtSearch, c.code);
            d->CheckBox1->setChecked(true);
            press(d, c.code);
            QTRY_COMPARE(d->lblChosen->text(), u"已选 %1 个单位"_s.arg(branch.size()));
            QVERIFY(d->trvPartyOrg->IsPartlyChecked(node(d, c.parent)));
            QVERIFY(!d->trvPartyOrg->IsPartlyChecked(node(d, c.code)));
            QTest::mouseClick(d->btnOK, Qt::LeftButton);
        });
        ChooseOrganizations(nullptr, *m_db, codes, names);
        QCOMPARE(codes, branch);
        QCOMPARE(names.first(), c.name);
    }
};

QTEST_MAIN(TstChooserProvince)
#include "tst_chooser_province.moc"
