#pragma once

struct CheckContext;

// The check run: formula rules, the built-in annual checks, then the register refill.
// Reports a run that stopped before its end through ctx.prompt.
void RunChecks(CheckContext &ctx);
