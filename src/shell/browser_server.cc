/*
 * Serves the embedded page and the bound services to a browser over loopback HTTP, admitting each
 * request through the request policy and then, for /api, the token or session cookie. Synchronous
 * calls answer in the response body. Async calls and service events travel to the page as
 * server-sent frames on every open /api/events stream. Dialogs are shown by emitting "dialog:open"
 * and blocking until POST /api/dialog answers. One mutex guards the stop flag, the open streams
 * and the replies held while no stream is open. Stop closes the streams and fails waiting dialogs
 * before the HTTP server is stopped and its thread joined.
 */
#include "shell/browser_server.h"

#include <openssl/crypto.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/random.h"
#include "shell/event_stream.h"
#include "shell/http_guard.h"
#include "shell/page_policy.h"
#include "shell/request_policy.h"
#include "webui/assets.h"

namespace quorvel::shell {
namespace {

constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
constexpr auto kWatchEvery = std::chrono::milliseconds(500);
constexpr std::size_t kMaxCallIdLength = 128;

// Returns the value of the first cookie named exactly `name` in a Cookie header, or "" when there
// is none. Parts are split on ';' and leading spaces are trimmed. For "other=1;
// quorvel_session_8080=abc" and name "quorvel_session_8080" it yields "abc". A longer name that
// only starts with `name`, such as "quorvel_session_18080", fails the '=' check and is skipped.
std::string CookieValue(const std::string& header, std::string_view name) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
      return std::string(part.substr(name.size() + 1));
    }
    // Steps past the ';', or past the end, which ends the loop.
    pos = end + 1;
  }
  return "";
}

void SendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(CompactJson(body), "application/json");
}

// The text of a call's answer: {"result":R} or {"error":E}, after `prefix` (e.g. "{\"id\":1,").
std::string ReplyText(std::string prefix, const bridge::Reply& reply) {
  return prefix.append(reply.ok ? "\"result\":" : "\"error\":").append(reply.Text()).append("}");
}

}  // namespace

// An empty QUORVEL_SERVE_TOKEN counts as unset, so a random token is used instead.
std::string ServeToken() {
  if (const char* fixed = std::getenv("QUORVEL_SERVE_TOKEN"); fixed != nullptr && *fixed != '\0') {
    return fixed;
  }
  return RandomHex(32);
}

