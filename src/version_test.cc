/*
 * Tests the line scanners on hand-written texts and on the embedded build description's actual
 * values.
 */
#include "version.h"

#include <gtest/gtest.h>

namespace quorvel::version {
namespace {

struct VersionCase {
  const char* name;
  const char* text;
  const char* want;
};

class ParseConfigVersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(ParseConfigVersionTest, FindsTheVersionInsideInfo) {
  EXPECT_EQ(ParseConfigVersion(GetParam().text), GetParam().want);
}

// Cases cover the block rules: only a version inside info counts, the next top-level key closes
// the block, comments and blank lines do not, CRLF ends are trimmed, and empty text gives the
// default.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseConfigVersionTest,
    testing::Values(
        VersionCase{"plain", "info:\n  version: 1.2.3\n", "1.2.3"},
        VersionCase{"no_info_block", "name: x\nversion: 1.2.3\n", "0.0.0"},
        VersionCase{"info_without_version", "info:\n  product: x\nother: y\n", "0.0.0"},
        VersionCase{"quoted_with_comment", "info:\n  version: \"2.0.1\" # the release\n", "2.0.1"},
        VersionCase{"empty_single_quotes_skipped", "info:\n  version: ''\n  version: 3.1.0\n",
                    "3.1.0"},
        VersionCase{"top_level_version_ignored", "version: 9.9.9\ninfo:\n  version: 1.0.0\n",
                    "1.0.0"},
        VersionCase{"closed_by_next_top_level", "info:\n  name: a\nnext:\n  version: 5.0.0\n",
                    "0.0.0"},
        VersionCase{"comments_and_blanks_keep_block_open",
                    "info:\n  # comment\n\n\tversion: 4.4.4\n", "4.4.4"},
        VersionCase{"top_level_comment_does_not_close", "info:\n# note\n  version: 6.0.0\n",
                    "6.0.0"},
        VersionCase{"crlf_lines", "info:\r\n  version: 7.0.1\r\n", "7.0.1"},
        VersionCase{"empty_text", "", "0.0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseTopLevelValue, ReadsOnlyUnindentedKeyLines) {
  // Lines that must not match come first: a commented key, an indented key and a longer key; then
  // the first real match with quotes and a trailing comment, and a later duplicate that is never
  // reached.
  const char* text =
      "# releaseChannel: nightly\n"
      "  releaseChannel: indented\n"
      "releaseChannelX: other\n"
      "releaseChannel: 'Beta' # the channel\n"
      "releaseChannel: second\n"
      "empty:\n";
  EXPECT_EQ(ParseTopLevelValue(text, "releaseChannel"), "Beta");
  // A key with nothing after the colon gives "" just like a missing one.
  EXPECT_EQ(ParseTopLevelValue(text, "empty"), "");
  EXPECT_EQ(ParseTopLevelValue(text, "missing"), "");
}

TEST(SuffixFor, ChannelsAndTheirSuffixes) {
  // Trimming and lower-casing happen before the stable and release check, so "STABLE" gives no
  // suffix and "  Nightly\t" gives " (nightly)".
  const std::pair<const char*, const char*> cases[] = {
      {"beta", " (beta)"}, {"Beta ", " (beta)"}, {"STABLE", ""},
      {"release", ""},     {"", ""},             {"  Nightly\t", " (nightly)"},
  };
  for (const auto& [channel, want] : cases) EXPECT_EQ(SuffixFor(channel), want) << channel;
}

TEST(EmbeddedBuildInfo, GivesTheDisplayVersionAndFeedbackAddress) {
  // These values come from the compiled-in description, so changing it means changing them.
  EXPECT_EQ(Version(), "0.7.5");
  EXPECT_EQ(ChannelSuffix(), " (beta)");
  EXPECT_EQ(DisplayVersion(), "0.7.5 (beta)");
  EXPECT_FALSE(FeedbackUrl().empty());
}

}  // namespace
}  // namespace quorvel::version
