/*
 * Turns a cell's text, as the PostgreSQL server outputs it, into a JSON value chosen by its type
 * id, and names type ids for display. Decode branches on the type. Booleans, integers and floats
 * become JSON values, bytea becomes base64, json and jsonb are parsed, and timestamps are reshaped
 * toward RFC 3339. Arrays of the element types ArrayElement lists are parsed level by level, each
 * element going back through Decode. Text that does not fit the expected form comes back unchanged
 * as a JSON string.
 */
#include "db/cell_value.h"

#include <openssl/evp.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

namespace quorvel::db {
namespace {

// Built-in type ids the decoder branches on.
enum : Oid {
  kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23,
  kText = 25, kOid = 26, kJson = 114, kFloat4 = 700, kFloat8 = 701, kBpchar = 1042,
  kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kTimestamptz = 1184, kNumeric = 1700,
  kUuid = 2950, kJsonb = 3802,
};

// Display names for type ids, including many types Decode leaves as text; an unlisted id gives an
// empty name, which DataTypeName replaces.
std::string_view TableName(Oid type) {
  switch (type) {
    case 16: return "bool";
    case 17: return "bytea";
    case 18: return "char";
    case 19: return "name";
    case 20: return "int8";
    case 21: return "int2";
    case 23: return "int4";
    case 24: return "regproc";
    case 25: return "text";
    case 26: return "oid";
    case 114: return "json";
    case 142: return "xml";
    case 600: return "point";
    case 700: return "float4";
    case 701: return "float8";
    case 790: return "money";
    case 829: return "macaddr";
    case 869: return "inet";
    case 650: return "cidr";
    case 1000: return "bool[]";
    case 1005: return "int2[]";
    case 1007: return "int4[]";
    case 1009: return "text[]";
    case 1016: return "int8[]";
    case 1021: return "float4[]";
    case 1022: return "float8[]";
    case 1042: return "bpchar";
    case 1043: return "varchar";
    case 1082: return "date";
    case 1083: return "time";
    case 1114: return "timestamp";
    case 1184: return "timestamptz";
    case 1186: return "interval";
    case 1266: return "timetz";
    case 1560: return "bit";
    case 1562: return "varbit";
    case 1700: return "numeric";
    case 2950: return "uuid";
    case 3802: return "jsonb";
    case 3904: return "int4range";
    case 3906: return "numrange";
    case 3908: return "tsrange";
    case 3910: return "tstzrange";
    case 3912: return "daterange";
    case 3926: return "int8range";
    default: return "";
  }
}

// The element type of the array types whose elements have a JSON form of their own; 0 for
// any other type.
Oid ArrayElement(Oid type) {
  switch (type) {
    case 1000: return kBool;
    case 1001: return kBytea;
    case 1002: return kChar;
    case 1003: return kName;
    case 1005: return kInt2;
    case 1007: return kInt4;
    case 1009: return kText;
    case 1014: return kBpchar;
    case 1015: return kVarchar;
    case 1016: return kInt8;
    case 1021: return kFloat4;
    case 1022: return kFloat8;
    case 1028: return kOid;
    case 199: return kJson;
    case 3807: return kJsonb;
    case 1182: return kDate;
    case 1115: return kTimestamp;
    case 1185: return kTimestamptz;
    case 1231: return kNumeric;
    case 2951: return kUuid;
    default: return 0;
  }
}

Json Integer(std::string_view text) {
  std::int64_t value = 0;
  // The whole text must parse as a signed 64-bit integer; a value out of that range or with
  // trailing characters, e.g. "12x", keeps its text.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::string(text);
  return value;
}

Json Float(std::string_view text) {
  // NaN and the infinities have no JSON number; they keep their text.
  if (text == "NaN" || text == "Infinity" || text == "-Infinity") return std::string(text);
  // from_chars reads the server's output whatever the process locale says a decimal point is.
  double value = 0;
  // A value beyond double range, e.g. 1e400, fails here and keeps its text.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::string(text);
  return value;
}

Json Base64(std::string_view text) {
  std::string copy(text);
  size_t length = 0;
  // The server's bytea text is unescaped to raw bytes; when that fails the text itself is
  // returned.
  unsigned char* bytes =
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(copy.c_str()), &length);
  if (bytes == nullptr) return copy;
  // Base64 takes 4 characters for every 3 bytes, rounded up, e.g. 5 bytes give 8 characters; 0
  // bytes encode to an empty string.
  std::string out(4 * ((length + 2) / 3), '\0');
  int written = length == 0 ? 0
                            : EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes,
                                              static_cast<int>(length));
  PQfreemem(bytes);
  out.resize(static_cast<size_t>(written));
  return out;
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "YYYY-MM-DD HH:MM:SS[.f]" (ISO output) with the blank turned into "T"; empty when `text`
// does not have that form (infinities, years before 1 or after 9999).
std::string IsoDateTime(std::string_view text) {
  // A five-digit year puts a digit at index 4 and fails the '-' check, and "infinity" is too
  // short, so both give an empty result.
  if (text.size() < 19 || text[4] != '-' || text[10] != ' ' || text[13] != ':' ||
      !IsDigits(text.substr(0, 4)))
    return "";
  std::string out(text);
  out[10] = 'T';
  return out;
}

Json Timestamp(std::string_view text) {
  std::string out = IsoDateTime(text);
  // A blank still left after the T means a suffix follows the time, which this form cannot carry,
  // so the text is kept.
  if (out.empty() || out.find(' ') != std::string::npos) return std::string(text);
  // Appends Z, so a timestamp without a zone is presented as UTC.
  return out + "Z";
}

Json Timestamptz(std::string_view text) {
  std::string out = IsoDateTime(text);
  if (out.empty() || out.find(' ') != std::string::npos) return std::string(text);
  std::size_t sign = out.find_last_of("+-");
  // The date's own dashes sit before index 19, so a last sign found there means no offset follows
  // the time, and the text is kept.
  if (sign < 19) return std::string(text);
  // ISO output gives "+HH", "+HH:MM" or "+HH:MM:SS"; RFC 3339 needs at least "+HH:MM".
  if (out.size() - sign == 3) out += ":00";
  return out;
}

Json Decode(Oid type, std::string_view text);

// Parses one level of a PostgreSQL array literal at `pos` (which points at "{") into `out`.
bool ParseArray(std::string_view text, std::size_t& pos, Oid element, Json& out) {
  // On success `pos` ends just past the matching "}"; any malformed input returns false, and
  // Decode then falls back to the whole text.
  if (pos >= text.size() || text[pos] != '{') return false;
  ++pos;
  out = Json::array();
  if (pos < text.size() && text[pos] == '}') {
    ++pos;
    return true;
  }
  for (;;) {
    if (pos >= text.size()) return false;
    if (text[pos] == '{') {
      Json inner;
      if (!ParseArray(text, pos, element, inner)) return false;
      out.push_back(std::move(inner));
    } else if (text[pos] == '"') {
      std::string value;
      for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
        // A backslash makes the next character literal, so an escaped quote or backslash adds one
        // character and does not end the element.
        if (text[pos] == '\\') ++pos;
        if (pos < text.size()) value += text[pos];
      }
      if (pos >= text.size()) return false;
      ++pos;
      out.push_back(Decode(element, value));
    } else {
      // An unquoted element runs to the next comma or closing brace and is not trimmed.
      std::size_t end = text.find_first_of(",}", pos);
      if (end == std::string_view::npos) return false;
      std::string_view value = text.substr(pos, end - pos);
      // Only an unquoted NULL becomes JSON null; a quoted "NULL" is decoded as an ordinary
      // element.
      out.push_back(value == "NULL" ? Json(nullptr) : Decode(element, value));
      pos = end;
    }
    if (pos >= text.size()) return false;
    if (text[pos] == '}') {
      ++pos;
      return true;
    }
    if (text[pos] != ',') return false;
    ++pos;
  }
}

