/*
 * Turns the import dialog's delimiter and quote texts into a Dialect. DelimiterChoice and
 * QuoteChoice both fall back on FirstChar. MakeDialect combines the two and refuses line breaks
 * and equal characters.
 */
#include "csvimport/options.h"

#include <cctype>
#include <string>

namespace quorvel::csvimport {

char32_t FirstChar(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  // The length comes from the lead's bit pattern: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx
  // gives 4. A continuation byte or any other byte gives 0.
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  // Example: C2 A7 gives ((0xC2 & 0x1F) << 6) | 0x27 = U+00A7. A cut sequence yields its first
  // byte.
  if (len <= 1 || static_cast<std::size_t>(len) > text.size()) return b0;
  char32_t c = b0 & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return b0;
    c = (c << 6) | (b & 0x3F);
  }
  return c;
}

char32_t DelimiterChoice(std::string_view option) {
  // Checked before trimming, because trimming would strip a lone tab to empty and so choose comma.
  if (option == "\t") return U'\t';
  std::string_view t = option;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  std::string lower;
  for (char c : t) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower.empty() || lower == "," || lower == "comma") return U',';
  if (lower == ";" || lower == "semicolon") return U';';
  if (lower == "|" || lower == "pipe") return U'|';
  if (lower == "tab" || lower == "\\t") return U'\t';
  // Uses the untrimmed option: "\nx" trims to "x", which names nothing, so the result is LF, and
  // MakeDialect refuses it.
  return FirstChar(option);
}

char32_t QuoteChoice(std::string_view option) {
  const char32_t c = FirstChar(option);
  return c == 0 ? U'"' : c;
}

Result<Dialect> MakeDialect(std::string_view delimiter, std::string_view quote) {
  Dialect d{DelimiterChoice(delimiter), QuoteChoice(quote)};
  if (d.delimiter == U'\n' || d.delimiter == U'\r') return Fail("the delimiter cannot be a line break");
  if (d.quote == U'\n' || d.quote == U'\r') return Fail("the quote cannot be a line break");
  if (d.delimiter == d.quote) return Fail("delimiter and quote must differ");
  return d;
}

}  // namespace quorvel::csvimport
