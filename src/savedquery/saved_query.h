// A named SQL snippet the user keeps, filed in a folder and tagged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace quorvel::savedquery {

// JSON keys in field order; folder, tags and description are left out when empty.
struct SavedQuery {
  std::int64_t id = 0;  // 0 in a request: a new query
  std::string name;
  std::string sql;
  std::string folder;  // empty: top level
  std::vector<std::string> tags;
  std::string description;
  std::int64_t created_at_ms = 0;  // set by the store
  std::int64_t updated_at_ms = 0;  // set by the store

  bool operator==(const SavedQuery&) const = default;
};

template <typename BasicJson>
void to_json(BasicJson& j, const SavedQuery& q);
// Throws Json::type_error for a value that is not an object or a field of the wrong type.
void from_json(const Json& j, SavedQuery& q);

}  // namespace quorvel::savedquery
