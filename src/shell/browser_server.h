// Browser mode: the page and the bound services over loopback HTTP.
//
//   GET  /, /assets/...   files of the embedded page under the page's security policy;
//                         "/?token=T" with the right token sets the HttpOnly, SameSite=Strict
//                         cookie quorvel_session_PORT holding this process's session secret
//   POST /api/call        {"service","method","args"} → {"result":R} or {"error":ENVELOPE};
//                         with "async": true (and an optional "id") → 202 {"id"} at once, the
//                         answer following as the event "call:reply" {id, result} or {id, error}
//   GET  /api/events      text/event-stream: "event: NAME\ndata: JSON\n\n" per event
//   POST /api/dialog      {"id","path"} answers a "dialog:open" event ("" = cancelled)
//
// Every /api request needs "Authorization: Bearer T" or the cookie (else 401, before any
// service runs). Requests pass the request policy first (request_policy.h: loopback Host, same
// origin, JSON posts) and the connection bounds of http_guard.h. Each connection and each async
// call runs on a thread of its own, so a long call or an open event stream never holds up
// another. A dialog waits for the page's answer until the last event stream closes or
// bridge::kDialogAnswerLimit passes.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "bridge/dialogs.h"
#include "bridge/events.h"
#include "bridge/registry.h"
#include "core/error.h"

namespace httplib {
class Server;
}

namespace quorvel::shell {

class BrowserServer {
 public:
  // `registry` and `hub` must outlive the server.
  BrowserServer(const bridge::Registry& registry, bridge::EventHub& hub, std::string token);
  ~BrowserServer();
  BrowserServer(const BrowserServer&) = delete;
  BrowserServer& operator=(const BrowserServer&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port chosen by the system) and starts serving on a
  // thread of its own. Returns the bound port.
  Result<int> Start(int port);

  // Stops accepting, ends the event streams and waits for the serving thread. Idempotent.
  void Stop();

  // Blocks until Stop has been called (from any thread).
  void Wait();

  // The dialog host that shows dialogs through the connected page(s).
  std::shared_ptr<bridge::DialogHost> dialog_host();

  // "http://127.0.0.1:PORT/?token=TOKEN"
  std::string Address() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

// A new random session token (32 random bytes, hex), or QUORVEL_SERVE_TOKEN when set.
std::string ServeToken();

// True when `a` equals `b`; the time taken does not depend on where they differ.
bool SameToken(const std::string& a, const std::string& b);

}  // namespace quorvel::shell
