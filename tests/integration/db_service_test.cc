// DBService through the bridge, over a real connection store and the throwaway server: opening,
// listing, switching and closing connections, their events, and safe mode.
#include "services/db_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/registry.h"
#include "config/secretstore_file.h"
#include "config/store.h"
#include "core/random.h"
#include "db/registry.h"
#include "pg_server.h"
#include "process.h"

namespace quorvel::services {
namespace {

using quorvel::testing::PgServer;

using quorvel::testing::Server;

// SetUp builds a real store in a temp dir, a registry whose state callback records "id state
// [message]" lines, and a DBService registered on a bridge. Tests reach the service by method name
// through Call.
class DBServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Server().empty()) GTEST_FAIL() << "no throwaway server: run through ./scripts/test";
    auto key = config::LoadOrGenerateKey(dir_.path());
    ASSERT_TRUE(key);
    // The secrets file sits in the same temp dir and uses the same key as the store.
    auto secrets = std::make_shared<config::FileSecretStore>(dir_.path() + "/secrets.json", *key);
    auto store = config::ConnectionStore::Open(dir_.path(), *key, secrets);
    ASSERT_TRUE(store) << store.error().message();
    store_ = std::move(*store);
    registry_ = std::make_unique<db::ConnectionRegistry>(
        [this](const std::string& id, db::ConnectionState state, const std::string& message) {
          std::lock_guard lock(mu_);
          events_.push_back(id + " " + std::string(db::ToString(state)) +
                            (message.empty() ? "" : " " + message));
        });
    // service_ is declared after store_ and registry_, so it is destroyed before the two objects
    // it is built from.
    service_ = std::make_unique<DBService>(*registry_, *store_);
    service_->Register(bridge_);
  }
  void TearDown() override {
    // CloseAll keeps any connection from outliving the test; the null check covers a SetUp that
    // returned early.
    if (registry_ != nullptr) registry_->CloseAll();
  }

  // Saves `profile` and returns its new id.
  std::string Save(config::ConnectionProfile profile) {
    // Clearing the id makes Save assign a new one, which is returned.
    profile.id.clear();
    auto saved = store_->Save(profile);
    EXPECT_TRUE(saved) << saved.error().message();
    return saved ? saved->id : "";
  }

  // Args default to an empty JSON array; the Reply carries ok and a JSON body.
  bridge::Reply Call(const std::string& method, Json args = Json::array()) {
    return bridge_.Call("DBService", method, args);
  }

  std::vector<std::string> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }

  quorvel::testing::TempDir dir_;
  std::unique_ptr<config::ConnectionStore> store_;
  std::unique_ptr<db::ConnectionRegistry> registry_;
  std::unique_ptr<DBService> service_;
  bridge::Registry bridge_;
  std::mutex mu_;
  std::vector<std::string> events_;
};

TEST_F(DBServiceTest, ConnectOpensTheStoredProfileAsTheActiveConnection) {
  std::string id = Save(Server().PasswordProfile("x"));
  ASSERT_TRUE(Call("Connect", {id}).ok);
  // The exact sequence is connecting, then connected, and neither event carries a message.
  EXPECT_EQ(Events(), (std::vector<std::string>{id + " connecting", id + " connected"}));

  Json state = Call("GetConnectionState").body;
  EXPECT_EQ(state["conn_id"], id);
  EXPECT_EQ(state["state"], "connected");
  EXPECT_EQ(state["profile_name"], "test x");
  EXPECT_EQ(state["database"], Server().Get("DATABASE"));
  EXPECT_TRUE(state["server_version"].get<std::string>().starts_with("PostgreSQL 15"));
  // Absent fields are left out of the body, not sent as false or null: there is no last_error and
  // no read_only here.
  EXPECT_FALSE(state.contains("last_error"));
  EXPECT_FALSE(state.contains("read_only"));

  Json list = Call("ListOpenConnections").body;
  ASSERT_EQ(list.size(), 1u);
  Json line = list[0];
  // server_version is removed so the rest of the line can be compared as a whole. conn_id and
  // profile_id both equal the stored id.
  line.erase("server_version");
  EXPECT_EQ(line, (Json{{"conn_id", id},
                        {"profile_id", id},
                        {"profile_name", "test x"},
                        {"host", Server().Get("HOST")},
                        {"port", Server().Port()},
                        {"database", Server().Get("DATABASE")},
                        {"state", "connected"},
                        {"read_only", false},
                        {"active", true}}));
  EXPECT_TRUE(Call("Ping").ok);
}

