// Strict reading of records: fields in from_json functions, and files holding arrays of records.
//
// A record's from_json reads each key with ReadJsonField: an absent key or null leaves the field
// at its default; a value of the wrong type throws Json::type_error naming the key, which the
// bridge reports as a TypeError and the stores treat as a damaged file. Integers must be JSON
// integers within the field's range (no booleans, no fractions); booleans must be booleans.
#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quorvel {

namespace detail {

[[noreturn]] inline void ThrowFieldError(std::string_view key, const std::string& reason, const Json& value) {
  throw Json::type_error::create(302, std::string(key) + ": " + reason, &value);
}

}  // namespace detail

// Throws Json::type_error "<what> must be an object, but is <type>" unless `j` is an object.
inline void RequireJsonObject(const Json& j, std::string_view what) {
  if (!j.is_object()) {
    throw Json::type_error::create(302, std::string(what) + " must be an object, but is " + j.type_name(), &j);
  }
}

template <typename T>
void ReadJsonField(const Json& j, std::string_view key, T& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  const Json& value = *it;
  if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) detail::ThrowFieldError(key, std::string("must be a boolean, but is ") + value.type_name(), value);
    out = value.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (value.is_number_unsigned()) {
      auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        detail::ThrowFieldError(key, "number out of range", value);
      }
      out = static_cast<T>(u);
    } else if (value.is_number_integer()) {
      auto v = value.get<std::int64_t>();
      if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
        detail::ThrowFieldError(key, "number out of range", value);
      }
      out = static_cast<T>(v);
    } else {
      detail::ThrowFieldError(key, std::string("must be an integer, but is ") + value.type_name(), value);
    }
  } else {
    try {
      value.get_to(out);
    } catch (const Json::type_error& e) {
      std::string_view what = e.what();
      auto tag_end = what.find("] ");
      detail::ThrowFieldError(key, std::string(tag_end == std::string_view::npos ? what : what.substr(tag_end + 2)), value);
    }
  }
}

// The records of a JSON array of them; null counts as an empty array. Anything else, or a
// record that from_json refuses, is an error with the reason.
template <typename T>
Result<std::vector<T>> ParseJsonArray(std::string_view text) {
  try {
    Json doc = Json::parse(text);
    if (doc.is_null()) return std::vector<T>{};
    if (!doc.is_array()) return Fail("not a JSON array but {}", doc.type_name());
    return doc.get<std::vector<T>>();
  } catch (const Json::exception& e) {
    return Fail("{}", e.what());
  }
}

}  // namespace quorvel
