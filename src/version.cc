/*
 * Pulls the version, release channel and feedback address out of the embedded build description by
 * scanning it line by line with a few fixed rules.
 */
#include "version.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace quorvel::version {
namespace {

// The carriage return lets CRLF lines trim like LF lines.
constexpr std::string_view kBlanks = " \t\r";

std::string_view Trim(std::string_view s) {
  std::size_t begin = s.find_first_not_of(kBlanks);
  // An all-blank string has no first non-blank, so the result is empty.
  if (begin == std::string_view::npos) return {};
  std::size_t end = s.find_last_not_of(kBlanks);
  return s.substr(begin, end - begin + 1);
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The <= bound keeps a last, possibly empty, piece: "a\n" gives {"a", ""} and "" gives {""}.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool IsTopLevel(std::string_view line) {
  // Blank, indented and comment lines are never top-level, so they neither open nor close a block.
  return !line.empty() && line[0] != ' ' && line[0] != '\t' && line[0] != '#';
}

// The value part of "key: value": trimmed, cut at the first "#", trimmed again, and quotes
// stripped from both ends.
std::string CleanValue(std::string_view rest) {
  std::string_view value = Trim(rest);
  if (std::size_t hash = value.find('#'); hash != std::string_view::npos) {
    value = Trim(value.substr(0, hash));
  }
  // Every leading and trailing quote is stripped, matched or not: "''" becomes empty.
  auto is_quote = [](char c) { return c == '"' || c == '\''; };
  while (!value.empty() && is_quote(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_quote(value.back())) value.remove_suffix(1);
  return std::string(value);
}

}  // namespace

std::string ParseConfigVersion(std::string_view text) {
  bool in_info = false;
  for (std::string_view line : Lines(text)) {
    if (IsTopLevel(line)) {
      // The first top-level line after info: ends the block.
      if (in_info) break;
      in_info = line.starts_with("info:");
      continue;
    }
    if (!in_info) continue;
    // On an all-blank line find_first_not_of returns npos; min clamps it to size, giving an empty
    // body.
    std::string_view body = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    if (body.empty() || body.front() == '#' || !body.starts_with("version:")) continue;
    // 8 is the length of "version:".
    std::string candidate = CleanValue(body.substr(8));
    // An empty value, such as version: '', keeps the scan going to a later version line.
    if (!candidate.empty()) return candidate;
  }
  return "0.0.0";
}

std::string ParseTopLevelValue(std::string_view text, std::string_view key) {
  for (std::string_view line : Lines(text)) {
    if (!IsTopLevel(line)) continue;
    // The colon check rejects longer keys: key releaseChannel does not match releaseChannelX.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
      return CleanValue(line.substr(key.size() + 1));
    }
  }
  return "";
}

std::string SuffixFor(std::string_view channel) {
  std::string lower(Trim(channel));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.empty() || lower == "stable" || lower == "release") return "";
  return " (" + lower + ")";
}

std::string ChannelSuffix() { return SuffixFor(ParseTopLevelValue(BuildInfoText(), "releaseChannel")); }

std::string Version() { return ParseConfigVersion(BuildInfoText()); }

std::string DisplayVersion() { return Version() + ChannelSuffix(); }

std::string FeedbackUrl() { return ParseTopLevelValue(BuildInfoText(), "feedbackURL"); }

}  // namespace quorvel::version
