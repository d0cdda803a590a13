/*
 * Makes and removes the per-test directory and reads whole files for assertions.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace quorvel::testing {

TempDir::TempDir() {
  char tmpl[] = "/tmp/quorvel-test-XXXXXX";
  // mkdtemp overwrites the XXXXXX in tmpl in place and creates the directory with mode 0700.
  if (::mkdtemp(tmpl) == nullptr) {
    throw std::runtime_error(std::string("cannot make a temporary directory from /tmp/quorvel-test-XXXXXX: ") +
                             std::strerror(errno));
  }
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;  // a destructor must not throw; what cannot be removed stays
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An empty file also gives "", since str() ignores the failbit that an insertion of no
  // characters sets on s.
  if (!in) return "";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quorvel::testing
