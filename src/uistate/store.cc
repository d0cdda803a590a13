/*
 * Keeps the fullscreen flag in memory under a mutex and mirrors it to a JSON file through
 * platform::StoreFile, which Open loads once.
 */
#include "uistate/store.h"

#include <sys/stat.h>

#include <filesystem>

#include "core/json.h"
#include "core/log.h"

namespace quorvel::uistate {

Result<std::unique_ptr<Store>> Store::Open(const std::string& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return Fail("create {}: {}", data_dir, ec.message());
  ::chmod(data_dir.c_str(), 0700);
  std::unique_ptr<Store> store(new Store((std::filesystem::path(data_dir) / "uistate.json").string()));
  Status loaded = store->file_.Load([&store](const std::string& content) -> Status {
    Result<Json> doc = ParseJson(content);
    if (!doc) return Fail(doc.error());
    if (!doc->is_object()) return Fail("not a JSON object");
    auto it = doc->find("fullscreen");
    // An object without the key keeps the default.
    if (it == doc->end()) return {};
    if (!it->is_boolean()) return Fail("\"fullscreen\" is not a boolean");
    store->fullscreen_ = it->get<bool>();
    return {};
  });
  // Open still succeeds; the load result is only logged.
  if (!loaded) {
    log::Warn("quorvel: window state file cannot be read; it is left untouched",
              {{"error", loaded.error().message()}});
  }
  return store;
}

bool Store::Fullscreen() const {
  std::lock_guard lock(mu_);
  return fullscreen_;
}

Status Store::SetFullscreen(bool fullscreen) {
  std::lock_guard lock(mu_);
  fullscreen_ = fullscreen;
  // Writing under the lock keeps file order equal to call order; the flag is assigned first, so it
  // stays even when Write fails.
  return file_.Write(PrettyJson(Json{{"fullscreen", fullscreen}}));
}

}  // namespace quorvel::uistate
