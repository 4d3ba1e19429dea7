// How long 问题详情 takes to read one Finding's explanation on a checked database:
//   bench_explanation DB [count]
// DB: a SQLite statistics database a check has run on (reportcheck-batch --dir DIR leaves one).
// Explains count Findings (default 200) spread over TMP_CONTENT and prints median and maximum.
#include "AppError.h"
#include "Database.h"
#include "FindingExplanation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_explanation DB [count]\n");
        return 2;
    }
    const int count = args.size() > 2 ? args[2].toInt() : 200;
    try {
        TConnection c;
        c.openSqlite(args[1]);
        TQuery q(c);
        q.setSql(u"SELECT id FROM TMP_CONTENT ORDER BY id"_s);
        q.open();
        QStringList ids;
        for (; !q.eof(); q.next())
            ids << q.fieldAsText(u"id"_s);
        q.close();
        if (ids.isEmpty()) {
            std::fprintf(stderr, "no Findings in %s\n", qPrintable(args[1]));
            return 1;
        }
        std::vector<double> ms;
        qsizetype terms = 0;
        for (int i = 0; i < count; ++i) {
            const QString &id = ids[qsizetype(i) * ids.size() / count % ids.size()];
            QElapsedTimer t;
            t.start();
            const FindingExplanation e = ExplainFinding(c, id);
            (void)ExplanationHtml(e);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            terms += e.terms.size();
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%lld Findings, %d explained (%.1f cells each): median %.2f ms, max %.2f ms\n",
                    static_cast<long long>(ids.size()), count, double(terms) / count, ms[ms.size() / 2],
                    ms.back());
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
