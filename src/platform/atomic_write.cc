/*
 * Replaces a file by writing the whole content to a new temporary file in the same directory and
 * renaming it over the target. TempFile owns the descriptor and the temporary name: its destructor
 * closes and unlinks the file on every early return. Release, called only after a successful
 * rename, stops that unlink. AtomicWriteFile runs its steps in order: create, chmod, write, fsync,
 * close, rename.
 */
#include "platform/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/random.h"

namespace quorvel::platform {
namespace {

// Owns the temporary file until it has been renamed into place.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Closes before unlinking; errors from either are ignored here.
  ~TempFile() {
    Close();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Status Create(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    // The temporary sits in the target's directory because rename cannot move across file systems.
    // The leading dot hides it from plain listings.
    std::string base = "." + target.filename().string() + ".tmp-";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = (dir / (base + RandomHex(6))).string();
      // O_EXCL fails with EEXIST when the name is taken, so two writers never share a temporary.
      // Another random name is then tried, up to 100 times.
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        fd_ = fd;
        path_ = std::move(candidate);
        return {};
      }
      if (errno != EEXIST) return Fail(SystemError("create temp file " + candidate, errno));
    }
    return Fail(Error("create temp file: too many name collisions"));
  }

  Status Close() {
    if (fd_ < 0) return {};
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return Fail(SystemError("close " + path_, errno));
    return {};
  }

  // The file is the target now: nothing to remove any more.
  void Release() { path_.clear(); }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

Status AtomicWriteFile(std::string_view path, std::string_view bytes, mode_t mode) {
  const std::filesystem::path target{std::string(path)};
  TempFile temp;
  if (Status s = temp.Create(target); !s) return s;
  // open's 0600 is filtered by the umask, while fchmod sets `mode` exactly.
  if (::fchmod(temp.fd(), mode) != 0) return Fail(SystemError("chmod " + temp.path(), errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may store fewer bytes than asked, so the loop resumes at the first unwritten byte and
    // retries after EINTR.
    ssize_t n = ::write(temp.fd(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemError("write " + temp.path(), errno));
    }
    written += static_cast<std::size_t>(n);
  }
  // Syncing before the rename keeps the new name from pointing at content that is still only in
  // memory.
  if (::fsync(temp.fd()) != 0) return Fail(SystemError("sync " + temp.path(), errno));
  if (Status s = temp.Close(); !s) return s;
  if (::rename(temp.path().c_str(), target.c_str()) != 0) {
    return Fail(SystemError("rename " + temp.path() + " " + target.string(), errno));
  }
  temp.Release();
  return {};
}

}  // namespace quorvel::platform