Json Decode(Oid type, std::string_view text) {
  switch (type) {
    case kBool:
      // Only "t" is true; any other text, malformed or not, gives false.
      return text == "t";
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return Integer(text);
    case kFloat4:
    case kFloat8:
      return Float(text);
    case kBytea:
      return Base64(text);
    case kJson:
    case kJsonb: {
      // Parsing without exceptions marks bad input as discarded, and the text is returned instead.
      Json doc = Json::parse(text, nullptr, false);
      if (doc.is_discarded()) return std::string(text);
      return doc;
    }
    case kTimestamp:
      return Timestamp(text);
    case kTimestamptz:
      return Timestamptz(text);
    default:
      break;
  }
  if (Oid element = ArrayElement(type); element != 0) {
    // A literal with explicit bounds ("[0:1]={...}") keeps its text, so the bounds survive.
    Json out;
    std::size_t pos = 0;
    // The literal must parse fully with nothing after it; any trailing character keeps the whole
    // text.
    if (ParseArray(text, pos, element, out) && pos == text.size()) return out;
  }
  return std::string(text);
}

}  // namespace

std::string DataTypeName(Oid type) {
  std::string_view name = TableName(type);
  if (!name.empty()) return std::string(name);
  // e.g. an unlisted id 9999 gives "oid:9999".
  return "oid:" + std::to_string(type);
}

// A failed decoding never shows as an error here, only as the original text in a JSON string.
Json DecodeCell(Oid type, std::string_view text) { return Decode(type, text); }

}  // namespace quorvel::db
