// Secrets (passwords, passphrases, API keys) by id, kept out of the program's plain files.
//
// They go to the desktop's credential store (the Secret Service) when it answers, and otherwise
// to "secrets.json", encrypted with the local key. NewSecretStore decides once per run.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "config/crypto.h"
#include "core/error.h"

namespace quorvel::config {

inline constexpr char kSecretsFileName[] = "secrets.json";

// The error Get returns for an id that is not stored: message "secret not found", code
// kNotFound (test with Error::IsNotFound, which also sees it through wrapping).
Error SecretNotFound();

// Get, set and delete a secret by id. Implementations are safe from any number of threads.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The value, SecretNotFound(), or another error.
  virtual Result<std::string> Get(std::string_view id) = 0;
  virtual Status Set(std::string_view id, std::string_view value) = 0;
  // Deleting an id that is not stored succeeds.
  virtual Status Delete(std::string_view id) = 0;
};

// Writes go to `primary`; a read that the primary answers with not-found is answered by
// `secondary` (value, not-found or error, unchanged); Delete deletes from both and reports the
// primary's error first.
class FallthroughSecretStore : public SecretStore {
 public:
  FallthroughSecretStore(std::shared_ptr<SecretStore> primary, std::shared_ptr<SecretStore> secondary)
      : primary_(std::move(primary)), secondary_(std::move(secondary)) {}

  Result<std::string> Get(std::string_view id) override;
  Status Set(std::string_view id, std::string_view value) override;
  Status Delete(std::string_view id) override;

 private:
  const std::shared_ptr<SecretStore> primary_;
  const std::shared_ptr<SecretStore> secondary_;
};

// How long NewSecretStore waits for the credential store to answer its probe.
inline constexpr std::chrono::milliseconds kKeyringProbeTimeout{3000};

// The run's secret store over "secrets.json" in `config_dir`. Never fails. When the credential
// store answers the probe within `probe_timeout`, the file's secrets are moved into it and the
// result writes to the credential store and still reads what is left in the file; otherwise it
// is the encrypted file alone (logged as a warning).
std::shared_ptr<SecretStore> NewSecretStore(const std::string& config_dir, const Key& key,
                                            std::chrono::milliseconds probe_timeout = kKeyringProbeTimeout);

}  // namespace quorvel::config
