#pragma once

#include "RegisterRows.h"
#include "SheetExport.h"

#include <QString>
#include <QStringList>
#include <vector>

class ProgressSink;

class SheetModel;

// The register's workbook extras and its export one workbook per unit, without widgets: the
// window's 导出Excel and 按单位导出 and the batch tool's --out use them.

// The 明细 rows of the records shown (all when shown is null), but only when the sheet lists
// exactly that many Findings (a register whose records could not be read has no 明细 sheet
// rather than a wrong one).
ExportOptions RegisterExportOptions(const SheetModel &sheet, const FindingStore &records,
                                    const std::vector<int> *shown);
// The Finding rows of a filled register: from row 3 up to the signature line.
int RegisterFindingRows(const SheetModel &sheet);

// The Findings of one unit: an organization `level` steps below the check's top organizations,
// with its whole subtree.
struct UnitPart
{
    QString code, name;    // code empty: Findings whose organization is unknown
    std::vector<int> rows; // indices into the records, in the order shown
};

// The rows shown grouped by unit, the units by code, each unit's rows in the order shown. The top
// organizations are those of scope whose superior is not in it (every organization of D01
// whose superior is not in D01 when scope is empty); level 1 is the units directly below them.
// An organization above that level keeps its own Findings in a part of its own, and a Finding
// of an organization not in D01 in one of that code, so the parts together are the rows shown.
// level < 1 counts as 1.
std::vector<UnitPart> SplitByUnit(const RegisterRows &rows, const QStringList &scope, int level);

// 单位名称_单位代码.suffix, with the characters a file system refuses replaced by '_' and the
// name shortened to what a file name may hold; 未知单位.suffix for the unknown organization.
QString UnitFileName(const QString &name, const QString &code, const QString &suffix);

struct UnitExportResult
{
    QStringList written;    // full paths, in the order of the parts
    QStringList failures;   // one message per workbook that could not be written
    bool cancelled = false; // stopped when asked: the workbooks written until then stay
};

// One workbook per part into folder (made when missing), each with the register's title
// (filterWords added as FillRegister adds them), headings, signature line and 明细 sheet.
// suffix: "xlsx" or "xls". A name met twice gets "_2", "_3", … A file that cannot be written
// is reported in failures and the others are still written; a folder that cannot be made
// throws AppError. progress, when given, counts the workbooks (thousands at a low level). Once
// cancel is set the workbook being written is left unwritten and no further one is begun.
UnitExportResult ExportByUnit(const RegisterRows &rows, const std::vector<UnitPart> &parts,
                              const QString &folder, const QString &suffix, const QString &filterWords,
                              const ExportOptions &options = {}, ProgressSink *progress = nullptr,
                              const std::atomic_bool *cancel = nullptr);
