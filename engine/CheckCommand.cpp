/*
 * Runs a check's two steps in order; an exception from preparation keeps the check run from
 * starting.
 */
#include "CheckCommand.h"

#include "PrepareRules.h"
#include "RunChecks.h"

void btnCheckClick(CheckContext &ctx)
{
    PrepareRules(ctx);
    RunChecks(ctx);
}
