// The demo of ./scripts/run --demo, through demo/demo.sh as the script runs it: the sample
// bookshop loads into a fresh server, and the profile "Local demo" is saved once, follows the
// next run's server (port and password), connects, and never replaces a "Local demo" of the
// user's own.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/crypto.h"
#include "config/secretstore_file.h"
#include "config/store.h"
#include "db/registry.h"
#include "pg_server.h"
#include "process.h"
#include "services/query_service.h"

namespace quorvel::testing {
namespace {

const std::string kDemoScript = std::string(QUORVEL_SOURCE_DIR) + "/demo/demo.sh";

// One fresh server for the whole suite, with the sample loaded by `demo.sh load`.
class DemoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    own_ = new OwnPgServer();
    load_status_ =
        testing::Run(Vars(own_->server().vars) + "bash " + kDemoScript + " load QV_DEMO");
  }
  static void TearDownTestSuite() {
    delete own_;
    own_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(load_status_, 0) << "demo.sh load failed"; }

  static const PgServer& server() { return own_->server(); }

  // `vars` as QV_DEMO_<name>='<value>' assignments for a shell command line.
  static std::string Vars(const std::map<std::string, std::string>& vars) {
    std::string out;
    for (const auto& [key, value] : vars) out += "QV_DEMO_" + key + "='" + value + "' ";
    return out;
  }

  // Runs `demo.sh profile` for a server with `vars` in this test's home (no Secret Service, so
  // secrets go to the encrypted file); the exit status.
  int SaveProfile(const std::map<std::string, std::string>& vars) const {
    return testing::Run("HOME='" + home_.path() + "' XDG_CONFIG_HOME='" + home_.path() +
                        "/config' DBUS_SESSION_BUS_ADDRESS=disabled: " + Vars(vars) + "bash " +
                        kDemoScript + " profile QV_DEMO " + QUORVEL_DEMO_PROFILE_BIN +
                        " >/dev/null");
  }

  // The connection store of this test's home, as Quorvel opens it with the encrypted file.
  std::unique_ptr<config::ConnectionStore> Store() const {
    const std::string dir = home_.path() + "/config/quorvel";
    auto key = config::LoadOrGenerateKey(dir);
    EXPECT_TRUE(key) << key.error().message();
    auto store = config::ConnectionStore::Open(
        dir, *key,
        std::make_shared<config::FileSecretStore>(dir + "/" + config::kSecretsFileName, *key));
    EXPECT_TRUE(store) << store.error().message();
    return std::move(*store);
  }

  // The saved profiles with their secrets, as Quorvel reads a profile to connect it.
  std::vector<config::ConnectionProfile> Profiles() const {
    auto store = Store();
    auto listed = store->List();
    EXPECT_TRUE(listed) << listed.error().message();
    if (!listed) return {};
    for (config::ConnectionProfile& p : *listed) {
      auto got = store->Get(p.id);
      EXPECT_TRUE(got) << got.error().message();
      if (got) p = *got;
    }
    return *listed;
  }

  std::string ConnectionsFile() const {
    return ReadFile(home_.path() + "/config/quorvel/connections.json");
  }

  static OwnPgServer* own_;
  static int load_status_;
  TempDir home_;
};

OwnPgServer* DemoTest::own_ = nullptr;
int DemoTest::load_status_ = -1;

