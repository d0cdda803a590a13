#include "shell/browser_server.h"

#include <openssl/crypto.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "core/log.h"
#include "core/random.h"
#include "webui/assets.h"

namespace quorvel::shell {
namespace {

constexpr char kCookieName[] = "quorvel_session";
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);

// Serves every connection on a thread of its own. Shutdown waits a short while for them; a
// call still running after that (a long query) is left to finish or to die with the process.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(state_->mu);
      ++state_->running;
    }
    std::thread([state = state_, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(state->mu);
      if (--state->running == 0) state->idle.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock lock(state_->mu);
    state_->idle.wait_for(lock, std::chrono::seconds(1), [this] { return state_->running == 0; });
  }

 private:
  // Shared with the threads, which may outlive the queue.
  struct State {
    std::mutex mu;
    std::condition_variable idle;
    int running = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The frames waiting for one open event stream.
struct EventStream {
  std::mutex mu;
  std::condition_variable ready;
  std::deque<std::string> frames;
  bool closed = false;
  bool greeted = false;  // the opening comment went out
};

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
    pos = end + 1;
  }
  return "";
}

void SendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(CompactJson(body), "application/json");
}

}  // namespace

std::string ServeToken() {
  if (const char* fixed = std::getenv("QUORVEL_SERVE_TOKEN"); fixed != nullptr && *fixed != '\0') {
    return fixed;
  }
  return RandomHex(32);
}

