// SSH tunnels against the throwaway sshd servers of scripts/lib/sshd.sh and the throwaway
// PostgreSQL: logins, keys, known-hosts policies, the forwarding probe, concurrent queries,
// closing under load, and secrets kept out of the debug log.
#include <dirent.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/registry.h"
#include "config/crypto.h"
#include "config/secretstore_file.h"
#include "config/store.h"
#include "core/random.h"
#include "db/connection.h"
#include "db/dsn.h"
#include "db/registry.h"
#include "pg/pool.h"
#include "services/db_service.h"
#include "process.h"
#include "ssh_env.h"
#include "ssh/sshtunnel.h"

namespace quorvel::ssh {
namespace {

using db::BuildDSN;
using db::ConnectionRegistry;
using pg::DeadlineIn;
using pg::PgResult;
using pg::Pool;
using pg::PoolOptions;
using pg::QueryContext;
using db::kMaxPoolConns;
using quorvel::testing::Mode;
using quorvel::testing::PasswordParams;
using quorvel::testing::Pg;
using quorvel::testing::QueryThrough;
using quorvel::testing::ReadFile;
using quorvel::testing::Ssh;
using quorvel::testing::SshAddr;
using quorvel::testing::SshVars;
using quorvel::testing::TempDir;
using quorvel::testing::ThroughTunnel;

// Every test of this program logs at debug level, so that the secrets test sees the most.
const bool kDebugLogging = ::setenv("QUORVEL_LOG_LEVEL", "debug", 1) == 0;

// Yields an empty string when the variable is unset, so the expected message of the wrong_password
// case can still be built; the mismatch then shows up in that test's failure.
std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Starts from the password parameters, so host, user, target and known-hosts settings match the
// password login. It clears the password so that only the key can authenticate. `key_var` names
// one of the exported key paths (KEY_ED25519, KEY_ECDSA, KEY_RSA_PEM), and `at` throws if the
// instance did not export it.
TunnelParams KeyParams(const char* key_var, bool with_passphrase) {
  TunnelParams p = PasswordParams();
  p.auth_method = "key";
  p.password.clear();
  p.key_path = Ssh().at(key_var);
  if (with_passphrase) p.passphrase = Ssh().at("KEY_PASSPHRASE");
  return p;
}

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor of the
// directory being read. The number is only compared before and after a call, so that fixed offset
// cancels out. It returns 0 when the directory cannot be opened.
int OpenFds() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// Each test needs both the shared sshd and the throwaway PostgreSQL, and fails rather than skips
// when either is missing.
class SshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fails if the setenv in the global initializer failed; that initializer ran before any test,
    // so tunnels opened here already log at debug level.
    ASSERT_TRUE(kDebugLogging);
    if (Pg().empty() || Ssh().empty())
      GTEST_FAIL() << "no throwaway PostgreSQL or sshd: run through ./scripts/test";
  }
};

// One login case. The parameters are built by a function, so Ssh() and the key paths are read when
// the test runs.
struct Login {
  const char* name;
  std::function<TunnelParams()> params;
  std::string want_error;  // empty: the tunnel opens and carries a query; else the message
  bool prefix_only = false;  // want_error is the start of the message
};

class LoginTest : public SshTest, public ::testing::WithParamInterface<Login> {};

// With no expected error, the tunnel must open and carry a query; otherwise opening must fail with
// exactly that message, or with a message starting with it when prefix_only is set.
TEST_P(LoginTest, OpensAndCarriesQueriesOrFailsWithTheReason) {
  auto tunnel = OpenTunnel(GetParam().params());
  if (GetParam().want_error.empty()) {
    ASSERT_TRUE(tunnel) << tunnel.error().message();
    EXPECT_EQ(QueryThrough(**tunnel, "SELECT current_user"), Pg().Get("USER"));
    // Close is called twice and must report success both times, so closing an already closed
    // tunnel is not an error.
    EXPECT_TRUE((*tunnel)->Close());
    EXPECT_TRUE((*tunnel)->Close());
    return;
  }
  ASSERT_FALSE(tunnel);
  if (GetParam().prefix_only) {
    EXPECT_TRUE(tunnel.error().message().starts_with(GetParam().want_error))
        << tunnel.error().message();
  } else {
    EXPECT_EQ(tunnel.error().message(), GetParam().want_error);
  }
}

