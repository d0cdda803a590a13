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

void AppendJsonString(std::string& out, std::string_view text) {
  // Printable ASCII without quote or backslash stands as it is; anything else takes the
  // document's own escaping and UTF-8 repair.
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
      out += CompactJson(Json(std::string(text)));
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

}  // namespace quorvel
