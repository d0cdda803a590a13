/*
 * Forwards List and Clear to an optional history store, treating a null store as empty.
 */
#include "services/history_service.h"

namespace quorvel::services {

Result<std::vector<history::Entry>> HistoryService::List() {
  // A null store lists nothing instead of failing.
  if (store_ == nullptr) return std::vector<history::Entry>{};
  return store_->List();
}

Status HistoryService::Clear() {
  if (store_ == nullptr) return {};
  return store_->Clear();
}

void HistoryService::Register(bridge::Registry& registry) {
  registry.Bind("HistoryService", "List", this, &HistoryService::List);
  registry.Bind("HistoryService", "Clear", this, &HistoryService::Clear);
}

}  // namespace quorvel::services
