// Who can use an open SSH tunnel: only this process. Against the throwaway sshd and PostgreSQL,
// with a second local account (quorvel-other, made by scripts/lib/sshd.sh) trying to reach the
// tunnel from a child process.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "db/dsn.h"
#include "pg/pool.h"
#include "ssh/sshtunnel.h"
#include "ssh_env.h"

namespace quorvel::ssh {
namespace {

using db::BuildDSN;
using pg::DeadlineIn;
using pg::Pool;
using pg::PoolOptions;
using quorvel::testing::Mode;
using quorvel::testing::PasswordParams;
using quorvel::testing::Pg;
using quorvel::testing::QueryThrough;
using quorvel::testing::Ssh;

// How far a child process got with a PostgreSQL SSLRequest to an address.
enum class Reach {
  kDenied = 1,     // connect failed with "permission denied"
  kClosed = 2,     // connected, then closed without an answer
  kAnswered = 3,   // the server answered
  kNoSetuid = 10,  // the child could not become the other user
  kConnectFailed = 11,
  kNoAnswer = 12,
  kCrashed = 13,
};

// Where the child connects: a Unix socket path, or a loopback TCP port when `path` is empty.
struct Address {
  std::string path;
  int port = 0;
};

// Forks a child that becomes `user` (unless null), connects to `to`, sends an SSLRequest and
// waits (at most 30 s) for the first byte of the answer.
Reach TryReach(const Address& to, const passwd* user) {
  sockaddr_storage storage{};
  socklen_t len = 0;
  if (to.path.empty()) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in->sin_port = htons(static_cast<std::uint16_t>(to.port));
    len = sizeof *in;
  } else {
    auto* un = reinterpret_cast<sockaddr_un*>(&storage);
    un->sun_family = AF_UNIX;
    to.path.copy(un->sun_path, sizeof un->sun_path - 1);
    len = sizeof *un;
  }
  const uid_t uid = user != nullptr ? user->pw_uid : 0;
  const gid_t gid = user != nullptr ? user->pw_gid : 0;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (user != nullptr &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
      ::_exit(static_cast<int>(Reach::kNoSetuid));
    int fd = ::socket(storage.ss_family, SOCK_STREAM, 0);
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0)
      ::_exit(static_cast<int>(errno == EACCES ? Reach::kDenied : Reach::kConnectFailed));
    static const unsigned char kSslRequest[8] = {0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};
    (void)!::send(fd, kSslRequest, sizeof kSslRequest, MSG_NOSIGNAL);
    char answer;
    ssize_t n = ::recv(fd, &answer, 1, 0);
    if (n == 1) ::_exit(static_cast<int>(Reach::kAnswered));
    if (n == 0 || errno == ECONNRESET) ::_exit(static_cast<int>(Reach::kClosed));
    ::_exit(static_cast<int>(Reach::kNoAnswer));
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return Reach::kCrashed;
  return static_cast<Reach>(WEXITSTATUS(status));
}

class TunnelAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Pg().empty() || Ssh().empty() || !Ssh().contains("OTHER_USER"))
      GTEST_FAIL() << "no throwaway PostgreSQL or sshd: run through ./scripts/test";
    other_ = ::getpwnam(Ssh().at("OTHER_USER").c_str());
    ASSERT_NE(other_, nullptr) << "no account " << Ssh().at("OTHER_USER");
    // A runtime folder every user may pass through, so that only the tunnel's own folder and
    // its peer check stand between the other user and the socket.
    ASSERT_NE(::mkdtemp(runtime_.data()), nullptr);
    ASSERT_EQ(::chmod(runtime_.c_str(), 0711), 0);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::rmdir(runtime_.c_str());
  }

  const passwd* other_ = nullptr;
  std::string runtime_ = "/tmp/quorvel-runtime-XXXXXX";
};

