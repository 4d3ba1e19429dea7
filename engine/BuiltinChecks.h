#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct CheckContext;
class ProgressSink;
class CheckRunObserver;
class FindingWriter;

// The 27 fixed checks on the 2013 annual reports. Each is one row of data; the statements
// of its pattern are generated from it, so a change of a cell or a template is a change of
// one row.
struct BuiltinCheck
{
    enum class Pattern
    {
        RequiredData, // any trigger cell > 0 requires the required cell > 0
        EqualPairs,   // premise cells equal requires conclusion cells equal
        Share,        // numerator / denominator listed for review, in per cent
    };
    enum class Numerator
    {
        Cell,       // one cell of the report
        SummedCell, // one cell through a sum per report of the template
        SummedRow,  // several cells of one row through a sum per report
    };
    struct Cell
    {
        int row = 0;
        int col = 0;
    };

    int number = 0;
    QString templateCode; // the Finding's table code and a.temid
    QString caption;      // the Finding's table caption
    Pattern pattern = Pattern::Share;
    // RequiredData: trigger cells; EqualPairs: the two premise cells; Share: numerator cells.
    QList<Cell> first;
    // RequiredData: the required cell; EqualPairs: the two conclusion cells; Share: the
    // denominator.
    QList<Cell> second;
    Numerator numerator = Numerator::Cell; // Share only
    int digits = 6;                        // Share only: rounding by the database
    QString shareColumn;                   // Share only: result column of the share text
    QString text;                          // description text after the organization's name
    QString category;
    int progressSteps = 1; // progress steps after the check
};

// The table, in the order the checks run.
const QList<BuiltinCheck> &BuiltinChecks();
// The check's statement for the selected organization codes (empty: all).
QString BuiltinCheckSql(const BuiltinCheck &check, const QStringList &orgCodes);

// The statement the run executes: BuiltinCheckSql, a share's with its numerator and
// denominator as NUMERATOR and DENOMINATOR besides.
QString BuiltinCheckRunSql(const BuiltinCheck &check, const QStringList &orgCodes);

// Runs every check through ctx.qry1, writes its Findings through writer and advances the
// progress. A failing check does not stop the others: its error, naming the check, is
// appended to problems.
void RunBuiltinChecks(CheckContext &ctx, FindingWriter &writer, ProgressSink &progress, QStringList &problems,
                      CheckRunObserver *observer = nullptr);
