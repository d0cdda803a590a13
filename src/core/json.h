// JSON helpers over nlohmann::json.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace quorvel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Parses `text`; an invalid document is an error "parse json: <reason>".
Result<Json> ParseJson(std::string_view text);

// Parses `text` like ParseJson, except that a number whose text a double would not keep digit
// for digit (12.50, 3.14159265358979323846, an integer beyond 64 bits) is kept as that text: an
// exact number (IsExactNumber: 1.0 is one too), stored as a binary value of subtype kExactNumberSubtype, so
// that no digit the page wrote is lost; every other number is what ParseJson gives (1e-7 and
// 1e-07 count as the same text). For calls from the page, whose own numbers are always written
// in their shortest form: a record field that wants a double refuses an exact number.
Result<Json> ParseJsonExact(std::string_view text);

inline constexpr std::uint8_t kExactNumberSubtype = 0x4e;

// True for a number ParseJsonExact kept as text; ExactNumberText gives that text.
bool IsExactNumber(const Json& value);
std::string ExactNumberText(const Json& value);

// CompactJson with every exact number written as its text (a JSON number again).
std::string CompactJsonExact(const Json& doc);

// The document pretty-printed with two-blank indentation, as every file the program keeps is
// written. Invalid UTF-8 in strings is replaced, never an exception.
std::string PrettyJson(const Json& doc);
std::string PrettyJson(const OrderedJson& doc);

// The compact form used on the wire; invalid UTF-8 is replaced.
std::string CompactJson(const Json& doc);

// Appends `text` as a JSON string, exactly as CompactJson writes a string value. For results
// written straight to text (see bridge::Reply), without a document in between.
void AppendJsonString(std::string& out, std::string_view text);

// Append a number exactly as CompactJson writes it (a float that is not finite as null).
void AppendJsonNumber(std::string& out, std::int64_t value);
void AppendJsonNumber(std::string& out, std::uint64_t value);
void AppendJsonNumber(std::string& out, double value);

// Appends CompactJson of the document the JSON text `text` parses to (as Json::parse with
// exceptions off reads it); false, with `out` as it was, when `text` is not JSON. Written from
// the parser's events without a document, unless an object's keys are out of the document's
// order or repeat.
bool AppendJsonText(std::string& out, std::string_view text);

}  // namespace quorvel
