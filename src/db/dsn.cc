/*
 * Builds libpq keyword/value connection strings and checks that TLS files can be opened.
 * EscapeDSNValue decides whether to quote by decoding the value as UTF-8 through NextChar and
 * testing each character with IsUnicodeSpace and against the single quote, "=" and backslash; it
 * then escapes byte by byte. BuildDSN passes every string value through it in a fixed order, and
 * ValidateTLSFiles stands apart from both.
 */
#include "db/dsn.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quorvel::db {
namespace {

// ASCII tab through CR and the blank, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000; U+200B falls outside these and is not white space.
bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the UTF-8 character at `pos` and advances past it; an invalid sequence yields
// U+FFFD and advances one byte.
char32_t NextChar(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  // For example 0xC3 >> 5 is 0x6, so 2 bytes; 0xE2 >> 4 is 0xE, so 3 bytes. Continuation bytes
  // 0x80 to 0xBF and lead bytes from 0xF8 up give 0, an invalid start.
  int length = b0 < 0x80           ? 1
               : (b0 >> 5) == 0x6  ? 2
               : (b0 >> 4) == 0xE  ? 3
               : (b0 >> 3) == 0x1E ? 4
                                   : 0;
  if (length == 1) return s[pos++];
  // A sequence cut off at the end, for example "a\xc2" with only one byte left for a 2-byte lead,
  // yields U+FFFD.
  if (length == 0 || pos + length > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  // Keeps only the payload bits of the lead byte: 0x7F >> 2 is 0x1F for 2 bytes, 0x0F for 3 and
  // 0x07 for 4.
  char32_t c = b0 & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms and surrogates: "\xc0\xa0" decodes to 0x20, below kMin[2] = 0x80, so it
  // becomes U+FFFD and does not count as a blank.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += length;
  return c;
}

// An empty value is quoted so that the pair is written as key='' and still has a value.
bool NeedsQuoting(std::string_view value) {
  if (value.empty()) return true;
  for (std::size_t pos = 0; pos < value.size();) {
    char32_t c = NextChar(value, pos);
    if (c == U'\'' || c == U'=' || c == U'\\' || IsUnicodeSpace(c)) return true;
  }
  return false;
}

}  // namespace

std::string EscapeDSNValue(std::string_view value) {
  if (!NeedsQuoting(value)) return std::string(value);
  std::string out = "'";
  // Escapes byte by byte, copying invalid UTF-8 unchanged; for example a b'c becomes 'a b\'c'.
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

std::string BuildDSN(const config::ConnectionProfile& p) {
  // sslmode comes first and falls back to "disable" when empty. port is formatted as an integer
  // and never goes through EscapeDSNValue.
  std::string dsn = fmt::format("sslmode={} host={} port={} dbname={} user={}",
                                EscapeDSNValue(p.ssl_mode.empty() ? "disable" : p.ssl_mode), EscapeDSNValue(p.host),
                                p.port, EscapeDSNValue(p.database), EscapeDSNValue(p.username));
  // Empty values are skipped altogether, so an empty password leaves no password pair.
  auto optional = [&dsn](std::string_view key, const std::string& value) {
    if (!value.empty()) dsn += fmt::format(" {}={}", key, EscapeDSNValue(value));
  };
  optional("password", p.password);
  optional("sslrootcert", p.ssl_root_cert);
  optional("sslcert", p.ssl_cert);
  optional("sslkey", p.ssl_key);
  optional("sslpassword", p.ssl_password);
  return dsn;
}

// The entries refer to the profile's strings, and their order fixes which failure is reported
// first.
Status ValidateTLSFiles(const config::ConnectionProfile& p) {
  const struct {
    const char* label;
    const std::string& path;
  } files[] = {{"CA certificate (sslrootcert)", p.ssl_root_cert},
               {"client certificate (sslcert)", p.ssl_cert},
               {"client key (sslkey)", p.ssl_key}};
  for (const auto& file : files) {
    if (file.path.empty()) continue;
    // O_NONBLOCK keeps the open from waiting, for example on a FIFO, and O_CLOEXEC keeps the
    // descriptor out of child processes; the file is closed at once without being read.
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      // strerror is read right after the failed open, before any other call can change errno.
      Error cause(std::strerror(errno));
      return Fail(Error::WithCause(
          fmt::format("SSL {} not readable: {}: {}", file.label, file.path, cause.message()),
          cause));
    }
    ::close(fd);
  }
  return {};
}

}  // namespace quorvel::db
