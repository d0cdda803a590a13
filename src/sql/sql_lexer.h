// The lexer under SplitStatements and ReadOnlyRefusal (statement.h): a text as statements of
// tokens, read the way the server's own scanner reads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sql/statement.h"

namespace quorvel::sql::detail {

enum class TokenKind {
  kWord,    // a keyword or identifier; quoted identifiers unquoted
  kString,  // a quoted or dollar-quoted string, to the end of the text when unterminated
  kPunct,   // one character that is none of the others: ( ) , . ; = ...
  kOther,   // a number, a parameter ($1), an unterminated block comment
};

struct Token {
  TokenKind kind = TokenKind::kOther;
  // kWord: the name in ASCII lower case; kPunct: the character; kString: the value of a plain
  // literal; else empty.
  std::string text;
  // kString: a terminated '...' literal without prefix and without a backslash, so its value
  // does not depend on how backslashes are read.
  bool plain = false;
};

struct LexedStatement {
  StatementSpan span;
  std::vector<Token> tokens;  // never empty
};

// The statements of `sql` as SplitStatements promises, with their tokens. With
// `backslash_escapes`, a backslash escapes the next character in every '...' string, as the
// server reads them when standard_conforming_strings is off.
std::vector<LexedStatement> LexStatements(std::string_view sql, bool backslash_escapes);

// `text` with ASCII letters in lower case (other bytes as they are).
std::string LowerCase(std::string_view text);

}  // namespace quorvel::sql::detail
