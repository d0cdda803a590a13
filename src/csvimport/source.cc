/*
 * Implements the byte sources: StringSource copies out of its own string from a running position,
 * and FileSource wraps a stdio file opened in binary mode, reporting failures with the system's
 * reason in lower case.
 */
#include "csvimport/source.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quorvel::csvimport {
namespace {

// The system's text for `error`, starting in lower case like the program's own messages.
std::string SystemReason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

Result<std::size_t> StringSource::Read(char* buffer, std::size_t size) {
  const std::size_t n = std::min(size, bytes_.size() - pos_);
  std::memcpy(buffer, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

Result<std::unique_ptr<FileSource>> FileSource::Open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return Fail("{}", SystemReason(errno));
  struct stat info {};
  // fopen can succeed on a directory, so it is rejected after opening; when fstat itself fails the
  // check is skipped.
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return Fail("{} is a directory", path);
  }
  return std::unique_ptr<FileSource>(new FileSource(file));
}

FileSource::~FileSource() { std::fclose(file_); }

Result<std::size_t> FileSource::Read(char* buffer, std::size_t size) {
  const std::size_t n = std::fread(buffer, 1, size, file_);
  // A short read with no error is returned as it is. Only a read of 0 bytes with the error flag
  // set fails, so bytes read before an error are handed over first.
  if (n == 0 && std::ferror(file_) != 0) return Fail("read: {}", SystemReason(errno));
  return n;
}

}  // namespace quorvel::csvimport
