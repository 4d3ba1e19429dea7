#pragma once

struct CheckContext;

// Rebuilds the work tables, imports the rules of the rule tables and of checkRuler_11.xml to
// checkRuler_14.xml in ctx.programDirectory. An error of the table work throws AppError.
void PrepareRules(CheckContext &ctx);
