// JSON helpers over nlohmann::json.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace quorvel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Parses `text`; an invalid document is an error "parse json: <reason>".
Result<Json> ParseJson(std::string_view text);

// The document pretty-printed with two-blank indentation, as every file the program keeps is
// written. Invalid UTF-8 in strings is replaced, never an exception.
std::string PrettyJson(const Json& doc);
std::string PrettyJson(const OrderedJson& doc);

// The compact form used on the wire; invalid UTF-8 is replaced.
std::string CompactJson(const Json& doc);

// Appends `text` as a JSON string, exactly as CompactJson writes a string value. For results
// written straight to text (see bridge::Reply), without a document in between.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace quorvel
