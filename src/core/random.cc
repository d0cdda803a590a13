/*
 * Draws bytes from OpenSSL's RAND_bytes and formats them as hex or as a version-4 UUID.
 */
#include "core/random.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

namespace quorvel {

std::string RandomBytes(std::size_t n) {
  std::string out(n, '\0');
  // With n zero no call is made, and an empty string is returned.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    std::fputs("quorvel: random source failed\n", stderr);
    std::abort();
  }
  return out;
}

std::string RandomHex(std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string raw = RandomBytes(n);
  std::string out;
  out.reserve(2 * n);
  for (unsigned char c : raw) {
    // High nibble first: byte 0xA7 becomes "a7".
    out += kDigits[c >> 4];
    out += kDigits[c & 0xf];
  }
  return out;
}

std::string NewUuid() {
  std::string raw = RandomBytes(16);
  // Byte 6 keeps its low nibble under a 4, so 0xF3 becomes 0x43; byte 8 keeps its low six bits
  // under the bits 10.
  raw[6] = static_cast<char>((raw[6] & 0x0f) | 0x40);  // version 4
  raw[8] = static_cast<char>((raw[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    auto c = static_cast<unsigned char>(raw[i]);
    out += kDigits[c >> 4];
    out += kDigits[c & 0xf];
  }
  return out;
}

}  // namespace quorvel
