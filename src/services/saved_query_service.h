// SavedQueryService: the saved queries, for the page.
#pragma once

#include <cstdint>
#include <vector>

#include "bridge/registry.h"
#include "savedquery/store.h"

namespace quorvel::services {

// Works without a store (no data directory): List is empty, Save returns an empty record and
// keeps nothing, Delete succeeds.
class SavedQueryService {
 public:
  // `store` may be null; otherwise it must outlive the service.
  explicit SavedQueryService(savedquery::Store* store) : store_(store) {}

  // Sorted by folder, then name, both without regard to case; the store's error when its file
  // could not be read.
  Result<std::vector<savedquery::SavedQuery>> List();
  Result<savedquery::SavedQuery> Save(savedquery::SavedQuery query);
  Status Delete(std::int64_t id);

  // Binds List, Save and Delete under "SavedQueryService".
  void Register(bridge::Registry& registry);

 private:
  savedquery::Store* const store_;
};

}  // namespace quorvel::services