TEST_F(TunnelAccessTest, ListensInAFolderOnlyTheUserEntersAndRemovesItOnClose) {
  auto tunnel = OpenTunnel(PasswordParams());
  ASSERT_TRUE(tunnel) << tunnel.error().message();
  HostPort local = (*tunnel)->LocalHostPort();
  EXPECT_TRUE(local.host.starts_with(runtime_ + "/quorvel-tunnel-")) << local.host;
  EXPECT_EQ(local.port, kTunnelSocketPort);
  EXPECT_EQ((*tunnel)->LocalAddr(), local.host + "/.s.PGSQL.5432");
  EXPECT_EQ(Mode(local.host), "0700");
  struct stat st {};
  ASSERT_EQ(::stat((*tunnel)->LocalAddr().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  EXPECT_EQ(QueryThrough(**tunnel, "SELECT current_user"), Pg().Get("USER"));
  EXPECT_EQ(QueryThrough(**tunnel, "SELECT 6 * 7"), "42");

  ASSERT_TRUE((*tunnel)->Close());
  EXPECT_EQ(Mode(local.host), "missing");
}

TEST_F(TunnelAccessTest, AnotherLocalUserCannotConnectToTheSocket) {
  auto tunnel = OpenTunnel(PasswordParams());
  ASSERT_TRUE(tunnel) << tunnel.error().message();
  EXPECT_EQ(TryReach({(*tunnel)->LocalAddr()}, other_), Reach::kDenied);

  // The same user in the same folder without the private one in between does get through, so
  // the refusal above is the tunnel's folder at work.
  std::string open_dir = runtime_ + "/open";
  ASSERT_EQ(::mkdir(open_dir.c_str(), 0755), 0);
  std::string path = open_dir + "/.s.PGSQL.1";
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::close(listener);  // connecting now fails with "refused", not "permission denied"
  EXPECT_EQ(TryReach({path}, other_), Reach::kConnectFailed);
  ::unlink(path.c_str());
  ::rmdir(open_dir.c_str());

  EXPECT_EQ(QueryThrough(**tunnel, "SELECT 1"), "1");
}

struct Reacher {
  const char* name;
  bool loopback_tcp;
  bool as_other_user;
};

class OtherProcessTest : public TunnelAccessTest, public ::testing::WithParamInterface<Reacher> {};

// Even when another process gets to the listener (a loopback port is open to every user; a
// socket folder opened up here by hand), the tunnel closes the connection without forwarding
// it, and keeps serving this process.
TEST_P(OtherProcessTest, IsClosedUnansweredWhileThisProcessIsServed) {
  const passwd* user = GetParam().as_other_user ? other_ : nullptr;
  // A PostgreSQL server answers the child's request when nothing stands in between.
  ASSERT_EQ(TryReach({"", Pg().Port()}, user), Reach::kAnswered);

  auto params = PasswordParams();
  params.loopback_tcp = GetParam().loopback_tcp;
  auto tunnel = OpenTunnel(params);
  ASSERT_TRUE(tunnel) << tunnel.error().message();
  HostPort local = (*tunnel)->LocalHostPort();
  Address address{"", local.port};
  if (!params.loopback_tcp) {
    ASSERT_EQ(::chmod(local.host.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((*tunnel)->LocalAddr().c_str(), 0777), 0);
    address = {(*tunnel)->LocalAddr()};
  } else {
    EXPECT_EQ(local.host, "127.0.0.1");
  }
  EXPECT_EQ(TryReach(address, user), Reach::kClosed);
  EXPECT_EQ(QueryThrough(**tunnel, "SELECT current_user"), Pg().Get("USER"));
  EXPECT_EQ(TryReach(address, user), Reach::kClosed);
}

INSTANTIATE_TEST_SUITE_P(Reachers, OtherProcessTest,
                         ::testing::Values(Reacher{"other_user_at_socket", false, true},
                                           Reacher{"child_of_this_user_at_socket", false, false},
                                           Reacher{"other_user_at_port", true, true},
                                           Reacher{"child_of_this_user_at_port", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
  const char* ssl_mode;
  bool over_port;
  const char* ssl_in_use;
};

class SslModeTest : public TunnelAccessTest, public ::testing::WithParamInterface<ModeCase> {};

// libpq speaks TLS only over TCP: a profile that may use it gets the loopback port, and the
// session really is encrypted; one without TLS gets the private socket.
TEST_P(SslModeTest, PicksTheListenerTheModeNeeds) {
  std::string home = runtime_ + "/home";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  const char* old_home = std::getenv("HOME");
  std::string saved_home = old_home != nullptr ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);

  auto profile = Pg().PasswordProfile("mode");
  profile.ssl_mode = GetParam().ssl_mode;
  profile.ssh_enabled = true;
  profile.ssh_host = Ssh().at("HOST");
  profile.ssh_port = std::stoi(Ssh().at("PORT"));
  profile.ssh_user = Ssh().at("USER");
  profile.ssh_auth_method = "password";
  profile.ssh_password = Ssh().at("PASSWORD");
  profile.ssh_known_hosts_policy = "accept-new";
  auto tunnel = OpenTunnelForProfile(profile);
  ASSERT_TRUE(tunnel) << tunnel.error().message();
  HostPort local = (*tunnel)->LocalHostPort();
  EXPECT_EQ(local.host == "127.0.0.1", GetParam().over_port) << local.host;
  profile.host = local.host;
  profile.port = local.port;

  auto pool = Pool::Create(PoolOptions{BuildDSN(profile), 1, "", nullptr});
  ASSERT_TRUE(pool) << pool.error().message();
  auto result = (*pool)->Exec("SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()",
                              DeadlineIn(std::chrono::seconds(20)));
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_EQ(PQntuples(result->get()), 1);
  EXPECT_STREQ(PQgetvalue(result->get(), 0, 0), GetParam().ssl_in_use);
  (*pool)->Close();
  ASSERT_TRUE((*tunnel)->Close());

  ::setenv("HOME", saved_home.c_str(), 1);
  std::filesystem::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Modes, SslModeTest,
                         ::testing::Values(ModeCase{"", false, "false"},
                                           ModeCase{"disable", false, "false"},
                                           ModeCase{"require", true, "true"},
                                           ModeCase{"verify-full", true, "true"}),
                         [](const auto& info) {
                           std::string name = *info.param.ssl_mode ? info.param.ssl_mode : "none";
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace quorvel::ssh
