/*
 * Writes an export to a temporary file beside its target and renames it over the target on Commit,
 * so the target is untouched until then. Create picks an unused name, Write buffers the text, and
 * Flush writes the buffer out. The destructor closes the descriptor and removes the temporary file
 * unless Commit succeeded.
 */
#include "export/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/random.h"

namespace quorvel::exports {

namespace {

// Builds the message "<what> <path>: <system text for error>".
Error SystemError(std::string_view what, const std::string& path, int error) {
  return Error(std::string(what) + " " + path + ": " + std::strerror(error));
}

}  // namespace

Result<std::unique_ptr<ReplacingFile>> ReplacingFile::Create(const std::string& target) {
  std::filesystem::path path(target);
  std::string base = path.filename().string();
  // Retries with a new random name only while the name already exists, for at most eleven tries in
  // all.
  for (int attempt = 0;; ++attempt) {
    std::string temp = (path.parent_path() / ("." + base + "." + RandomHex(8) + ".part")).string();
    // O_EXCL makes the open fail rather than reuse an existing file of the same name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::unique_ptr<ReplacingFile>(new ReplacingFile(target, temp, fd));
    if (errno != EEXIST || attempt == 10) return Fail(SystemError("create", temp, errno));
  }
}

ReplacingFile::ReplacingFile(std::string target, std::string temp_path, int fd)
    : target_(std::move(target)), temp_path_(std::move(temp_path)), fd_(fd) {
  buffer_.reserve(kWriteBufferBytes);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_path_.c_str());
}

Status ReplacingFile::Write(std::string_view text) {
  // Flushes first when the text would not fit alongside what is already buffered.
  if (buffer_.size() + text.size() > kWriteBufferBytes) {
    if (auto flushed = Flush(); !flushed) return flushed;
  }
  // Text as large as a whole buffer or more is written out straight after the buffered text, which
  // keeps the order of the writes.
  if (text.size() >= kWriteBufferBytes) {
    buffer_ = text;
    return Flush();
  }
  buffer_ += text;
  return {};
}

Status ReplacingFile::Flush() {
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    // write may take only part of the data, so the loop continues from where it stopped and
    // retries when interrupted.
    ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemError("write", temp_path_, errno));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
  return {};
}

Status ReplacingFile::Commit() {
  if (auto flushed = Flush(); !flushed) return flushed;
  if (::fsync(fd_) != 0) return Fail(SystemError("sync", temp_path_, errno));
  // fd_ is cleared before close so the destructor never closes it a second time, even when close
  // fails.
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return Fail(SystemError("close", temp_path_, errno));
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) return Fail(SystemError("rename", temp_path_, errno));
  committed_ = true;
  return {};
}

}  // namespace quorvel::exports