// Four cases log in: by password, by an ed25519 key with its passphrase, by an ecdsa key with
// none, and by a PEM RSA key with its passphrase. The rest fail either before dialling (bad
// parameters, unreadable key) or at authentication.
INSTANTIATE_TEST_SUITE_P(
    Logins, LoginTest,
    ::testing::Values(
        Login{"password", [] { return PasswordParams(); }, ""},
        Login{"ed25519_with_passphrase", [] { return KeyParams("KEY_ED25519", true); }, ""},
        Login{"ecdsa_plain_openssh", [] { return KeyParams("KEY_ECDSA", false); }, ""},
        Login{"rsa_pem_with_passphrase", [] { return KeyParams("KEY_RSA_PEM", true); }, ""},
        Login{"ed25519_without_passphrase", [] { return KeyParams("KEY_ED25519", false); },
              "parse ssh key: this private key is passphrase protected"},
        Login{"rsa_pem_without_passphrase", [] { return KeyParams("KEY_RSA_PEM", false); },
              "parse ssh key: this private key is passphrase protected"},
        Login{"ed25519_wrong_passphrase",
              [] {
                // Starts from the key without a passphrase and sets a wrong one; only the "parse
                // ssh key: " prefix of the message is checked.
                auto p = KeyParams("KEY_ED25519", false);
                p.passphrase = "wrong";
                return p;
              },
              "parse ssh key: ", true},
        Login{"wrong_password",
              [] {
                // A wrong password reaches the server, so the message carries the dialled address
                // and the server's refusal.
                auto p = PasswordParams();
                p.password = "wrong";
                return p;
              },
              "dial ssh host 127.0.0.1:" + EnvOrEmpty("QUORVEL_TEST_SSH_PORT") +
                  ": ssh: unable to authenticate user \"quorvel-ssh-test\" with the password: "
                  "permission denied"},
        Login{"capitalised_method",
              [] {
                // Method names are matched case-sensitively: "Password" is refused, not treated as
                // "password".
                auto p = PasswordParams();
                p.auth_method = "Password";
                return p;
              },
              "unknown ssh auth method \"Password\" (want \"password\" or \"key\")"},
        Login{"key_without_path",
              [] {
                auto p = KeyParams("KEY_ECDSA", false);
                p.key_path.clear();
                return p;
              },
              "ssh key auth selected but no key path provided"},
        Login{"missing_key_file",
              [] {
                auto p = KeyParams("KEY_ECDSA", false);
                p.key_path = "/nonexistent/id";
                return p;
              },
              "read ssh key /nonexistent/id: open /nonexistent/id: No such file or directory"},
        Login{"password_without_password",
              [] {
                auto p = PasswordParams();
                p.password.clear();
                return p;
              },
              "ssh password auth selected but no password provided"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three stages on one known_hosts path under the strict policy: no file, a file without the host,
// then a file with the host's entry.
TEST_F(SshTest, StrictPolicyReadsPlainEntriesAndRefusesMissingFilesAndUnknownHosts) {
  TempDir dir;
  auto p = PasswordParams();
  p.known_hosts_path = dir.path() + "/known_hosts";
  auto missing = OpenTunnel(p);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "load known_hosts " + p.known_hosts_path + ": open " +
                                           p.known_hosts_path + ": No such file or directory");
  // The strict policy only reads: the failed attempt left no file behind.
  EXPECT_EQ(Mode(p.known_hosts_path), "missing");

  // The file holds a comment line and the right key, but under another host name. The refusal that
  // follows shows that entries are looked up by host, not by key.
  ASSERT_EQ(quorvel::testing::Run("printf '# other\\nexample.org " + Ssh().at("HOST_KEY_PUB") +
                                  "\\n' > " + p.known_hosts_path),
            0);
  auto unknown = OpenTunnel(p);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(),
            "dial ssh host " + SshAddr(Ssh()) + ": host key verification failed: [127.0.0.1]:" +
                Ssh().at("PORT") + " is not in " + p.known_hosts_path);

  // Appends the entry in the bracketed "[host]:port" form used for a non-default port, after which
  // the same parameters succeed.
  ASSERT_EQ(quorvel::testing::Run("printf '[127.0.0.1]:" + Ssh().at("PORT") + " " +
                                  Ssh().at("HOST_KEY_PUB") + "\\n' >> " + p.known_hosts_path),
            0);
  auto known = OpenTunnel(p);
  ASSERT_TRUE(known) << known.error().message();
  EXPECT_EQ(QueryThrough(**known, "SELECT 7"), "7");
}

// An sshd.sh instance of the test's own, stopped by the destructor.
class OwnSshd {
 public:
  // Starts a separate instance with the prefix QV_OWN_SSH, reads its standard output and keeps the
  // exported settings; stderr is discarded. If the script prints nothing, vars_ stays empty, which
  // the tests detect by the missing PORT.
  OwnSshd() {
    std::string out;
    if (FILE* pipe = ::popen(("bash " + Script() + " start QV_OWN_SSH 2>/dev/null").c_str(), "r")) {
      char buf[4096];
      while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
      ::pclose(pipe);
    }
    // Splits the output into lines; a last line without a newline ends at npos and still gets
    // handled.
    for (std::size_t pos = 0; pos < out.size();) {
      std::size_t end = out.find('\n', pos);
      std::string line = out.substr(pos, end - pos);
      pos = end == std::string::npos ? out.size() : end + 1;
      const std::string lead = "export QV_OWN_SSH_";
      if (!line.starts_with(lead)) continue;
      auto eq = line.find('=');
      // For "export QV_OWN_SSH_PORT=2222", the key is "PORT" and the value is "2222". The value is
      // taken verbatim up to the end of the line.
      vars_[line.substr(lead.size(), eq - lead.size())] = line.substr(eq + 1);
    }
  }
  // Stops the servers only if the script reported their DIR, so a failed start is not followed by
  // a stop.
  ~OwnSshd() {
    if (vars_.contains("DIR")) quorvel::testing::Run("bash " + Script() + " stop " + vars_["DIR"]);
  }
  // After this, the server presents a key other than the one accept-new recorded, as the test that
  // follows relies on.
  bool Rekey() { return quorvel::testing::Run("bash " + Script() + " rekey " + vars_["DIR"]) == 0; }
  // Kills the servers and every session they serve, as a crash would.
  bool Down() { return quorvel::testing::Run("bash " + Script() + " down " + vars_["DIR"]) == 0; }
  // Starts the servers again on their ports with their host key.
  bool Up() { return quorvel::testing::Run("bash " + Script() + " up " + vars_["DIR"]) == 0; }
  const SshVars& vars() const { return vars_; }

 private:
  // QUORVEL_SOURCE_DIR is a build-time definition pointing at the source tree.
  static std::string Script() { return std::string(QUORVEL_SOURCE_DIR) + "/scripts/lib/sshd.sh"; }
  SshVars vars_;
};

TEST_F(SshTest, AcceptNewAddsAnUnknownHostOnceAndRejectsAChangedKeyWithoutWriting) {
  // A separate instance, so rekeying it does not disturb the shared sshd that the other tests use.
  OwnSshd sshd;
  ASSERT_TRUE(sshd.vars().contains("PORT")) << "own sshd did not start";
  TempDir home;
  auto p = PasswordParams(sshd.vars());
  p.known_hosts_path = home.path() + "/.ssh/known_hosts";
  p.known_hosts_policy = "accept-new";

  auto first = OpenTunnel(p);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(QueryThrough(**first, "SELECT 1"), "1");
  ASSERT_TRUE((*first)->Close());
  // Snapshot of the entry accept-new wrote, compared again after the changed key is refused.
  std::string content = ReadFile(p.known_hosts_path);

  ASSERT_TRUE(sshd.Rekey());
  auto changed = OpenTunnel(p);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(),
            "dial ssh host " + SshAddr(sshd.vars()) +
                ": host key verification failed: the server's key does not match the key stored "
                "for [127.0.0.1]:" +
                sshd.vars().at("PORT") + " in " + p.known_hosts_path);
  // The refused key must not have replaced or been appended to the stored entry.
  EXPECT_EQ(ReadFile(p.known_hosts_path), content);
}

