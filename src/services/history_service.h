// HistoryService: the query history, for the page.
#pragma once

#include <vector>

#include "bridge/registry.h"
#include "history/store.h"

namespace quorvel::services {

// Works without a store (no data directory): List is empty and Clear succeeds.
class HistoryService {
 public:
  // `store` may be null; otherwise it must outlive the service.
  explicit HistoryService(history::Store* store) : store_(store) {}

  // All entries, highest id first; the store's error when its file could not be read.
  Result<std::vector<history::Entry>> List();
  // The store's write error, if any.
  Status Clear();

  // Binds List and Clear under "HistoryService".
  void Register(bridge::Registry& registry);

 private:
  history::Store* const store_;
};

}  // namespace quorvel::services
