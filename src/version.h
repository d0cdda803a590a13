// Product version and release channel, read from the build description compiled into the
// program. The parsers scan lines; they are not YAML parsers.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::version {

// The embedded build description text.
std::string_view BuildInfoText();

// The `version` inside the top-level `info:` block, or "0.0.0" when there is none.
std::string ParseConfigVersion(std::string_view text);

// The value of the first unindented, non-comment line "key: value" (trimmed, cut at "#",
// quotes stripped), or "" when no such line exists.
std::string ParseTopLevelValue(std::string_view text, std::string_view key);

// "" for an empty, "stable" or "release" channel (any case, trimmed); otherwise
// " (" + lower-cased channel + ")".
std::string SuffixFor(std::string_view channel);

// The suffix of the embedded releaseChannel.
std::string ChannelSuffix();

// The embedded version followed by the channel suffix, e.g. "0.7.5 (beta)".
std::string DisplayVersion();

// The embedded version.
std::string Version();

// The embedded feedback page address (may be empty).
std::string FeedbackUrl();

}  // namespace quorvel::version
