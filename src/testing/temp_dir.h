// Files for tests: a temporary directory that cleans up after itself, and a whole-file read.
#pragma once

#include <string>

namespace quorvel::testing {

// A fresh, empty directory under /tmp, made by the constructor and removed with all its content
// by the destructor. The constructor throws std::runtime_error when the directory cannot be made,
// so a test never runs against a missing or shared directory.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path, without a trailing slash.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The whole content of a file, byte for byte; "" when it cannot be read (missing, a directory,
// no permission).
std::string ReadFile(const std::string& path);

}  // namespace quorvel::testing