TEST_F(DemoTest, TheSampleLoadsIntoAFreshServer) {
  const std::string owner = server().Get("USER");
  const std::string in_demo_schemas =
      " JOIN pg_namespace n ON n.oid = {ns} WHERE n.nspname IN ('catalog', 'sales', 'reporting')";
  auto count = [&](const std::string& from, const std::string& ns_column,
                   const std::string& where = "") {
    std::string join = in_demo_schemas;
    join.replace(join.find("{ns}"), 4, ns_column);
    return server().Admin("SELECT count(*) FROM " + from + join + where, "bookshop");
  };
  const std::vector<std::pair<std::string, std::string>> checks = {
      {count("pg_class c", "c.relnamespace", " AND c.relkind = 'r'"), "7"},
      {count("pg_class c", "c.relnamespace", " AND c.relkind = 'v'"), "2"},
      {count("pg_class c", "c.relnamespace", " AND c.relkind = 'm' AND c.relispopulated"), "1"},
      {count("pg_class c", "c.relnamespace",
             " AND c.relkind = 'S' AND c.relname = 'invoice_number_seq'"),
       "1"},
      {count("pg_constraint k", "k.connamespace", " AND k.contype = 'p'"), "7"},
      {count("pg_constraint k", "k.connamespace", " AND k.contype = 'f'"), "6"},
      {count("pg_type t", "t.typnamespace", " AND t.typtype = 'e'"), "2"},
      {count("pg_proc p", "p.pronamespace"), "2"},
      {count("pg_class c", "c.relnamespace", " AND c.relowner <> '" + owner + "'::regrole"), "0"},
      {server().Admin("SELECT count(*) FROM catalog.books", "bookshop"), "1200"},
      {server().Admin("SELECT count(*) FROM catalog.authors", "bookshop"), "240"},
      {server().Admin("SELECT count(*) FROM sales.customers", "bookshop"), "800"},
      {server().Admin("SELECT count(*) FROM sales.orders", "bookshop"), "3000"},
      {server().Admin("SELECT count(*) FROM sales.order_items", "bookshop"), "6000"},
      {server().Admin("SELECT sum(orders) FROM reporting.monthly_sales", "bookshop"),
       server().Admin("SELECT count(*) FROM sales.orders WHERE status <> 'cancelled'", "bookshop")},
  };
  for (std::size_t i = 0; i < checks.size(); ++i)
    EXPECT_EQ(checks[i].first, checks[i].second) << "check " << i;
}

TEST_F(DemoTest, TheDemoProfileIsSavedOnceAndFollowsTheServerOfTheNextRun) {
  // A run whose server has since gone: another port and password.
  std::map<std::string, std::string> stale = server().vars;
  stale["PORT"] = "1";
  stale["PASSWORD"] = "stale-password";
  ASSERT_EQ(SaveProfile(stale), 0);
  ASSERT_EQ(SaveProfile(stale), 0);
  std::vector<config::ConnectionProfile> profiles = Profiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].name, "Local demo");
  EXPECT_EQ(profiles[0].port, 1);
  const std::string id = profiles[0].id;

  ASSERT_EQ(SaveProfile(server().vars), 0);
  profiles = Profiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].id, id);
  EXPECT_EQ(profiles[0].port, server().Port());
  EXPECT_EQ(profiles[0].password, server().Get("PASSWORD"));
  EXPECT_EQ(ConnectionsFile().find(server().Get("PASSWORD")), std::string::npos);

  // The saved profile reaches the sample as Quorvel connects it.
  db::ConnectionRegistry registry;
  auto opened = registry.Open(profiles[0]);
  ASSERT_TRUE(opened) << opened.error().message();
  services::QueryService queries(&registry);
  auto result = queries.ExecuteQuery("SELECT count(*) FROM reporting.book_list");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->rows, (std::vector<models::Row>{Json::array({1200})}));
  registry.CloseAll();
}

TEST_F(DemoTest, AProfileOfTheUsersOwnNamedLocalDemoIsLeftAsItIs) {
  config::ConnectionProfile own;
  own.name = "Local demo";
  own.host = "db.example.com";
  own.port = 5432;
  own.database = "bookshop";
  own.username = server().Get("USER");
  own.password = "mine";
  auto saved = Store()->Save(own);
  ASSERT_TRUE(saved) << saved.error().message();
  const std::string before = ConnectionsFile();

  ASSERT_EQ(SaveProfile(server().vars), 0);
  EXPECT_EQ(ConnectionsFile(), before);
  std::vector<config::ConnectionProfile> profiles = Profiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].WithoutSecrets(), saved->WithoutSecrets());
  EXPECT_EQ(profiles[0].password, "mine");
}

}  // namespace
}  // namespace quorvel::testing
