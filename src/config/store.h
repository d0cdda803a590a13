// ConnectionStore: the saved connection profiles in "connections.json", their secrets in the
// secret store.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/connections.h"
#include "config/crypto.h"
#include "config/secretstore.h"
#include "core/error.h"

namespace quorvel::config {

inline constexpr char kConnectionsFileName[] = "connections.json";

// Every operation holds the store's lock for its whole run (file read, secret-store calls,
// file write) and reads the file afresh; nothing is cached. Safe from any number of threads.
//
// The file is a JSON array of profiles, rewritten whole (0600, atomically) with every secret
// field blank, and read under platform::LoadStoreFile's policy: a file that does not parse is
// renamed to "<path>.corrupt-<unix ns>" (logged as a warning) and the list starts empty; one
// that cannot be read fails every operation ("read connections file: ...") and is never
// written. Secrets live in the secret store under the profile id
// (password), "ssh:" + id (the SSH password or key passphrase) and "sslkey:" + id.
class ConnectionStore {
 public:
  // Opens the store over "connections.json" in `config_dir` and moves passwords that older
  // files kept in the file (encrypted with `key`) into `secrets`, rewriting the file when any
  // moved. A password that does not decrypt is left alone. Errors: "migrate secrets: migrate
  // secret for <name>: ..." when the secret store refuses one, and the file's read errors.
  static Result<std::unique_ptr<ConnectionStore>> Open(const std::string& config_dir, const Key& key,
                                                       std::shared_ptr<SecretStore> secrets);

  // All profiles in file order, secrets filled in (a secret that is not stored is empty).
  // Errors: the file's read errors, "get secret for <name quoted>: ..." and the like.
  Result<std::vector<ConnectionProfile>> List();

  // The profile with `id`, secrets filled in; "connection <id quoted> not found".
  Result<ConnectionProfile> Get(const std::string& id);

  // Creates (empty id: a new random UUID) or updates (known id, kept in place) a profile after
  // validating it ("validate profile: ..."). Non-empty secrets are stored; on update an empty
  // password or SSL key password keeps the stored one, and an empty SSH secret keeps the stored
  // one only while SSH stays enabled with the same auth method. Every profile whose trimmed
  // group equals the saved one's (non-blank, case-sensitive) takes its colour. Returns the
  // profile as saved, with its id and the secrets as passed in. When a new profile's file write
  // fails, the secrets just stored for it are removed again.
  Result<ConnectionProfile> Save(ConnectionProfile profile);

  // Removes the profile, then its three secrets; "connection <id quoted> not found".
  Status Delete(const std::string& id);

  const std::string& path() const { return path_; }

 private:
  ConnectionStore(std::string path, const Key& key, std::shared_ptr<SecretStore> secrets)
      : path_(std::move(path)), key_(key), secrets_(std::move(secrets)) {}

  Result<std::vector<ConnectionProfile>> ReadLocked();
  Status WriteLocked(const std::vector<ConnectionProfile>& profiles);
  // Fills in the secrets; `List` and `Get` word their errors differently.
  Status FillSecretsLocked(ConnectionProfile& profile, bool in_list);
  Status StoreSecretsLocked(const ConnectionProfile& profile, const ConnectionProfile* stored);
  Status MigrateLocked();

  std::mutex mu_;
  const std::string path_;
  const Key key_;
  const std::shared_ptr<SecretStore> secrets_;
};

}  // namespace quorvel::config
