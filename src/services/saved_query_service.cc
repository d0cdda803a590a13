/*
 * Each method checks for a store first and otherwise hands its argument to the same-named store
 * method unchanged; Register exposes those three methods to the page through the bridge registry.
 */
#include "services/saved_query_service.h"

namespace quorvel::services {

Result<std::vector<savedquery::SavedQuery>> SavedQueryService::List() {
  if (store_ == nullptr) return std::vector<savedquery::SavedQuery>{};
  return store_->List();
}

Result<savedquery::SavedQuery> SavedQueryService::Save(savedquery::SavedQuery query) {
  // The incoming query is dropped here, so nothing the caller sent is echoed back.
  if (store_ == nullptr) return savedquery::SavedQuery{};
  return store_->Save(std::move(query));
}

Status SavedQueryService::Delete(std::int64_t id) {
  if (store_ == nullptr) return {};
  return store_->Delete(id);
}

void SavedQueryService::Register(bridge::Registry& registry) {
  registry.Bind("SavedQueryService", "List", this, &SavedQueryService::List);
  registry.Bind("SavedQueryService", "Save", this, &SavedQueryService::Save);
  registry.Bind("SavedQueryService", "Delete", this, &SavedQueryService::Delete);
}

}  // namespace quorvel::services
