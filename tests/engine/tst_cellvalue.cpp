// The value of a cell read as text, at the edges of what is kept exactly: integers up to the
// limit of 128 bits stay integers (in UTF-8 and UTF-16 alike), past it a double; anything
// else is no number.
#include "CellValue.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Feeds cell texts to both overloads of ParseCellText, UTF-16 and UTF-8, and compares the kind,
// the not-a-number flag and the text that NumberText gives back. The rows gather around the
// largest 128-bit integer, where the result changes from an exact integer to a double.
class TstCellValue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind"); // CellValue::Kind
        QTest::addColumn<bool>("notANumber");
        QTest::addColumn<QString>("number"); // NumberText
        const int integer = int(CellValue::Kind::Integer), real = int(CellValue::Kind::Real);
        const QString max = u"170141183460469231731687303715884105727"_s; // 2^127 - 1
        QTest::newRow("small") << u" 42 "_s << integer << false << u"42"_s;
        QTest::newRow("38 digits") << QString(38, u'9') << integer << false << QString(38, u'9');
        // 39 digits, as many as the limit has, yet below it: the length alone does not decide the
        // kind.
        QTest::newRow("10^38") << u"1"_s + QString(38, u'0') << integer << false
                               << u"1"_s + QString(38, u'0');
        QTest::newRow("largest") << max << integer << false << max;
        QTest::newRow("largest, negative") << u"-"_s + max << integer << false << u"-"_s + max;
        // As a double only 15 significant digits are left in the text.
        QTest::newRow("one past the largest")
            << u"170141183460469231731687303715884105728"_s << real << false << u"1.70141183460469e+38"_s;
        QTest::newRow("39 nines") << QString(39, u'9') << real << false << u"1e+39"_s;
        // 61 characters but the value 7; leading zeros must not count towards the limit.
        QTest::newRow("leading zeros") << QString(60, u'0') + u"7"_s << integer << false << u"7"_s;
        QTest::newRow("decimal") << u"-2.50"_s << real << false << u"-2.5"_s;
        // Text that is no number gives the integer 0 with the flag set, and the leading 12 is not
        // kept.
        QTest::newRow("digit then letter") << u"12a"_s << integer << true << u"0"_s;
        QTest::newRow("sign alone") << u"-"_s << integer << true << u"0"_s;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(bool, notANumber);
        QFETCH(QString, number);
        const QByteArray utf8 = text.toUtf8();
        for (const CellValue &v : {ParseCellText(text), ParseCellText(utf8.constData(), utf8.size())}) {
            QCOMPARE(int(v.kind), kind);
            QCOMPARE(v.notANumber, notANumber);
            QCOMPARE(NumberText(v), number);
        }
    }
};

QTEST_GUILESS_MAIN(TstCellValue)
#include "tst_cellvalue.moc"
