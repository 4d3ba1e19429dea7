#pragma once

struct CheckContext;

// The data warnings of the statement path: every cell that a formula rule or a built-in
// check reads, of a chosen organization, whose text is neither a number nor blank and so
// counts 0, added to ctx.notes as "单位…第7表A5的值“abc”不是数字，按 0 计". One scan of the
// report cells in the engine; nothing on an engine that cannot tell (VAL holds numbers only,
// or a server without a dialect). Throws AppError from the database.
void ListCellWarnings(CheckContext &ctx);
