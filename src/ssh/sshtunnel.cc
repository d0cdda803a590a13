/*
 * Opens an SSH tunnel in a fixed order. It prepares the credentials, settles the known_hosts file,
 * parses the target, dials and authenticates, probes one forward, and opens the local listener.
 * Only then does it hand the session and listener to the Loop thread. Each step must succeed
 * before the next begins, so nothing local listens until the SSH server has accepted a forward to
 * the target. KeyPtr and SessionPtr release libssh objects on every early return. Once the session
 * is released to Loop::Start, the Loop owns it, and SSHTunnel only forwards its calls to that
 * Loop.
 */
#include "ssh/sshtunnel.h"

#include <errno.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/log.h"
#include "ssh/ssh_forward.h"
#include "ssh/ssh_known_hosts.h"

namespace quorvel::ssh {
namespace {

// Dialling the SSH server is bounded by this; libssh applies the same limit to each blocking
// step of the handshake and authentication, so a server that stops answering cannot hold a
// connect forever.
constexpr long kDialTimeoutSeconds = 10;

// KeyPtr's deleter. A null KeyPtr is how PrepareAuth signals password authentication.
struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyFree>;

struct SessionFree {
  void operator()(ssh_session session) const {
    // Disconnecting before freeing means a session dropped after any failed step also closes its
    // connection.
    ssh_disconnect(session);
    ssh_free(session);
  }
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionFree>;

// Answers libssh's passphrase prompt with nothing, noting that it was asked: an encrypted key
// without a passphrase fails instead of prompting on a terminal.
int RefusePassphrase(const char*, char*, std::size_t, int, int, void* userdata) {
  *static_cast<bool*>(userdata) = true;
  // A negative result means no passphrase was supplied, so the import fails instead of waiting for
  // input.
  return -1;
}

Result<KeyPtr> ParseKey(const std::string& pem, const std::string& passphrase) {
  ssh_key raw = nullptr;
  bool asked = false;
  // An empty passphrase is passed as null. The `asked` flag records whether libssh called
  // RefusePassphrase during the import.
  int rc = ssh_pki_import_privkey_base64(pem.c_str(),
                                         passphrase.empty() ? nullptr : passphrase.c_str(),
                                         RefusePassphrase, &asked, &raw);
  // Success needs both SSH_OK and a key object.
  if (rc == SSH_OK && raw != nullptr) return KeyPtr(raw);
  // A key object handed back together with an error is freed here.
  if (raw != nullptr) ssh_key_free(raw);
  // The diagnosis follows a fixed order. A prompt means an encrypted key given no passphrase. A
  // given passphrase points to a wrong passphrase or an unreadable key. Anything else is reported
  // as an unsupported format.
  if (asked) return WrapFail("parse ssh key", Error("this private key is passphrase protected"));
  if (!passphrase.empty()) {
    return WrapFail("parse ssh key",
                    Error("cannot decrypt the private key (wrong passphrase?) or read it"));
  }
  return WrapFail("parse ssh key",
                  Error("not a private key the client reads (OpenSSH or PEM: ed25519, ECDSA, RSA)"));
}

Result<std::string> ReadKeyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unopenable file fails with the open error. Failures while reading are reported later as
  // EIO.
  if (!in) return Fail(Error::Wrap("read ssh key " + path, SystemError("open " + path, errno)));
  std::ostringstream content;
  content << in.rdbuf();
  // bad() catches stream I/O failure; reaching end of file is not an error here.
  if (in.bad()) return Fail(Error::Wrap("read ssh key " + path, SystemError("read " + path, EIO)));
  return content.str();
}

// The authentication of step one: a parsed key for "key", nothing for "password".
Result<KeyPtr> PrepareAuth(const TunnelParams& p) {
  // The method names are compared exactly, so "Key" or "" end in the unknown-method error.
  if (p.auth_method == "key") {
    if (p.key_path.empty()) return Fail("ssh key auth selected but no key path provided");
    auto pem = ReadKeyFile(p.key_path);
    if (!pem) return Fail(pem.error());
    return ParseKey(*pem, p.passphrase);
  }
  if (p.auth_method == "password") {
    if (p.password.empty()) return Fail("ssh password auth selected but no password provided");
    // The empty KeyPtr makes Dial and Authenticate use the password.
    return KeyPtr();
  }
  return Fail("unknown ssh auth method {} (want \"password\" or \"key\")", Quote(p.auth_method));
}

Status Authenticate(ssh_session session, const TunnelParams& p, ssh_key key) {
  // The key's presence picks the method. A null user name makes libssh use the user set by
  // SSH_OPTIONS_USER in Dial.
  int rc = key != nullptr ? ssh_userauth_publickey(session, nullptr, key)
                          : ssh_userauth_password(session, nullptr, p.password.c_str());
  if (rc == SSH_AUTH_SUCCESS) return {};
  const char* what = key != nullptr ? "key" : "password";
  // A partial success, where the server wants further methods, is reported as denied too, since
  // only one method is ever tried.
  if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) {
    return Fail("ssh: unable to authenticate user {} with the {}: permission denied", Quote(p.user),
                what);
  }
  // Other results, such as SSH_AUTH_ERROR, report libssh's error text.
  return Fail("ssh: {} authentication failed: {}", what, ssh_get_error(session));
}

// Connects, checks the host key and authenticates (step 3 and 4); the error is the cause
// that "dial ssh host ..." wraps.
Result<SessionPtr> Dial(const TunnelParams& p, int port, ssh_key key, const std::string& known_hosts,
                        bool accept_new) {
  // The session is owned from the start, so every failure below disconnects and frees it.
  SessionPtr session(ssh_new());
  if (session == nullptr) return Fail("cannot create an ssh session");
  ssh_session s = session.get();
  int verbosity = SSH_LOG_NOLOG;
  long timeout = kDialTimeoutSeconds;
  int no = 0;
  // With config processing off, ~/.ssh/config is not read, and only the options set here apply.
  if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_HOST, p.ssh_host.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_USER, p.user.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, known_hosts.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, known_hosts.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout) != SSH_OK) {
    return Fail("ssh options: {}", ssh_get_error(s));
  }
  if (ssh_connect(s) != SSH_OK) return Fail("{}", ssh_get_error(s));
  // The host key is checked before authenticating, so no password or key is offered to an
  // unverified server.
  if (auto verified = detail::VerifyHostKey(s, known_hosts, p.ssh_host, port, accept_new);
      !verified) {
    return Fail(verified.error());
  }
  if (auto authed = Authenticate(s, p, key); !authed) return Fail(authed.error());
  return session;
}

