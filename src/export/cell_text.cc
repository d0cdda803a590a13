/*
 * Renders result cells, held as JSON values together with their server type names, as export text
 * and as SQL literals. CellText gives the plain text, or nothing for NULL, writing arrays of
 * array-typed columns in the brace array syntax and other arrays and objects as compact JSON.
 * SqlLiteral builds on it, leaving booleans and numbers bare and quoting the rest. Strings take
 * the ServerSqlLiteral path, which also serves text that comes straight from the server.
 */
#include "export/cell_text.h"

#include <charconv>

#include "sql/sql_quote.h"

namespace quorvel::exports {

namespace {

bool IsArrayType(std::string_view data_type) { return data_type.ends_with("[]"); }

bool IsNumericType(std::string_view data_type) {
  for (std::string_view t : {"int2", "int4", "int8", "oid", "float4", "float8", "numeric"})
    if (data_type == t) return true;
  return false;
}

// True for a plain decimal number ("-12", "3.5", "1e-07"); false for NaN and the infinities.
bool IsPlainNumber(std::string_view text) {
  // A character check: at least one digit and nothing beyond digits, signs, points and e/E, so NaN
  // and Infinity fail.
  if (text.empty()) return false;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') {
      return false;
    }
  }
  return digit;
}

std::string NumberText(const Json& cell) {
  if (cell.is_number_integer()) return cell.is_number_unsigned() ? std::to_string(cell.get<std::uint64_t>())
                                                                   : std::to_string(cell.get<std::int64_t>());
  char buffer[400];
  // Fixed notation never writes an exponent; if the buffer is too small, the compact JSON text is
  // used instead.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, cell.get<double>(), std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : CompactJson(cell);
}

// An element of an array literal: bare, or double-quoted with " and \ escaped when it is empty,
// spelled NULL or holds a character the array syntax reads.
void AppendElement(std::string& out, const std::string& text) {
  // OR-ing with 0x20 folds ASCII case, so NULL, null and Null are all quoted and stay text rather
  // than becoming a NULL element.
  bool quote = text.empty() || (text.size() == 4 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'u' &&
                                    (text[2] | 0x20) == 'l' && (text[3] | 0x20) == 'l');
  for (char c : text)
    if (c == '{' || c == '}' || c == ',' || c == '"' || c == '\\' || c == ' ' || c == '\t' || c == '\n' ||
        c == '\r' || c == '\v' || c == '\f')
      quote = true;
  if (!quote) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void AppendArrayLiteral(std::string& out, const Json& array) {
  out += '{';
  bool first = true;
  for (const Json& element : array) {
    if (!first) out += ',';
    first = false;
    // A JSON null becomes the bare NULL element; nested arrays recurse unquoted as inner braces.
    if (element.is_null()) {
      out += "NULL";
    } else if (element.is_array()) {
      AppendArrayLiteral(out, element);
    } else {
      // An empty type name keeps strings out of the bool mapping.
      AppendElement(out, *CellText(element, ""));
    }
  }
  out += '}';
}

}  // namespace

std::optional<std::string> CellText(const Json& cell, std::string_view data_type) {
  switch (cell.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return std::nullopt;
    case Json::value_t::string: {
      // Strings pass through the server text rule, so a bool column's t and f become true and
      // false.
      return std::string(*ServerCellText(cell.get_ref<const std::string&>(), data_type));
    }
    case Json::value_t::boolean:
      return cell.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return NumberText(cell);
    case Json::value_t::array:
      if (IsArrayType(data_type)) {
        std::string out;
        AppendArrayLiteral(out, cell);
        return out;
      }
      return CompactJson(cell);
    default:
      return CompactJson(cell);
  }
}

std::string SqlLiteral(const Json& cell, std::string_view data_type) {
  auto text = CellText(cell, data_type);
  if (!text) return "NULL";
  if (cell.is_boolean()) return *text == "true" ? "TRUE" : "FALSE";
  if (cell.is_number()) return *text;
  if (!cell.is_string()) return sql::QuoteLiteral(*text);
  return ServerSqlLiteral(cell.get_ref<const std::string&>(), data_type);
}

std::optional<std::string_view> ServerCellText(std::optional<std::string_view> text, std::string_view data_type) {
  if (text && data_type == "bool" && (*text == "t" || *text == "f")) return *text == "t" ? "true" : "false";
  return text;
}

std::string ServerSqlLiteral(std::optional<std::string_view> text, std::string_view data_type) {
  text = ServerCellText(text, data_type);
  if (!text) return "NULL";
  if (data_type == "bool" && (*text == "true" || *text == "false")) return *text == "true" ? "TRUE" : "FALSE";
  // For example "12.5" in a numeric column stays bare, while "NaN" in a float8 column is quoted.
  if (IsNumericType(data_type) && IsPlainNumber(*text)) return std::string(*text);
  return sql::QuoteLiteral(*text);
}

}  // namespace quorvel::exports
