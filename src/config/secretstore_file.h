// Secrets in "secrets.json": a JSON object from secret id to its encrypted value (crypto.h).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "config/crypto.h"
#include "config/secretstore.h"
#include "core/json.h"

namespace quorvel::config {

// Every operation holds the store's lock for its whole run and reads the file afresh, so a
// damaged file is never replaced: every operation then fails with "parse secrets file: ...".
// The file is rewritten whole (0600, atomically); its directory must exist.
class FileSecretStore : public SecretStore {
 public:
  FileSecretStore(std::string path, const Key& key) : path_(std::move(path)), key_(key) {}

  // Errors: "read secrets file: ...", "parse secrets file: ...", "decrypt secret: ...".
  Result<std::string> Get(std::string_view id) override;
  // Errors: "profileID is required", the read errors, "encrypt secret: ...",
  // "marshal secrets: ...", "write secrets file: ...".
  Status Set(std::string_view id, std::string_view value) override;
  // Rewrites the file only when the id was stored.
  Status Delete(std::string_view id) override;

  // The stored ids in ascending byte order; empty when the file cannot be read or parsed.
  std::vector<std::string> ListIds();

  const std::string& path() const { return path_; }

 private:
  Result<Json> ReadLocked() const;
  Status WriteLocked(const Json& secrets) const;

  std::mutex mu_;
  const std::string path_;
  const Key key_;
};

}  // namespace quorvel::config