// Opens one channel to the target and closes it again.
Status ProbeForward(ssh_session session, const std::string& host, int port) {
  ssh_channel channel = ssh_channel_new(session);
  if (channel == nullptr) return Fail("{}", ssh_get_error(session));
  int rc = ssh_channel_open_forward(channel, host.c_str(), port, "127.0.0.1", 0);
  // libssh's error text is captured before the channel is freed.
  std::string message = rc == SSH_OK ? "" : ssh_get_error(session);
  // Only an opened channel is closed; it is freed in either case.
  if (rc == SSH_OK) ssh_channel_close(channel);
  ssh_channel_free(channel);
  if (rc != SSH_OK) return Fail(Error(message));
  return {};
}

// Splits "host:port" or "[host]:port".
Result<HostPort> SplitHostPort(const std::string& address) {
  // rfind splits at the last colon. "[::1]:5432" gives "[::1]", then the brackets are stripped to
  // "::1", with port 5432.
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return Fail("address {}: missing port", address);
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  int port = 0;
  const char* first = address.data() + colon + 1;
  const char* last = address.data() + address.size();
  auto [end, ec] = std::from_chars(first, last, port);
  // This rejects trailing text as in "5432x", an empty port as in "host:", and values outside 0 to
  // 65535.
  if (ec != std::errc() || end != last || first == last || port < 0 || port > 65535)
    return Fail("address {}: invalid port", address);
  return HostPort{std::move(host), port};
}

// Whether libpq may speak TLS in `ssl_mode` (and so must reach the tunnel over TCP).
bool MayUseTls(const std::string& ssl_mode) {
  // An empty mode counts as no TLS. Any other value except "disable", for example "prefer",
  // returns true.
  return !ssl_mode.empty() && ssl_mode != "disable";
}

}  // namespace

