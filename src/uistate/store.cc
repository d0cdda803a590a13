#include "uistate/store.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/json.h"
#include "platform/atomic_write.h"

namespace quorvel::uistate {

Result<std::unique_ptr<Store>> Store::Open(const std::string& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return Fail("create {}: {}", data_dir, ec.message());
  ::chmod(data_dir.c_str(), 0700);
  std::unique_ptr<Store> store(new Store((std::filesystem::path(data_dir) / "uistate.json").string()));
  std::ifstream in(store->path_, std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    if (Result<Json> doc = ParseJson(text.str()); doc && doc->is_object()) {
      auto it = doc->find("fullscreen");
      if (it != doc->end() && it->is_boolean()) store->fullscreen_ = it->get<bool>();
    }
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
  return platform::AtomicWriteFile(path_, PrettyJson(Json{{"fullscreen", fullscreen}}), 0600);
}

}  // namespace quorvel::uistate
