// Text against databases whose encoding is not UTF-8, through the program's own connections
// (TLS to the throwaway server): LATIN1 text round-trips exactly whatever the environment or
// a session asks for, and a SQL_ASCII database is connected with a warning and its invalid
// bytes reach the page as U+FFFD.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/random.h"
#include "db/registry.h"
#include "pg_server.h"

namespace quorvel::db {
namespace {

using quorvel::testing::Server;

// A fresh role owning databases of the test's own, all dropped afterwards.
class TextEncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Server().empty()) GTEST_FAIL() << "no throwaway server: run through ./scripts/test";
    role_ = Server().CreateRole(password_);
  }
  void TearDown() override {
    registry_.CloseAll();
    for (const std::string& db : databases_) {
      Server().Admin("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    }
    if (!role_.empty()) Server().DropRole(role_);
  }

  // A new database with `encoding` (C collation, so any encoding is allowed) owned by the role.
  std::string CreateDatabase(const std::string& encoding) {
    std::string name = "qv_enc_" + RandomHex(6);
    databases_.push_back(name);
    Server().Admin("CREATE DATABASE " + name + " OWNER " + role_ + " ENCODING '" + encoding +
                   "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
    EXPECT_EQ(Server().Admin("SHOW server_encoding", name), encoding);
    return name;
  }

  config::ConnectionProfile Profile(const std::string& database) const {
    config::ConnectionProfile profile = Server().RoleProfile("enc", role_, password_);
    profile.database = database;
    return profile;
  }

  std::shared_ptr<ActiveConnection> Open(ConnectionRegistry& registry,
                                         const std::string& database) {
    auto id = registry.Open(Profile(database));
    EXPECT_TRUE(id) << id.error().message();
    return registry.Get("enc");
  }

  // The rows of `sql` as the page receives them (compact JSON).
  static std::string Rows(ActiveConnection& conn, const std::string& sql) {
    auto result = conn.ExecuteQuery({}, sql);
    if (!result) return "error: " + result.error().message();
    return result->rows ? CompactJson(Json(*result->rows)) : "command";
  }

  std::string password_ = RandomHex(12);
  std::string role_;
  std::vector<std::string> databases_;
  ConnectionRegistry registry_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

const std::vector<std::string> kWords = {"\u00e9", "\u00df", "\u00f1"};  // é ß ñ

TEST_F(TextEncodingTest, Latin1TextRoundTripsExactly) {
  // libpq would take the client encoding from the environment; the connection ignores it.
  ScopedEnv client_encoding("PGCLIENTENCODING", "LATIN1");
  const std::string db = CreateDatabase("LATIN1");
  auto conn = Open(registry_, db);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->Conn().Warning(), "");
  EXPECT_FALSE(Json(registry_.List().at(0)).contains("warning"));

  for (const std::string& w : kWords) {
    EXPECT_EQ(Rows(*conn, "SELECT '" + w + "' AS w, length('" + w + "') AS n"),
              "[[\"" + w + "\",1]]");
  }

  ASSERT_EQ(Rows(*conn, "CREATE TABLE words (id serial, w text)"), "command");
  for (const std::string& w : kWords) {
    ASSERT_EQ(Rows(*conn, "INSERT INTO words (w) VALUES ('" + w + "')"), "command");
  }
  EXPECT_EQ(Rows(*conn, "SELECT w FROM words ORDER BY id"),
            "[[\"\u00e9\"],[\"\u00df\"],[\"\u00f1\"]]");
  // Stored as one LATIN1 character each.
  EXPECT_EQ(Server().Admin("SELECT string_agg(length(w) || ':' || encode(convert_to(w, 'LATIN1'), "
                           "'hex'), ',' ORDER BY id) FROM words",
                           db),
            "1:e9,1:df,1:f1");

  // A character LATIN1 cannot hold is refused with the server's reason; nothing is stored.
  auto euro = conn->ExecuteQuery({}, "INSERT INTO words (w) VALUES ('\u20ac')");
  ASSERT_FALSE(euro);
  EXPECT_NE(euro.error().message().find("has no equivalent in encoding \"LATIN1\""),
            std::string::npos)
      << euro.error().message();
  EXPECT_EQ(Server().Admin("SELECT count(*) FROM words", db), "3");
}

TEST_F(TextEncodingTest, ASessionThatChangesItsClientEncodingIsNotLentAgain) {
  auto conn = Open(registry_, CreateDatabase("LATIN1"));
  ASSERT_NE(conn, nullptr);
  ASSERT_EQ(Rows(*conn, "SET client_encoding = 'LATIN1'"), "command");
  for (int i = 0; i < kMaxPoolConns + 1; ++i) {
    EXPECT_EQ(Rows(*conn, "SELECT '\u00e9' AS w, current_setting('client_encoding') AS e"),
              "[[\"\u00e9\",\"UTF8\"]]");
  }
}

TEST_F(TextEncodingTest, SqlAsciiIsConnectedWithAWarningAndInvalidBytesBecomeReplacements) {
  std::mutex mu;
  std::vector<std::pair<ConnectionState, std::string>> states;
  ConnectionRegistry registry(
      [&](const std::string&, ConnectionState state, const std::string& message) {
        std::lock_guard lock(mu);
        states.emplace_back(state, message);
      });
  const std::string db = CreateDatabase("SQL_ASCII");
  auto conn = Open(registry, db);
  ASSERT_NE(conn, nullptr);
  {
    std::lock_guard lock(mu);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().first, ConnectionState::kConnected);
    EXPECT_EQ(states.back().second, kSqlAsciiWarning);
  }
  EXPECT_EQ(conn->Conn().Warning(), kSqlAsciiWarning);
  EXPECT_EQ(conn->Conn().LastError(), "");
  Json info = registry.List().at(0);
  EXPECT_EQ(info.value("warning", ""), kSqlAsciiWarning);
  EXPECT_EQ(info.value("state", ""), "connected");
  EXPECT_FALSE(info.contains("last_error"));

  // Bytes pass through the server unconverted: what the program wrote reads back exactly, and
  // bytes that are not UTF-8 (as a client speaking another encoding stored them) read as
  // U+FFFD; the run succeeds.
  ASSERT_EQ(Rows(*conn, "CREATE TABLE legacy (id serial, t text)"), "command");
  Server().Admin("INSERT INTO legacy (t) VALUES ('caf\xe9 \xff ok')", db);
  ASSERT_EQ(Rows(*conn, "INSERT INTO legacy (t) VALUES ('\u00e9')"), "command");
  EXPECT_EQ(Rows(*conn, "SELECT t FROM legacy ORDER BY id"),
            "[[\"caf\ufffd \ufffd ok\"],[\"\u00e9\"]]");
  registry.CloseAll();
}

}  // namespace
}  // namespace quorvel::db
