// Counts grouped by thousands, at each boundary where a comma appears or does not.
#include "NumberText.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Feeds GroupedCount fixed counts with the exact text expected: the data slot fills a two-column
// table, and Qt Test runs the slot of the same name once per row.
class TstNumberText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void grouped_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << u"0"_s;
        QTest::newRow("three-digits") << qint64(999) << u"999"_s;
        QTest::newRow("four-digits") << qint64(1000) << u"1,000"_s;
        QTest::newRow("register") << qint64(94503) << u"94,503"_s;
        QTest::newRow("six-digits") << qint64(100000) << u"100,000"_s;
        QTest::newRow("millions") << qint64(4850123) << u"4,850,123"_s;
        // The sign takes no place in a group: -1234 has four digits and gets one comma, as 1000
        // does.
        QTest::newRow("negative") << qint64(-1234) << u"-1,234"_s;
    }
    void grouped()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(GroupedCount(n), text);
    }
};

QTEST_GUILESS_MAIN(TstNumberText)
#include "tst_numbertext.moc"
