// The one load policy of the JSON store files (connections, history, saved queries, window
// state), so that no read error ever leads to the user's file being overwritten.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvel::platform {

// Takes a file's content and fills the store from it, or fails (leaving the store as it was)
// for content it cannot use.
using StoreParser = std::function<Status(const std::string& content)>;

// Reads the store file at `path` and hands its content to `parse`.
//   missing            parse is not called; success (the store starts empty)
//   damaged            parse fails: the file is renamed to "<path>.corrupt-<Unix ns>" and a
//                      warning "<name> was unparseable; ..." names both paths and the parse
//                      error; success (the store starts empty)
//   any other failure  a read error (permission denied, EIO, a directory in its place) or a
//                      damaged file that cannot be renamed: the error, naming the file, which
//                      is left as it is
Status LoadStoreFile(const std::string& path, const StoreParser& parse);

// A store's file that is written only when it loaded under LoadStoreFile's policy.
class StoreFile {
 public:
  explicit StoreFile(std::string path) : path_(std::move(path)) {}

  // Loads the file (LoadStoreFile) and remembers the outcome, which it returns.
  Status Load(const StoreParser& parse);

  // Success once loaded; else "<path> could not be read, so it is left untouched: <cause>".
  // Stores return it from reads and from writes before changing anything.
  Status Usable() const;

  // Replaces the file atomically (0600) with `bytes`; Usable's error, writing nothing, when
  // the file did not load.
  Status Write(std::string_view bytes) const;

  const std::string& path() const { return path_; }

 private:
  const std::string path_;
  Status loaded_ = Fail("not loaded");
};

}  // namespace quorvel::platform
