// ParseJsonExact: the document parser with numbers whose text a double would change kept as text.
#include <charconv>
#include <string>

#include "core/json.h"

namespace quorvel {
namespace {

// A JSON number text as a sign, its significant digits (leading zeros dropped, trailing zeros
// kept) and the power of ten of the first digit's place: 12.50 is {"1250", 2}, 1e-7 {"1", -6}.
struct Digits {
  bool negative = false;
  std::string digits;
  long point = 0;
  bool operator==(const Digits&) const = default;
};

Digits Normalize(std::string_view text) {
  Digits d;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    d.negative = true;
    ++i;
  }
  long int_digits = 0;
  bool in_fraction = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      in_fraction = true;
      continue;
    }
    d.digits += text[i];
    if (!in_fraction) ++int_digits;
  }
  long exponent = 0;
  if (i < text.size()) exponent = std::stol(std::string(text.substr(i + 1)));
  d.point = int_digits + exponent;
  std::size_t lead = 0;
  while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
  d.digits.erase(0, lead);
  d.point -= static_cast<long>(lead);
  if (d.digits.empty()) d.point = 0;
  return d;
}

// The DOM builder of Json::parse with float numbers checked against their text.
class ExactParser : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  explicit ExactParser(Json& root) : json_sax_dom_parser(root, true) {}

  bool number_float(double value, const std::string& text) {
    // The shortest digits that read back as `value` (1.0 prints as 1).
    char printed[64];
    auto end = std::to_chars(printed, printed + sizeof printed, value).ptr;
    if (Normalize(std::string_view(printed, static_cast<std::size_t>(end - printed))) == Normalize(text)) return json_sax_dom_parser::number_float(value, text);
    Json::binary_t kept(std::vector<std::uint8_t>(text.begin(), text.end()), kExactNumberSubtype);
    return json_sax_dom_parser::binary(kept);
  }
};

void AppendExact(std::string& out, const Json& doc) {
  if (IsExactNumber(doc)) {
    out += ExactNumberText(doc);
  } else if (doc.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < doc.size(); ++i) {
      if (i > 0) out += ',';
      AppendExact(out, doc[i]);
    }
    out += ']';
  } else if (doc.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : doc.items()) {
      if (!first) out += ',';
      first = false;
      AppendJsonString(out, key);
      out += ':';
      AppendExact(out, value);
    }
    out += '}';
  } else {
    out += CompactJson(doc);
  }
}

}  // namespace

bool IsExactNumber(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kExactNumberSubtype;
}

std::string ExactNumberText(const Json& value) {
  const auto& bytes = value.get_binary();
  return {bytes.begin(), bytes.end()};
}

std::string CompactJsonExact(const Json& doc) {
  std::string out;
  AppendExact(out, doc);
  return out;
}

Result<Json> ParseJsonExact(std::string_view text) {
  try {
    Json doc;
    ExactParser parser(doc);
    Json::sax_parse(text.begin(), text.end(), &parser);
    return doc;
  } catch (const Json::exception& e) {
    return Fail("parse json: {}", e.what());
  }
}

}  // namespace quorvel
