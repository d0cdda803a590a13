/*
 * Keeps connection profiles as a JSON array file with their secrets removed, and keeps each
 * profile's password, SSH secret and SSL key password in a SecretStore under ids built from the
 * profile id. mu_ covers each read-modify-write of the file. Secret store calls in List, Get, Save
 * and Delete run after mu_ is released, while MigrateLocked calls Set with it held. Open moves
 * passwords still encrypted in the file into the secret store before returning the store. Save
 * writes secrets before the file and removes them again when a new or vanished profile does not
 * reach the file.
 */
#include "config/store.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/json.h"
#include "core/json_fields.h"
#include "core/random.h"
#include "platform/atomic_write.h"
#include "platform/store_file.h"

namespace quorvel::config {
namespace {

// Trims ASCII whitespace at both ends, so " ops " gives "ops", and a string of only whitespace
// gives an empty view.
std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

}  // namespace

Result<std::unique_ptr<ConnectionStore>> ConnectionStore::Open(const std::string& config_dir, const Key& key,
                                                               std::shared_ptr<SecretStore> secrets) {
  std::string path = (std::filesystem::path(config_dir) / kConnectionsFileName).string();
  std::unique_ptr<ConnectionStore> store(new ConnectionStore(std::move(path), key, std::move(secrets)));
  std::lock_guard lock(store->mu_);
  // A profile whose password cannot be moved makes Open fail, so no store is returned.
  if (Status s = store->MigrateLocked(); !s) return WrapFail("migrate secrets", s.error());
  return store;
}

Status ConnectionStore::MigrateLocked() {
  Result<std::vector<ConnectionProfile>> profiles = ReadLocked();
  if (!profiles) return Fail(profiles.error());
  bool migrated = false;
  for (ConnectionProfile& p : *profiles) {
    if (p.password.empty()) continue;
    Result<std::string> plain = Decrypt(p.password, key_);
    // A password that does not decrypt with key_ is not sent to the secret store.
    if (!plain) continue;
    // Returning here skips the write, so passwords already copied also stay in the file and the
    // next Open sets them again.
    if (Status s = secrets_->Set(p.id, *plain); !s) {
      return Fail(Error::WithCause(fmt::format("migrate secret for {}: {}", Quote(p.name), s.error().message()),
                                   s.error()));
    }
    p.password.clear();
    migrated = true;
  }
  // The file is rewritten only when at least one password moved.
  if (migrated) return WriteLocked(*profiles);
  return {};
}

Result<std::vector<ConnectionProfile>> ConnectionStore::ReadLocked() {
  std::vector<ConnectionProfile> profiles;
  Status loaded = platform::LoadStoreFile(path_, [&profiles](const std::string& content) -> Status {
    Result<std::vector<ConnectionProfile>> parsed = ParseJsonArray<ConnectionProfile>(content);
    if (!parsed) return Fail(parsed.error());
    profiles = std::move(*parsed);
    return {};
  });
  if (!loaded) return WrapFail("read connections file", loaded.error());
  return profiles;
}

Status ConnectionStore::WriteLocked(const std::vector<ConnectionProfile>& profiles) {
  std::string text;
  try {
    OrderedJson doc = OrderedJson::array();
    for (const ConnectionProfile& p : profiles) doc.push_back(p.WithoutSecrets());
    text = doc.dump(2);
  } catch (const OrderedJson::exception& e) {
    return Fail("marshal connections: {}", e.what());
  }
  if (Status s = platform::AtomicWriteFile(path_, text, 0600); !s) {
    return WrapFail("write connections file", s.error());
  }
  return {};
}

Status ConnectionStore::FillSecrets(ConnectionProfile& profile, bool values, bool in_list) {
  // The lookups below then set each has_ flag and, when values is true, the matching field from
  // the secret store.
  profile = profile.WithoutSecrets();
  auto fill = [&](std::string_view what, const std::string& id, std::string& field, bool& has) -> Status {
    Result<std::string> value = secrets_->Get(id);
    if (value) {
      has = true;
      if (values) field = std::move(*value);
      return {};
    }
    // Not-found just leaves the field unset; errors in a list name the profile, in the form get
    // secret for <quoted name>: <cause>.
    if (value.error().IsNotFound()) return {};
    if (in_list) {
      return Fail(Error::WithCause(
          fmt::format("get {} for {}: {}", what, Quote(profile.name), value.error().message()), value.error()));
    }
    return WrapFail(fmt::format("get {}", what), value.error());
  };
  // One secret id serves both SSH methods: with auth method key the secret fills the passphrase
  // fields, otherwise the password fields.
  const bool key = profile.ssh_auth_method == "key";
  std::string& ssh_field = key ? profile.ssh_passphrase : profile.ssh_password;
  bool& ssh_has = key ? profile.has_ssh_passphrase : profile.has_ssh_password;
  // All three lookups run even after a failure, so the other fields are still filled; the first
  // failure in this order is returned.
  Status first = fill("secret", profile.id, profile.password, profile.has_password);
  Status ssh = fill("ssh secret", SshSecretId(profile.id), ssh_field, ssh_has);
  Status ssl = fill("ssl secret", SslKeySecretId(profile.id), profile.ssl_password, profile.has_sslpassword);
  if (!first) return first;
  if (!ssh) return ssh;
  return ssl;
}

Result<std::vector<ConnectionProfile>> ConnectionStore::List() {
  Result<std::vector<ConnectionProfile>> profiles;
  {
    std::lock_guard lock(mu_);
    // The lock covers only the file read, so the secret lookups below may wait on a slow keyring
    // without holding it.
    profiles = ReadLocked();
  }
  if (!profiles) return profiles;
  for (ConnectionProfile& p : *profiles) {
    // With values false only the has_ flags are set; a lookup error is recorded on that profile
    // and the list is still returned.
    if (Status s = FillSecrets(p, false, true); !s) p.secret_error = s.error().message();
  }
  return profiles;
}

Result<ConnectionProfile> ConnectionStore::Get(const std::string& id, SecretErrors on_secret_error) {
  Result<std::vector<ConnectionProfile>> profiles;
  {
    std::lock_guard lock(mu_);
    profiles = ReadLocked();
  }
  if (!profiles) return Fail(profiles.error());
  for (ConnectionProfile& p : *profiles) {
    if (p.id != id) continue;
    if (Status s = FillSecrets(p, true, false); !s) {
      if (on_secret_error == SecretErrors::kFail) return Fail(s.error());
      p.secret_error = s.error().message();
    }
    return p;
  }
  return Fail(Error(fmt::format("connection {} not found", Quote(id)), Error::Code::kNotFound));
}

Status ConnectionStore::StoreSecrets(const ConnectionProfile& profile, const ConnectionProfile* stored) {
  // An empty value keeps the stored secret unless `forget` asks to remove it.
  auto put = [&](std::string_view what, const std::string& id, const std::string& value, bool forget) -> Status {
    if (!value.empty()) {
      if (Status s = secrets_->Set(id, value); !s) return WrapFail(fmt::format("store {}", what), s.error());
    } else if (forget && stored != nullptr) {
      if (Status s = secrets_->Delete(id); !s) return WrapFail(fmt::format("forget {}", what), s.error());
    }
    return {};
  };
  if (Status s = put("secret", profile.id, profile.password, profile.forget_password); !s) return s;
  // For example, a stored profile with SSH password auth that switches to key with no new secret
  // is not kept, so its old password, which would otherwise fill the passphrase field, is deleted.
  const bool ssh_kept = stored == nullptr || (profile.ssh_enabled && profile.ssh_auth_method == stored->ssh_auth_method);
  if (!profile.SshSecret().empty() || ssh_kept) {
    if (Status s = put("ssh secret", SshSecretId(profile.id), profile.SshSecret(), profile.forget_ssh_secret); !s) {
      return s;
    }
  } else if (Status s = secrets_->Delete(SshSecretId(profile.id)); !s) {
    return WrapFail("clear stale ssh secret", s.error());
  }
  return put("ssl secret", SslKeySecretId(profile.id), profile.ssl_password, profile.forget_sslpassword);
}

// Failures are ignored; this is cleanup after a failed write.
void ConnectionStore::DeleteSecrets(const std::string& id) {
  (void)secrets_->Delete(id);
  (void)secrets_->Delete(SshSecretId(id));
  (void)secrets_->Delete(SslKeySecretId(id));
}

Result<ConnectionProfile> ConnectionStore::Save(ConnectionProfile profile) {
  if (Status s = profile.Validate(); !s) return WrapFail("validate profile", s.error());
  const bool create = profile.id.empty();
  std::optional<ConnectionProfile> stored;
  if (create) {
    profile.id = NewUuid();
    if (profile.ssl_mode.empty()) profile.ssl_mode = "prefer";
  } else {
    // The lock is held only to copy the stored profile, which StoreSecrets compares against, and
    // is released before any secret is written.
    std::lock_guard lock(mu_);
    Result<std::vector<ConnectionProfile>> profiles = ReadLocked();
    if (!profiles) return Fail(profiles.error());
    auto it = std::find_if(profiles->begin(), profiles->end(),
                           [&](const ConnectionProfile& p) { return p.id == profile.id; });
    if (it == profiles->end()) return Fail("connection {} not found for update", Quote(profile.id));
    stored = *it;
  }

  // Secrets go first; if they fail, the file is not touched.
  if (Status s = StoreSecrets(profile, stored ? &*stored : nullptr); !s) return Fail(s.error());
  // Cleared so that neither the copy written below nor the returned profile carries a pending
  // forget request.
  profile.forget_password = profile.forget_ssh_secret = profile.forget_sslpassword = false;

  bool vanished = false;  // the updated profile was deleted meanwhile
  Status written = [&]() -> Status {
    std::lock_guard lock(mu_);
    // The file is read again because another call may have changed it while the lock was released.
    Result<std::vector<ConnectionProfile>> profiles = ReadLocked();
    if (!profiles) return Fail(profiles.error());
    if (create) {
      profiles->push_back(profile);
    } else {
      auto it = std::find_if(profiles->begin(), profiles->end(),
                             [&](const ConnectionProfile& p) { return p.id == profile.id; });
      if (it == profiles->end()) {
        vanished = true;
        return Fail("connection {} not found for update", Quote(profile.id));
      }
      *it = profile;
    }
    std::string_view group = TrimSpace(profile.group);
    // Every profile whose trimmed group equals this one's takes its color, so "ops " and " ops"
    // share one.
    if (!group.empty()) {
      for (ConnectionProfile& p : *profiles) {
        if (TrimSpace(p.group) == group) p.color = profile.color;
      }
    }
    return WriteLocked(*profiles);
  }();
  if (!written) {
    // The profile is not in the file (new, or deleted meanwhile): its secrets would be stored
    // for nothing.
    if (create || vanished) DeleteSecrets(profile.id);
    // A failed update of a profile still in the file keeps the secrets just written.
    return Fail(written.error());
  }
  return profile;
}

Status ConnectionStore::Delete(const std::string& id) {
  {
    std::lock_guard lock(mu_);
    Result<std::vector<ConnectionProfile>> profiles = ReadLocked();
    if (!profiles) return Fail(profiles.error());
    // Every entry with this id is removed; finding none is a not-found error.
    auto removed = std::erase_if(*profiles, [&](const ConnectionProfile& p) { return p.id == id; });
    if (removed == 0) return Fail(Error(fmt::format("connection {} not found", Quote(id)), Error::Code::kNotFound));
    if (Status s = WriteLocked(*profiles); !s) return s;
  }
  // The file is written before any secret is deleted, and the deletes stop at the first failure.
  if (Status s = secrets_->Delete(id); !s) return WrapFail("delete secret", s.error());
  if (Status s = secrets_->Delete(SshSecretId(id)); !s) return WrapFail("delete ssh secret", s.error());
  if (Status s = secrets_->Delete(SslKeySecretId(id)); !s) return WrapFail("delete ssl secret", s.error());
  return {};
}

}  // namespace quorvel::config
