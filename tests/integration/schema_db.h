// A database of one test program's own on the throwaway server, so that listings and digests
// count only what the program created, whatever other test programs do at the same time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/registry.h"
#include "pg/pool.h"

namespace quorvel::testing {

class TestDatabase {
 public:
  // Creates a fresh database and a fresh login role that owns it, and opens the role's
  // connection to it in registry() under the id "schema-test" (the active connection).
  TestDatabase();
  // Closes the connection, drops the database and the role.
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& name() const { return name_; }
  // Runs `sql` (any number of statements) as the superuser in this database; the first value
  // of the first row. Fails the test on error.
  std::string Admin(const std::string& sql) const;
  db::ConnectionRegistry& registry() { return registry_; }
  // The pool of the open connection.
  std::shared_ptr<pg::Pool> pool() const;
  // A connection string of the superuser in this database (for a client of the test's own).
  std::string AdminConnInfo() const;
  // A profile of the database's role in this database under `id` (for a registry of the
  // test's own).
  config::ConnectionProfile Profile(const std::string& id) const;

 private:
  std::string name_;
  std::string role_;
  std::string password_;
  db::ConnectionRegistry registry_;
};

// The base of a test suite whose tests share one TestDatabase, created once for the suite and
// loaded with the suite's fixture SQL `kSql`.
template <const char* kSql>
class DatabaseSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = new TestDatabase();
    db_->Admin(kSql);
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  static inline TestDatabase* db_ = nullptr;
};

// The text of a file of the source tree's tests/integration folder.
std::string ReadFixture(const std::string& name);

}  // namespace quorvel::testing
