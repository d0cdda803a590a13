// How the dialog's option texts and encoding names become a dialect and a charset.
#include "csvimport/options.h"

#include <array>

#include <gtest/gtest.h>

#include "csvimport/charset.h"

namespace quorvel::csvimport {
namespace {

TEST(OptionsTest, DelimiterChoice) {
  // "  TAB " checks trimming and case, "#x" the first-character fallback, and "\xC2\xA7" the UTF-8
  // decoding to U+00A7.
  const std::pair<const char*, char32_t> cases[] = {
      {"\t", U'\t'}, {"tab", U'\t'}, {"\\t", U'\t'}, {"  TAB ", U'\t'}, {"", U','},  {" , ", U','},
      {"Comma", U','}, {";", U';'}, {"semicolon", U';'}, {"|", U'|'}, {"PIPE", U'|'}, {"#x", U'#'},
      {"\xC2\xA7", U'\u00A7'},
  };
  for (const auto& [option, want] : cases) EXPECT_EQ(DelimiterChoice(option), want) << option;
}

TEST(OptionsTest, QuoteChoiceAndDialect) {
  EXPECT_EQ(QuoteChoice(""), U'"');
  // A leading NUL makes FirstChar return 0, so it counts as empty.
  EXPECT_EQ(QuoteChoice(std::string_view("\0x", 2)), U'"');
  EXPECT_EQ(QuoteChoice("'"), U'\'');
  // Rows are delimiter, quote and expected message. In the second row the empty quote becomes a
  // double quote, so only the delimiter's LF is refused.
  const std::array<std::array<const char*, 3>, 3> refused = {{
      {"'", "'", "delimiter and quote must differ"},
      {"\nx", "", "the delimiter cannot be a line break"},
      {",", "\r", "the quote cannot be a line break"},
  }};
  for (const auto& [delimiter, quote, message] : refused) {
    auto got = MakeDialect(delimiter, quote);
    ASSERT_FALSE(got) << message;
    EXPECT_EQ(got.error().message(), message);
  }
  // Names and single characters mix: "semicolon" gives ';' and the quote text "'" gives an
  // apostrophe.
  auto ok = MakeDialect("semicolon", "'");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->delimiter, U';');
  EXPECT_EQ(ok->quote, U'\'');
}

TEST(OptionsTest, EncodingNames) {
  // Trimming and case folding apply to every spelling, and the empty name means UTF-8.
  const std::pair<const char*, Charset> known[] = {
      {"utf-8", Charset::kUtf8},           {" UTF8 ", Charset::kUtf8},         {"", Charset::kUtf8},
      {"cp1252", Charset::kWindows1252},   {"Win1252", Charset::kWindows1252}, {"windows-1252", Charset::kWindows1252},
      {"latin1", Charset::kLatin1},        {"ISO8859-1", Charset::kLatin1},    {" iso-8859-1", Charset::kLatin1},
  };
  for (const auto& [name, want] : known) {
    auto got = ParseCharset(name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, want) << name;
  }
  // Neighbouring names such as "latin2" and "ascii" are refused rather than mapped.
  for (const char* unknown : {"utf-16", "koi8-r", "latin2", "ascii"}) {
    auto got = ParseCharset(unknown);
    ASSERT_FALSE(got) << unknown;
    // The message quotes the name exactly as given.
    EXPECT_EQ(got.error().message(), fmt::format("unknown encoding \"{}\" — use utf-8, latin1 or windows-1252", unknown));
  }
}

}  // namespace
}  // namespace quorvel::csvimport