TEST_F(DBServiceTest, UnknownProfileFailsWithTheStoresMessage) {
  bridge::Reply reply = Call("Connect", {"nope"});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.body["message"], "load profile: connection \"nope\" not found");
  EXPECT_EQ(reply.body["kind"], "RuntimeError");
}

TEST_F(DBServiceTest, AFailedConnectStaysListedAsActiveWithItsError) {
  auto profile = Server().PasswordProfile("bad");
  profile.password = "wrong";
  std::string id = Save(profile);
  bridge::Reply reply = Call("Connect", {id});
  ASSERT_FALSE(reply.ok);
  std::string message = reply.body["message"];
  // The bridge message stacks "connect: ping database: " prefixes, while the kept last_error
  // starts with "ping failed: ".
  EXPECT_TRUE(message.starts_with("connect: ping database: connection to server at")) << message;

  Json list = Call("ListOpenConnections").body;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["state"], "error");
  EXPECT_EQ(list[0]["active"], true);
  std::string kept = list[0]["last_error"];
  EXPECT_TRUE(kept.starts_with("ping failed: ")) << kept;
  // The last event carries the kept error as its message.
  EXPECT_EQ(Events().back(), id + " error " + kept);

  EXPECT_EQ(Call("Ping").body["message"], "not connected to database");  // no pool: the connection's own words
  // An entry that exists but failed gives "no live connection", unlike the "no connection" reply
  // for unknown ids further down.
  auto pool = registry_->PoolFor(id);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().message(), "no live connection with id \"" + id + "\"");
}

TEST_F(DBServiceTest, SeveralOpenConnectionsAreListedByIdAndSwitchedAndClosed) {
  std::string a = Save(Server().PasswordProfile("a"));
  std::string b = Save(Server().PasswordProfile("b"));
  ASSERT_TRUE(Call("Connect", {a}).ok);
  ASSERT_TRUE(Call("Connect", {b}).ok);

  Json list = Call("ListOpenConnections").body;
  ASSERT_EQ(list.size(), 2u);
  std::vector<std::string> ids = {list[0]["conn_id"], list[1]["conn_id"]};
  // The list is ordered by conn_id, and the most recently connected profile is the active one.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(Call("GetConnectionState").body["conn_id"], b);

  ASSERT_TRUE(Call("SetActiveConn", {a}).ok);
  EXPECT_EQ(Call("GetConnectionState").body["conn_id"], a);
  EXPECT_EQ(Call("SetActiveConn", {"zzz"}).body["message"], "no connection with id \"zzz\"");

  ASSERT_TRUE(Call("CloseOne", {a}).ok);  // the active one: nothing becomes active
  EXPECT_EQ(Call("GetConnectionState").body, (Json{{"state", "disconnected"}}));
  // With nothing active, ActivePool and ActiveExecutor say "not connected". For an unknown id,
  // PoolFor says "no connection" but ExecutorFor says "no live connection".
  EXPECT_EQ(registry_->ActivePool().error().message(), "not connected to database");
  ASSERT_TRUE(registry_->PoolFor(b));
  EXPECT_EQ(registry_->PoolFor("gone").error().message(), "no connection with id \"gone\"");
  EXPECT_EQ(registry_->ActiveExecutor().error().message(), "not connected to database");
  EXPECT_EQ(registry_->ExecutorFor("gone").error().message(),
            "no live connection with id \"gone\"");
  ASSERT_TRUE(registry_->ExecutorFor(b));
  // Closing an unknown id still succeeds.
  EXPECT_TRUE(Call("CloseOne", {"gone"}).ok);

  ASSERT_TRUE(Call("SetActiveConn", {b}).ok);
  // Disconnect closes the active entry, b, which leaves the list empty.
  ASSERT_TRUE(Call("Disconnect").ok);
  EXPECT_TRUE(Call("ListOpenConnections").body.empty());
  EXPECT_EQ(Events().back(), b + " disconnected");
}

TEST_F(DBServiceTest, ConnectingTheSameProfileAgainReplacesTheEntry) {
  std::string id = Save(Server().PasswordProfile("again"));
  ASSERT_TRUE(Call("Connect", {id}).ok);
  auto first = registry_->Get(id);
  ASSERT_TRUE(Call("Connect", {id}).ok);
  EXPECT_EQ(Call("ListOpenConnections").body.size(), 1u);
  // A second Connect builds a new entry, and the old one ends disconnected.
  EXPECT_NE(registry_->Get(id), first);
  EXPECT_EQ(first->Conn().State(), db::ConnectionState::kDisconnected);
}

