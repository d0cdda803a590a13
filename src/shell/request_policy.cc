/*
 * Checks a browser-mode request's headers and returns the first refusal, or nullopt to admit it.
 * IsLoopbackHost strips a port of 1 to 5 digits unless the value ends with ']', then compares the
 * lower-cased name with three loopback names. CheckRequest runs its checks in a fixed order, so a
 * request failing several is refused with the first one's status.
 */
#include "shell/request_policy.h"

#include <algorithm>
#include <cctype>

namespace quorvel::shell {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The media type of a Content-Type value, without parameters and spaces, in lower case.
std::string MediaType(std::string_view value) {
  // Example: "Application/JSON ; charset=utf-8" becomes "application/json". An absent header gives
  // "", which fails the JSON check.
  value = value.substr(0, value.find(';'));
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return Lower(value);
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  std::string_view name = host;
  // rfind takes the last colon, so "[::1]:8080" splits into "[::1]" and "8080". A bare "[::1]"
  // ends with ']' and is not split. "localhost:" (empty port) and "localhost:123456" (6 digits)
  // are refused.
  if (std::size_t colon = host.rfind(':');
      colon != std::string_view::npos && !host.ends_with(']')) {
    std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::ranges::all_of(port, [](unsigned char c) { return std::isdigit(c) != 0; })) {
      return false;
    }
    name = host.substr(0, colon);
  }
  const std::string lower = Lower(name);
  return lower == "127.0.0.1" || lower == "localhost" || lower == "[::1]";
}

std::optional<Refusal> CheckRequest(const httplib::Request& req) {
  const std::string host = req.get_header_value("Host");
  // A missing Host header reads as "", which is not loopback and gets 403.
  if (!IsLoopbackHost(host)) return Refusal{403, "forbidden host"};
  if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
    return Refusal{403, "forbidden origin"};
  }
  const bool api = req.path.starts_with("/api/");
  if (req.has_header("Sec-Fetch-Site")) {
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    // Without a Sec-Fetch-Site header this check is skipped entirely. With "none", only a GET of a
    // non-/api path passes.
    if (site != "same-origin" && !(site == "none" && !api && req.method == "GET")) {
      return Refusal{403, "cross-site request refused"};
    }
  }
  if (req.method == "POST" && (req.path == "/api/call" || req.path == "/api/dialog") &&
      MediaType(req.get_header_value("Content-Type")) != "application/json") {
    return Refusal{415, "expected Content-Type: application/json"};
  }
  return std::nullopt;
}

}  // namespace quorvel::shell
