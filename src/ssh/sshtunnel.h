// The SSH tunnel a connection runs through when its profile enables SSH: a listener only this
// process can use (see ssh/tunnel_listener.h) whose every accepted connection is forwarded over
// one SSH session (libssh) to the database address as the SSH server sees it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/connections.h"
#include "core/error.h"
#include "ssh/tunnel_listener.h"

namespace quorvel::ssh {

// Everything OpenTunnel needs. Secrets (password, passphrase) are never logged.
struct TunnelParams {
  std::string target;  // database "host:port" seen from the SSH server ("[::1]:5432" for IPv6)
  std::string ssh_host;
  int ssh_port = 0;  // 0 means 22
  std::string user;
  std::string auth_method;  // "password" or "key"
  std::string password;
  std::string key_path;
  std::string passphrase;
  std::string known_hosts_policy;  // "accept-new", or strict for anything else
  std::string known_hosts_path;    // empty: ~/.ssh/known_hosts
  // Listen on a loopback TCP port instead of a private Unix socket: libpq speaks TLS only over
  // TCP. Either way only connections from this process are forwarded.
  bool loopback_tcp = false;
};

// An open tunnel. One thread of its own runs all of its I/O: the listener, the local
// connections and the SSH channels, each local connection on a channel of its own, none
// stalling another. The tunnel is not reopened when the SSH connection drops: new and running
// forwards then fail.
class SSHTunnel {
 public:
  struct Loop;

  explicit SSHTunnel(std::unique_ptr<Loop> loop);
  SSHTunnel(const SSHTunnel&) = delete;
  SSHTunnel& operator=(const SSHTunnel&) = delete;
  // Closes the tunnel.
  ~SSHTunnel();

  // The listener's address: the socket file's path, or "127.0.0.1:PORT".
  std::string LocalAddr() const;
  // Where the database connection should connect instead of the profile's host and port: the
  // socket's directory and kTunnelSocketPort, or "127.0.0.1" and the port.
  HostPort LocalHostPort() const;

  // A check that succeeds while the tunnel carries connections, and afterwards fails with why
  // it stopped ("ssh connection to HOST:PORT lost (reason)", "ssh tunnel to HOST:PORT
  // closed"). Safe from any thread, also after the tunnel is gone.
  std::function<Status()> LinkCheck() const;

  // Closes the listener, every forwarded connection and the SSH session, and returns once the
  // tunnel's thread has ended. Safe from any thread and more than once; later calls return
  // success at once.
  Status Close();

 private:
  std::unique_ptr<Loop> loop_;
};

// Opens the tunnel: authenticates ("key": the key file, OpenSSH or PEM, ed25519, ECDSA or RSA,
// with the passphrase when given; "password"), checks the server's host key against the
// known-hosts file (strict, or "accept-new": trust and append an unknown host, creating the
// folder 0700 and file 0600 first), dials within 10 s, probes one forward to the target before
// any local socket is opened ("forward to T failed (is TCP forwarding allowed on S?): ..."), then
// listens on a private Unix socket (TunnelListener::PrivateSocket), or with `loopback_tcp` on
// 127.0.0.1 on a port the system chooses. Connections from any other process are closed
// unanswered. Closing the tunnel removes the socket and its directory.
Result<std::unique_ptr<SSHTunnel>> OpenTunnel(const TunnelParams& params);

// OpenTunnel with the profile's ssh_* fields, its host and port as the target (an IPv6 literal
// in brackets) and the default known-hosts file; over a loopback port when the profile's SSL
// mode may use TLS (allow, prefer, require, verify-ca, verify-full), else over a private socket.
Result<std::unique_ptr<SSHTunnel>> OpenTunnelForProfile(const config::ConnectionProfile& profile);

// "host:port", or "[host]:port" when the host contains a colon.
std::string JoinHostPort(const std::string& host, int port);

}  // namespace quorvel::ssh
