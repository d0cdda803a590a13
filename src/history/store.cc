/*
 * Keeps the query history in memory, oldest first, and mirrors it to a file through
 * platform::StoreFile. New creates the directory, loads and parses the file through a callback,
 * and resumes the id counter. Record and Clear first check that the file is usable, then change
 * the list under `mu_` and rewrite the whole file while still holding the lock. List copies the
 * list under the lock and sorts the copy after releasing it.
 */
#include "history/store.h"

#include <algorithm>
#include <filesystem>

#include "core/json.h"
#include "core/json_fields.h"
#include "core/log.h"
#include "platform/files.h"

namespace quorvel::history {
Result<std::unique_ptr<Store>> Store::New(const std::string& data_dir, int max_entries) {
  if (Status s = platform::MakePrivateDir(data_dir); !s) return Fail(s.error());
  // A value of 0 or below selects the default. For example, -3 gives 500 and 3 gives 3.
  std::size_t max = static_cast<std::size_t>(max_entries > 0 ? max_entries : kDefaultMaxEntries);
  // The constructor is private, so the Store is built with new rather than std::make_unique.
  std::unique_ptr<Store> store(new Store((std::filesystem::path(data_dir) / kHistoryFileName).string(), max));
  // The callback replaces `entries_` only when the parse succeeds. Any other outcome leaves the
  // list empty.
  Status loaded = store->file_.Load([&store](const std::string& content) -> Status {
    Result<std::vector<Entry>> entries = ParseJsonArray<Entry>(content);
    if (!entries) return Fail(entries.error());
    store->entries_ = std::move(*entries);
    return {};
  });
  // A load failure does not make New fail. The store is still returned, and file_.Usable reports
  // the error on every later call.
  if (!loaded) {
    log::Warn("quorvel: query history file cannot be read; it is left untouched and history is off",
              {{"error", loaded.error().message()}});
  }
  // Sets `next_id_` to the largest loaded id. For example, ids 2, 7 and 4 give 7, so the next
  // Record assigns 8. An empty history leaves it at 0, so the first id is 1.
  for (const Entry& e : store->entries_) store->next_id_ = std::max(store->next_id_, e.id);
  return store;
}

Status Store::Record(Entry entry) {
  std::lock_guard lock(mu_);
  if (Status usable = file_.Usable(); !usable) return usable;
  entry.id = ++next_id_;
  entries_.push_back(std::move(entry));
  // Trims from the front, where the oldest entries are. For example, with a maximum of 3 and a
  // size of 4, one entry is erased.
  if (entries_.size() > max_entries_) {
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - max_entries_));
  }
  // The entry is already in memory when this runs, so a write error is returned but the entry
  // stays recorded.
  return WriteLocked();
}

Result<std::vector<Entry>> Store::List() const {
  std::vector<Entry> copy;
  {
    std::lock_guard lock(mu_);
    if (Status usable = file_.Usable(); !usable) return Fail(usable.error());
    copy = entries_;
  }
  // Sorting outside the lock keeps the lock short. The stable sort keeps the stored order for any
  // entries that share an id.
  std::stable_sort(copy.begin(), copy.end(), [](const Entry& a, const Entry& b) { return a.id > b.id; });
  return copy;
}

Status Store::Clear() {
  std::lock_guard lock(mu_);
  if (Status usable = file_.Usable(); !usable) return usable;
  entries_.clear();
  return WriteLocked();
}

Status Store::WriteLocked() const {
  // An empty history is written as null rather than [], and loading null yields an empty history.
  OrderedJson doc = nullptr;
  if (!entries_.empty()) doc = entries_;
  return file_.Write(PrettyJson(doc));
}

}  // namespace quorvel::history