std::string JoinHostPort(const std::string& host, int port) {
  // ("::1", 5432) gives "[::1]:5432"; ("db", 5432) gives "db:5432".
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

SSHTunnel::SSHTunnel(std::unique_ptr<Loop> loop) : loop_(std::move(loop)) {}

// Close's status is discarded. Loop::Stop returns at once if the tunnel was already closed.
SSHTunnel::~SSHTunnel() { (void)Close(); }

std::string SSHTunnel::LocalAddr() const { return loop_->local_addr; }

HostPort SSHTunnel::LocalHostPort() const { return loop_->local; }

Status SSHTunnel::Close() { return loop_->Stop(); }

std::function<Status()> SSHTunnel::LinkCheck() const { return loop_->LinkCheck(); }

Result<std::unique_ptr<SSHTunnel>> OpenTunnel(const TunnelParams& p) {
  // Credentials are checked first, so a bad key or a missing password fails before any file or
  // network access.
  auto key = PrepareAuth(p);
  if (!key) return Fail(key.error());

  auto known_hosts = detail::KnownHostsPath(p.known_hosts_path);
  if (!known_hosts) return Fail(known_hosts.error());
  // Any policy other than exactly "accept-new" is strict. In strict mode the file is never
  // created, and a missing file fails at LoadKnownHosts.
  const bool accept_new = p.known_hosts_policy == "accept-new";
  if (accept_new) {
    if (auto ensured = detail::EnsureKnownHostsFile(*known_hosts); !ensured)
      return Fail(ensured.error());
  }
  if (auto loaded = detail::LoadKnownHosts(*known_hosts); !loaded) return Fail(loaded.error());

  auto target = SplitHostPort(p.target);
  if (!target) return Fail(target.error());
  // A port of 0 becomes 22, both for dialling and for the "HOST:PORT" used in errors.
  const int port = p.ssh_port == 0 ? 22 : p.ssh_port;
  const std::string ssh_addr = JoinHostPort(p.ssh_host, port);
  auto session = Dial(p, port, key->get(), *known_hosts, accept_new);
  if (!session) return WrapFail("dial ssh host " + ssh_addr, session.error());

  // The probe shows that the server allows forwarding to the target before any local socket
  // exists, so the failure names the likely cause.
  if (auto probed = ProbeForward(session->get(), target->host, target->port); !probed) {
    return Fail(Error::WithCause("forward to " + p.target + " failed (is TCP forwarding allowed on " +
                                     ssh_addr + "?): " + probed.error().message(),
                                 probed.error()));
  }

  auto listener =
      p.loopback_tcp ? TunnelListener::LoopbackPort() : TunnelListener::PrivateSocket();
  if (!listener) return WrapFail("open local forward", listener.error());
  // The address is copied before the listener is moved into the Loop.
  const std::string local = listener->address();

  // release() stops SessionPtr from freeing the session; per Loop::Start's contract it now owns
  // it, even when Start fails.
  auto loop = SSHTunnel::Loop::Start(session->release(), std::move(*listener), ssh_addr,
                                     target->host, target->port);
  if (!loop) return Fail(loop.error());
  log::Debug("quorvel: ssh tunnel open", {{"ssh", ssh_addr},
                                          {"user", p.user},
                                          {"auth", p.auth_method},
                                          {"target", p.target},
                                          {"local", local}});
  return std::make_unique<SSHTunnel>(std::move(*loop));
}

Result<std::unique_ptr<SSHTunnel>> OpenTunnelForProfile(const config::ConnectionProfile& profile) {
  // An empty known_hosts_path selects ~/.ssh/known_hosts.
  TunnelParams params{
      .target = JoinHostPort(profile.host, profile.port),
      .ssh_host = profile.ssh_host,
      .ssh_port = profile.ssh_port,
      .user = profile.ssh_user,
      .auth_method = profile.ssh_auth_method,
      .password = profile.ssh_password,
      .key_path = profile.ssh_key_path,
      .passphrase = profile.ssh_passphrase,
      .known_hosts_policy = profile.ssh_known_hosts_policy,
      .known_hosts_path = "",
      .loopback_tcp = MayUseTls(profile.ssl_mode),
  };
  auto tunnel = OpenTunnel(params);
  if (!tunnel) {
    // Only the host, the user and the error message are logged. The default port 22 is applied
    // again here because OpenTunnel does not return its ssh_addr.
    log::Debug("quorvel: ssh tunnel failed",
               {{"ssh", JoinHostPort(profile.ssh_host, profile.ssh_port == 0 ? 22 : profile.ssh_port)},
                {"user", profile.ssh_user},
                {"error", tunnel.error().message()}});
  }
  return tunnel;
}

}  // namespace quorvel::ssh
