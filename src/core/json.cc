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

}  // namespace quorvel
