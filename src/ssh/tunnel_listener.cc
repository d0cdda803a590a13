/*
 * Creates the two kinds of listening socket a tunnel can accept on, and decides whether an
 * accepted connection comes from this process. A Unix socket lives in a fresh mkdtemp folder, and
 * its peer is checked through SO_PEERCRED. A loopback TCP connection carries no credentials. Its
 * connecting socket is therefore found in /proc/net/tcp by the pair of addresses, and that
 * socket's inode is then looked for among the descriptors under /proc/self/fd. Close and the move
 * constructor keep a single owner of the descriptor and of the folder to remove.
 */
#include "ssh/tunnel_listener.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace quorvel::ssh {
namespace {

std::string SocketBaseDir() {
  // Only absolute paths are used. An unset or relative value falls through to the next variable,
  // then to /tmp.
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') return value;
  }
  return "/tmp";
}

// "ADDR:PORT" of /proc/net/tcp (the address as the kernel's 32-bit word in hex, the port in
// hex) for an IPv4 socket address.
std::string ProcTcpAddress(const sockaddr_in& addr) {
  // Eight hex digits, a colon, four hex digits and the terminator fill 14 of the 16 bytes.
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", addr.sin_addr.s_addr, ntohs(addr.sin_port));
  return text;
}

// The inode of the TCP socket whose local address is `local` and remote address `remote`
// (in the network namespace of this process); 0 when there is none.
unsigned long TcpSocketInode(const sockaddr_in& local, const sockaddr_in& remote) {
  std::ifstream table("/proc/net/tcp");
  const std::string want_local = ProcTcpAddress(local);
  const std::string want_remote = ProcTcpAddress(remote);
  std::string line;
  // The table's first line holds column titles.
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    // These are the columns of /proc/net/tcp in order; the inode is the tenth field.
    std::string slot, local_addr, remote_addr, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> local_addr >> remote_addr >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    // The stream test requires every field up to the inode to have parsed.
    if (fields && local_addr == want_local && remote_addr == want_remote) return inode;
  }
  // 0 is also the result when /proc/net/tcp cannot be opened, since the loop then reads no lines.
  return 0;
}

bool ThisProcessHoldsSocket(unsigned long inode) {
  // An inode of 0 is TcpSocketInode's "not found".
  if (inode == 0) return false;
  const std::string want = "socket:[" + std::to_string(inode) + "]";
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return false;
  bool found = false;
  char target[64];
  // Entries such as "." and ".." do not resolve to a socket link, so they never match.
  while (const dirent* entry = ::readdir(dir)) {
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    // readlink does not add a terminator, so the target is compared by its returned length.
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == want) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

Result<TunnelListener> TunnelListener::PrivateSocket() {
  const std::string base = SocketBaseDir();
  // mkdtemp replaces XXXXXX in place and creates the folder with mode 0700.
  std::string dir = base + "/quorvel-tunnel-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr)
    return Fail(SystemError("make socket folder under " + base, errno));
  const std::string path = dir + "/.s.PGSQL." + std::to_string(kTunnelSocketPort);
  // Every failure after mkdtemp goes through here, so the empty folder is removed.
  auto failed = [&](int err) {
    ::rmdir(dir.c_str());
    return Fail(SystemError("listen unix " + path, err));
  };
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminator, so a path that fills it exactly is rejected.
  if (path.size() >= sizeof addr.sun_path) return failed(ENAMETOOLONG);
  // addr was zero-filled, so the copied path stays terminated.
  path.copy(addr.sun_path, path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(errno);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return failed(err);
  }
  // The host is the folder, so libpq builds "<dir>/.s.PGSQL.5432" from it and the port.
  return TunnelListener(fd, HostPort{dir, kTunnelSocketPort}, path, dir);
}

Result<TunnelListener> TunnelListener::LoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(SystemError("listen tcp 127.0.0.1:0: socket", errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0, so the kernel picks one, and getsockname reads it back into addr.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(SystemError("listen tcp 127.0.0.1:0", err));
  }
  int port = ntohs(addr.sin_port);
  // An empty socket_dir makes Close remove no file or folder.
  return TunnelListener(fd, HostPort{"127.0.0.1", port}, "127.0.0.1:" + std::to_string(port), "");
}

// The source keeps fd -1 and an empty folder, so its destructor closes and removes nothing.
TunnelListener::TunnelListener(TunnelListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      local_(std::move(other.local_)),
      address_(std::move(other.address_)),
      socket_dir_(std::exchange(other.socket_dir_, "")) {}

TunnelListener::~TunnelListener() { Close(); }

void TunnelListener::Close() {
  // Exchanging with -1 and "" makes later calls do nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!socket_dir_.empty()) {
    ::unlink(address_.c_str());
    ::rmdir(std::exchange(socket_dir_, "").c_str());
  }
}

bool TunnelListener::FromThisProcess(int conn) const {
  if (local_.host.starts_with('/')) {
    ucred peer{};
    socklen_t len = sizeof peer;
    // Only the same pid passes, so a child process connecting is refused.
    return ::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.pid == ::getpid();
  }
  sockaddr_in ours{}, theirs{};
  socklen_t ours_len = sizeof ours, theirs_len = sizeof theirs;
  if (::getsockname(conn, reinterpret_cast<sockaddr*>(&ours), &ours_len) != 0 ||
      ::getpeername(conn, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) != 0 ||
      theirs.sin_family != AF_INET) {
    return false;
  }
  // The connecting socket's row has its local address equal to the peer of conn and its remote
  // address equal to conn's own, hence the swapped arguments.
  return ThisProcessHoldsSocket(TcpSocketInode(theirs, ours));
}

}  // namespace quorvel::ssh
