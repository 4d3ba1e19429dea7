/*
 * Cuts SQL text into tokens, replaces some of them and joins everything back. The tokenizer drops
 * no character, so JoinSql returns the exact input when nothing was replaced. A string literal is
 * a single token, so the walks can't match inside it. A replacement goes in as a Raw token, which
 * isWord and isPunct never match, so a rewrite doesn't touch its own output. The next rewrite
 * tokenizes the joined text again and does see inside it, so the order of rewrites matters.
 */
#include "SqlTokens.h"

using namespace Qt::StringLiterals;

SqlTokens TokenizeSql(const QString &sql)
{
    SqlTokens out;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    const auto isWordStart = [](QChar c) { return c.isLetter() || c == u'_' || c.unicode() > 127; };
    const auto isWordChar = [](QChar c) {
        return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() > 127;
    };
    while (i < n) {
        const QChar c = sql[i];
        const qsizetype start = i;
        if (c.isSpace()) {
            while (i < n && sql[i].isSpace())
                ++i;
            out.append({SqlToken::Space, sql.mid(start, i - start)});
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // The comment becomes a Space token, which the walks skip. The line break is left for
            // the next token; it has to stay in the text, or the code behind it would join the
            // comment.
            while (i < n && sql[i] != u'\n')
                ++i;
            out.append({SqlToken::Space, sql.mid(start, i - start)});
        } else if (c == u'\'' || c == u'"') {
            ++i;
            while (i < n) {
                if (sql[i] == c) {
                    // A doubled quote is part of the text: 'it''s' is one token. Without a closing
                    // quote the token runs to the end of the input.
                    if (i + 1 < n && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out.append({c == u'\'' ? SqlToken::String : SqlToken::QuotedName, sql.mid(start, i - start)});
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(sql[i]))
                ++i;
            out.append({SqlToken::Word, sql.mid(start, i - start)});
        } else if (c.isDigit()) {
            while (i < n && (sql[i].isDigit() || sql[i] == u'.'))
                ++i;
            out.append({SqlToken::Number, sql.mid(start, i - start)});
        } else {
            static const char *const two[] = {"||", "<=", ">=", "<>", "!=", "::"};
            bool matched = false;
            // Pairs are tried before single characters, so that <= reaches isOperator as one token
            // and not as < and =.
            if (i + 1 < n) {
                for (const char *t : two) {
                    if (sql[i] == QLatin1Char(t[0]) && sql[i + 1] == QLatin1Char(t[1])) {
                        out.append({SqlToken::Punct, sql.mid(i, 2)});
                        i += 2;
                        matched = true;
                        break;
                    }
                }
            }
            if (!matched) {
                out.append({SqlToken::Punct, QString(c)});
                ++i;
            }
        }
    }
    return out;
}

QString JoinSql(const SqlTokens &tokens)
{
    QString s;
    for (const auto &t : tokens)
        s += t.text;
    return s;
}

namespace SqlTokenWalk {

bool isWord(const SqlToken &t, QStringView w)
{
    return t.kind == SqlToken::Word && t.text.compare(w, Qt::CaseInsensitive) == 0;
}
bool isPunct(const SqlToken &t, QStringView p)
{
    return t.kind == SqlToken::Punct && t.text == p;
}

// Next index at or after i that is not a blank; n when none.
qsizetype skipSpace(const SqlTokens &t, qsizetype i)
{
    while (i < t.size() && t[i].kind == SqlToken::Space)
        ++i;
    return i;
}

// Index of the ')' that closes the '(' at open; -1 when unbalanced.
qsizetype matchParen(const SqlTokens &t, qsizetype open)
{
    // The '(' at open is counted too, so depth returns to 0 at its partner: in f(a(b)) the search
    // from token 1 returns 6. open must be the index of a '('.
    int depth = 0;
    for (qsizetype i = open; i < t.size(); ++i) {
        if (isPunct(t[i], u"("))
            ++depth;
        else if (isPunct(t[i], u")") && --depth == 0)
            return i;
    }
    return -1;
}

// The top-level comma positions between open and close (exclusive).
QVector<qsizetype> topLevelCommas(const SqlTokens &t, qsizetype open, qsizetype close)
{
    // ISNULL(f(a, b), 0) yields one position, the comma before 0, since the one inside f stands at
    // depth 1.
    QVector<qsizetype> commas;
    int depth = 0;
    for (qsizetype i = open + 1; i < close; ++i) {
        if (isPunct(t[i], u"("))
            ++depth;
        else if (isPunct(t[i], u")"))
            --depth;
        else if (depth == 0 && isPunct(t[i], u","))
            commas.append(i);
    }
    return commas;
}

QString textOf(const SqlTokens &t, qsizetype from, qsizetype to) // [from, to)
{
    QString s;
    for (qsizetype i = from; i < to; ++i)
        s += t[i].text;
    return s;
}

// Replaces the function name of every call NAME( by replacement.
void renameFunction(SqlTokens &t, QStringView name, const QString &replacement)
{
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (isWord(t[i], name)) {
            const qsizetype j = skipSpace(t, i + 1);
            if (j < t.size() && isPunct(t[j], u"("))
                t[i].text = replacement;
        }
    }
}

// Rewrites every call NAME(args) through fn(args) -> replacement text, inner calls first.
QString rewriteCalls(const QString &sql, QStringView name,
                     const std::function<QString(const QString &, const QStringList &)> &fn)
{
    SqlTokens t = TokenizeSql(sql);
    // Going backwards meets inner calls first, and replacing tokens from i on keeps the indexes
    // still to visit valid. With CAST(CAST(x AS INT) AS INT) and rc_int as replacement, the inner
    // call becomes the single piece rc_int(x), then the outer one gets "rc_int(x) AS INT" as its
    // argument.
    for (qsizetype i = t.size() - 1; i >= 0; --i) {
        if (!isWord(t[i], name))
            continue;
        // A qualified name (x.sum) is a column, not a call.
        if (i > 0 && isPunct(t[i - 1], u"."))
            continue;
        const qsizetype open = skipSpace(t, i + 1);
        if (open >= t.size() || !isPunct(t[open], u"("))
            continue;
        const qsizetype close = matchParen(t, open);
        if (close < 0)
            continue;
        QStringList args;
        qsizetype from = open + 1;
        for (qsizetype c : topLevelCommas(t, open, close)) {
            args << textOf(t, from, c);
            from = c + 1;
        }
        // The last argument has no comma after it. NAME() therefore gives one empty argument, not
        // none, and blanks around arguments are kept.
        args << textOf(t, from, close);
        const QString replacement = fn(t[i].text, args);
        if (replacement.isNull())
            continue;
        t.remove(i, close - i + 1);
        // Opaque from here on: an enclosing call, visited later, takes it as one piece.
        t.insert(i, SqlToken{SqlToken::Raw, replacement});
    }
    return JoinSql(t);
}

// Replaces INFORMATION_SCHEMA.TABLES by a derived table with upper-case TABLE_NAME.
QString replaceTablesCatalog(const QString &sql, const QString &derived)
{
    SqlTokens t = TokenizeSql(sql);
    for (qsizetype i = 0; i + 2 < t.size(); ++i) {
        if (isWord(t[i], u"INFORMATION_SCHEMA") && isPunct(t[i + 1], u".") && isWord(t[i + 2], u"TABLES")) {
            t.remove(i, 3);
            t.insert(i, SqlToken{SqlToken::Raw, derived});
        }
    }
    return JoinSql(t);
}

// CREATE TABLE name ( ... ): the table name and its column definitions; empty when the
// statement is something else.
bool parseCreateTable(const SqlTokens &t, QString *table, qsizetype *open, qsizetype *close)
{
    // The outputs count only when true is returned, since table and open are written before the
    // parentheses are checked. CREATE TABLE IF NOT EXISTS t (...) gives false: IF is taken as the
    // name, and NOT is no '('.
    qsizetype i = skipSpace(t, 0);
    if (i >= t.size() || !isWord(t[i], u"CREATE"))
        return false;
    i = skipSpace(t, i + 1);
    if (i >= t.size() || !isWord(t[i], u"TABLE"))
        return false;
    i = skipSpace(t, i + 1);
    if (i >= t.size() || (t[i].kind != SqlToken::Word && t[i].kind != SqlToken::QuotedName))
        return false;
    *table = t[i].text;
    *open = skipSpace(t, i + 1);
    if (*open >= t.size() || !isPunct(t[*open], u"("))
        return false;
    *close = matchParen(t, *open);
    return *close > 0;
}

bool startsWithWord(const SqlTokens &t, QStringView word)
{
    const qsizetype i = skipSpace(t, 0);
    return i < t.size() && isWord(t[i], word);
}

namespace {

// || and :: are not listed, so joining strings or casting with :: does not by itself make a cell a
// number.
bool isOperator(const SqlToken &t)
{
    static const QStringList ops{u"*"_s, u"/"_s,  u"+"_s,  u"-"_s,  u">"_s, u"<"_s,
                                 u"="_s, u">="_s, u"<="_s, u"<>"_s, u"!="_s};
    return t.kind == SqlToken::Punct && ops.contains(t.text);
}

// The index of the previous token that is not a blank; -1 when none.
qsizetype previousToken(const SqlTokens &t, qsizetype i)
{
    --i;
    while (i >= 0 && t[i].kind == SqlToken::Space)
        --i;
    return i;
}

} // namespace

QString rewriteValueRefs(const QString &sql, const std::function<QString(const QString &ref)> &fn)
{
    SqlTokens t = TokenizeSql(sql);
    if (!startsWithWord(t, u"SELECT"))
        return sql;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (!isWord(t[i], u"VAL"))
            continue;
        // The alias belongs to the reference, so the token before the alias decides, not the dot.
        qsizetype from = i;
        if (i >= 2 && isPunct(t[i - 1], u".") && t[i - 2].kind == SqlToken::Word)
            from = i - 2;
        const qsizetype next = skipSpace(t, i + 1);
        // VAL( is a call and VAL. a table or alias name, so neither is the column.
        if (next < t.size() && (isPunct(t[next], u"(") || isPunct(t[next], u".")))
            continue;
        const qsizetype prev = previousToken(t, from);
        if (prev >= 0 && isWord(t[prev], u"AS"))
            continue;
        // SELECT a.VAL, b.VAL * 2 replaces b.VAL because of the * behind it; a.VAL has SELECT and
        // a comma as neighbours and stays as it is.
        bool number = (prev >= 0 && isOperator(t[prev])) || (next < t.size() && isOperator(t[next]));
        // CAST(VAL AS ...) and ISNULL(VAL, ...) have no operator beside VAL, so the word before
        // the '(' decides. IFNULL is listed because SqliteDialect has already renamed ISNULL by
        // then.
        if (!number && prev >= 1 && isPunct(t[prev], u"(") && next < t.size() &&
            (isWord(t[next], u"AS") || isPunct(t[next], u","))) {
            const qsizetype fnName = previousToken(t, prev);
            number = fnName >= 0 && (isWord(t[fnName], u"CAST") || isWord(t[fnName], u"ISNULL") ||
                                     isWord(t[fnName], u"IFNULL") || isWord(t[fnName], u"COALESCE"));
        }
        if (!number)
            continue;
        const QString replacement = fn(textOf(t, from, i + 1));
        t.remove(from, i + 1 - from);
        t.insert(from, SqlToken{SqlToken::Raw, replacement});
        // The reference is now the one Raw token at from. Without stepping back, the loop would
        // skip the two tokens after a replaced x.VAL.
        i = from;
    }
    return JoinSql(t);
}

} // namespace SqlTokenWalk
