// When the preview warns that a file does not look like the chosen character set.
#include "csvimport/guess.h"

#include <gtest/gtest.h>

namespace quorvel::csvimport {
namespace {

// Each case runs one head through CharsetMismatch and compares the whole message. Both settings of
// the whole flag are tried on the same cut sequence.
TEST(GuessTest, CharsetMismatch) {
  struct Case {
    const char* name;
    std::string head;
    bool whole;
    Charset charset;
    std::string want;
  };
  // Shared tail of the UTF-8 message; the cases add the "line <n>" prefix.
  const std::string utf8_note = " is not valid utf-8 — the file may be in windows-1252 or latin1";
  const Case cases[] = {
      {"ascii as utf-8", "a,b\n1,2\n", true, Charset::kUtf8, ""},
      {"utf-8 as utf-8", "\xEF\xBB\xBFn\xC3\xA9,\xE2\x82\xAC\n", true, Charset::kUtf8, ""},
      {"cp1252 as utf-8", "a,b\r\nx,\x93q\x94\r\n", true, Charset::kUtf8, "line 2" + utf8_note},
      {"cut sequence at the end of a partial head", "ab\n\xE2\x82", false, Charset::kUtf8, ""},
      {"cut sequence at the end of the file", "ab\n\xE2\x82", true, Charset::kUtf8, "line 2" + utf8_note},
      {"utf-8 as latin1", "caf\xC3\xA9\n", true, Charset::kLatin1, "the file looks like utf-8, not latin1"},
      {"utf-8 as windows-1252", "caf\xC3\xA9\n", true, Charset::kWindows1252, "the file looks like utf-8, not windows-1252"},
      {"cp1252 as latin1", "caf\xE9 \x80\n", true, Charset::kLatin1,
       "the file has bytes that are control characters in latin1 — it may be windows-1252"},
      {"latin1 as latin1", "caf\xE9\n", true, Charset::kLatin1, ""},
      {"cp1252 as windows-1252", "caf\xE9 \x80\n", true, Charset::kWindows1252, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CharsetMismatch(c.head, c.whole, c.charset), c.want) << c.name;
}

}  // namespace
}  // namespace quorvel::csvimport
