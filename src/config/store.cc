#include "config/store.h"

#include <algorithm>
#include <filesystem>

#include "core/json.h"
#include "core/json_fields.h"
#include "core/random.h"
#include "platform/atomic_write.h"
#include "platform/store_file.h"

namespace quorvel::config {
namespace {

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

// Stores `value` under `id` unless it is empty.
Status SetIfNotEmpty(SecretStore& secrets, std::string_view context, const std::string& id,
                     const std::string& value) {
  if (value.empty()) return {};
  if (Status s = secrets.Set(id, value); !s) return WrapFail(context, s.error());
  return {};
}

}  // namespace

Result<std::unique_ptr<ConnectionStore>> ConnectionStore::Open(const std::string& config_dir, const Key& key,
                                                               std::shared_ptr<SecretStore> secrets) {
  std::string path = (std::filesystem::path(config_dir) / kConnectionsFileName).string();
  std::unique_ptr<ConnectionStore> store(new ConnectionStore(std::move(path), key, std::move(secrets)));
  std::lock_guard lock(store->mu_);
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
    if (!plain) continue;
    if (Status s = secrets_->Set(p.id, *plain); !s) {
      return Fail(Error::WithCause(fmt::format("migrate secret for {}: {}", Quote(p.name), s.error().message()),
                                   s.error()));
    }
    p.password.clear();
    migrated = true;
  }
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

Status ConnectionStore::FillSecretsLocked(ConnectionProfile& profile, bool in_list) {
  profile = profile.WithoutSecrets();
  auto fill = [&](std::string_view what, const std::string& id, std::string& field) -> Status {
    Result<std::string> value = secrets_->Get(id);
    if (value) {
      field = std::move(*value);
      return {};
    }
    if (value.error().IsNotFound()) return {};
    if (in_list) {
      return Fail(Error::WithCause(
          fmt::format("get {} for {}: {}", what, Quote(profile.name), value.error().message()), value.error()));
    }
    return WrapFail(fmt::format("get {}", what), value.error());
  };
  std::string& ssh_field = profile.ssh_auth_method == "key" ? profile.ssh_passphrase : profile.ssh_password;
  if (Status s = fill("secret", profile.id, profile.password); !s) return s;
  if (Status s = fill("ssh secret", SshSecretId(profile.id), ssh_field); !s) return s;
  return fill("ssl secret", SslKeySecretId(profile.id), profile.ssl_password);
}

Result<std::vector<ConnectionProfile>> ConnectionStore::List() {
  std::lock_guard lock(mu_);
  Result<std::vector<ConnectionProfile>> profiles = ReadLocked();
  if (!profiles) return profiles;
  for (ConnectionProfile& p : *profiles) {
    if (Status s = FillSecretsLocked(p, true); !s) return Fail(s.error());
  }
  return profiles;
}

Result<ConnectionProfile> ConnectionStore::Get(const std::string& id) {
  std::lock_guard lock(mu_);
  Result<std::vector<ConnectionProfile>> profiles = ReadLocked();
  if (!profiles) return Fail(profiles.error());
  for (ConnectionProfile& p : *profiles) {
    if (p.id != id) continue;
    if (Status s = FillSecretsLocked(p, false); !s) return Fail(s.error());
    return p;
  }
  return Fail(Error(fmt::format("connection {} not found", Quote(id)), Error::Code::kNotFound));
}

Status ConnectionStore::StoreSecretsLocked(const ConnectionProfile& profile, const ConnectionProfile* stored) {
  if (Status s = SetIfNotEmpty(*secrets_, "store secret", profile.id, profile.password); !s) return s;
  const std::string ssh_id = SshSecretId(profile.id);
  if (!profile.SshSecret().empty()) {
    if (Status s = SetIfNotEmpty(*secrets_, "store ssh secret", ssh_id, profile.SshSecret()); !s) return s;
  } else if (stored != nullptr &&
             !(profile.ssh_enabled && profile.ssh_auth_method == stored->ssh_auth_method)) {
    if (Status s = secrets_->Delete(ssh_id); !s) return WrapFail("clear stale ssh secret", s.error());
  }
  return SetIfNotEmpty(*secrets_, "store ssl secret", SslKeySecretId(profile.id), profile.ssl_password);
}

Result<ConnectionProfile> ConnectionStore::Save(ConnectionProfile profile) {
  if (Status s = profile.Validate(); !s) return WrapFail("validate profile", s.error());
  std::lock_guard lock(mu_);
  Result<std::vector<ConnectionProfile>> profiles = ReadLocked();
  if (!profiles) return Fail(profiles.error());

  const bool create = profile.id.empty();
  if (create) {
    profile.id = NewUuid();
    if (Status s = StoreSecretsLocked(profile, nullptr); !s) return Fail(s.error());
    profiles->push_back(profile);
  } else {
    auto it = std::find_if(profiles->begin(), profiles->end(),
                           [&](const ConnectionProfile& p) { return p.id == profile.id; });
    if (it == profiles->end()) return Fail("connection {} not found for update", Quote(profile.id));
    if (Status s = StoreSecretsLocked(profile, &*it); !s) return Fail(s.error());
    *it = profile;
  }

  std::string_view group = TrimSpace(profile.group);
  if (!group.empty()) {
    for (ConnectionProfile& p : *profiles) {
      if (TrimSpace(p.group) == group) p.color = profile.color;
    }
  }

  if (Status s = WriteLocked(*profiles); !s) {
    if (create) {
      // The new profile is not in the file: its secrets would be stored for nothing.
      (void)secrets_->Delete(profile.id);
      (void)secrets_->Delete(SshSecretId(profile.id));
      (void)secrets_->Delete(SslKeySecretId(profile.id));
    }
    return Fail(s.error());
  }
  return profile;
}

Status ConnectionStore::Delete(const std::string& id) {
  std::lock_guard lock(mu_);
  Result<std::vector<ConnectionProfile>> profiles = ReadLocked();
  if (!profiles) return Fail(profiles.error());
  auto removed = std::erase_if(*profiles, [&](const ConnectionProfile& p) { return p.id == id; });
  if (removed == 0) return Fail(Error(fmt::format("connection {} not found", Quote(id)), Error::Code::kNotFound));
  if (Status s = WriteLocked(*profiles); !s) return s;
  if (Status s = secrets_->Delete(id); !s) return WrapFail("delete secret", s.error());
  if (Status s = secrets_->Delete(SshSecretId(id)); !s) return WrapFail("delete ssh secret", s.error());
  if (Status s = secrets_->Delete(SslKeySecretId(id)); !s) return WrapFail("delete ssl secret", s.error());
  return {};
}

}  // namespace quorvel::config
