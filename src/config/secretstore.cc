/*
 * Picks the run's secret store: an encrypted file store in every case, and, when the keyring probe
 * answers, a keyring store in front of it after the file's decryptable secrets have been moved
 * across. FallthroughSecretStore joins the two, sending writes to the keyring and reading the file
 * only for ids the keyring reports as not found.
 */
#include "config/secretstore.h"

#include <filesystem>

#include "config/secretstore_file.h"
#include "config/secretstore_keyring.h"
#include "core/log.h"

namespace quorvel::config {
namespace {

// Moves every secret that decrypts from `file` into `keyring`, in ascending id order. A secret
// the keyring refuses stays in the file; one that does not decrypt is left alone.
void MoveFileSecrets(FileSecretStore& file, SecretStore& keyring) {
  for (const std::string& id : file.ListIds()) {
    Result<std::string> value = file.Get(id);
    // A value that cannot be read or decrypted is not offered to the keyring, and its file entry
    // is kept.
    if (!value) continue;
    if (Status s = keyring.Set(id, *value); !s) {
      log::Warn("quorvel: could not migrate a secret into the OS keyring; keeping the file copy",
                {{"error", s.error().message()}});
      continue;
    }
    (void)file.Delete(id);
  }
}

}  // namespace

Error SecretNotFound() { return Error("secret not found", Error::Code::kNotFound); }

Result<std::string> FallthroughSecretStore::Get(std::string_view id) {
  Result<std::string> value = primary_->Get(id);
  if (value || !value.error().IsNotFound()) return value;
  return secondary_->Get(id);
}

Status FallthroughSecretStore::Set(std::string_view id, std::string_view value) {
  return primary_->Set(id, value);
}

Status FallthroughSecretStore::Delete(std::string_view id) {
  Status primary = primary_->Delete(id);
  Status secondary = secondary_->Delete(id);
  // Both deletes run; the secondary's status is returned only when the primary succeeded.
  return primary ? secondary : primary;
}

std::shared_ptr<SecretStore> NewSecretStore(const std::string& config_dir, const Key& key,
                                            std::chrono::milliseconds probe_timeout) {
  auto file = std::make_shared<FileSecretStore>(
      (std::filesystem::path(config_dir) / kSecretsFileName).string(), key);
  if (!KeyringUsable(probe_timeout)) {
    log::Warn("quorvel: OS keyring unavailable; using encrypted file fallback", {{"path", file->path()}});
    return file;
  }
  auto keyring = std::make_shared<KeyringSecretStore>();
  MoveFileSecrets(*file, *keyring);
  log::Info("quorvel: storing credentials in the OS keyring");
  return std::make_shared<FallthroughSecretStore>(keyring, file);
}

}  // namespace quorvel::config
