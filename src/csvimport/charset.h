// The character sets a CSV file may be read in, and the UTF-8 the rest of the program speaks.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvel::csvimport {

enum class Charset { kUtf8, kWindows1252, kLatin1 };

// The character set named `name`, trimmed of surrounding white space and compared without
// regard to case: "utf-8", "utf8" or "" (UTF-8); "cp1252", "win1252", "windows-1252";
// "latin1", "iso8859-1", "iso-8859-1". Any other name: "unknown encoding "<name>" — use
// utf-8, latin1 or windows-1252".
Result<Charset> ParseCharset(std::string_view name);

// The character byte `byte` stands for in a single-byte charset. Latin-1 maps every byte to
// the code point of its value; Windows-1252 differs on 0x80–0x9F (0x80 is the euro sign, 0x93
// a left double quotation mark, ...), and its five unassigned bytes there (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) keep the code point of their value as Latin-1 does.
char32_t SingleByteChar(Charset charset, unsigned char byte);

// Appends the UTF-8 encoding of `c` (a valid code point) to `out`.
void AppendUtf8(std::string& out, char32_t c);

inline constexpr char32_t kReplacementChar = 0xFFFD;

}  // namespace quorvel::csvimport
