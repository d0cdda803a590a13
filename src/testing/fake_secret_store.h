// For tests: an in-memory SecretStore whose answers can be set per id.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "config/secretstore.h"

namespace quorvel::testing {

class FakeSecretStore : public config::SecretStore {
 public:
  Result<std::string> Get(std::string_view id) override {
    std::lock_guard lock(mu_);
    if (auto f = failures.find(std::string(id)); f != failures.end()) return Fail(f->second);
    auto it = values.find(std::string(id));
    if (it == values.end()) return Fail(config::SecretNotFound());
    return it->second;
  }
  Status Set(std::string_view id, std::string_view value) override {
    std::lock_guard lock(mu_);
    if (auto f = failures.find(std::string(id)); f != failures.end()) return Fail(f->second);
    values[std::string(id)] = value;
    return {};
  }
  Status Delete(std::string_view id) override {
    std::lock_guard lock(mu_);
    ++deletes;
    if (auto f = failures.find(std::string(id)); f != failures.end()) return Fail(f->second);
    values.erase(std::string(id));
    return {};
  }

  // Read and changed by tests between calls.
  std::map<std::string, std::string> values;
  std::map<std::string, Error> failures;  // id -> the error every operation on it returns
  int deletes = 0;

 private:
  std::mutex mu_;
};

}  // namespace quorvel::testing
