/*
 * Classifies SQL text for the read-only safe mode. IsSelectQuery trims white space and matches a
 * pattern that allows leading comments before SELECT, WITH or VALUES. SplitStatements returns the
 * lexer's spans under standard string reading. ReadOnlyRefusal lexes the text twice, with
 * backslashes read as plain characters and then as escapes, and returns the first refusal any
 * statement yields in either reading. For each statement, StatementRefusal checks the leading
 * command first, then set_config calls, then the folded text of DO and CALL statements.
 */
#include "sql/statement.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "sql/sql_lexer.h"

namespace quorvel::sql {
namespace {

using detail::Token;
using detail::TokenKind;
using Tokens = std::vector<Token>;

const RE2& QueryPattern() {
  // Case-insensitive. Any number of line comments (each needing its newline) and non-nested block
  // comments may come first, and \b keeps "SELECTED" from matching while "select(" matches.
  static const RE2 pattern(R"((?i)^\s*(?:--[^\n]*\n\s*|/\*[\s\S]*?\*/\s*)*(SELECT|WITH|VALUES)\b)");
  return pattern;
}

constexpr char kLiftRefusal[] =
    "connection is read-only (safe mode): statements that turn off read-only are blocked";

constexpr std::array<std::string_view, 14> kWriteKeywords = {
    "insert", "update", "delete", "truncate", "drop",   "create",  "alter",
    "grant",  "revoke", "merge",  "reindex",  "vacuum", "cluster", "refresh"};
constexpr std::array<std::string_view, 4> kDataModifying = {"insert", "update", "delete", "merge"};

// Example: "drop" gives "connection is read-only (safe mode): DROP statements are blocked".
std::string WriteRefusal(std::string_view keyword) {
  std::string upper(keyword);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return "connection is read-only (safe mode): " + upper + " statements are blocked";
}

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The token at `i`, or an empty one past the end.
const Token& At(const Tokens& tokens, std::size_t i) {
  // kNone is an empty kOther token, so a lookup past the end matches no word or punctuation.
  static const Token kNone;
  return i < tokens.size() ? tokens[i] : kNone;
}

bool IsWord(const Token& token, std::string_view word) {
  return token.kind == TokenKind::kWord && token.text == word;
}
bool IsPunct(const Token& token, char c) {
  return token.kind == TokenKind::kPunct && token.text.size() == 1 && token.text[0] == c;
}
bool IsReadOnlySetting(std::string_view name) {
  return name == "default_transaction_read_only" || name == "transaction_read_only";
}
bool IsReadOnlySetting(const Token& token) {
  return token.kind == TokenKind::kWord && IsReadOnlySetting(token.text);
}

// The position after the parenthesis that closes the one at `i`.
std::size_t SkipParens(const Tokens& tokens, std::size_t i) {
  // The depth becomes 1 at the '(' at i; an unbalanced list runs to the end of the tokens.
  int depth = 0;
  for (; i < tokens.size(); ++i) {
    if (IsPunct(tokens[i], '(')) ++depth;
    if (IsPunct(tokens[i], ')') && --depth == 0) return i + 1;
  }
  return tokens.size();
}

// Looks for READ followed by WRITE anywhere after `from`, not only right after the command word.
bool HasReadWrite(const Tokens& tokens, std::size_t from) {
  for (std::size_t i = from; i + 1 < tokens.size(); ++i) {
    if (IsWord(tokens[i], "read") && IsWord(tokens[i + 1], "write")) return true;
  }
  return false;
}

// A call set_config( whose first argument is not a plain literal naming another setting.
bool CallsSetConfig(const Tokens& tokens) {
  // Example: set_config('work_mem', '1', false) is allowed, since the name is a plain literal
  // followed by ','. A read-only setting name, a variable, an E'...' literal or a literal with a
  // backslash is refused.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!IsWord(tokens[i], "set_config") || !IsPunct(At(tokens, i + 1), '(')) continue;
    const Token& name = At(tokens, i + 2);
    bool other = name.kind == TokenKind::kString && name.plain && IsPunct(At(tokens, i + 3), ',') &&
                 !IsReadOnlySetting(detail::LowerCase(name.text));
    if (!other) return true;
  }
  return false;
}

// A WITH statement from `i` that holds a data-modifying statement: INSERT UPDATE DELETE MERGE
// anywhere but after FOR, KEY (row locks), ON, AS or a dot (names).
std::optional<std::string> DataModifyingWith(const Tokens& tokens, std::size_t i) {
  // Scanning starts after WITH, so tokens[j - 1] always exists. Example: WITH d AS (DELETE FROM t
  // RETURNING *) SELECT 1 gives the DELETE refusal; FOR UPDATE, FOR NO KEY UPDATE, ON DELETE and
  // t.update pass.
  for (std::size_t j = i + 1; j < tokens.size(); ++j) {
    if (tokens[j].kind != TokenKind::kWord || !OneOf(kDataModifying, tokens[j].text)) continue;
    const Token& before = tokens[j - 1];
    if (IsWord(before, "for") || IsWord(before, "key") || IsWord(before, "on") ||
        IsWord(before, "as") || IsPunct(before, '.')) {
      continue;
    }
    return WriteRefusal(tokens[j].text);
  }
  return std::nullopt;
}

// Used by EXPLAIN: if the token after '(' starts a query, the parenthesis is the query itself, not
// an options list to skip.
bool StartsQuery(const Token& token) {
  return IsWord(token, "select") || IsWord(token, "with") || IsWord(token, "values") ||
         IsWord(token, "table") || IsPunct(token, '(');
}

// The refusal for the command that starts at token `i`.
std::optional<std::string> CommandRefusal(const Tokens& tokens, std::size_t i) {
  while (IsPunct(At(tokens, i), '(')) ++i;
  // Leading parentheses are skipped, so "(select 1)" is judged by select.
  const Token& first = At(tokens, i);
  if (first.kind != TokenKind::kWord) return std::nullopt;
  const std::string& word = first.text;
  if (OneOf(kWriteKeywords, word)) return WriteRefusal(word);
  // Judges the explained command itself: EXPLAIN (ANALYZE) VERBOSE DELETE FROM t skips the options
  // and ANALYZE/VERBOSE words, then refuses DELETE.
  if (word == "explain") {
    ++i;
    if (IsPunct(At(tokens, i), '(') && !StartsQuery(At(tokens, i + 1))) i = SkipParens(tokens, i);
    while (IsWord(At(tokens, i), "analyze") || IsWord(At(tokens, i), "analyse") ||
           IsWord(At(tokens, i), "verbose")) {
      ++i;
    }
    return CommandRefusal(tokens, i);
  }
  if (word == "prepare") {
    // Example: PREPARE p (int) AS UPDATE t SET a = $1 skips "prepare p" and the type list, finds
    // AS, and refuses UPDATE.
    i += 2;  // the name
    if (IsPunct(At(tokens, i), '(')) i = SkipParens(tokens, i);
    if (!IsWord(At(tokens, i), "as")) return std::nullopt;  // PREPARE TRANSACTION
    return CommandRefusal(tokens, i + 1);
  }
  if (word == "with") return DataModifyingWith(tokens, i);
  // Only BEGIN or START TRANSACTION with READ WRITE later in the statement is refused; a plain
  // BEGIN passes.
  bool begin = word == "begin" || (word == "start" && IsWord(At(tokens, i + 1), "transaction"));
  if (begin && HasReadWrite(tokens, i)) return kLiftRefusal;
  // SET SESSION CHARACTERISTICS is refused whatever follows it. SET [SESSION|LOCAL] TRANSACTION
  // ... READ WRITE and SET [SESSION|LOCAL] of either read-only setting are refused too.
  if (word == "set") {
    ++i;
    if (IsWord(At(tokens, i), "session") && IsWord(At(tokens, i + 1), "characteristics"))
      return kLiftRefusal;
    if (IsWord(At(tokens, i), "session") || IsWord(At(tokens, i), "local")) ++i;
    if (IsWord(At(tokens, i), "transaction") && HasReadWrite(tokens, i)) return kLiftRefusal;
    if (IsReadOnlySetting(At(tokens, i))) return kLiftRefusal;
  }
  const Token& second = At(tokens, i + 1);
  // Refuses RESET ALL and RESET of either read-only setting, plus DISCARD ALL, since these can
  // restore read-write defaults.
  if (word == "reset" && (IsWord(second, "all") || IsReadOnlySetting(second))) return kLiftRefusal;
  if (word == "discard" && IsWord(second, "all")) return kLiftRefusal;
  return std::nullopt;
}

// The text in ASCII lower case with every run of white space as one space.
std::string Folded(std::string_view text) {
  // Example: "READ\n  WRITE" becomes "read write", so the substring search in StatementRefusal
  // sees it.
  std::string out;
  bool space = false;
  for (char c : detail::LowerCase(text)) {
    bool is_space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    if (is_space && space) continue;
    out += is_space ? ' ' : c;
    space = is_space;
  }
  return out;
}

std::optional<std::string> StatementRefusal(std::string_view sql,
                                            const detail::LexedStatement& statement) {
  const Tokens& tokens = statement.tokens;
  // tokens[0] is valid because the lexer never yields a statement without tokens.
  if (auto refusal = CommandRefusal(tokens, 0)) return refusal;
  if (CallsSetConfig(tokens)) return kLiftRefusal;
  // DO and CALL are checked as text over the whole span, comments and strings included, because
  // their bodies are strings the token checks do not read.
  if (IsWord(tokens[0], "do") || IsWord(tokens[0], "call")) {
    std::string text = Folded(sql.substr(statement.span.offset, statement.span.length));
    for (std::string_view mention : {"read_only", "read write", "set_config"}) {
      if (text.find(mention) != std::string::npos) return kLiftRefusal;
    }
  }
  return std::nullopt;
}

}  // namespace

bool IsSelectQuery(std::string_view sql) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  // Empty or all-white-space text is not a query.
  std::size_t begin = sql.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return false;
  sql = sql.substr(begin, sql.find_last_not_of(kSpace) - begin + 1);
  return RE2::PartialMatch(re2::StringPiece(sql.data(), sql.size()), QueryPattern());
}

std::vector<StatementSpan> SplitStatements(std::string_view sql) {
  std::vector<StatementSpan> spans;
  // false selects the standard reading, where a backslash has no meaning inside '...'.
  for (const auto& statement : detail::LexStatements(sql, false)) spans.push_back(statement.span);
  return spans;
}

std::optional<std::string> ReadOnlyRefusal(std::string_view sql) {
  // A text refused under either backslash reading is refused; the standard reading is tried first,
  // so its message wins when both refuse.
  for (bool backslash_escapes : {false, true}) {
    for (const auto& statement : detail::LexStatements(sql, backslash_escapes)) {
      if (auto refusal = StatementRefusal(sql, statement)) return refusal;
    }
  }
  return std::nullopt;
}

}  // namespace quorvel::sql
