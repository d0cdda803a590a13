// The I/O thread of one SSH tunnel (private to sshtunnel.cc).
#pragma once

#include <libssh/libssh.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/error.h"
#include "ssh/sshtunnel.h"
#include "ssh/tunnel_listener.h"

namespace quorvel::ssh {

// Owns a connected, authenticated SSH session and a listener, and runs one thread that accepts
// the local connections of this process (closing any other at once) and forwards each over a
// channel of its own to the target, in poll() over the listener, the local sockets and the
// session's socket. Nothing else touches the session once the thread has started.
struct SSHTunnel::Loop {
  // Takes ownership of `session` and `listener` (also when it fails: "start ssh tunnel: ...").
  // `ssh_addr` names the SSH server in the link check's errors.
  static Result<std::unique_ptr<Loop>> Start(ssh_session session, TunnelListener listener,
                                             std::string ssh_addr, std::string target_host,
                                             int target_port);
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  ~Loop();

  // Wakes the thread, which closes the listener (removing its socket file and folder), every
  // local connection and channel and the session, and waits for it to end. Later calls return
  // at once.
  Status Stop();

  // See SSHTunnel::LinkCheck.
  std::function<Status()> LinkCheck() const;

  const HostPort local;
  const std::string local_addr;

 private:
  // Why the tunnel no longer carries connections; empty while it does. Shared with the link
  // checks, which may outlive the loop.
  struct Link {
    std::mutex mu;
    std::string down;
  };

  Loop(ssh_session session, TunnelListener listener, int wake, std::string ssh_addr,
       std::string target_host, int target_port);
  void Run();
  void SetDown(std::string why);

  ssh_session session_;
  TunnelListener listener_;
  const int wake_;  // eventfd written by Stop
  const std::string ssh_addr_;
  const std::string target_host_;
  const int target_port_;
  const std::shared_ptr<Link> link_ = std::make_shared<Link>();
  std::mutex mu_;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace quorvel::ssh
