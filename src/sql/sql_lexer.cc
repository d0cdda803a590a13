/*
 * Splits SQL text into statements of tokens in one left-to-right pass. Run calls Step at each
 * position; Step picks a reader by the first character (comment, string, quoted name, dollar form,
 * word, number or punctuation), and each reader returns the position after what it read and
 * records its token through Add. Add opens the current statement's span at its first token and
 * tracks the end of the last one; comments extend that end only once the statement has a token. A
 * semicolon outside parentheses and routine BEGIN blocks ends the statement; EndStatement drops
 * empty statements and resets all per-statement state.
 */
#include "sql/sql_lexer.h"

#include <array>
#include <utility>

namespace quorvel::sql::detail {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Letters, underscore and every byte of a multibyte UTF-8 character.
bool IsIdentStart(char c) {
  // Any byte of 0x80 or above counts as a letter, so UTF-8 names are read whole without decoding
  // them.
  return IsAlpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
// '$' may continue a word but not start one; a leading '$' goes to Dollar.
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c) || c == '$'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

class Lexer {
 public:
  Lexer(std::string_view sql, bool backslash_escapes)
      : sql_(sql), backslash_escapes_(backslash_escapes) {}

  std::vector<LexedStatement> Run() {
    std::size_t i = 0;
    while (i < sql_.size()) i = Step(i);
    // Flushes a last statement that has no closing semicolon.
    EndStatement();
    return std::move(out_);
  }

