// Whether a file's first bytes look like the character set the user chose.
#pragma once

#include <string>
#include <string_view>

#include "csvimport/charset.h"

namespace quorvel::csvimport {

// A sentence for the import dialog when `head` (the file's first bytes; `whole` when that is
// the entire file) does not look like `charset`, else "":
// - UTF-8 with a byte sequence that is not valid: "line <n> is not valid utf-8 — the file may
//   be in windows-1252 or latin1" (a sequence cut off at the end of a partial head is fine);
// - a single-byte charset for bytes that are valid UTF-8 and hold characters beyond ASCII:
//   "the file looks like utf-8, not <name>";
// - Latin-1 for bytes 0x80–0x9F (control characters there): "the file has bytes that are
//   control characters in latin1 — it may be windows-1252".
std::string CharsetMismatch(std::string_view head, bool whole, Charset charset);

}  // namespace quorvel::csvimport
