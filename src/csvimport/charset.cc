/*
 * Maps encoding names to Charset values and turns single bytes and code points into UTF-8 text.
 * ParseCharset relies on Normalized for trimming and case folding. SingleByteChar looks up
 * Windows-1252's differing range in a table, and AppendUtf8 encodes whatever code point it is
 * given.
 */
#include "csvimport/charset.h"

#include <array>
#include <cctype>

namespace quorvel::csvimport {
namespace {

std::string Normalized(std::string_view name) {
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
  std::string out;
  for (char c : name) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// Windows-1252 for bytes 0x80–0x9F; unassigned bytes keep their own value.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

Result<Charset> ParseCharset(std::string_view name) {
  const std::string n = Normalized(name);
  // An empty or all-blank name selects UTF-8.
  if (n.empty() || n == "utf-8" || n == "utf8") return Charset::kUtf8;
  if (n == "cp1252" || n == "win1252" || n == "windows-1252") return Charset::kWindows1252;
  if (n == "latin1" || n == "iso8859-1" || n == "iso-8859-1") return Charset::kLatin1;
  // The message shows the name as passed, before trimming and lower-casing.
  return Fail("unknown encoding \"{}\" — use utf-8, latin1 or windows-1252", name);
}

char32_t SingleByteChar(Charset charset, unsigned char byte) {
  // Indexed by byte minus 0x80: byte 0x93 is entry 19, U+201C. Bytes outside 0x80–0x9F, and every
  // Latin-1 byte, return their own value.
  if (charset == Charset::kWindows1252 && byte >= 0x80 && byte <= 0x9F) return kWindows1252High[byte - 0x80];
  return byte;
}

// No range check is made, so the caller must pass a valid code point. Example: U+20AC gives
// 0xE0|2, 0x80|2 and 0x80|0x2C, that is E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace quorvel::csvimport
