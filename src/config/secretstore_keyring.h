// Secrets in the desktop's credential store (the freedesktop Secret Service, through libsecret):
// service "quorvel", account = secret id, in the default collection.
#pragma once

#include <chrono>

#include "config/secretstore.h"

namespace quorvel::config {

// Stateless. Calls block until the Secret Service answers (a locked collection may ask the
// user to unlock it); the bus is the session bus of the process environment.
class KeyringSecretStore : public SecretStore {
 public:
  // The Secret Service's not-found becomes SecretNotFound(); other errors are passed through.
  Result<std::string> Get(std::string_view id) override;
  // Errors: "profileID is required", or the Secret Service's error unchanged.
  Status Set(std::string_view id, std::string_view value) override;
  // An id that is not stored counts as deleted.
  Status Delete(std::string_view id) override;
};

// True when the Secret Service stores the value "1" under the account
// "__quorvel_keyring_probe__" (deleted again at once) within `timeout`. Never waits longer:
// a bus that does not answer counts as unusable, and the probe left running is abandoned.
bool KeyringUsable(std::chrono::milliseconds timeout);

}  // namespace quorvel::config
