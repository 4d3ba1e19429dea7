#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// A small SQL tokenizer, enough to rewrite statements outside their string literals, and
// the token walks the dialects' rewrites share.
struct SqlToken
{
    enum Kind
    {
        Space,
        Word,
        Number,
        String,
        QuotedName,
        Punct,
        Raw /* rewritten text */
    } kind;
    QString text;
};
using SqlTokens = QVector<SqlToken>;

SqlTokens TokenizeSql(const QString &sql);
QString JoinSql(const SqlTokens &tokens);

namespace SqlTokenWalk {

bool isWord(const SqlToken &t, QStringView w);
bool isPunct(const SqlToken &t, QStringView p);
// Next index at or after i that is not a blank; size() when none.
qsizetype skipSpace(const SqlTokens &t, qsizetype i);
// Index of the ')' that closes the '(' at open; -1 when unbalanced.
qsizetype matchParen(const SqlTokens &t, qsizetype open);
// The top-level comma positions between open and close (exclusive).
QVector<qsizetype> topLevelCommas(const SqlTokens &t, qsizetype open, qsizetype close);
// The text of tokens [from, to).
QString textOf(const SqlTokens &t, qsizetype from, qsizetype to);
// Whether the first word of the statement is word.
bool startsWithWord(const SqlTokens &t, QStringView word);

// Replaces the function name of every call NAME( by replacement.
void renameFunction(SqlTokens &t, QStringView name, const QString &replacement);
// Rewrites every call NAME(args) through fn(name as written, args) -> replacement text, inner
// calls first; a null replacement leaves the call as it is.
QString rewriteCalls(const QString &sql, QStringView name,
                     const std::function<QString(const QString &, const QStringList &)> &fn);
// Replaces INFORMATION_SCHEMA.TABLES by a derived table with upper-case TABLE_NAME.
QString replaceTablesCatalog(const QString &sql, const QString &derived);
// CREATE TABLE name ( ... ): the table name and the positions of its parentheses; false when
// the statement is something else.
bool parseCreateTable(const SqlTokens &t, QString *table, qsizetype *open, qsizetype *close);

// Rewrites every reference to the report cells' VAL column (VAL or x.VAL) that the statement
// uses as a number: an operand of arithmetic or of a comparison, or the first argument of a
// cast or a NULL replacement. A VAL that is only selected, an alias (AS val) and every other
// statement than a SELECT stay as they are, so that reading the cells as text is unchanged.
QString rewriteValueRefs(const QString &sql, const std::function<QString(const QString &ref)> &fn);

} // namespace SqlTokenWalk
