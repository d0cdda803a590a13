/*
 * Maps SecretStore onto libsecret's blocking password calls, matching items by a fixed service
 * attribute and an account attribute equal to the secret id. Each public method hands its call to
 * CallWithin, which runs it on a detached thread and stops waiting after limit_. overdue_ counts
 * the calls given up on, and while it is above zero later calls fail at once. KeyringUsable uses
 * the same helper, without a counter, to store and then clear a probe entry.
 */
#include "config/secretstore_keyring.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvel::config {
namespace {

constexpr char kService[] = "quorvel";
constexpr char kProbeAccount[] = "__quorvel_keyring_probe__";

// Built once, on first use; the entry with a null name ends the attribute list for libsecret.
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
  // The explicit length keeps any NUL bytes inside the value.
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
  // Only the error is checked, so an id with nothing stored counts as cleared.
  secret_password_clear_sync(Schema(), nullptr, &error, "service", kService, "account", account.c_str(), nullptr);
  if (error != nullptr) return Fail(TakeError(error));
  return {};
}

// Runs `call` on a thread of its own and waits at most `limit` for it. A call that overruns is
// abandoned, counted in `overdue` (when given) until it returns; while that count is above
// zero no new call is started.
template <typename T>
Result<T> CallWithin(std::chrono::milliseconds limit, const std::shared_ptr<std::atomic<int>>& overdue,
                     std::function<Result<T>()> call) {
  auto not_answering = [limit] {
    return Fail(Error(fmt::format("secret store not answering (no reply within {} ms)", limit.count()),
                      Error::Code::kTimeout));
  };
  // Failing here without starting a thread is what limits a hung service to one wait.
  if (overdue != nullptr && overdue->load() > 0) return not_answering();
  struct Shared {
    std::mutex mu;
    std::condition_variable done_cv;
    std::optional<Result<T>> result;
    bool abandoned = false;
  };
  // The state is heap-held and shared with the thread, so an abandoned thread can still write into
  // it after this function has returned.
  auto shared = std::make_shared<Shared>();
  std::thread([shared, overdue, call = std::move(call)] {
    Result<T> result = call();
    std::lock_guard lock(shared->mu);
    shared->result = std::move(result);
    // The waiter marks abandonment and increments under this same mutex, so a call finishing at
    // the deadline either counts as answered or is counted and then uncounted, never left counted.
    if (shared->abandoned && overdue != nullptr) overdue->fetch_sub(1);
    shared->done_cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  // The predicate guards against spurious wakeups; with a limit of 300 ms, a call still running at
  // 300 ms is abandoned.
  if (!shared->done_cv.wait_for(lock, limit, [&] { return shared->result.has_value(); })) {
    shared->abandoned = true;
    if (overdue != nullptr) overdue->fetch_add(1);
    return not_answering();
  }
  return std::move(*shared->result);
}

Result<std::string> Lookup(const std::string& account) {
  GError* error = nullptr;
  SecretValue* secret = secret_password_lookup_binary_sync(Schema(), nullptr, &error, "service", kService,
                                                           "account", account.c_str(), nullptr);
  if (error != nullptr) {
    if (secret != nullptr) secret_value_unref(secret);
    return Fail(TakeError(error));
  }
  // No error and no value is libsecret's no-match case; mapping it to SecretNotFound lets a
  // fallthrough store read the file.
  if (secret == nullptr) return Fail(SecretNotFound());
  gsize length = 0;
  const gchar* data = secret_value_get(secret, &length);
  std::string value(data, length);
  secret_value_unref(secret);
  return value;
}

}  // namespace

Result<std::string> KeyringSecretStore::Get(std::string_view id) {
  // The id is copied into the lambda because the thread may outlive the caller's string_view.
  return CallWithin<std::string>(limit_, overdue_, [account = std::string(id)] { return Lookup(account); });
}

Status KeyringSecretStore::Set(std::string_view id, std::string_view value) {
  if (id.empty()) return Fail("profileID is required");
  return CallWithin<void>(limit_, overdue_,
                          [account = std::string(id), value = std::string(value)] { return Store(account, value); });
}

Status KeyringSecretStore::Delete(std::string_view id) {
  return CallWithin<void>(limit_, overdue_, [account = std::string(id)] { return Clear(account); });
}

bool KeyringUsable(std::chrono::milliseconds timeout) {
  // A null counter means an abandoned probe does not make any store's later calls fail.
  Status stored = CallWithin<void>(timeout, nullptr, [] {
    Status s = Store(kProbeAccount, "1");
    // The probe's clear result is ignored; a successful store alone makes the keyring count as
    // usable.
    if (s) (void)Clear(kProbeAccount);
    return s;
  });
  return stored.has_value();
}

}  // namespace quorvel::config
