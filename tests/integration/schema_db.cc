/*
 * Creates, per test program, a throwaway database owned by a fresh login role on the shared test
 * server, opens it in a connection registry, and drops both again on destruction. Random names
 * keep concurrent programs apart. Destruction closes the registry's connections first, then
 * force-drops the database and the role. The role is only dropped when construction got as far as
 * creating it.
 */
#include "schema_db.h"

#include <gtest/gtest.h>

#include "core/random.h"
#include "pg_server.h"
#include "process.h"

namespace quorvel::testing {

// Hex suffixes make the database name valid unquoted in the CREATE and DROP statements.
TestDatabase::TestDatabase() : name_("qv_schema_" + RandomHex(6)), password_(RandomHex(12)) {
  if (Server().empty()) {
    ADD_FAILURE() << "no throwaway server: run through ./scripts/test";
    // role_ stays empty, so the destructor skips dropping anything.
    return;
  }
  role_ = Server().CreateRole(password_);
  Server().Admin("CREATE DATABASE " + name_ + " OWNER " + role_);
  auto opened = registry_.Open(Profile("schema-test"));
  if (!opened) ADD_FAILURE() << "open test database: " << opened.error().message();
}

TestDatabase::~TestDatabase() {
  registry_.CloseAll();
  if (role_.empty()) return;
  // WITH (FORCE) ends any sessions still connected.
  Server().Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  Server().DropRole(role_);
}

std::string TestDatabase::Admin(const std::string& sql) const { return Server().Admin(sql, name_); }

std::shared_ptr<pg::Pool> TestDatabase::pool() const {
  auto pool = registry_.PoolFor("schema-test");
  EXPECT_TRUE(pool) << pool.error().message();
  // On failure the test is marked, and the null pool then makes any reader report not connected.
  return pool ? *pool : nullptr;
}

std::string TestDatabase::AdminConnInfo() const {
  return "host=" + Server().Get("SOCKET_DIR") + " port=" + Server().Get("PORT") +
         " user=" + Server().Get("ADMIN_USER") + " dbname=" + name_;
}

// The server builds the role's profile; only the database is then pointed at this one.
config::ConnectionProfile TestDatabase::Profile(const std::string& id) const {
  config::ConnectionProfile profile = Server().RoleProfile(id, role_, password_);
  profile.database = name_;
  return profile;
}

std::string ReadFixture(const std::string& name) {
  return ReadFile(std::string(QUORVEL_SOURCE_DIR) + "/tests/integration/" + name);
}

}  // namespace quorvel::testing
