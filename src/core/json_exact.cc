// ParseJsonExact: the document parser with numbers whose text a double would change kept as text.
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
    std::string printed;
    AppendJsonNumber(printed, value);
    if (Normalize(printed) == Normalize(text)) return json_sax_dom_parser::number_float(value, text);
    std::string kept = text;
    return json_sax_dom_parser::string(kept);
  }
};

}  // namespace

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
