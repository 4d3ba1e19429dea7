#include "TCell.h"

#include "AppError.h"

using namespace Qt::StringLiterals;

int TCell::SheetExportWorkbook(const QString &)
{
    throw AppError(u"尚未实现"_s);
}

void TCell::SheetPrint(int, int, bool)
{
    throw AppError(u"尚未实现"_s);
}
