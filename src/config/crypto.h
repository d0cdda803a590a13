// The local encryption key and the encrypted form of secrets kept in files.
//
// Encrypted text: standard Base64 (padded) of a fresh 12-byte nonce followed by the AES-256-GCM
// ciphertext with its 16-byte tag; no associated data. Equal values encrypt differently.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvel::config {

inline constexpr std::size_t kKeySize = 32;
inline constexpr char kKeyFileName[] = "quorvel.key";

using Key = std::array<unsigned char, kKeySize>;

// Reads "quorvel.key" (32 raw bytes) in `config_dir`. When it does not exist, draws a new key
// from the system's random source, creates the directory (0700) and the file (0600)
// exclusively, and syncs the directory: of processes starting at once exactly one creates the
// key and all return it. Errors: "generate key: ...", "create config dir: ...", "write key
// file: ...", "read key file: ...", "key file <path> has invalid length <n> (expected 32)", and
// "key file <path> is open to group or others (mode <octal>); make it private with: chmod 600
// <path>" for a file with any group or other permission bit (it is refused, not changed).
Result<Key> LoadOrGenerateKey(const std::string& config_dir);

// Seals `plain` under `key`. Errors ("create cipher: ...", "generate nonce: ...") only when
// OpenSSL itself fails.
Result<std::string> Encrypt(std::string_view plain, const Key& key);

// Opens text made by Encrypt. Errors: "base64 decode: ...", "ciphertext too short" (fewer than
// 12 bytes), "decrypt: message authentication failed" for a wrong key or altered data.
Result<std::string> Decrypt(std::string_view encrypted, const Key& key);

}  // namespace quorvel::config
