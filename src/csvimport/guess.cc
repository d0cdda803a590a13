/*
 * Decides whether a file's first bytes fit the chosen charset. CharsetMismatch scans them once
 * with FirstInvalidUtf8 and then picks one message. For UTF-8 it gives the line of the first
 * invalid sequence. For a single-byte charset it flags bytes that are really UTF-8, and for
 * Latin-1 it flags bytes that suggest Windows-1252.
 */
#include "csvimport/guess.h"

#include <cstddef>
#include <cstdint>

namespace quorvel::csvimport {
namespace {

// The offset of the first invalid UTF-8 sequence in `bytes`, or npos. A sequence cut off by
// the end counts as invalid only when `whole`.
std::size_t FirstInvalidUtf8(std::string_view bytes, bool whole) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // Lead bytes 0xC0, 0xC1 and 0xF5 up, and stray continuation bytes, get length 0 and count as
    // invalid at once.
    const std::size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (len == 0) return i;
    // In a partial head a cut sequence may continue in the unread rest, so scanning stops there
    // and reports the head as valid.
    if (i + len > bytes.size()) return whole ? i : std::string_view::npos;
    std::uint32_t c = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto n = static_cast<unsigned char>(bytes[i + k]);
      if ((n & 0xC0) != 0x80) return i;
      c = (c << 6) | (n & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF.
    if ((len == 3 && c < 0x800) || (len == 4 && c < 0x10000) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return i;
    i += len;
  }
  return std::string_view::npos;
}

bool HasHighBytes(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

std::string CharsetMismatch(std::string_view head, bool whole, Charset charset) {
  if (head.starts_with("\xEF\xBB\xBF") && charset == Charset::kUtf8) head.remove_prefix(3);
  const std::size_t bad = FirstInvalidUtf8(head, whole);
  if (charset == Charset::kUtf8) {
    if (bad == std::string_view::npos) return "";
    std::int64_t line = 1;
    for (std::size_t i = 0; i < bad; ++i) {
      // CRLF counts once: a CR adds a line only when no LF follows it.
      if (head[i] == '\n' || (head[i] == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n'))) ++line;
    }
    return "line " + std::to_string(line) + " is not valid utf-8 — the file may be in windows-1252 or latin1";
  }
  if (bad == std::string_view::npos && HasHighBytes(head)) {
    return std::string("the file looks like utf-8, not ") + (charset == Charset::kLatin1 ? "latin1" : "windows-1252");
  }
  if (charset == Charset::kLatin1) {
    for (char c : head) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x80 && b <= 0x9F) return "the file has bytes that are control characters in latin1 — it may be windows-1252";
    }
  }
  return "";
}

}  // namespace quorvel::csvimport
