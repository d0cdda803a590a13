// The query history: a bounded list of recorded statements mirrored to "history.json".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "history/entry.h"
#include "platform/store_file.h"

namespace quorvel::history {

inline constexpr int kDefaultMaxEntries = 500;
inline constexpr char kHistoryFileName[] = "history.json";

// One lock guards the list, the id counter and the file write; safe from any thread.
// The file holds the entries oldest first (or null after Clear), rewritten whole (0600,
// atomically) on every change.
class Store : public HistoryRecorder {
 public:
  // Creates `data_dir` (0700) when missing — its failure is the only error — and loads
  // "history.json" from it under platform::LoadStoreFile's policy: a missing or damaged file
  // (moved aside) starts an empty history; a file that cannot be read is logged and left
  // untouched, and then every call below fails with platform::StoreFile::Usable's error.
  // Keeps at most `max_entries` entries, kDefaultMaxEntries when it is 0 or negative. Ids
  // continue after the largest one in the file.
  static Result<std::unique_ptr<Store>> New(const std::string& data_dir, int max_entries = kDefaultMaxEntries);

  // Appends the entry under the next id (any id given is replaced), drops the oldest entries
  // beyond the maximum and rewrites the file. A write error is returned; the entry stays
  // recorded in memory.
  Status Record(Entry entry) override;

  // A copy of all entries, highest id first.
  Result<std::vector<Entry>> List() const;

  // Drops every entry and rewrites the file as null. Ids are not reused while the store lives.
  Status Clear();

 private:
  Store(std::string path, std::size_t max_entries) : file_(std::move(path)), max_entries_(max_entries) {}

  Status WriteLocked() const;

  mutable std::mutex mu_;
  platform::StoreFile file_;
  const std::size_t max_entries_;
  std::vector<Entry> entries_;  // oldest first
  std::int64_t next_id_ = 0;    // the last id given
};

}  // namespace quorvel::history
