// The HTTP server of browser mode with bounds on what any local peer can hold before it has
// shown a token: at most kMaxConnections connections served at once, each on a thread of its own
// (beyond that, the connection that has waited longest for a request head is cut to make room;
// with none waiting, the new connection is closed at once, as is one whose thread cannot be
// made), and a
// request head (request line and header fields) of at most kMaxHeadBytes in at most
// kMaxHeadLines lines that must arrive within kHeadTimeout (else the connection is closed; an
// oversized head is answered 431 first). Requests on a kept-alive connection are bounded alike.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace quorvel::shell {

class GuardedServer : public httplib::Server {
 public:
  static constexpr int kMaxConnections = 64;
  static constexpr std::size_t kMaxHeadBytes = 16 * 1024;
  static constexpr int kMaxHeadLines = 100;
  static constexpr std::chrono::seconds kHeadTimeout{5};

  GuardedServer();

  // Binds 127.0.0.1:`port` (0: a free port) with room for a burst of pending connections.
  // Returns the bound port, or -1.
  int BindLoopback(int port);

  struct Connections;

 private:
  std::shared_ptr<Connections> connections_;

  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace quorvel::shell
