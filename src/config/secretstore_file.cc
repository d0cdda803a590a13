/*
 * Keeps each secret encrypted under its id in one JSON object file. Every public method takes mu_
 * and reads and checks the whole file through ReadLocked. Set and Delete then write the changed
 * object back through WriteLocked, so one store's read-modify-write is not interleaved with
 * another of its calls.
 */
#include "config/secretstore_file.h"

#include "core/json.h"
#include "platform/atomic_write.h"
#include "platform/files.h"

namespace quorvel::config {

Result<Json> FileSecretStore::ReadLocked() const {
  Result<std::string> content = platform::ReadWholeFile(path_);
  if (!content) {
    // A missing file reads as an empty object, so the first Set creates it.
    if (content.error().IsNotFound()) return Json::object();
    return WrapFail("read secrets file", content.error());
  }
  Result<Json> doc = ParseJson(*content);
  if (!doc) return WrapFail("parse secrets file", doc.error());
  if (doc->is_null()) return Json::object();
  if (!doc->is_object()) return Fail("parse secrets file: not a JSON object");
  // Checking every value here lets Get call get_ref<const std::string&> without it throwing on a
  // non-string.
  for (const auto& [id, value] : doc->items()) {
    if (!value.is_string()) return Fail("parse secrets file: value of {} is not a string", Quote(id));
  }
  return doc;
}

Status FileSecretStore::WriteLocked(const Json& secrets) const {
  std::string text;
  try {
    // dump throws on a string that is not valid UTF-8, such as an id.
    text = secrets.dump(2);
  } catch (const Json::exception& e) {
    return Fail("marshal secrets: {}", e.what());
  }
  if (Status s = platform::AtomicWriteFile(path_, text, 0600); !s) return WrapFail("write secrets file", s.error());
  return {};
}

Result<std::string> FileSecretStore::Get(std::string_view id) {
  std::lock_guard lock(mu_);
  Result<Json> secrets = ReadLocked();
  if (!secrets) return Fail(secrets.error());
  auto it = secrets->find(id);
  if (it == secrets->end()) return Fail(SecretNotFound());
  Result<std::string> plain = Decrypt(it->get_ref<const std::string&>(), key_);
  if (!plain) return WrapFail("decrypt secret", plain.error());
  return plain;
}

Status FileSecretStore::Set(std::string_view id, std::string_view value) {
  // This is checked before the file is read, so it fails the same way when the file is damaged.
  if (id.empty()) return Fail("profileID is required");
  std::lock_guard lock(mu_);
  Result<Json> secrets = ReadLocked();
  if (!secrets) return Fail(secrets.error());
  Result<std::string> sealed = Encrypt(value, key_);
  if (!sealed) return WrapFail("encrypt secret", sealed.error());
  (*secrets)[std::string(id)] = *sealed;
  return WriteLocked(*secrets);
}

Status FileSecretStore::Delete(std::string_view id) {
  std::lock_guard lock(mu_);
  Result<Json> secrets = ReadLocked();
  if (!secrets) return Fail(secrets.error());
  // When no id matches, the file is neither written nor created.
  if (secrets->erase(std::string(id)) == 0) return {};
  return WriteLocked(*secrets);
}

std::vector<std::string> FileSecretStore::ListIds() {
  std::lock_guard lock(mu_);
  std::vector<std::string> ids;
  Result<Json> secrets = ReadLocked();
  // Read and parse errors are dropped here, so a damaged file lists no ids and MoveFileSecrets
  // moves nothing.
  if (!secrets) return ids;
  for (const auto& [id, value] : secrets->items()) ids.push_back(id);
  return ids;  // nlohmann::json objects keep their keys in ascending byte order
}

}  // namespace quorvel::config
