// The throwaway server of scripts/test: TLS with the test CA, a client-certificate role and a
// password role.
#include <libpq-fe.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// Unset variables read as empty, so a missing setting shows up as an empty field in the connection
// string.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// One login case. `name` becomes the test-name suffix, and want_user names the environment
// variable that holds the expected role, not the role itself.
struct Login {
  const char* name;
  std::string conninfo;
  const char* want_user;  // nullptr: the login must fail
};

class PgFixtureTest : public testing::TestWithParam<Login> {
 protected:
  // Fails every case, rather than skipping it, when the fixture variables are absent.
  void SetUp() override {
    if (Env("QUORVEL_TEST_PG_PORT").empty()) GTEST_FAIL() << "run through ./scripts/test";
  }
};

// connect_timeout=10 caps each attempt at ten seconds, so an unreachable server fails a case
// quickly.
std::string Base() {
  return "host=" + Env("QUORVEL_TEST_PG_HOST") + " port=" + Env("QUORVEL_TEST_PG_PORT") +
         " dbname=" + Env("QUORVEL_TEST_PG_DATABASE") + " connect_timeout=10";
}

// Client-certificate login with full server verification; sslpassword is appended only when one is
// given.
std::string CertLogin(const std::string& key, const std::string& password) {
  std::string s = Base() + " user=" + Env("QUORVEL_TEST_PG_CERT_USER") +
                  " sslmode=verify-full sslrootcert=" + Env("QUORVEL_TEST_PG_CA") +
                  " sslcert=" + Env("QUORVEL_TEST_PG_CLIENT_CERT") + " sslkey=" + key;
  if (!password.empty()) s += " sslpassword=" + password;
  return s;
}

TEST_P(PgFixtureTest, LogsInOverTheRightTransport) {
  PGconn* conn = PQconnectdb(GetParam().conninfo.c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (GetParam().want_user == nullptr) {
    EXPECT_FALSE(ok);
    PQfinish(conn);
    return;
  }
  ASSERT_TRUE(ok) << PQerrorMessage(conn);
  // Queries this backend's own row in pg_stat_ssl, which tells whether this very session uses TLS;
  // ssl prints as t when it does.
  PGresult* res = PQexec(conn, "SELECT current_user, ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
  ASSERT_EQ(PQresultStatus(res), PGRES_TUPLES_OK) << PQerrorMessage(conn);
  EXPECT_EQ(std::string(PQgetvalue(res, 0, 0)), Env(GetParam().want_user));
  EXPECT_EQ(std::string(PQgetvalue(res, 0, 1)), "t");
  PQclear(res);
  PQfinish(conn);
}

// The connection strings are built before any SetUp runs. The failing cases use sslmode=require,
// which encrypts without checking the CA, so the expected rejection does not depend on the CA
// file.
INSTANTIATE_TEST_SUITE_P(
    Logins, PgFixtureTest,
    testing::Values(
        Login{"password_over_tls",
              Base() + " user=" + Env("QUORVEL_TEST_PG_USER") +
                  " password=" + Env("QUORVEL_TEST_PG_PASSWORD") +
                  " sslmode=verify-full sslrootcert=" + Env("QUORVEL_TEST_PG_CA"),
              "QUORVEL_TEST_PG_USER"},
        Login{"wrong_password",
              Base() + " user=" + Env("QUORVEL_TEST_PG_USER") + " password=wrong sslmode=require",
              nullptr},
        Login{"client_certificate", CertLogin(Env("QUORVEL_TEST_PG_CLIENT_KEY"), ""),
              "QUORVEL_TEST_PG_CERT_USER"},
        Login{"encrypted_client_key",
              CertLogin(Env("QUORVEL_TEST_PG_CLIENT_KEY_ENCRYPTED"),
                        Env("QUORVEL_TEST_PG_CLIENT_KEY_PASSWORD")),
              "QUORVEL_TEST_PG_CERT_USER"},
        Login{"encrypted_key_without_password",
              CertLogin(Env("QUORVEL_TEST_PG_CLIENT_KEY_ENCRYPTED"), "") + " sslpassword=wrong",
              nullptr},
        Login{"certificate_role_without_certificate",
              Base() + " user=" + Env("QUORVEL_TEST_PG_CERT_USER") + " sslmode=require", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
