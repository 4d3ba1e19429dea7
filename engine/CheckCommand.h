#pragma once

struct CheckContext;

// The check command (btnCheckClick): rule preparation, then the check run, nothing between
// them. An error of rule preparation leaves here for the caller's error report; the check
// run reports its own.
void btnCheckClick(CheckContext &ctx);
