// A file written in place of another: the text goes to a new file beside the target (same
// folder, created exclusively, mode 0666 before the umask) through a 64 KiB buffer, and only
// Commit renames it over the target. Until then the target is untouched; a writer destroyed
// without a successful Commit removes its temporary file and nothing else.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvel::exports {

inline constexpr std::size_t kWriteBufferBytes = 64 * 1024;

class ReplacingFile {
 public:
  // Creates the temporary file beside `target`. Errors: "create <temporary path>: <reason>".
  static Result<std::unique_ptr<ReplacingFile>> Create(const std::string& target);

  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Buffers `text`, writing the buffer out when it is full. Errors: "write <path>: <reason>".
  Status Write(std::string_view text);
  // Writes the rest, syncs, closes and renames the file over the target. Errors: "write",
  // "sync", "close" or "rename <path>: <reason>" (the temporary file is then removed).
  Status Commit();

  const std::string& temp_path() const { return temp_path_; }

 private:
  ReplacingFile(std::string target, std::string temp_path, int fd);
  Status Flush();

  std::string target_;
  std::string temp_path_;
  int fd_ = -1;
  bool committed_ = false;
  std::string buffer_;
};

}  // namespace quorvel::exports
