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

// Every operation reads the file afresh under the store's lock; nothing is cached. The secret
// store is called outside that lock, so a secret store that answers slowly holds up only the
// calls that wait for it. Safe from any number of threads.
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

  // What Get does with a stored secret that cannot be read (not-found is never an error).
  enum class SecretErrors {
    kFail,    // the call fails: "get secret: ...", "get ssh secret: ...", "get ssl secret: ..."
    kReport,  // the secret stays empty and the message goes into `secret_error`
  };

  // All profiles in file order without their secrets: the has_* flags say which are stored.
  // A secret that cannot be read fails only its own profile, whose `secret_error` says why
  // ("get secret for <name quoted>: ..."); the list is still whole. Errors: the file's read errors.
  Result<std::vector<ConnectionProfile>> List();

  // The profile with `id`, secrets filled in and the has_* flags set; "connection <id quoted>
  // not found", or an unreadable secret as `on_secret_error` says.
  Result<ConnectionProfile> Get(const std::string& id, SecretErrors on_secret_error = SecretErrors::kFail);

  // Creates (empty id: a new random UUID; empty ssl_mode: prefer) or updates (known id, kept in
  // place) a profile after validating it ("validate profile: ..."). Non-empty secrets are
  // stored. On update an empty password or SSL key password keeps the stored one, and an empty
  // SSH secret keeps the stored one only while SSH stays enabled with the same auth method; a
  // forget_* flag with an empty secret removes the stored one instead ("forget secret: ...").
  // Every profile whose trimmed group equals the saved one's (non-blank, case-sensitive) takes
  // its colour. Returns the profile as saved, with its id and the secrets as passed in, the
  // forget flags cleared. When a new profile's file write fails, or the updated profile was
  // deleted meanwhile, the secrets just stored for it are removed again.
  Result<ConnectionProfile> Save(ConnectionProfile profile);

  // Removes the profile, then its three secrets; "connection <id quoted> not found".
  Status Delete(const std::string& id);

  const std::string& path() const { return path_; }

 private:
  ConnectionStore(std::string path, const Key& key, std::shared_ptr<SecretStore> secrets)
      : path_(std::move(path)), key_(key), secrets_(std::move(secrets)) {}

  Result<std::vector<ConnectionProfile>> ReadLocked();
  Status WriteLocked(const std::vector<ConnectionProfile>& profiles);
  // Reads the profile's secrets (values only with `values`) and sets its has_* flags; the
  // first read error, worded for the list (`in_list`) or for Get.
  Status FillSecrets(ConnectionProfile& profile, bool values, bool in_list);
  // Stores, keeps or removes the profile's secrets; `stored` is null for a new profile.
  Status StoreSecrets(const ConnectionProfile& profile, const ConnectionProfile* stored);
  void DeleteSecrets(const std::string& id);
  Status MigrateLocked();

  std::mutex mu_;
  const std::string path_;
  const Key key_;
  const std::shared_ptr<SecretStore> secrets_;
};

}  // namespace quorvel::config