 private:
  // Reads what starts at `i` (which is not past the end); the position after it.
  std::size_t Step(std::size_t i) {
    const std::size_t n = sql_.size();
    const char c = sql_[i];
    if (IsSpace(c)) return i + 1;
    if (At(i, "--")) {
      // Ends before the newline, which the next Step reads as space. A line comment before a
      // statement's first token stays outside its span.
      std::size_t end = std::min(sql_.find('\n', i), n);
      Comment(end);
      return end;
    }
    if (At(i, "/*")) return BlockComment(i);
    if (c == '\'') return String(i, i, backslash_escapes_);
    if (c == '"') return QuotedName(i, i);
    if (c == '$') return Dollar(i);
    if (IsIdentStart(c)) return Word(i);
    // Digits, letters, '_' and '.' form one number token: "1.5", "0x1F" and ".5" are each single
    // tokens, while "1e-5" splits at '-'.
    if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(sql_[i + 1]))) {
      std::size_t end = i + 1;
      while (end < n &&
             (IsDigit(sql_[end]) || IsAlpha(sql_[end]) || sql_[end] == '_' || sql_[end] == '.')) {
        ++end;
      }
      Add({TokenKind::kOther, "", false}, i, end);
      return end;
    }
    // A ';' inside parentheses or an open routine block is kept as a kPunct token and does not end
    // the statement.
    if (c == ';' && paren_depth_ == 0 && begin_depth_ == 0) {
      EndStatement();
      return i + 1;
    }
    if (c == '(') ++paren_depth_;
    // An unmatched ')' leaves the depth at 0 rather than going negative.
    if (c == ')' && paren_depth_ > 0) --paren_depth_;
    Add({TokenKind::kPunct, std::string(1, c), false}, i, i + 1);
    return i + 1;
  }

  bool At(std::size_t i, std::string_view text) const { return sql_.substr(i).starts_with(text); }

  std::size_t BlockComment(std::size_t i) {
    int depth = 0;
    for (std::size_t j = i; j < sql_.size();) {
      if (At(j, "/*")) {
        ++depth;
        j += 2;
      } else if (At(j, "*/")) {
        j += 2;
        if (--depth == 0) {
          Comment(j);
          return j;
        }
      } else {
        ++j;
      }
    }
    Add({TokenKind::kOther, "", false}, i, sql_.size());  // unterminated: the server reports it
    return sql_.size();
  }

  // A string whose token starts at `begin` (a prefix such as E or U&) and whose opening quote
  // is at `quote`.
  std::size_t String(std::size_t begin, std::size_t quote, bool backslash_escapes) {
    std::string value;
    bool backslash = false;
    for (std::size_t j = quote + 1; j < sql_.size(); ++j) {
      const char c = sql_[j];
      // With backslash escapes, the character after a backslash is skipped, so \' does not close
      // the string. Either way the backslash marks the literal as not plain, which makes its
      // collected value unused.
      if (c == '\\') {
        backslash = true;
        if (backslash_escapes) ++j;
        continue;
      }
      if (c == '\'') {
        // A doubled quote is one quote inside the literal: 'it''s' yields the value it's.
        if (j + 1 < sql_.size() && sql_[j + 1] == '\'') {
          value += '\'';
          ++j;
          continue;
        }
        // A prefix (begin != quote), as in E'x', also makes the literal not plain, so its token
        // text is empty.
        bool plain = begin == quote && !backslash;
        Add({TokenKind::kString, plain ? std::move(value) : "", plain}, begin, j + 1);
        return j + 1;
      }
      value += c;
    }
    // An unterminated string runs to the end of the text and is never plain.
    Add({TokenKind::kString, "", false}, begin, sql_.size());
    return sql_.size();
  }

  std::size_t QuotedName(std::size_t begin, std::size_t quote) {
    std::string name;
    std::size_t j = quote + 1;
    for (; j < sql_.size(); ++j) {
      if (sql_[j] != '"') {
        // Each byte goes through Lower, so "MyTable" and MyTable both give the word mytable. An
        // unterminated name runs to the end of the text.
        name += Lower(sql_[j]);
      } else if (j + 1 < sql_.size() && sql_[j + 1] == '"') {
        name += '"';
        ++j;
      } else {
        ++j;
        break;
      }
    }
    Add({TokenKind::kWord, std::move(name), false}, begin, j);
    return j;
  }

  // A parameter ($1), a dollar-quoted string ($$...$$, $tag$...$tag$) or a lone dollar sign.
  std::size_t Dollar(std::size_t i) {
    const std::size_t n = sql_.size();
    std::size_t j = i + 1;
    // "$1" style parameter: the dollar and all following digits.
    if (j < n && IsDigit(sql_[j])) {
      while (j < n && IsDigit(sql_[j])) ++j;
      Add({TokenKind::kOther, "", false}, i, j);
      return j;
    }
    // Reads a possible tag such as "fn" in "$fn$"; for "$$", j stays at i + 1.
    if (j < n && IsIdentStart(sql_[j])) {
      while (j < n && IsIdentChar(sql_[j]) && sql_[j] != '$') ++j;
    }
    // A dollar not closed by a second '$' (as in "$x") is a lone '$'; the following letters are
    // read as a word by the next Step.
    if (j >= n || sql_[j] != '$') {
      Add({TokenKind::kPunct, "$", false}, i, i + 1);
      return i + 1;
    }
    // The tag includes both dollars, e.g. "$fn$", and the body ends at the next identical tag. "$$
    // select 1; $$" is one kString, so its ';' splits nothing; an unclosed body runs to the end.
    std::string_view tag = sql_.substr(i, j + 1 - i);
    std::size_t close = sql_.find(tag, j + 1);
    std::size_t end = close == std::string_view::npos ? n : close + tag.size();
    Add({TokenKind::kString, "", false}, i, end);
    return end;
  }

  // A keyword or identifier, or the prefix of a string (E'', B'', X'', N'', U&'') or of a
  // quoted identifier (U&"").
  std::size_t Word(std::size_t i) {
    const std::size_t n = sql_.size();
    std::size_t end = i;
    while (end < n && IsIdentChar(sql_[end])) ++end;
    // Only a one-letter word right before a quote is a prefix: e'x' is a string, but ee'x' is a
    // word followed by a string.
    if (end == i + 1 && end < n) {
      const char prefix = Lower(sql_[i]);
      // E strings always read backslashes as escapes, whatever the lexer's mode.
      if (sql_[end] == '\'' && prefix == 'e') return String(i, end, true);
      if (sql_[end] == '\'' && (prefix == 'b' || prefix == 'x' || prefix == 'n'))
        return String(i, end, backslash_escapes_);
      // For U&'...' the quote sits one past the '&'.
      if (prefix == 'u' && At(end, "&'")) return String(i, end + 1, backslash_escapes_);
      if (prefix == 'u' && At(end, "&\"")) return QuotedName(i, end + 1);
    }
    std::string word = LowerCase(sql_.substr(i, end - i));
    // Only unquoted words reach this point, so a quoted "begin" opens no block.
    TrackRoutineBody(word);
    Add({TokenKind::kWord, std::move(word), false}, i, end);
    return end;
  }

  // psql's reading of SQL-standard routine bodies: once the statement's first words are
  // CREATE [OR REPLACE] FUNCTION|PROCEDURE, BEGIN opens a block, CASE opens one inside a
  // block, END closes one (outside parentheses); a semicolon inside a block does not end the
  // statement.
  void TrackRoutineBody(const std::string& word) {
    // Records, for each of the statement's first four words, its first letter if it is one of the
    // routine-head words, else '\0'.
    if (word_count_ < routine_head_.size()) {
      bool head = word == "create" || word == "or" || word == "replace" || word == "function" ||
                  word == "procedure";
      routine_head_[word_count_] = head ? word[0] : '\0';
    }
    ++word_count_;
    const auto& h = routine_head_;
    // Example: CREATE OR REPLACE FUNCTION gives c,o,r,f and CREATE PROCEDURE gives c,p, both
    // routines. CREATE TABLE gives c,'\0' and is not.
    bool routine = h[0] == 'c' && (h[1] == 'f' || h[1] == 'p' ||
                                   (h[1] == 'o' && h[2] == 'r' && (h[3] == 'f' || h[3] == 'p')));
    // Words inside parentheses never open or close a block.
    if (!routine || paren_depth_ != 0) return;
    // CASE opens a block only when already inside one, so its END balances within a BEGIN body.
    // Outside a block, CASE ... END leaves the depth at 0.
    if (word == "begin" || (word == "case" && begin_depth_ > 0)) ++begin_depth_;
    if (word == "end" && begin_depth_ > 0) --begin_depth_;
  }

  void Add(Token token, std::size_t begin, std::size_t end) {
    // The statement's span starts at its first token; comments and space before it are excluded.
    if (current_.tokens.empty()) current_.span.offset = begin;
    current_.tokens.push_back(std::move(token));
    last_end_ = end;
  }

  void Comment(std::size_t end) {
    // A comment before the first token does not count; one after a token moves the end, so a
    // statement's trailing comment falls inside its span.
    if (!current_.tokens.empty()) last_end_ = end;
  }

  void EndStatement() {
    if (!current_.tokens.empty()) {
      // Example: in "  select 1 ; " the span is offset 2, length 8, covering "select 1" without
      // the semicolon.
      current_.span.length = last_end_ - current_.span.offset;
      out_.push_back(std::move(current_));
    }
    current_ = {};
    paren_depth_ = 0;
    begin_depth_ = 0;
    word_count_ = 0;
    // Resetting here keeps an unbalanced parenthesis or BEGIN from carrying into the next
    // statement.
    routine_head_ = {};
  }

  const std::string_view sql_;
  const bool backslash_escapes_;
  std::vector<LexedStatement> out_;
  LexedStatement current_;
  std::size_t last_end_ = 0;
  int paren_depth_ = 0;
  int begin_depth_ = 0;
  std::size_t word_count_ = 0;
  // First letters of the first four words, read by TrackRoutineBody.
  std::array<char, 4> routine_head_{};
};

}  // namespace

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

// Each call builds a fresh Lexer, so calls share no state.
std::vector<LexedStatement> LexStatements(std::string_view sql, bool backslash_escapes) {
  return Lexer(sql, backslash_escapes).Run();
}

}  // namespace quorvel::sql::detail
