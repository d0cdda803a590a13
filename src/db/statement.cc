/*
 * Classifies SQL text by its first keyword with two RE2 patterns, each built once on first use.
 */
#include "db/statement.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>

namespace quorvel::db {
namespace {

const RE2& WritePattern() {
  static const RE2 pattern(
      R"((?i)^\s*(?:--[^\n]*\n\s*|/\*[\s\S]*?\*/\s*)*)"
      R"((INSERT|UPDATE|DELETE|TRUNCATE|DROP|CREATE|ALTER|GRANT|REVOKE|MERGE|REINDEX|VACUUM|CLUSTER|REFRESH)\b)");
  return pattern;
}

const RE2& QueryPattern() {
  static const RE2 pattern(
      R"((?i)^\s*(?:--[^\n]*\n\s*|/\*[\s\S]*?\*/\s*)*(SELECT|WITH|VALUES)\b)");
  return pattern;
}

}  // namespace

bool IsSelectQuery(std::string_view sql) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  std::size_t begin = sql.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return false;
  // Trims both ends: "  VALUES (1)\n" becomes "VALUES (1)".
  sql = sql.substr(begin, sql.find_last_not_of(kSpace) - begin + 1);
  return RE2::PartialMatch(re2::StringPiece(sql.data(), sql.size()), QueryPattern());
}

std::string WriteKeyword(std::string_view sql) {
  std::string keyword;
  // The capture holds the word as written and is upper-cased below: "delete" gives "DELETE".
  if (!RE2::PartialMatch(re2::StringPiece(sql.data(), sql.size()), WritePattern(), &keyword))
    return "";
  std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return keyword;
}

}  // namespace quorvel::db
