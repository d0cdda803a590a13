/*
 * Small file-system helpers for the stores: reading a whole file through a raw descriptor,
 * creating a directory chain with mode 0700, and renaming a file aside under a time-stamped name.
 * Each error names the failing operation and the path.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/clock.h"

namespace quorvel::platform {

Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved at once, since building the error may change it.
    int err = errno;
    Error error = SystemError("open " + path, err);
    // Only ENOENT is retagged kNotFound, with the same message, so callers can tell a missing file
    // from other failures.
    if (err == ENOENT) error = Error(error.message(), Error::Code::kNotFound);
    return Fail(std::move(error));
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    // Reads 16384-byte chunks until read returns 0. EINTR retries; any other error closes the
    // descriptor and fails.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail(SystemError("read " + path, err));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

Status MakePrivateDir(const std::string& dir) {
  std::filesystem::path partial;
  for (const auto& part : std::filesystem::path(dir)) {
    partial /= part;
    // Root, empty, "." and ".." parts only extend the prefix and are never created. A trailing
    // slash yields an empty last part.
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    // EEXIST counts as success even when the entry is a file, and an existing directory keeps its
    // mode. The stat below catches a non-directory.
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return Fail(SystemError("mkdir " + partial.string(), errno));
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return Fail(SystemError("stat " + dir, errno));
  if (!S_ISDIR(st.st_mode)) return Fail("mkdir {}: not a directory", dir);
  return {};
}

Result<std::string> MoveAside(const std::string& path) {
  // Appending the current Unix time in nanoseconds to the path keeps repeated backups of one file
  // apart.
  std::string backup = path + ".corrupt-" + std::to_string(NowUnixNanos());
  if (::rename(path.c_str(), backup.c_str()) != 0) return Fail(SystemError("rename " + path, errno));
  return backup;
}

}  // namespace quorvel::platform
