/*
 * Describes a PostgreSQL test server as name-value settings, taken either from environment
 * variables sharing a prefix or from the export lines a start script prints. These settings feed
 * connection profiles for password, client-certificate and per-role logins. They also feed an
 * admin path that runs SQL as the admin user through the socket directory and records errors as
 * non-fatal test failures. Role helpers create and drop throwaway roles, and OwnPgServer starts a
 * private server on construction and stops it on destruction.
 */
#include "pg_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/random.h"
#include "process.h"

extern char** environ;

namespace quorvel::testing {

// Keeps only entries that begin with the prefix plus an underscore, stored under the rest of the
// name; with prefix P, P_PORT=5433 is stored as PORT with value 5433.
PgServer PgServer::FromEnvironment(const std::string& prefix) {
  PgServer server;
  const std::string head = prefix + "_";
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos || !entry.starts_with(head)) continue;
    server.vars[entry.substr(head.size(), eq - head.size())] = entry.substr(eq + 1);
  }
  return server;
}

// A missing key returns one static empty string, so the reference stays valid after the call.
const std::string& PgServer::Get(const std::string& key) const {
  static const std::string kNone;
  auto it = vars.find(key);
  return it == vars.end() ? kNone : it->second;
}

// atoi yields 0 for a missing or non-numeric port.
int PgServer::Port() const { return std::atoi(Get("PORT").c_str()); }

config::ConnectionProfile PgServer::PasswordProfile(const std::string& id) const {
  config::ConnectionProfile p;
  p.id = id;
  p.name = "test " + id;
  p.host = Get("HOST");
  p.port = Port();
  p.database = Get("DATABASE");
  p.username = Get("USER");
  p.password = Get("PASSWORD");
  p.ssl_mode = "verify-full";
  p.ssl_root_cert = Get("CA");
  return p;
}

// Starts from the password profile for host, CA and verify-full, then swaps in the certificate
// role; key_var names the setting that holds the key path.
config::ConnectionProfile PgServer::CertProfile(const std::string& id, const std::string& key_var,
                                                const std::string& key_password) const {
  config::ConnectionProfile p = PasswordProfile(id);
  p.username = Get("CERT_USER");
  p.password.clear();
  p.ssl_cert = Get("CLIENT_CERT");
  p.ssl_key = Get(key_var);
  p.ssl_password = key_password;
  return p;
}

config::ConnectionProfile PgServer::RoleProfile(const std::string& id, const std::string& role,
                                                const std::string& password) const {
  config::ConnectionProfile p = PasswordProfile(id);
  p.username = role;
  p.password = password;
  return p;
}

// Returns the first column of the first row, or empty for commands, empty results and failures.
// Failures are reported with ADD_FAILURE, so the calling test keeps running.
std::string PgServer::Admin(const std::string& sql, const std::string& database) const {
  std::string conninfo = "host=" + Get("SOCKET_DIR") + " port=" + Get("PORT") +
                         " user=" + Get("ADMIN_USER") +
                         " dbname=" + (database.empty() ? Get("DATABASE") : database);
  PGconn* conn = PQconnectdb(conninfo.c_str());
  std::string value;
  if (PQstatus(conn) != CONNECTION_OK) {
    ADD_FAILURE() << "admin connection: " << PQerrorMessage(conn);
  } else {
    PGresult* res = PQexec(conn, sql.c_str());
    ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      ADD_FAILURE() << "admin " << sql << ": " << PQresultErrorMessage(res);
    } else if (status == PGRES_TUPLES_OK && PQntuples(res) > 0) {
      value = PQgetvalue(res, 0, 0);
    }
    PQclear(res);
  }
  PQfinish(conn);
  return value;
}

// count(*) comes back as text; a failed query reads as 0.
int PgServer::Backends(const std::string& role) const {
  return std::atoi(
      Admin("SELECT count(*) FROM pg_stat_activity WHERE usename = '" + role + "'").c_str());
}

// Polls for up to 20 s until the count matches exactly.
bool PgServer::WaitForBackends(const std::string& role, int count) const {
  return Eventually([&] { return Backends(role) == count; }, std::chrono::seconds(20));
}

// Tests run in parallel processes, and two changes to the same schema's access list at once
// fail with "tuple concurrently updated": such changes take this lock first (one implicit
// transaction holds it until the change commits).
const std::string kSchemaAclLock = "SELECT pg_advisory_xact_lock(7327001); ";

// The random suffix keeps roles from parallel test processes apart, and the grant takes the shared
// advisory lock first.
std::string PgServer::CreateRole(const std::string& password) const {
  std::string role = "qv_" + RandomHex(6);
  Admin("CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");
  Admin(kSchemaAclLock + "GRANT ALL ON SCHEMA public TO " + role);
  return role;
}

// Ends the role's sessions, then revokes its schema rights and drops what it owns before the role
// itself, because DROP ROLE fails while objects or privileges still refer to the role.
void PgServer::DropRole(const std::string& role) const {
  Admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" + role + "'");
  Admin(kSchemaAclLock + "REVOKE ALL ON SCHEMA public FROM " + role);
  Admin(kSchemaAclLock + "DROP OWNED BY " + role);
  Admin("DROP ROLE IF EXISTS " + role);
}

// One server description per process, read from the environment on first use.
const PgServer& Server() {
  static const PgServer server = PgServer::FromEnvironment();
  return server;
}

std::string PgServer::Log() const { return ReadFile(Get("DIR") + "/server.log"); }

// Runs the configured control program with `args`, discarding its output, and returns Run's
// result.
int PgServer::Ctl(const std::string& args) const {
  return Run(Get("CTL") + " " + args + " >/dev/null 2>&1");
}

// A fresh random prefix lets several private servers coexist. All of the script's output is read,
// and only lines of the form export PREFIX_NAME=value are kept. A launch failure, a non-zero exit
// or a missing DIR setting is recorded as a test failure.
OwnPgServer::OwnPgServer() {
  const std::string prefix = "QV_OWN_" + RandomHex(4);
  std::string command =
      std::string(QUORVEL_SOURCE_DIR) + "/scripts/lib/pg.sh start " + prefix + " 2>/dev/null";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) {
    ADD_FAILURE() << "cannot run pg.sh";
    return;
  }
  std::string text;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
  int status = ::pclose(out);
  std::istringstream lines(text);
  const std::string head = "export " + prefix + "_";
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(head)) continue;
    std::size_t eq = line.find('=');
    server_.vars[line.substr(head.size(), eq - head.size())] = line.substr(eq + 1);
  }
  if (status != 0 || server_.Get("DIR").empty()) ADD_FAILURE() << "pg.sh start failed: " << text;
}

// Stops only a server whose start reported a directory.
OwnPgServer::~OwnPgServer() {
  if (!server_.Get("DIR").empty()) {
    Run(std::string(QUORVEL_SOURCE_DIR) + "/scripts/lib/pg.sh stop " + server_.Get("DIR") +
        " >/dev/null 2>&1");
  }
}

}  // namespace quorvel::testing
