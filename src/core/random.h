// Cryptographically strong randomness (OpenSSL's generator).
#pragma once

#include <cstddef>
#include <string>

namespace quorvel {

// `n` random bytes. Aborts the program if the system's random source fails, which leaves
// nothing safe to continue with.
std::string RandomBytes(std::size_t n);

// A random UUID of version 4, lower-case hex in the 8-4-4-4-12 form.
std::string NewUuid();

// `n` random bytes as lower-case hex.
std::string RandomHex(std::size_t n);

}  // namespace quorvel
