/*
 * Keeps a 32-byte local key in a private file and seals secrets with AES-256-GCM.
 * LoadOrGenerateKey reads the key file, creating it on first use through CreateKeyFile, and
 * refuses a file of the wrong length or with group or other permission bits. Encrypt lays out
 * nonce, ciphertext and tag in one buffer and Base64-encodes it. Decrypt reverses this after a
 * strict Base64 check, taking the nonce from the front and the tag from the end. NewGcm prepares
 * the cipher context both use, and OpenSslReason turns OpenSSL's error queue into message text.
 */
#include "config/crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/files.h"

namespace quorvel::config {
namespace {

// Encrypt writes the nonce at the front of the sealed bytes and the tag at the end, and Decrypt
// slices them out with the same sizes.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

// The deleter frees the context on every early return in Encrypt and Decrypt.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The reason OpenSSL gives for its last failure, or `fallback` when it gives none.
std::string OpenSslReason(std::string_view fallback) {
  // Takes the oldest queued error, then clears the rest, so stale entries cannot appear in a later
  // message.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

// OpenSSL takes unsigned bytes. The non-const overload lets OpenSSL write into a string that was
// sized beforehand.
const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

std::string Base64Encode(std::string_view raw) {
  // Every 3 input bytes, rounded up, become 4 characters: 31 bytes give 4 * 11 = 44. The resize
  // keeps the count EVP_EncodeBlock returns.
  std::string out(4 * ((raw.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(Bytes(out), Bytes(raw), static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Strict standard Base64 with padding: the length is a multiple of four and only the
// alphabet, with at most two trailing "=", appears.
Result<std::string> Base64Decode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // For example, "AAAAA" fails here with length 5.
  if (text.size() % 4 != 0) return Fail("illegal base64 data: length {}", text.size());
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (kAlphabet.find(text[i]) == std::string_view::npos) {
      return Fail("illegal base64 data at input byte {}", i);
    }
  }
  // EVP_DecodeBlock yields 3 bytes for every 4 characters, padding included. The resize below
  // removes one byte per "=": "AAAAAAAAAAAAAAA=" gives 12 - 1 = 11 bytes.
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(Bytes(out), Bytes(text), static_cast<int>(text.size()));
  if (n < 0) return Fail("illegal base64 data");
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// The same key and nonce set up either direction; `encrypt` picks which.
Result<CipherCtx> NewGcm(const Key& key, const unsigned char* nonce, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Fail("create cipher: {}", OpenSslReason("out of memory"));
  int ok = encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce)
                   : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce);
  if (ok != 1) return Fail("create GCM: {}", OpenSslReason("initialisation failed"));
  return ctx;
}

// Creates the key file at `path` exclusively: a new key is written and synced in a temporary
// file that is then linked to `path`, so that the file appears whole or not at all and two
// processes starting at once end with one key. True when this call created it, false when
// another process did first.
Result<bool> CreateKeyFile(const std::string& config_dir, const std::string& path) {
  // The key is drawn before anything touches the disk, so a failed random source leaves no files
  // behind.
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return Fail("generate key: {}", OpenSslReason("random source failed"));
  }
  if (Status s = platform::MakePrivateDir(config_dir); !s) return WrapFail("create config dir", s.error());
  // mkstemp replaces the six X's in place, so `temp` names the file it created.
  std::string temp = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Fail("write key file: create temp file: {}", std::strerror(errno));
  // errno is saved first, because close and unlink may overwrite it before the message is built.
  auto fail = [&](std::string_view step) {
    int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return Fail("write key file: {}: {}", step, std::strerror(error));
  };
  if (::fchmod(fd, 0600) != 0) return fail("chmod");
  // A short write counts as a failure, just like an error.
  if (::write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return fail("write");
  // The data is synced before the link, so `path` never names a file whose bytes are not yet on
  // disk.
  if (::fsync(fd) != 0) return fail("sync");
  ::close(fd);
  // link, unlike rename, fails with EEXIST when `path` already exists. A process that loses the
  // race discards its own key, and later reads the winner's.
  const bool created = ::link(temp.c_str(), path.c_str()) == 0;
  const int link_error = errno;
  ::unlink(temp.c_str());
  if (!created && link_error != EEXIST) return Fail("write key file: link {}: {}", path, std::strerror(link_error));
  // The directory is synced even when another process created the file, so the entry is durable
  // before any caller uses the key.
  int dir = ::open(config_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Fail("write key file: open {}: {}", config_dir, std::strerror(errno));
  const bool synced = ::fsync(dir) == 0;
  const int sync_error = errno;
  ::close(dir);
  if (!synced) return Fail("write key file: sync {}: {}", config_dir, std::strerror(sync_error));
  return created;
}

}  // namespace

Result<Key> LoadOrGenerateKey(const std::string& config_dir) {
  const std::string path = (std::filesystem::path(config_dir) / kKeyFileName).string();
  Result<std::string> content = platform::ReadWholeFile(path);
  // Only a missing file leads to creation; any other read error reaches the check below unchanged.
  if (!content && content.error().IsNotFound()) {
    Result<bool> created = CreateKeyFile(config_dir, path);
    if (!created) return Fail(created.error());
    // Created here or by a process that won the race: either way the file is whole now.
    content = platform::ReadWholeFile(path);
  }
  if (!content) return WrapFail("read key file", content.error());
  // An empty or truncated file is refused, not replaced. The length is checked before the mode.
  if (content->size() != kKeySize) {
    return Fail("key file {} has invalid length {} (expected {})", path, content->size(), kKeySize);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail("read key file: stat {}: {}", path, std::strerror(errno));
  // The 077 mask catches any group or other bit: 0640 & 077 = 040. The message prints the full
  // 07777 part of the mode.
  if ((st.st_mode & 077) != 0) {
    return Fail("key file {} is open to group or others (mode {:04o}); make it private with: chmod 600 {}", path,
                st.st_mode & 07777, path);
  }
  Key key{};
  // The length check above guarantees exactly kKeySize bytes, so the copy fills the key.
  std::copy(content->begin(), content->end(), key.begin());
  return key;
}

Result<std::string> Encrypt(std::string_view plain, const Key& key) {
  // A single buffer holds all three parts. For "abc", it is 12 + 3 + 16 = 31 bytes, with the nonce
  // written into its first 12.
  std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
  unsigned char* nonce = Bytes(sealed);
  if (RAND_bytes(nonce, kNonceSize) != 1) return Fail("generate nonce: {}", OpenSslReason("random source failed"));
  Result<CipherCtx> ctx = NewGcm(key, nonce, true);
  if (!ctx) return Fail(ctx.error());
  int n = 0;
  int total = 0;
  unsigned char* out = nonce + kNonceSize;
  if (EVP_EncryptUpdate(ctx->get(), out, &n, Bytes(plain), static_cast<int>(plain.size())) != 1) {
    return Fail("encrypt: {}", OpenSslReason("update failed"));
  }
  total = n;
  // In GCM, Final adds no ciphertext bytes, but `total` accounts for any it writes, so the tag
  // lands right after them.
  if (EVP_EncryptFinal_ex(ctx->get(), out + total, &n) != 1) return Fail("encrypt: {}", OpenSslReason("final failed"));
  total += n;
  // The tag is read only after Final, once the whole message has been processed.
  if (EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + total) != 1) {
    return Fail("encrypt: {}", OpenSslReason("tag failed"));
  }
  return Base64Encode(sealed);
}

Result<std::string> Decrypt(std::string_view encrypted, const Key& key) {
  Result<std::string> raw = Base64Decode(encrypted);
  if (!raw) return WrapFail("base64 decode", raw.error());
  // Fewer than 12 bytes is "too short". From 12 up to 27 bytes, the text gets the same message as
  // a failed tag check, for example 16 characters decoding to a bare nonce.
  if (raw->size() < static_cast<std::size_t>(kNonceSize)) return Fail("ciphertext too short");
  if (raw->size() < static_cast<std::size_t>(kNonceSize + kTagSize)) {
    return Fail("decrypt: message authentication failed");
  }
  // The nonce is read from the first 12 decoded bytes.
  Result<CipherCtx> ctx = NewGcm(key, Bytes(*raw), false);
  if (!ctx) return Fail(ctx.error());
  const std::size_t body = raw->size() - kNonceSize - kTagSize;
  std::string plain(body, '\0');
  int n = 0;
  if (EVP_DecryptUpdate(ctx->get(), Bytes(plain), &n, Bytes(*raw) + kNonceSize, static_cast<int>(body)) != 1) {
    return Fail("decrypt: {}", OpenSslReason("update failed"));
  }
  // The expected tag must be set before Final, because Final is where it is verified.
  if (EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_SET_TAG, kTagSize, Bytes(*raw) + kNonceSize + body) != 1) {
    return Fail("decrypt: {}", OpenSslReason("tag failed"));
  }
  int tail = 0;
  if (EVP_DecryptFinal_ex(ctx->get(), Bytes(plain) + n, &tail) != 1) {
    // The queue is cleared so this failure cannot surface in a later OpenSslReason. The partly
    // decrypted bytes are dropped along with `plain`.
    ERR_clear_error();
    return Fail("decrypt: message authentication failed");
  }
  return plain;
}

}  // namespace quorvel::config
