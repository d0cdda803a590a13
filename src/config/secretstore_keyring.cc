#include "config/secretstore_keyring.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel::config {
namespace {

constexpr char kService[] = "quorvel";
constexpr char kProbeAccount[] = "__quorvel_keyring_probe__";

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.freedesktop.Secret.Generic";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Takes ownership of a GError and turns it into an Error with its message.
Error TakeError(GError* error) {
  Error result(error != nullptr ? error->message : "secret service: unknown error");
  if (error != nullptr) g_error_free(error);
  return result;
}

Status Store(const std::string& account, std::string_view value) {
  std::string label = "Password for '" + account + "' on '" + kService + "'";
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
  GError* error = nullptr;
  gboolean ok = secret_password_store_binary_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                                                  nullptr, &error, "service", kService, "account",
                                                  account.c_str(), nullptr);
  secret_value_unref(secret);
  if (!ok) return Fail(TakeError(error));
  return {};
}

Status Clear(const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(Schema(), nullptr, &error, "service", kService, "account", account.c_str(), nullptr);
  if (error != nullptr) return Fail(TakeError(error));
  return {};
}

}  // namespace

Result<std::string> KeyringSecretStore::Get(std::string_view id) {
  const std::string account(id);
  GError* error = nullptr;
  SecretValue* secret = secret_password_lookup_binary_sync(Schema(), nullptr, &error, "service", kService,
                                                           "account", account.c_str(), nullptr);
  if (error != nullptr) {
    if (secret != nullptr) secret_value_unref(secret);
    return Fail(TakeError(error));
  }
  if (secret == nullptr) return Fail(SecretNotFound());
  gsize length = 0;
  const gchar* data = secret_value_get(secret, &length);
  std::string value(data, length);
  secret_value_unref(secret);
  return value;
}

Status KeyringSecretStore::Set(std::string_view id, std::string_view value) {
  if (id.empty()) return Fail("profileID is required");
  return Store(std::string(id), value);
}

Status KeyringSecretStore::Delete(std::string_view id) { return Clear(std::string(id)); }

bool KeyringUsable(std::chrono::milliseconds timeout) {
  // Shared with the probe thread, which may outlive this call when the bus never answers.
  struct Probe {
    std::mutex mu;
    std::condition_variable done_cv;
    bool done = false;
    bool usable = false;
  };
  auto probe = std::make_shared<Probe>();
  std::thread worker([probe] {
    bool usable = static_cast<bool>(Store(kProbeAccount, "1"));
    if (usable) (void)Clear(kProbeAccount);
    std::lock_guard lock(probe->mu);
    probe->usable = usable;
    probe->done = true;
    probe->done_cv.notify_all();
  });
  std::unique_lock lock(probe->mu);
  if (!probe->done_cv.wait_for(lock, timeout, [&] { return probe->done; })) {
    lock.unlock();
    worker.detach();
    return false;
  }
  bool usable = probe->usable;
  lock.unlock();
  worker.join();
  return usable;
}

}  // namespace quorvel::config
