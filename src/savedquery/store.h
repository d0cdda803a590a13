// The saved queries, kept in memory and mirrored to "saved_queries.json".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/store_file.h"
#include "savedquery/saved_query.h"

namespace quorvel::savedquery {

inline constexpr char kSavedQueriesFileName[] = "saved_queries.json";

// One lock guards the list, the id counter and the file write; safe from any thread. The file
// holds the queries in insertion order, rewritten whole (0600, atomically) on every change.
class Store {
 public:
  // The current time in Unix milliseconds.
  using Clock = std::function<std::int64_t()>;

  // Creates `data_dir` (0700) when missing — its failure is the only error — and loads
  // "saved_queries.json" from it under platform::LoadStoreFile's policy: a missing or damaged
  // file (moved aside) starts empty; a file that cannot be read is logged and left untouched,
  // and then every call below fails with platform::StoreFile::Usable's error and changes
  // nothing. New ids continue after the largest one in the file. `clock` defaults to the
  // system clock.
  static Result<std::unique_ptr<Store>> New(const std::string& data_dir, Clock clock = nullptr);

  // A copy sorted stably by lower-cased folder, then lower-cased name (byte order), so the
  // top level comes first.
  Result<std::vector<SavedQuery>> List() const;

  // Id 0 creates a query under the next id; a stored id updates that query in place (creation
  // time kept); an id that is not stored creates a query under exactly that id. The store sets
  // both times; the caller's are ignored. Errors: "saved query requires a name" for a blank
  // name (nothing changes); a write error, with the change kept in memory.
  Result<SavedQuery> Save(SavedQuery query);

  // Removes the query with `id` and rewrites the file; an unknown id changes nothing and
  // succeeds.
  Status Delete(std::int64_t id);

 private:
  Store(std::string path, Clock clock) : file_(std::move(path)), clock_(std::move(clock)) {}

  Status WriteLocked() const;

  mutable std::mutex mu_;
  platform::StoreFile file_;
  const Clock clock_;
  std::vector<SavedQuery> queries_;  // insertion order
  std::int64_t next_id_ = 0;         // the largest id given or loaded
};

}  // namespace quorvel::savedquery
