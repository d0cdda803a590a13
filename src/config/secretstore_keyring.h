// Secrets in the desktop's credential store (the freedesktop Secret Service, through libsecret):
// service "quorvel", account = secret id, in the default collection.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "config/secretstore.h"

namespace quorvel::config {

// How long one call to the Secret Service may take before it counts as not answering.
inline constexpr std::chrono::milliseconds kKeyringCallLimit{5000};

// The bus is the session bus of the process environment. Every call waits at most `limit` for
// the Secret Service (a locked collection may ask the user to unlock it); past that it fails
// with "secret store not answering (no reply within <limit> ms)", code kTimeout; the call left
// running is abandoned (a Set may still take effect). While an abandoned call has not
// returned, new calls fail the same way at once, so a hung Secret Service costs one wait.
class KeyringSecretStore : public SecretStore {
 public:
  explicit KeyringSecretStore(std::chrono::milliseconds limit = kKeyringCallLimit) : limit_(limit) {}

  // The Secret Service's not-found becomes SecretNotFound(); other errors are passed through.
  Result<std::string> Get(std::string_view id) override;
  // Errors: "profileID is required", or the Secret Service's error unchanged.
  Status Set(std::string_view id, std::string_view value) override;
  // An id that is not stored counts as deleted.
  Status Delete(std::string_view id) override;

 private:
  const std::chrono::milliseconds limit_;
  // Calls that overran the limit and have not returned yet; shared with their threads.
  const std::shared_ptr<std::atomic<int>> overdue_ = std::make_shared<std::atomic<int>>(0);
};

// True when the Secret Service stores the value "1" under the account
// "__quorvel_keyring_probe__" (deleted again at once) within `timeout`. Never waits longer:
// a bus that does not answer counts as unusable, and the probe left running is abandoned.
bool KeyringUsable(std::chrono::milliseconds timeout);

}  // namespace quorvel::config
