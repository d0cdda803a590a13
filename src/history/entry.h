// One recorded statement of the query history, and the contract through which runs are recorded.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/json.h"

namespace quorvel::history {

// JSON keys in field order; conn_id, error_msg and source are left out when empty.
struct Entry {
  std::int64_t id = 0;  // assigned by the store
  std::string sql;
  std::string conn_id;  // empty: the active connection
  std::int64_t started_at_ms = 0;
  std::int64_t duration_ms = 0;
  bool success = false;
  std::string error_msg;
  std::int64_t row_count = 0;
  bool is_select = false;
  std::string source;  // empty: the query editor; "designer": DDL from the designers

  bool operator==(const Entry&) const = default;
};

template <typename BasicJson>
void to_json(BasicJson& j, const Entry& e);
// Throws Json::type_error for a value that is not an object or a field of the wrong type.
void from_json(const Json& j, Entry& e);

// What services that run SQL record through. Record may be called from any thread; a failure
// is the recorder's to log, never the user's operation's.
class HistoryRecorder {
 public:
  virtual ~HistoryRecorder() = default;
  virtual Status Record(Entry entry) = 0;
};

}  // namespace quorvel::history
