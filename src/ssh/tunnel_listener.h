// Where an SSH tunnel accepts the database connections of this process: a Unix socket in a
// directory only the user can enter, or (for TLS, which libpq speaks only over TCP) a loopback
// port that serves this process alone.
#pragma once

#include <string>
#include <utility>

#include "core/error.h"

namespace quorvel::ssh {

struct HostPort {
  std::string host;
  int port = 0;
};

// The port number in the tunnel socket's name: libpq connects to "<dir>/.s.PGSQL.<port>".
inline constexpr int kTunnelSocketPort = 5432;

// A listening socket, closed (and its socket file and directory removed) by Close or the
// destructor.
class TunnelListener {
 public:
  // A Unix socket "<dir>/.s.PGSQL.5432" in a fresh directory "quorvel-tunnel-XXXXXX" (0700, made
  // by mkdtemp) under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp. Errors: "make socket folder
  // under <base>: ...", "listen unix <path>: ...".
  static Result<TunnelListener> PrivateSocket();
  // A loopback TCP port the system chooses; "listen tcp 127.0.0.1:0: ..." on failure.
  static Result<TunnelListener> LoopbackPort();

  TunnelListener(TunnelListener&& other) noexcept;
  TunnelListener& operator=(TunnelListener&&) = delete;
  TunnelListener(const TunnelListener&) = delete;
  ~TunnelListener();

  int fd() const { return fd_; }
  // What libpq connects to: host = the socket directory and port = kTunnelSocketPort, or
  // "127.0.0.1" and the port.
  const HostPort& local() const { return local_; }
  // The socket file's path, or "127.0.0.1:PORT".
  const std::string& address() const { return address_; }
  // Empty for a TCP port.
  const std::string& socket_dir() const { return socket_dir_; }

  // Whether the accepted connection `conn` comes from this very process: the peer credentials
  // of a Unix socket, or for TCP the connecting socket found among this process's open files.
  bool FromThisProcess(int conn) const;

  // Closes the socket and removes the socket file and its directory. Later calls do nothing.
  void Close();

 private:
  TunnelListener(int fd, HostPort local, std::string address, std::string socket_dir)
      : fd_(fd),
        local_(std::move(local)),
        address_(std::move(address)),
        socket_dir_(std::move(socket_dir)) {}

  int fd_;
  HostPort local_;
  std::string address_;
  std::string socket_dir_;
};

}  // namespace quorvel::ssh
