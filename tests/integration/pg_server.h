// The throwaway PostgreSQL servers of scripts/lib/pg.sh, as integration tests see them.
#pragma once

#include <map>
#include <string>

#include "config/connections.h"

namespace quorvel::testing {

// The settings of one server, from the variables pg.sh exports (<prefix>_HOST and the rest).
struct PgServer {
  std::map<std::string, std::string> vars;  // without the prefix: HOST, PORT, CA, ...

  // The server scripts/test started (prefix QUORVEL_TEST_PG); empty vars when there is none.
  static PgServer FromEnvironment(const std::string& prefix = "QUORVEL_TEST_PG");

  bool empty() const { return vars.empty(); }
  const std::string& Get(const std::string& key) const;
  int Port() const;

  // A profile of the password role, TLS with the server's CA and verify-full.
  config::ConnectionProfile PasswordProfile(const std::string& id) const;
  // A profile of the client-certificate role with the given key and key password.
  config::ConnectionProfile CertProfile(const std::string& id, const std::string& key_var,
                                        const std::string& key_password) const;

  // Runs `sql` as the superuser over the server's socket in `database` (the test database
  // when empty); the first value of the first row, "" when none. Fails the test on error.
  std::string Admin(const std::string& sql, const std::string& database = "") const;

  // Sessions of `role` that pg_stat_activity shows.
  int Backends(const std::string& role) const;
  // Waits (a bounded poll) until `role` has `count` sessions; false when it never does.
  bool WaitForBackends(const std::string& role, int count) const;

  // A fresh login role with password `password` and the rights of the test role; dropped with
  // its sessions by DropRole.
  std::string CreateRole(const std::string& password) const;
  void DropRole(const std::string& role) const;
  config::ConnectionProfile RoleProfile(const std::string& id, const std::string& role,
                                        const std::string& password) const;

  // The server's log (log_statement = all), or "" when it cannot be read.
  std::string Log() const;
  // Runs the server's pg_ctl with `args` ("restart", "stop", "start"); its exit status.
  int Ctl(const std::string& args) const;
};

// The throwaway server of scripts/test, read from the environment once per test program;
// empty when the program runs outside scripts/test.
const PgServer& Server();

// A server of the test's own (for tests that stop or restart it), started with pg.sh and
// stopped and removed by the destructor.
class OwnPgServer {
 public:
  OwnPgServer();
  ~OwnPgServer();
  OwnPgServer(const OwnPgServer&) = delete;
  OwnPgServer& operator=(const OwnPgServer&) = delete;

  const PgServer& server() const { return server_; }

 private:
  PgServer server_;
};

}  // namespace quorvel::testing