bool SameToken(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

class BrowserServer::Impl : public bridge::DialogHost,
                            public std::enable_shared_from_this<BrowserServer::Impl> {
 public:
  Impl(const bridge::Registry& registry, bridge::EventHub& hub, std::string token)
      : registry_(registry), hub_(hub), token_(std::move(token)) {
    server_.new_task_queue = [] { return new ThreadPerConnection; };
    server_.set_payload_max_length(64 << 20);
    server_.set_keep_alive_timeout(1);
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return Admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                             : httplib::Server::HandlerResponse::Handled;
    });
    server_.Post("/api/call", [this](const auto& req, auto& res) { HandleCall(req, res); });
    server_.Get("/api/events", [this](const auto& req, auto& res) { HandleEvents(req, res); });
    server_.Post("/api/dialog", [this](const auto& req, auto& res) { HandleDialog(req, res); });
    server_.Get(R"(/.*)", [this](const auto& req, auto& res) { HandleAsset(req, res); });
  }

  Result<int> Start(int port) {
    int bound = port;
    if (port == 0) {
      bound = server_.bind_to_any_port("127.0.0.1");
    } else if (!server_.bind_to_port("127.0.0.1", port)) {
      bound = -1;
    }
    if (bound < 0) return Fail("serve: cannot listen on 127.0.0.1:{}", port);
    port_ = bound;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return bound;
  }

  void Stop() {
    {
      std::lock_guard lock(mu_);
      if (stopped_) return;
      stopped_ = true;
      for (auto& [id, stream] : streams_) {
        std::lock_guard stream_lock(stream->mu);
        stream->closed = true;
        stream->ready.notify_all();
      }
      for (auto& [id, answer] : dialogs_) answer.set_value("");
      dialogs_.clear();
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
    std::future<std::string> answer;
    int id;
    {
      std::lock_guard lock(mu_);
      if (stopped_) return Fail("application not initialized");
      if (streams_.empty()) return Fail("no page is connected to show the dialog");
      id = next_dialog_id_++;
      answer = dialogs_[id].get_future();
    }
    Json filters = request.filters;
    hub_.Emit("dialog:open",
              Json{{"id", id},
                   {"kind", request.kind == bridge::DialogRequest::Kind::kSave ? "save" : "open"},
                   {"title", request.title},
                   {"defaultName", request.default_name},
                   {"filters", std::move(filters)}});
    return answer.get();
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  // Host and Origin checks for every request, the token for /api.
  bool Admit(const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    const std::string port = std::to_string(port_);
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
      SendJson(res, 403, Json{{"error", "forbidden host"}});
      return false;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
      SendJson(res, 403, Json{{"error", "forbidden origin"}});
      return false;
    }
    if (req.path.starts_with("/api/") && !Authorized(req)) {
      SendJson(res, 401, Json{{"error", "unauthorized"}});
      return false;
    }
    return true;
  }

  bool Authorized(const httplib::Request& req) const {
    const std::string auth = req.get_header_value("Authorization");
    if (auth.starts_with("Bearer ") && SameToken(auth.substr(7), token_)) return true;
    return SameToken(CookieValue(req.get_header_value("Cookie"), kCookieName), token_);
  }

  void HandleCall(const httplib::Request& req, httplib::Response& res) {
    Result<Json> body = ParseJson(req.body);
    if (!body || !body->is_object() || !body->contains("service") || !body->contains("method") ||
        !(*body)["service"].is_string() || !(*body)["method"].is_string()) {
      SendJson(res, 400, Json{{"error", "call: expected {\"service\",\"method\",\"args\"}"}});
      return;
    }
    const std::string service = (*body)["service"];
    const std::string method = (*body)["method"];
    log::Debug("quorvel: call", {{"service", service}, {"method", method}});
    bridge::Reply reply = registry_.Call(service, method, body->value("args", Json::array()));
    res.status = 200;
    res.set_content((reply.ok ? "{\"result\":" : "{\"error\":") + reply.Text() + "}",
                    "application/json");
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
    }
    int sink = hub_.Subscribe([stream](const std::string& name, const std::string& payload_json) {
      std::string frame;
      frame.reserve(name.size() + payload_json.size() + 16);
      frame.append("event: ").append(name).append("\ndata: ").append(payload_json).append("\n\n");
      std::lock_guard lock(stream->mu);
      stream->frames.push_back(std::move(frame));
      stream->ready.notify_one();
    });
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](std::size_t, httplib::DataSink& out) {
          // An opening comment tells the client at once that the stream is live.
          if (!stream->greeted) {
            stream->greeted = true;
            return out.write(": open\n\n", 8);
          }
          std::deque<std::string> frames;
          {
            std::unique_lock lock(stream->mu);
            stream->ready.wait_for(lock, kKeepAliveEvery,
                                   [&] { return stream->closed || !stream->frames.empty(); });
            if (stream->closed) {
              out.done();
              return true;
            }
            frames.swap(stream->frames);
          }
          if (frames.empty()) return out.write(": keep-alive\n\n", 14);
          for (const std::string& frame : frames) {
            if (!out.write(frame.data(), frame.size())) return false;
          }
          return true;
        },
        [this, stream_id, sink](bool) {
          hub_.Unsubscribe(sink);
          std::lock_guard lock(mu_);
          streams_.erase(stream_id);
        });
  }

  void HandleDialog(const httplib::Request& req, httplib::Response& res) {
    Result<Json> body = ParseJson(req.body);
    if (!body || !body->is_object() || !(*body)["id"].is_number_integer() ||
        !(body->value("path", Json("")).is_string())) {
      SendJson(res, 400, Json{{"error", "dialog: expected {\"id\",\"path\"}"}});
      return;
    }
    std::lock_guard lock(mu_);
    auto it = dialogs_.find((*body)["id"].get<int>());
    if (it == dialogs_.end()) {
      SendJson(res, 404, Json{{"error", "dialog: no such dialog"}});
      return;
    }
    it->second.set_value(body->value("path", ""));
    dialogs_.erase(it);
    SendJson(res, 200, Json::object());
  }

  void HandleAsset(const httplib::Request& req, httplib::Response& res) {
    const webui::Asset* asset = webui::FindAsset(req.path);
    if (asset == nullptr) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    if (req.has_param("token") && SameToken(req.get_param_value("token"), token_)) {
      res.set_header("Set-Cookie", std::string(kCookieName) + "=" + token_ +
                                       "; HttpOnly; SameSite=Strict; Path=/");
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", asset->path == "/index.html" ? "no-cache" : "max-age=31536000");
    res.set_content(std::string(asset->data), std::string(asset->mime));
  }

  const bridge::Registry& registry_;
  bridge::EventHub& hub_;
  const std::string token_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;

  std::mutex mu_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
  int next_stream_id_ = 1;
  std::map<int, std::shared_ptr<EventStream>> streams_;
  int next_dialog_id_ = 1;
  std::map<int, std::promise<std::string>> dialogs_;
};

BrowserServer::BrowserServer(const bridge::Registry& registry, bridge::EventHub& hub,
                             std::string token)
    : impl_(std::make_shared<Impl>(registry, hub, std::move(token))) {}

BrowserServer::~BrowserServer() { impl_->Stop(); }

Result<int> BrowserServer::Start(int port) { return impl_->Start(port); }
void BrowserServer::Stop() { impl_->Stop(); }
void BrowserServer::Wait() { impl_->Wait(); }
std::shared_ptr<bridge::DialogHost> BrowserServer::dialog_host() { return impl_; }

std::string BrowserServer::Address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port()) + "/?token=" + impl_->token();
}

}  // namespace quorvel::shell
