#include "core/json.h"

namespace quorvel {

Result<Json> ParseJson(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return Fail("parse json: {}", e.what());
  }
}

std::string PrettyJson(const Json& doc) {
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string PrettyJson(const OrderedJson& doc) {
  return doc.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string CompactJson(const Json& doc) {
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The length of the well-formed UTF-8 sequence starting with the byte at `i` (at least 0x80);
// 0 when the bytes there are not one (overlong forms, surrogates, beyond U+10FFFF, cut short).
std::size_t Utf8Sequence(std::string_view text, std::size_t i) {
  auto at = [&](std::size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  auto tail = [](unsigned byte) { return byte >= 0x80 && byte <= 0xBF; };
  unsigned lead = at(0);
  if (lead >= 0xC2 && lead <= 0xDF) return tail(at(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return at(1) >= low && at(1) <= high && tail(at(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= low && at(1) <= high && tail(at(2)) && tail(at(3)) ? 4 : 0;
  }
  return 0;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  // Well-formed UTF-8 is written here with the document's escapes; text that is not takes the
  // document's own UTF-8 repair.
  const std::size_t start = out.size();
  out += '"';
  std::size_t copied = 0;  // text before this is in `out`
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      std::size_t length = Utf8Sequence(text, i);
      if (length == 0) {
        out.resize(start);
        out += CompactJson(Json(std::string(text)));
        return;
      }
      i += length;
      continue;
    }
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++i;
      continue;
    }
    out.append(text, copied, i - copied);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      }
    }
    copied = ++i;
  }
  out.append(text, copied);
  out += '"';
}

}  // namespace quorvel