// HOME is redirected to a fresh folder without .ssh, and the profile sets no known_hosts path. The
// test expects the file to be created under that HOME.
TEST_F(SshTest, AcceptNewWithoutSshFolderCreatesItPrivatelyAndWritesOneLine) {
  TempDir home;
  const char* old_home = std::getenv("HOME");
  std::string saved = old_home != nullptr ? old_home : "";
  ::setenv("HOME", home.path().c_str(), 1);

  auto profile = Pg().PasswordProfile("accept");
  profile.ssh_enabled = true;
  profile.ssh_host = Ssh().at("HOST");
  profile.ssh_port = std::stoi(Ssh().at("PORT"));
  profile.ssh_user = Ssh().at("USER");
  profile.ssh_auth_method = "key";
  profile.ssh_key_path = Ssh().at("KEY_ED25519");
  profile.ssh_passphrase = Ssh().at("KEY_PASSPHRASE");
  profile.ssh_known_hosts_policy = "accept-new";
  std::string file = home.path() + "/.ssh/known_hosts";

  auto first = OpenTunnelForProfile(profile);
  ASSERT_TRUE(first) << first.error().message();
  // The created folder must be 0700 and the file 0600.
  EXPECT_EQ(Mode(home.path() + "/.ssh"), "0700");
  EXPECT_EQ(Mode(file), "0600");
  std::string content = ReadFile(file);
  // Exactly one line, in bracketed form, holding the server's public host key.
  EXPECT_EQ(content, "[127.0.0.1]:" + Ssh().at("PORT") + " " + Ssh().at("HOST_KEY_PUB") + "\n");

  auto second = OpenTunnelForProfile(profile);
  ASSERT_TRUE(second) << second.error().message();
  // The second open finds the host already known and leaves the file unchanged, with no duplicate
  // line.
  EXPECT_EQ(ReadFile(file), content);
  ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(SshTest, ForbiddenForwardingFailsAtTheProbeWithoutOpeningAPort) {
  auto p = PasswordParams();
  // NOFWD_PORT is the instance that accepts logins but refuses forwarding, so authentication
  // succeeds and only the forwarding probe fails.
  p.ssh_port = std::stoi(Ssh().at("NOFWD_PORT"));
  int fds = OpenFds();
  auto tunnel = OpenTunnel(p);
  ASSERT_FALSE(tunnel);
  EXPECT_TRUE(tunnel.error().message().starts_with(
      "forward to " + p.target + " failed (is TCP forwarding allowed on " +
      SshAddr(Ssh(), "NOFWD_PORT") + "?): "))
      << tunnel.error().message();
  // An equal descriptor count means the failed open left no SSH connection or listener behind.
  EXPECT_EQ(OpenFds(), fds);
}

// The profile of `role` on the throwaway server, through the shared sshd by password.
config::ConnectionProfile SshProfile(const std::string& role, const std::string& password,
                                     const std::string& home) {
  // Role login on the throwaway server through the shared sshd by password, with accept-new. As a
  // side effect, it points HOME at `home` so that the known_hosts file is written there; HOME is
  // not restored.
  auto profile = Pg().RoleProfile("", role, password);
  profile.ssh_enabled = true;
  profile.ssh_host = Ssh().at("HOST");
  profile.ssh_port = std::stoi(Ssh().at("PORT"));
  profile.ssh_user = Ssh().at("USER");
  profile.ssh_auth_method = "password";
  profile.ssh_password = Ssh().at("PASSWORD");
  profile.ssh_known_hosts_policy = "accept-new";
  ::setenv("HOME", home.c_str(), 1);
  return profile;
}

// Finishes only when `count` statements have taken a number from `sequence` (numbers are
// not transactional, so every waiter sees them at once), or fails after the time-out.
std::string Rendezvous(const std::string& sequence, int count) {
  // Each statement bumps the sequence once, then polls last_value until it reaches `count`.
  // Sequence increments are not rolled back and are seen by other sessions at once, so with count
  // 5 every statement finishes only after the fifth nextval, that is, once all five are running at
  // the same time. statement_timeout ends the wait after 60 s with an error.
  return "SET statement_timeout = '60s'; DO $$ BEGIN PERFORM nextval('" + sequence +
         "'); WHILE (SELECT last_value FROM " + sequence + ") < " + std::to_string(count) +
         " LOOP PERFORM pg_sleep(0.02); END LOOP; END $$";
}

// A connection store with file secrets in a folder of its own (also the tests' HOME, so that
// "accept-new" writes its known_hosts there).
struct StoredProfiles {
  TempDir dir;
  // The store uses the key loaded or generated in `dir` and a file secret store inside the same
  // folder.
  std::unique_ptr<config::ConnectionStore> store;  // null when it could not be opened
  std::string error;

  StoredProfiles() {
    auto key = config::LoadOrGenerateKey(dir.path());
    // On failure, the reason is kept in `error` for the test's assertion message, and `store`
    // stays null.
    if (!key) {
      error = key.error().message();
      return;
    }
    auto secrets = std::make_shared<config::FileSecretStore>(dir.path() + "/secrets.json", *key);
    auto opened = config::ConnectionStore::Open(dir.path(), *key, secrets);
    if (!opened) {
      error = opened.error().message();
      return;
    }
    store = std::move(*opened);
  }
};

// The test passes only if the pool really runs kMaxPoolConns connections through the tunnel at
// once. If fewer were open, the waiting statements would never reach the count and would fail on
// statement_timeout.
TEST_F(SshTest, DBServiceConnectsThroughTheTunnelAndRunsFiveQueriesAtOnce) {
  StoredProfiles stored;
  ASSERT_NE(stored.store, nullptr) << stored.error;
  ConnectionRegistry registry(nullptr);
  services::DBService service(registry, *stored.store);
  const TempDir& dir = stored.dir;

  std::string password = "pw-" + RandomHex(6);
  std::string role = Pg().CreateRole(password);
  // The profile points HOME at the store's folder, so accept-new records the host there.
  auto saved = stored.store->Save(SshProfile(role, password, dir.path()));
  ASSERT_TRUE(saved) << saved.error().message();
  auto connected = service.Connect(saved->id);
  ASSERT_TRUE(connected) << connected.error().message();
  EXPECT_TRUE(service.GetConnectionState().server_version.starts_with("PostgreSQL 15"));

  auto pool = registry.ActivePool();
  ASSERT_TRUE(pool) << pool.error().message();
  std::string sequence = "qv_ssh_" + RandomHex(4);
  // The sequence is created by the admin, then granted to the test role, which runs the
  // statements.
  Pg().Admin("CREATE SEQUENCE " + sequence + "; GRANT ALL ON SEQUENCE " + sequence + " TO " + role);
  std::vector<std::future<std::string>> runs;
  for (int i = 0; i < kMaxPoolConns; ++i) {
    runs.push_back(std::async(std::launch::async, [pool = *pool, sequence] {
      auto result = pool->Exec(Rendezvous(sequence, kMaxPoolConns), DeadlineIn(std::chrono::seconds(90)));
      if (!result) return result.error().message();
      return std::string(PQresStatus(PQresultStatus(result->get())));
    }));
  }
  // PGRES_COMMAND_OK for each run means every DO block finished, so all met at the rendezvous.
  for (auto& run : runs) EXPECT_EQ(run.get(), "PGRES_COMMAND_OK");
  registry.CloseAll();
  Pg().Admin("DROP SEQUENCE " + sequence);
  Pg().DropRole(role);
}

TEST_F(SshTest, CloseEndsRunningQueriesWithErrorsAndASecondCloseReturnsAtOnce) {
  std::string password = "pw-" + RandomHex(6);
  std::string role = Pg().CreateRole(password);
  auto tunnel = OpenTunnel(PasswordParams());
  ASSERT_TRUE(tunnel) << tunnel.error().message();
  auto profile = ThroughTunnel(**tunnel);
  profile.username = role;
  profile.password = password;
  // The pool allows kMaxPoolConns connections, so every concurrent sleep gets a connection of its
  // own.
  auto pool = Pool::Create(PoolOptions{BuildDSN(profile), kMaxPoolConns, "", nullptr});
  ASSERT_TRUE(pool) << pool.error().message();

  std::vector<std::future<Result<PgResult>>> runs;
  for (int i = 0; i < kMaxPoolConns; ++i) {
    runs.push_back(std::async(std::launch::async, [pool = *pool] {
      // The sleep far outlasts the wait below, so any finish within that wait comes from the
      // close, not from the query ending.
      return pool->Exec("SELECT pg_sleep(120)", DeadlineIn(std::chrono::seconds(180)));
    }));
  }
  // Closes only once every connection is busy in the server, so the close hits queries that are
  // still running.
  ASSERT_TRUE(Pg().WaitForBackends(role, kMaxPoolConns));
  EXPECT_TRUE((*tunnel)->Close());
  for (auto& run : runs) {
    // Each query must end within 60 s of the close, well before its 120 s sleep would.
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto result = run.get();
    // Any outcome other than a successful result with rows counts, whether a failed call or an
    // error status.
    EXPECT_FALSE(result && PQresultStatus(result->get()) == PGRES_TUPLES_OK);
  }
  // A second close on the closed tunnel returns immediately and still reports success.
  EXPECT_TRUE((*tunnel)->Close());
  (*pool)->Close();
  Pg().DropRole(role);
}

TEST_F(SshTest, QueriesFailClearlyWhileSshdIsDownAndAReconnectWorksOnceItIsBack) {
  OwnSshd sshd;
  ASSERT_TRUE(sshd.vars().contains("PORT")) << "own sshd did not start";
  StoredProfiles stored;
  ASSERT_NE(stored.store, nullptr) << stored.error;
  ConnectionRegistry registry(nullptr);
  services::DBService service(registry, *stored.store);
  const TempDir& dir = stored.dir;

  std::string password = "pw-" + RandomHex(6);
  std::string role = Pg().CreateRole(password);
  auto profile = SshProfile(role, password, dir.path());
  // Uses its own sshd, so taking it down does not break the other tests' tunnels.
  profile.ssh_port = std::stoi(sshd.vars().at("PORT"));
  auto saved = stored.store->Save(profile);
  ASSERT_TRUE(saved) << saved.error().message();
  ASSERT_TRUE(service.Connect(saved->id));
  // Fetches the active executor on each call, so each attempt sees the registry's current state;
  // the 30 s deadline bounds a hung attempt.
  auto query = [&registry]() -> Status {
    auto executor = registry.ActiveExecutor();
    if (!executor) return Fail(executor.error());
    QueryContext context{.deadline = DeadlineIn(std::chrono::seconds(30))};
    auto result = (*executor)->ExecuteQuery(context, "SELECT 1");
    if (!result) return Fail(result.error());
    return {};
  };
  ASSERT_TRUE(query());

  ASSERT_TRUE(sshd.Down());
  // The pooled connection whose forward died is dropped, and the fresh ones through the dead
  // session fail, well before the deadline, with the tunnel named as the reason.
  for (int i = 0; i < 2; ++i) {
    Status failed = query();
    ASSERT_FALSE(failed);
    // The error must name the lost SSH connection and its address, not just a generic database
    // failure.
    EXPECT_TRUE(failed.error().message().starts_with("ssh connection to " + SshAddr(sshd.vars()) +
                                                      " lost"))
        << failed.error().message();
  }

  // The servers come back on the same ports with the same host key, so the entry accept-new
  // recorded still matches.
  ASSERT_TRUE(sshd.Up());
  // Connecting again builds a new tunnel over the restarted server; the query after it must
  // succeed.
  auto reconnected = service.Connect(saved->id);
  ASSERT_TRUE(reconnected) << reconnected.error().message();
  EXPECT_TRUE(query());
  registry.CloseAll();
  Pg().DropRole(role);
}

TEST_F(SshTest, DebugLogNeverShowsThePasswordOrThePassphrase) {
  TempDir home;
  // Role "nobody" and password "x" never matter, because only tunnels are opened here and no
  // database login is made. The first profile authenticates correctly but is refused forwarding.
  auto failing = SshProfile("nobody", "x", home.path());
  failing.ssh_port = std::stoi(Ssh().at("NOFWD_PORT"));  // right password, refused forward
  auto wrong = failing;
  // A random wrong password, so finding it in the log could only come from this attempt.
  wrong.ssh_password = "wrong-" + RandomHex(8);
  auto keyed = SshProfile("nobody", "x", home.path());
  keyed.ssh_auth_method = "key";
  keyed.ssh_password.clear();
  keyed.ssh_key_path = Ssh().at("KEY_ED25519");
  keyed.ssh_passphrase = Ssh().at("KEY_PASSPHRASE");

  ::testing::internal::CaptureStderr();
  auto refused = OpenTunnelForProfile(failing);
  auto denied = OpenTunnelForProfile(wrong);
  auto opened = OpenTunnelForProfile(keyed);
  // The tunnel is closed while stderr is still captured, so messages from the close are checked
  // too.
  if (opened) (void)(*opened)->Close();
  std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(refused);
  EXPECT_FALSE(denied);
  ASSERT_TRUE(opened) << opened.error().message();
  // The failure and open messages prove that debug logging reached the captured stderr, so the
  // missing secrets below mean something.
  EXPECT_NE(log.find("quorvel: ssh tunnel failed"), std::string::npos) << log;
  EXPECT_NE(log.find("quorvel: ssh tunnel open"), std::string::npos) << log;
  // The correct password, the wrong one and the key passphrase must each be absent from the whole
  // log.
  for (const std::string& secret :
       {Ssh().at("PASSWORD"), wrong.ssh_password, Ssh().at("KEY_PASSPHRASE")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "secret in the log:\n" << log;
  }
}

}  // namespace
}  // namespace quorvel::ssh