bool SameToken(const std::string& a, const std::string& b) {
  // The size check comes first because CRYPTO_memcmp compares a fixed length. Inputs of different
  // lengths, including any prefix of the token, are refused.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Shared ownership lets an async call's detached thread keep this object alive until its reply is
// delivered, after the BrowserServer itself may be gone.
class BrowserServer::Impl : public bridge::DialogHost,
                            public std::enable_shared_from_this<BrowserServer::Impl> {
 public:
  Impl(const bridge::Registry& registry, bridge::EventHub& hub, std::string token)
      : registry_(registry), hub_(hub), token_(std::move(token)), session_secret_(RandomHex(32)) {
    // Request bodies are limited to 64 << 20 bytes, that is 64 MiB.
    server_.set_payload_max_length(64 << 20);
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // Unhandled lets the request go on to the routes below. Handled means Admit has already
      // written the refusal.
      return Admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                             : httplib::Server::HandlerResponse::Handled;
    });
    server_.Post("/api/call", [this](const auto& req, auto& res) { HandleCall(req, res); });
    server_.Get("/api/events", [this](const auto& req, auto& res) { HandleEvents(req, res); });
    server_.Post("/api/dialog", [this](const auto& req, auto& res) { HandleDialog(req, res); });
    // Every other GET path is looked up among the embedded assets. Unknown paths get a 404.
    server_.Get(R"(/.*)", [this](const auto& req, auto& res) { HandleAsset(req, res); });
  }

  Result<int> Start(int port) {
    int bound = server_.BindLoopback(port);
    if (bound < 0) return Fail("serve: cannot listen on 127.0.0.1:{}", port);
    // The port and cookie name are set before the serving thread starts, so every handler sees
    // them.
    port_ = bound;
    // The cookie name carries the bound port so servers side by side on one host keep separate
    // sessions, because browsers scope cookies by host and not by port.
    cookie_name_ = "quorvel_session_" + std::to_string(bound);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return bound;
  }

  void Stop() {
    {
      std::lock_guard lock(mu_);
      // Later calls return at once. The first call also does the join.
      if (stopped_) return;
      stopped_ = true;
      // Closing a stream makes its content provider end the response at its next poll.
      for (auto& [id, stream] : streams_) stream->Close();
      // Dialogs blocked in Show return this error instead of waiting for an answer that can no
      // longer come.
      dialogs_.FailAll("the server stopped before the dialog was answered");
    }
    stopped_cv_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  void Wait() {
    std::unique_lock lock(mu_);
    stopped_cv_.wait(lock, [this] { return stopped_; });
  }

  Result<std::string> Show(const bridge::DialogRequest& request) override {
    int id;
    {
      // The lock is held only while opening the dialog. Show's wait must not hold mu_, because the
      // stream-close callback and Stop both need it to fail the dialog.
      std::lock_guard lock(mu_);
      if (stopped_) return Fail("application not initialized");
      if (streams_.empty()) return Fail("no page is connected to show the dialog");
      // The id returned here is the one the page must send back in POST /api/dialog.
      id = dialogs_.Open();
    }
    Json filters = request.filters;
    hub_.Emit("dialog:open",
              Json{{"id", id},
                   {"kind", request.kind == bridge::DialogRequest::Kind::kSave ? "save" : "open"},
                   {"title", request.title},
                   {"defaultName", request.default_name},
                   {"filters", std::move(filters)}});
    // Blocks until the page answers, every stream closes, Stop runs, or the answer limit passes.
    return dialogs_.Wait(id);
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  // The request policy for every request, the token (or session cookie) for /api.
  bool Admit(const httplib::Request& req, httplib::Response& res) {
    // These headers are set before any check, so refusals carry them too.
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    if (std::optional<Refusal> refusal = CheckRequest(req)) {
      SendJson(res, refusal->status, Json{{"error", refusal->message}});
      return false;
    }
    // The policy check runs first, so a request it refuses gets its 403 or 415 even when it
    // carries a valid token.
    if (req.path.starts_with("/api/") && !Authorized(req)) {
      SendJson(res, 401, Json{{"error", "unauthorized"}});
      return false;
    }
    return true;
  }

  bool Authorized(const httplib::Request& req) const {
    const std::string auth = req.get_header_value("Authorization");
    if (auth.starts_with("Bearer ") && SameToken(auth.substr(7), token_)) return true;
    // The cookie must hold the session secret. A cookie holding the printed token is refused.
    return SameToken(CookieValue(req.get_header_value("Cookie"), cookie_name_), session_secret_);
  }

  void HandleCall(const httplib::Request& req, httplib::Response& res) {
    // Malformed JSON, a non-object, or a missing or non-string service or method gives a 400
    // before any service runs.
    Result<Json> body = ParseJsonExact(req.body);
    if (!body || !body->is_object() || !body->contains("service") || !body->contains("method") ||
        !(*body)["service"].is_string() || !(*body)["method"].is_string()) {
      SendJson(res, 400, Json{{"error", "call: expected {\"service\",\"method\",\"args\"}"}});
      return;
    }
    std::string service = (*body)["service"];
    std::string method = (*body)["method"];
    // A missing "args" means no arguments.
    Json args = body->value("args", Json::array());
    log::Debug("quorvel: call", {{"service", service}, {"method", method}});
    // Only a literal true selects async. Any other value runs the call in this request.
    if (body->value("async", Json(false)) == Json(true)) {
      return StartCall(*body, std::move(service), std::move(method), std::move(args), res);
    }
    bridge::Reply reply = registry_.Call(service, method, args);
    // Service errors still answer 200, with the error envelope in {"error":...}.
    res.status = 200;
    res.set_content(ReplyText("{", reply), "application/json");
  }

  // Runs a call on a thread of its own and answers 202 {"id"} at once; the reply follows as the
  // event "call:reply" {id, result} or {id, error}.
  void StartCall(const Json& body, std::string service, std::string method, Json args,
                 httplib::Response& res) {
    Json id = body.value("id", Json());
    // A missing id gets "call-N" from a counter shared by all connection threads, hence the
    // atomic.
    if (id.is_null()) {
      id = "call-" + std::to_string(next_call_id_.fetch_add(1));
    } else if (!id.is_string() || id.get<std::string>().empty() ||
               id.get<std::string>().size() > kMaxCallIdLength) {
      SendJson(res, 400, Json{{"error", "call: \"id\" must be a text of 1 to 128 characters"}});
      return;
    }
    try {
      // The prefix is built here from the id's JSON text. For id "page-7" it is {"id":"page-7",
      // and the frame's data becomes {"id":"page-7","result":...}.
      std::thread([self = shared_from_this(), prefix = "{\"id\":" + CompactJson(id) + ",",
                   service = std::move(service), method = std::move(method), args = std::move(args)] {
        self->Deliver(EventStream::Frame("call:reply",
                                         ReplyText(prefix, self->registry_.Call(service, method, args))));
      }).detach();
    } catch (const std::system_error& err) {
      // std::thread throws std::system_error when no thread can be started. The caller then gets
      // 503 and no reply event.
      SendJson(res, 503, Json{{"error", std::string("call: cannot start: ") + err.what()}});
      return;
    }
    // The 202 is sent only after the thread has started.
    SendJson(res, 202, Json{{"id", id}});
  }

  // Queues a reply frame on every open event stream, or keeps it for the next stream to open
  // when none is (the page's stream is reconnecting).
  void Deliver(std::string frame) {
    std::lock_guard lock(mu_);
    if (streams_.empty()) {
      // The held bytes are capped at kMaxQueuedEventBytes, and the oldest replies are dropped
      // first. A single reply larger than the cap is dropped as well.
      held_bytes_ += frame.size();
      held_.push_back(std::move(frame));
      while (held_bytes_ > kMaxQueuedEventBytes) {
        log::Warn("quorvel: a call's reply found no page to take it and was dropped");
        held_bytes_ -= held_.front().size();
        held_.pop_front();
      }
      return;
    }
    // Each stream gets its own copy of the frame.
    for (auto& [id, stream] : streams_) stream->Push(frame);
  }

  void HandleEvents(const httplib::Request&, httplib::Response& res) {
    auto stream = std::make_shared<EventStream>();
    int stream_id;
    {
      std::lock_guard lock(mu_);
      if (stopped_) {
        res.status = 503;
        return;
      }
      stream_id = next_stream_id_++;
      streams_[stream_id] = stream;
      // Replies held while no page was connected go to this new stream first, in order. Nothing
      // remains held afterwards.
      for (std::string& frame : held_) stream->Push(std::move(frame));
      held_.clear();
      held_bytes_ = 0;
    }
    // The hub subscription is made outside mu_. It feeds every emitted event to this stream until
    // the release callback unsubscribes it.
    int sink = hub_.Subscribe([stream](const std::string& name, const std::string& payload_json) {
      stream->Push(EventStream::Frame(name, payload_json));
    });
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    // The provider is called again and again, so its state lives behind shared pointers that every
    // call of the copied lambda sees.
    auto greeted = std::make_shared<bool>(false);
    auto quiet_since = std::make_shared<std::chrono::steady_clock::time_point>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream, greeted, quiet_since](std::size_t, httplib::DataSink& out) {
          // An opening comment tells the client at once that the stream is live.
          if (!*greeted) {
            *greeted = true;
            *quiet_since = std::chrono::steady_clock::now();
            // 8 is the length of ": open\n\n". Comment frames start with ':' and clients ignore
            // them.
            return out.write(": open\n\n", 8);
          }
          // Waits at most kWatchEvery for frames, so the checks below run at least every half
          // second.
          EventStream::Batch batch = stream->Next(kWatchEvery);
          if (batch.closed) {
            out.done();
            // Returning true after done() ends the response normally. Returning false elsewhere
            // drops the connection.
            return true;
          }
          if (batch.frames.empty()) {
            // A page that went away is noticed within kWatchEvery, not at the next write.
            if (!out.is_writable()) return false;
            // A keep-alive comment is written only after kKeepAliveEvery, 15 s, passes with
            // nothing sent. 14 is the length of ": keep-alive\n\n".
            if (std::chrono::steady_clock::now() - *quiet_since < kKeepAliveEvery) return true;
            *quiet_since = std::chrono::steady_clock::now();
            return out.write(": keep-alive\n\n", 14);
          }
          for (const std::string& frame : batch.frames) {
            if (!out.write(frame.data(), frame.size())) return false;
          }
          *quiet_since = std::chrono::steady_clock::now();
          return true;
        },
        [this, stream_id, sink](bool) {
          // Runs once the response ends, whether it finished or was dropped.
          hub_.Unsubscribe(sink);
          std::lock_guard lock(mu_);
          streams_.erase(stream_id);
          // With no page left to answer, every pending dialog fails instead of waiting out its
          // limit.
          if (streams_.empty()) dialogs_.FailAll("the page that should answer the dialog was closed");
        });
  }

  void HandleDialog(const httplib::Request& req, httplib::Response& res) {
    Result<Json> body = ParseJson(req.body);
    // "path" may be missing, which reads as "", meaning cancelled. If present it must be a string,
    // and "id" must be an integer.
    if (!body || !body->is_object() || !(*body)["id"].is_number_integer() ||
        !(body->value("path", Json("")).is_string())) {
      SendJson(res, 400, Json{{"error", "dialog: expected {\"id\",\"path\"}"}});
      return;
    }
    // Fails when the id is unknown or already answered or failed.
    if (!dialogs_.Answer((*body)["id"].get<int>(), body->value("path", ""))) {
      SendJson(res, 404, Json{{"error", "dialog: no such dialog"}});
      return;
    }
    SendJson(res, 200, Json::object());
  }

  void HandleAsset(const httplib::Request& req, httplib::Response& res) {
    const webui::Asset* asset = webui::FindAsset(req.path);
    if (asset == nullptr) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    // Only an exact match of the printed token in the query sets the cookie. A wrong token still
    // gets the page, just without a cookie.
    if (req.has_param("token") && SameToken(req.get_param_value("token"), token_)) {
      res.set_header("Set-Cookie",
                     cookie_name_ + "=" + session_secret_ + "; HttpOnly; SameSite=Strict; Path=/");
    }
    // A new nonce for every response, so a nonce seen in one page is not accepted on the next.
    const std::string nonce = NewStyleNonce();
    const bool page = asset->path == "/index.html";
    res.set_header("Content-Security-Policy", ContentSecurityPolicy(nonce));
    // The page itself is revalidated on every load. Other assets may be cached for a year.
    res.set_header("Cache-Control", page ? "no-cache" : "max-age=31536000");
    // Only index.html has the nonce inserted. Other assets are sent as stored.
    res.set_content(page ? WithStyleNonce(asset->data, nonce) : std::string(asset->data),
                    std::string(asset->mime));
  }

  const bridge::Registry& registry_;
  bridge::EventHub& hub_;
  const std::string token_;
  const std::string session_secret_;  // the cookie's value: never the printed token
  std::string cookie_name_;
  GuardedServer server_;
  std::thread thread_;
  int port_ = 0;
  // Used without mu_ by concurrent connection threads.
  std::atomic<long> next_call_id_{1};

  // Guards stopped_, next_stream_id_, streams_, held_ and held_bytes_.
  std::mutex mu_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
  int next_stream_id_ = 1;
  // Keyed by a per-stream id, so the release callback can erase its own entry.
  std::map<int, std::shared_ptr<EventStream>> streams_;
  std::deque<std::string> held_;  // replies that found no open stream, oldest first
  std::size_t held_bytes_ = 0;
  bridge::PendingDialogs dialogs_;
};

BrowserServer::BrowserServer(const bridge::Registry& registry, bridge::EventHub& hub,
                             std::string token)
    : impl_(std::make_shared<Impl>(registry, hub, std::move(token))) {}

// Destroying the server stops it. An Impl kept alive by async threads or the dialog host then
// refuses new work.
BrowserServer::~BrowserServer() { impl_->Stop(); }

Result<int> BrowserServer::Start(int port) { return impl_->Start(port); }
void BrowserServer::Stop() { impl_->Stop(); }
void BrowserServer::Wait() { impl_->Wait(); }
std::shared_ptr<bridge::DialogHost> BrowserServer::dialog_host() { return impl_; }

std::string BrowserServer::Address() const {
  // The token in the query is what HandleAsset exchanges for the session cookie.
  return "http://127.0.0.1:" + std::to_string(impl_->port()) + "/?token=" + impl_->token();
}

}  // namespace quorvel::shell
