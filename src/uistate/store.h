// Window state remembered between runs: "uistate.json" in the data directory.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/error.h"

namespace quorvel::uistate {

class Store {
 public:
  // Creates `data_dir` (0700) when missing and loads "uistate.json" from it. Only a directory
  // that cannot be created is an error; a missing, unreadable or damaged file leaves the state
  // at its default (not fullscreen).
  static Result<std::unique_ptr<Store>> Open(const std::string& data_dir);

  bool Fullscreen() const;

  // Remembers the flag and rewrites the file atomically (0600). The flag stays set in memory
  // even when the write fails; the write error is returned.
  Status SetFullscreen(bool fullscreen);

 private:
  explicit Store(std::string path) : path_(std::move(path)) {}

  mutable std::mutex mu_;
  std::string path_;
  bool fullscreen_ = false;
};

}  // namespace quorvel::uistate
