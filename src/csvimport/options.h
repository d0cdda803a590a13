// The parsing options of the import dialog turned into a dialect.
#pragma once

#include <string_view>

#include "core/error.h"

namespace quorvel::csvimport {

struct Dialect {
  char32_t delimiter = U',';
  char32_t quote = U'"';
};

// The delimiter an option names. Exactly one tab character is tab; otherwise, trimmed and
// lower-cased: "" "," "comma" → comma; ";" "semicolon" → semicolon; "|" "pipe" → vertical
// bar; "tab" or backslash-t → tab; anything else → the first character of the untrimmed
// option (UTF-8).
char32_t DelimiterChoice(std::string_view option);

// The quote an option names: its first character (UTF-8); double quote when empty or NUL.
char32_t QuoteChoice(std::string_view option);

// The dialect of the two options. Errors: "delimiter and quote must differ"; "the delimiter
// cannot be a line break" (and the same for the quote).
Result<Dialect> MakeDialect(std::string_view delimiter, std::string_view quote);

// The first character of UTF-8 `text` (the first byte when it is not valid UTF-8); 0 for "".
char32_t FirstChar(std::string_view text);

}  // namespace quorvel::csvimport
