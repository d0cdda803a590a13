// Window state remembered between runs: "uistate.json" in the data directory.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/error.h"
#include "platform/store_file.h"

namespace quorvel::uistate {

class Store {
 public:
  // Creates `data_dir` (0700) when missing and loads "uistate.json" from it under
  // platform::LoadStoreFile's policy. Only a directory that cannot be created is an error; a
  // missing or damaged file (moved aside; an object whose "fullscreen" is not a boolean counts
  // as damaged) leaves the state at its default (not fullscreen). A file that cannot be read
  // does too, is logged and left untouched: SetFullscreen then fails with
  // platform::StoreFile::Usable's error.
  static Result<std::unique_ptr<Store>> Open(const std::string& data_dir);

  bool Fullscreen() const;

  // Remembers the flag and rewrites the file atomically (0600). The flag stays set in memory
  // even when the write fails or is refused; the error is returned.
  Status SetFullscreen(bool fullscreen);

 private:
  explicit Store(std::string path) : file_(std::move(path)) {}

  mutable std::mutex mu_;
  platform::StoreFile file_;
  bool fullscreen_ = false;
};

}  // namespace quorvel::uistate
