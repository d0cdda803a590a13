// Which requests browser mode admits before looking at the token: only those a page served by
// this program (directly or through a local port forward) can send. Cross-site pages, DNS
// rebinding and simple cross-origin form posts are refused.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::shell {

struct Refusal {
  int status;           // 403 or 415
  std::string message;  // e.g. "forbidden host"
};

// True for "127.0.0.1", "localhost" or "[::1]", with or without ":PORT" (any port: a forward
// such as `ssh -L 9000:127.0.0.1:P` reaches the server under another port).
bool IsLoopbackHost(std::string_view host);

// Refuses, in this order: a Host that is not loopback (403 "forbidden host"); an Origin other
// than "http://" + Host (403 "forbidden origin"); a Sec-Fetch-Site other than "same-origin",
// except "none" (typed or bookmarked address) for a GET outside /api (403 "cross-site request
// refused"); a POST to /api/call or /api/dialog whose Content-Type is not application/json (415).
std::optional<Refusal> CheckRequest(const httplib::Request& req);

}  // namespace quorvel::shell
