#pragma once

// A register filled the way a check fills it (findings written into TMP_CONTENT of a real
// SQLite file, then Datetocell), and the independent reader of exported workbooks.

#include "Database.h"
#include "ResultsSheet.h"
#include "SheetModel.h"
#include "TestSupport.h"
#include "WorkTables.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace ExportFixture {

struct Finding
{
    QString rptid, rptscr, description, type;
};

inline const QString kTitle = QStringLiteral("2013年党内统计年报表审核情况登记表");
inline const QString kSignature = QStringLiteral("审核人签名：                      ");
inline const QStringList kHeadings{QStringLiteral("表号"), QStringLiteral("问题描述"), QStringLiteral("类别"),
                                   QStringLiteral("回复情况")};

// Texts that trouble writers: quotes, ampersands, a wrapped description, Latin-only text
// (stored one byte a character in BIFF8), characters outside the BMP.
inline QList<Finding> sampleFindings()
{
    return {
        {QStringLiteral("15000700"), QStringLiteral("第7表"),
         QStringLiteral("F001 中共某某县委组织部：党员总数(120)不等于男(60)加女(59) & 差 1"),
         QStringLiteral("表内校核")},
        {QStringLiteral("15000100"), QStringLiteral("第1表"),
         QStringLiteral("F002 \"引号\" 和 '单引号' 的 机关党委"), QStringLiteral("表内校核")},
        {QStringLiteral("15000100"), QStringLiteral("第1表"),
         QStringLiteral("F003 ") + QString(160, QChar(0x515A)) + QStringLiteral(" 结尾"),
         QStringLiteral("表间校核")},
        {QStringLiteral("15000200"), QStringLiteral("第2表"),
         QStringLiteral("F004 Latin only, no CJK at all"), QStringLiteral("年报校核")},
        {QStringLiteral("15000300"), QStringLiteral("第3表"), QStringLiteral("F005 扩展字 𠀀𠀁 党支部"),
         QStringLiteral("表内校核")},
    };
}

// The register order: RPTID, then CONTENTTYPE, then CONTENTSCR (database text order, which
// for these texts is code-unit order).
inline QList<Finding> registerOrder(QList<Finding> f)
{
    std::sort(f.begin(), f.end(), [](const Finding &a, const Finding &b) {
        return std::tie(a.rptid, a.type, a.description) < std::tie(b.rptid, b.type, b.description);
    });
    return f;
}

inline QList<Finding> manyFindings(int n)
{
    QList<Finding> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(
            {QStringLiteral("150%1").arg(i % 20, 5, 10, QChar(u'0')),
             QStringLiteral("第%1表").arg(i % 20 + 1),
             QStringLiteral("F%1 中共第%2党支部：党员人数与上年不符").arg(i, 6, 10, QChar(u'0')).arg(i),
             QStringLiteral("表内校核")});
    return out;
}

// Sets the register up and runs the check's last step over these findings.
struct Register
{
    QTemporaryDir dir;
    std::unique_ptr<TConnection> conn;
    SheetModel sheet;

    explicit Register(const QList<Finding> &findings, bool checked = true)
    {
        SetupResultsSheet(sheet);
        if (!checked)
            return;
        conn = TestSupport::openEmptySqlite(dir);
        conn->execute(kCreateTmpContent);
        TQuery q(*conn);
        conn->beginTransaction();
        for (const Finding &f : findings)
            ValuetoDate(q, f.rptid, f.rptscr, f.description, f.type, QString());
        conn->commit();
        sheet.SheetRows(3, 0);
        Datetocell(q, sheet);
    }
};

// What the independent reader (xlrd for .xls, openpyxl for .xlsx) found in the file.
#ifdef RC_WORKBOOK_READER
inline QJsonObject readWorkbook(const QString &path, bool formatting = true)
{
    QProcess p;
    QStringList args{QStringLiteral(RC_WORKBOOK_READER)};
    if (!formatting)
        args << QStringLiteral("--texts");
    p.start(QStringLiteral("/usr/bin/python3"), args << path);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
#endif

inline bool pythonModule(const QString &module)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import ") + module});
    return p.waitForFinished(TestSupport::kStateTimeoutMs) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
}

} // namespace ExportFixture
