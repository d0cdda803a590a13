#include "pg/cell_value.h"

#include <libpq-fe.h>
#include <openssl/evp.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::pg {
namespace {

// Built-in type ids the decoder branches on.
enum : Oid {
  kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23,
  kText = 25, kOid = 26, kJson = 114, kFloat4 = 700, kFloat8 = 701, kBpchar = 1042,
  kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kTimestamptz = 1184, kNumeric = 1700,
  kUuid = 2950, kJsonb = 3802,
};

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

// A cell's JSON value is given piece by piece to an output: DocumentBuilder builds the
// document, TextWriter appends its compact text, Skip only follows an array literal's shape.
// The decoding rules below serve all three.

class DocumentBuilder {
 public:
  void Null() { Put(nullptr); }
  void Bool(bool value) { Put(value); }
  void Integer(std::int64_t value) { Put(value); }
  void Float(double value) { Put(value); }
  void String(std::string_view value) { Put(std::string(value)); }
  // The document of the JSON text `text`; false (and nothing added) when it is not JSON.
  bool JsonText(std::string_view text) {
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded()) return false;
    Put(std::move(doc));
    return true;
  }
  void BeginArray() { open_.push_back(Json::array()); }
  void EndArray() {
    Json done = std::move(open_.back());
    open_.pop_back();
    Put(std::move(done));
  }

  Json Take() { return std::move(value_); }

 private:
  void Put(Json value) {
    if (open_.empty()) {
      value_ = std::move(value);
    } else {
      open_.back().push_back(std::move(value));
    }
  }

  Json value_;
  std::vector<Json> open_;  // the arrays being filled, innermost last
};

// Writes what CompactJson writes for the same value.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  void Null() { Value("null"); }
  void Bool(bool value) { Value(value ? "true" : "false"); }
  void Integer(std::int64_t value) {
    Separate();
    AppendJsonNumber(out_, value);
  }
  void Float(double value) {
    Separate();
    AppendJsonNumber(out_, value);
  }
  void String(std::string_view value) {
    Separate();
    AppendJsonString(out_, value);
  }
  bool JsonText(std::string_view text);
  void BeginArray() {
    Value("[");
    first_ = true;
  }
  void EndArray() {
    out_ += ']';
    first_ = false;
  }

 private:
  void Separate() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  void Value(std::string_view text) {
    Separate();
    out_ += text;
  }

  std::string& out_;
  bool first_ = true;  // no value written yet at this level
};

bool TextWriter::JsonText(std::string_view text) {
  const std::size_t mark = out_.size();
  const bool first = first_;
  Separate();
  if (AppendJsonText(out_, text)) return true;
  out_.resize(mark);
  first_ = first;
  return false;
}

struct Skip {
  void Null() {}
  void BeginArray() {}
  void EndArray() {}
};

template <class Out>
void Integer(std::string_view text, Out& out) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return out.String(text);
  out.Integer(value);
}

template <class Out>
void Float(std::string_view text, Out& out) {
  // NaN and the infinities have no JSON number; they keep their text.
  if (text == "NaN" || text == "Infinity" || text == "-Infinity") return out.String(text);
  // from_chars reads the server's output whatever the process locale says a decimal point is.
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return out.String(text);
  out.Float(value);
}

std::string Base64(std::string_view text) {
  std::string copy(text);
  size_t length = 0;
  unsigned char* bytes =
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(copy.c_str()), &length);
  if (bytes == nullptr) return copy;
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
  if (text.size() < 19 || text[4] != '-' || text[10] != ' ' || text[13] != ':' ||
      !IsDigits(text.substr(0, 4)))
    return "";
  std::string out(text);
  out[10] = 'T';
  return out;
}

std::string Timestamp(std::string_view text) {
  std::string out = IsoDateTime(text);
  if (out.empty() || out.find(' ') != std::string::npos) return std::string(text);
  return out + "Z";
}

std::string Timestamptz(std::string_view text) {
  std::string out = IsoDateTime(text);
  if (out.empty() || out.find(' ') != std::string::npos) return std::string(text);
  std::size_t sign = out.find_last_of("+-");
  if (sign < 19) return std::string(text);
  // ISO output gives "+HH", "+HH:MM" or "+HH:MM:SS"; RFC 3339 needs at least "+HH:MM".
  if (out.size() - sign == 3) out += ":00";
  return out;
}

template <class Out>
void Decode(Oid type, std::string_view text, Out& out);

// Following an array literal's shape needs no element's value.
void Decode(Oid, std::string_view, Skip&) {}

// Reads one level of a PostgreSQL array literal at `pos` (which points at "{") into `out`;
// false when the literal is malformed (`out` may then hold part of it).
template <class Out>
bool ParseArray(std::string_view text, std::size_t& pos, Oid element, Out& out) {
  if (pos >= text.size() || text[pos] != '{') return false;
  ++pos;
  out.BeginArray();
  if (pos < text.size() && text[pos] == '}') {
    ++pos;
    out.EndArray();
    return true;
  }
  for (;;) {
    if (pos >= text.size()) return false;
    if (text[pos] == '{') {
      if (!ParseArray(text, pos, element, out)) return false;
    } else if (text[pos] == '"') {
      std::string value;
      for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
        if (text[pos] == '\\') ++pos;
        if (pos < text.size()) value += text[pos];
      }
      if (pos >= text.size()) return false;
      ++pos;
      Decode(element, value, out);
    } else {
      std::size_t end = text.find_first_of(",}", pos);
      if (end == std::string_view::npos) return false;
      std::string_view value = text.substr(pos, end - pos);
      if (value == "NULL") {
        out.Null();
      } else {
        Decode(element, value, out);
      }
      pos = end;
    }
    if (pos >= text.size()) return false;
    if (text[pos] == '}') {
      ++pos;
      out.EndArray();
      return true;
    }
    if (text[pos] != ',') return false;
    ++pos;
  }
}

template <class Out>
void Decode(Oid type, std::string_view text, Out& out) {
  switch (type) {
    case kBool:
      return out.Bool(text == "t");
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return Integer(text, out);
    case kFloat4:
    case kFloat8:
      return Float(text, out);
    case kBytea:
      return out.String(Base64(text));
    case kJson:
    case kJsonb:
      // Text that is not JSON keeps its text.
      if (!out.JsonText(text)) out.String(text);
      return;
    case kTimestamp:
      return out.String(Timestamp(text));
    case kTimestamptz:
      return out.String(Timestamptz(text));
    default:
      break;
  }
  if (Oid element = ArrayElement(type); element != 0) {
    // A literal with explicit bounds ("[0:1]={...}") keeps its text, so the bounds survive.
    // The shape is checked first, so a malformed literal leaves nothing half-written.
    Skip shape;
    std::size_t end = 0;
    if (ParseArray(text, end, element, shape) && end == text.size()) {
      std::size_t pos = 0;
      ParseArray(text, pos, element, out);
      return;
    }
  }
  out.String(text);
}

}  // namespace

std::string DataTypeName(Oid type) {
  std::string_view name = TableName(type);
  if (!name.empty()) return std::string(name);
  return "oid:" + std::to_string(type);
}

Json DecodeCell(Oid type, std::string_view text) {
  DocumentBuilder builder;
  Decode(type, text, builder);
  return builder.Take();
}

void AppendCellJson(std::string& out, Oid type, std::string_view text) {
  TextWriter writer(out);
  Decode(type, text, writer);
}

}  // namespace quorvel::pg
