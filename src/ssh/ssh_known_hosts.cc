/*
 * Resolves, creates and checks the OpenSSH known_hosts file that a tunnel's session is verified
 * against. KnownHostsPath picks the file. EnsureKnownHostsFile makes the file and its folder, and
 * sshtunnel.cc calls it only under the accept-new policy. LoadKnownHosts only confirms the file
 * opens. VerifyHostKey then maps libssh's verdict for the connected server to success or an error.
 * Only an unknown host under accept_new reaches AppendKnownHost, which writes one line naming the
 * host as dialled and also, when it differs, the address the socket actually reached.
 */
#include "ssh/ssh_known_hosts.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "core/log.h"

namespace quorvel::ssh::detail {
namespace {

// Deleter for the server key from ssh_get_server_publickey, so AppendKnownHost frees it on every
// return path.
struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};

// The address the session's socket is connected to, or nothing.
std::optional<std::pair<std::string, int>> RemoteAddress(ssh_session session) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  // Fails when the descriptor is not a connected socket; the caller then writes only the dialled
  // name.
  if (::getpeername(ssh_get_fd(session), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return std::nullopt;
  // INET6_ADDRSTRLEN is large enough for both the IPv4 and the IPv6 text forms, so one buffer
  // serves both branches.
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::pair<std::string, int>{text, ntohs(in->sin_port)};
  }
  if (addr.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return std::pair<std::string, int>{text, ntohs(in6->sin6_port)};
  }
  // Any other address family gives nothing, so the known_hosts line names only the host as
  // dialled.
  return std::nullopt;
}

Status AppendKnownHost(ssh_session session, const std::string& path, const std::string& host,
                       int port) {
  ssh_key raw = nullptr;
  if (ssh_get_server_publickey(session, &raw) != SSH_OK)
    return Fail("read server host key: {}", ssh_get_error(session));
  std::unique_ptr<ssh_key_struct, KeyFree> key(raw);
  char* b64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key.get(), &b64) != SSH_OK)
    return Fail("encode server host key");
  // Copies the text before ssh_string_free_char releases the buffer libssh allocated.
  std::string encoded(b64);
  ssh_string_free_char(b64);

  // Host "bastion" on port 2222 gives "[bastion]:2222". When the peer address normalises to a
  // different string it is added after a comma. When the host was dialled by that same literal
  // address, it is written once.
  std::string hosts = NormalizeKnownHost(host, port);
  if (auto remote = RemoteAddress(session)) {
    std::string address = NormalizeKnownHost(remote->first, remote->second);
    if (address != hosts) hosts += "," + address;
  }
  // The layout is "names keytype base64" on one line, as in the OpenSSH known_hosts file.
  std::string line =
      hosts + " " + ssh_key_type_to_char(ssh_key_type(key.get())) + " " + encoded + "\n";

  // O_APPEND keeps existing entries in place. The 0600 mode applies only if the file has to be
  // created here.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return WrapFail("append known_hosts", SystemError("open " + path, errno));
  ssize_t written = ::write(fd, line.data(), line.size());
  // errno is saved before close, which may overwrite it.
  int err = errno;
  ::close(fd);
  // A short write also fails. Because a partial write sets no errno, EIO is reported for it.
  if (written != static_cast<ssize_t>(line.size())) {
    return WrapFail("write known_hosts",
                    SystemError("write " + path, written < 0 ? err : EIO));
  }
  log::Info("quorvel: ssh host added to known_hosts", {{"hosts", hosts}, {"file", path}});
  return {};
}

}  // namespace

Result<std::string> KnownHostsPath(const std::string& path) {
  // A non-empty path is returned as given, without any check.
  if (!path.empty()) return path;
  std::string home;
  // An empty $HOME counts as unset and falls back to the password database entry of the real user
  // id.
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  }
  if (home.empty()) return WrapFail("resolve home dir", Error("$HOME is not defined"));
  return (std::filesystem::path(home) / ".ssh" / "known_hosts").string();
}

Status EnsureKnownHostsFile(const std::string& path) {
  struct stat st{};
  // Anything already at the path, of any type, counts as present and is left untouched.
  if (::stat(path.c_str(), &st) == 0) return {};
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  // The folder part is empty for a bare file name such as "known_hosts", and then no folder is
  // made.
  if (!dir.empty()) {
    std::error_code ec;
    bool created = std::filesystem::create_directories(dir, ec);
    if (ec) return WrapFail("create ssh dir", Error("mkdir " + dir.string() + ": " + ec.message()));
    // create_directories honours the umask; a folder made here is the owner's alone.
    if (created) {
      // Only the last folder of the path gets 0700. Parents created along the way keep the mode
      // the umask gives them.
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
      if (ec)
        return WrapFail("create ssh dir", Error("chmod " + dir.string() + ": " + ec.message()));
    }
  }
  // There is no O_TRUNC, so a file that appeared since the stat is kept as it is.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return WrapFail("create known_hosts", SystemError("open " + path, errno));
  ::close(fd);
  return {};
}

Status LoadKnownHosts(const std::string& path) {
  // Opening proves readability only; libssh reads the entries later, through
  // SSH_OPTIONS_KNOWNHOSTS in Dial.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Fail(Error::Wrap("load known_hosts " + path, SystemError("open " + path, errno)));
  }
  ::close(fd);
  return {};
}

std::string NormalizeKnownHost(const std::string& host, int port) {
  // ("bastion", 22) gives "bastion"; ("::1", 2222) gives "[::1]:2222".
  if (port == 22) return host;
  return "[" + host + "]:" + std::to_string(port);
}

Status VerifyHostKey(ssh_session session, const std::string& path, const std::string& host,
                     int port, bool accept_new) {
  switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
      return {};
    // OTHER means the file holds a key of another type for this host; it is rejected like a
    // changed key.
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      return Fail("host key verification failed: the server's key does not match the key "
                  "stored for {} in {}",
                  NormalizeKnownHost(host, port), path);
    // UNKNOWN is a host missing from the file; NOT_FOUND is libssh not finding the file itself.
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      if (accept_new) return AppendKnownHost(session, path, host, port);
      return Fail("host key verification failed: {} is not in {}", NormalizeKnownHost(host, port),
                  path);
    case SSH_KNOWN_HOSTS_ERROR:
      break;
  }
  // SSH_KNOWN_HOSTS_ERROR, and any value not listed above, ends here with libssh's error text.
  return Fail("host key verification failed: {}", ssh_get_error(session));
}

}  // namespace quorvel::ssh::detail
