// Byte sources the reader pulls from: a file, or bytes in memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvel::csvimport {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to `size` bytes into `buffer`; 0 only at the end of input. Errors: the read error.
  virtual Result<std::size_t> Read(char* buffer, std::size_t size) = 0;
};

// Bytes held in memory (the source keeps its own copy).
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<std::size_t> Read(char* buffer, std::size_t size) override;

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// A file opened for reading, closed when the source is destroyed.
class FileSource final : public ByteSource {
 public:
  // Errors: the system's reason, e.g. "no such file or directory".
  static Result<std::unique_ptr<FileSource>> Open(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  Result<std::size_t> Read(char* buffer, std::size_t size) override;

 private:
  explicit FileSource(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

}  // namespace quorvel::csvimport
