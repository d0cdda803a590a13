// The page inside a running window, reached through WebKit's remote inspector: a window
// started with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:<port> serves its page target over a
// WebSocket, and script evaluated there runs in the page as the page's own code does.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "core/json.h"

namespace quorvel::testing {

class PageScript {
 public:
  // Connects to the inspector on 127.0.0.1:`port` and attaches to its first page. Errors: the
  // socket's or the handshake's failure.
  static Result<std::unique_ptr<PageScript>> Connect(int port);

  ~PageScript();
  PageScript(const PageScript&) = delete;
  PageScript& operator=(const PageScript&) = delete;

  // Evaluates `expression` in the page, waits for the promise it gives (a plain value counts
  // as resolved) and returns the value, which must be a string. Errors: the exception thrown
  // or the rejection, as the page describes it; a value that is not a string; the socket's
  // failure. Each read waits at most a minute.
  Result<std::string> Evaluate(const std::string& expression);

  // A free loopback port for the inspector to listen on.
  static int FreePort();

 private:
  explicit PageScript(int fd) : fd_(fd) {}

  Status SendText(const std::string& text);
  Result<std::string> ReadMessage();
  // Sends `method` with `params` to the page and returns the page's "result".
  Result<Json> Command(const std::string& method, Json params);

  int fd_ = -1;
  std::string target_;
  int next_id_ = 1;
};

}  // namespace quorvel::testing
