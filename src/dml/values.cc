/*
 * Writes names as quoted identifiers and JSON values as the text parameters and quoted preview
 * literals of planned statements. BindArg is the one value conversion; LitPreview and PlainText
 * both start from its result, so a parameter, its preview and its message label show the same
 * text.
 */
#include "dml/values.h"

#include <charconv>
#include <cstdlib>

namespace quorvel::dml {
namespace {

// The shortest round-trip digits of `value` written without an exponent.
std::string PlainDouble(double value) {
  char buffer[64];
  // Shortest round-trip digits in scientific form, within which the point is then moved: 1.5e-7
  // comes out as "1.5e-07", giving digits "15", exponent -7 and point -6, so the result is "0.",
  // six zeros and "15", that is 0.00000015.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  const bool negative = sci.starts_with('-');
  if (negative) sci.remove_prefix(1);
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // value = 0.d1d2... x 10^(exponent + 1)
  const int point = exponent + 1;
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // A point at or past the last digit pads with zeros: 1e21 gives digits "1" and point 22, so 1
    // followed by 21 zeros.
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  // Negative zero, "-0e+00", would otherwise come out as "-0".
  if (out == "-0") return "0";
  return out;
}

}  // namespace

std::string QuoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '\0') continue;
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string Qualify(std::string_view schema, std::string_view table) {
  return QuoteIdent(schema) + "." + QuoteIdent(table);
}

Arg BindArg(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return std::nullopt;
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    // Signed and unsigned are read separately so the full uint64 range keeps its digits.
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return PlainDouble(value.get<double>());
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::binary:
      if (IsExactNumber(value)) return ExactNumberText(value);
      return CompactJson(value);
    default: return CompactJsonExact(value);
  }
}

std::string LitPreview(const Json& value) {
  Arg arg = BindArg(value);
  if (!arg) return "NULL";
  std::string out = "'";
  for (char c : *arg) {
    // Only single quotes are doubled; backslashes and other characters pass unchanged.
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string PlainText(const Json& value) {
  Arg arg = BindArg(value);
  return arg ? *arg : "<nil>";
}

}  // namespace quorvel::dml