TEST_F(DBServiceTest, SafeModeRefusesWritesBeforeTheServerAndTheOverrideLiftsIt) {
  std::string marker = "qv_safe_" + RandomHex(4);
  Server().Admin("CREATE TABLE " + marker + " (x int); GRANT ALL ON " + marker + " TO PUBLIC");
  auto profile = Server().PasswordProfile("safe");
  profile.read_only = true;
  std::string id = Save(profile);
  ASSERT_TRUE(Call("Connect", {id}).ok);
  EXPECT_EQ(Call("GetConnectionState").body["read_only"], true);

  auto entry = registry_->Get(id);
  // An empty id means the active connection; an id that is not open reads as not read-only.
  EXPECT_TRUE(db::IsReadOnly(*registry_, ""));
  EXPECT_TRUE(db::IsReadOnly(*registry_, id));
  EXPECT_FALSE(db::IsReadOnly(*registry_, "not-open"));
  // Leading spaces, a comment line and a lower-case keyword must not hide the DELETE from the
  // guard.
  std::string guarded = "  -- tidy up\ndelete from " + marker + " where x = 42";
  auto refused = entry->Exec(guarded);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "connection is read-only (safe mode): DELETE statements are blocked");

  // A write after a harmless statement in one script blocks the whole script.
  auto later = entry->Exec("SELECT 1; DELETE FROM " + marker + " where x = 44");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message(),
            "connection is read-only (safe mode): DELETE statements are blocked");

  // A write the text check cannot see passes it; the server refuses the write.
  auto passed = entry->Exec("SELECT 1; SELECT * INTO " + marker + "_copy FROM " + marker +
                            " WHERE x = 43");
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error().message(),
            "ERROR: cannot execute SELECT INTO in a read-only transaction (SQLSTATE 25006)");
  // The log check proves the refusals happened before sending: the statement with 43 passed the
  // guard and appears, while 42 and 44 must be absent.
  std::string log = Server().Log();
  ASSERT_NE(log.find("WHERE x = 43"), std::string::npos)
      << "the server log shows statements it received";
  EXPECT_EQ(log.find("where x = 42"), std::string::npos)
      << "the guarded statement reached the server";
  EXPECT_EQ(log.find("where x = 44"), std::string::npos)
      << "the guarded script reached the server";

  // The override swaps in a new entry without read_only, for this session only.
  ASSERT_TRUE(Call("SetSessionReadOnly", {false}).ok);
  auto lifted = registry_->Get(id);
  EXPECT_NE(lifted, entry);
  EXPECT_FALSE(lifted->Flags().read_only);
  EXPECT_TRUE(lifted->Exec("DELETE FROM " + marker)) << "writes are allowed for the session";
  EXPECT_TRUE(store_->Get(id)->read_only) << "the stored profile keeps safe mode";

  ASSERT_TRUE(Call("Connect", {id}).ok);  // connecting from the stored profile restores it
  EXPECT_EQ(registry_->Get(id)->Exec("DELETE FROM " + marker).error().message(),
            "connection is read-only (safe mode): DELETE statements are blocked");
  registry_->CloseAll();
  Server().Admin("DROP TABLE " + marker);
}

TEST_F(DBServiceTest, SetSessionReadOnlyNeedsAnActiveConnection) {
  EXPECT_EQ(Call("SetSessionReadOnly", {true}).body["message"], "not connected to database");
  EXPECT_EQ(Call("Ping").body["message"], "not connected to database");
}

TEST_F(DBServiceTest, TestConnectionTakesTheProfileAsTyped) {
  // The profile goes in as JSON with an empty id, so an unsaved profile can be tested.
  Json profile = Server().PasswordProfile("typed");
  profile["id"] = "";
  bridge::Reply reply = Call("TestConnection", Json::array({profile}));
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.body["success"], true);
  EXPECT_TRUE(reply.body["version"].get<std::string>().starts_with("PostgreSQL 15"));
  EXPECT_FALSE(reply.body.contains("error"));

  profile["sslrootcert"] = "/nonexistent/ca.crt";
  // A failure body holds only success and error, with no version key.
  EXPECT_EQ(Call("TestConnection", Json::array({profile})).body,
            (Json{{"success", false},
                  {"error",
                   "SSL CA certificate (sslrootcert) not readable: /nonexistent/ca.crt: No such "
                   "file or directory"}}));
  // TestConnection leaves nothing open in the registry.
  EXPECT_TRUE(registry_->List().empty());
}

}  // namespace
}  // namespace quorvel::services
