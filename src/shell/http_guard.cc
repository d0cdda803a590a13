#include "shell/http_guard.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace quorvel::shell {
namespace {

// Set on the accepting thread while it hands over a connection that must be closed unserved.
thread_local bool t_refusing = false;

}  // namespace

// The connections being served, shared by the queue, the streams and the threads (which may
// outlive the server).
struct GuardedServer::Connections {
  std::mutex mu;
  std::condition_variable idle;
  std::condition_variable changed;  // a connection began waiting for its head, or ended
  int running = 0;
  std::list<int> waiting;  // sockets waiting for a request head, oldest first

  // Makes room for one more connection: true when it may run. At the cap the connection that has
  // waited longest for a request head is cut (its thread ends at once); with none waiting, or
  // with twice the cap still running, the new one is refused. Since a thread just started may
  // not be waiting for its head yet and a cut one may not have ended, a refusal is decided only
  // after up to kAdmitWait for either.
  bool Admit() {
    std::unique_lock lock(mu);
    if (running >= kMaxConnections) {
      changed.wait_for(lock, kAdmitWait,
                       [this] { return !waiting.empty() && running < 2 * kMaxConnections; });
      if (waiting.empty() || running >= 2 * kMaxConnections) return false;
      ::shutdown(waiting.front(), SHUT_RDWR);
      waiting.pop_front();
    }
    ++running;
    return true;
  }
  void Leave() {
    std::lock_guard lock(mu);
    if (--running == 0) idle.notify_all();
    changed.notify_all();
  }

  static constexpr std::chrono::milliseconds kAdmitWait{2000};
};

namespace {

// Runs each admitted connection on a thread of its own; a refused one (or one whose thread
// cannot be made) is closed on the accepting thread. Shutdown waits a short while for the
// threads; a call still running after that (a long query) is left to finish or to die with the
// process.
class ConnectionQueue : public httplib::TaskQueue {
 public:
  explicit ConnectionQueue(std::shared_ptr<GuardedServer::Connections> connections)
      : connections_(std::move(connections)) {}

  void enqueue(std::function<void()> fn) override {
    if (!connections_->Admit()) return Refuse(fn);
    try {
      std::thread([connections = connections_, fn] {
        fn();
        connections->Leave();
      }).detach();
    } catch (const std::system_error&) {
      connections_->Leave();
      Refuse(fn);
    }
  }
  void shutdown() override {
    std::unique_lock lock(connections_->mu);
    connections_->idle.wait_for(lock, std::chrono::seconds(1),
                                [this] { return connections_->running == 0; });
  }

 private:
  static void Refuse(const std::function<void()>& fn) {
    t_refusing = true;
    fn();
    t_refusing = false;
  }

  std::shared_ptr<GuardedServer::Connections> connections_;
};

int Millis(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// True when `sock` becomes ready for `events` within `timeout_ms`.
bool Ready(int sock, short events, int timeout_ms) {
  pollfd fd{sock, events, 0};
  int n;
  while ((n = ::poll(&fd, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  return n > 0 && (fd.revents & (events | POLLHUP)) != 0;
}

// A connection's socket with a buffer: the request head is read ahead (within the limits), and
// reads are served from the buffer before the socket.
class GuardedStream : public httplib::Stream {
 public:
  enum class Head { kReady, kGone, kTooLarge };

  GuardedStream(int sock, int read_timeout_ms, int write_timeout_ms,
                GuardedServer::Connections& connections)
      : sock_(sock),
        read_timeout_ms_(read_timeout_ms),
        write_timeout_ms_(write_timeout_ms),
        connections_(connections) {}

  // Reads until the buffer holds a whole request head; meanwhile the connection may be cut to
  // make room for a new one.
  Head ReadHead() {
    std::list<int>::iterator entry;
    {
      std::lock_guard lock(connections_.mu);
      entry = connections_.waiting.insert(connections_.waiting.end(), sock_);
    }
    connections_.changed.notify_all();
    Head head = ReadHeadBytes();
    std::lock_guard lock(connections_.mu);
    if (std::ranges::find(connections_.waiting, sock_) != connections_.waiting.end()) {
      connections_.waiting.erase(entry);
    }
    return head;
  }

 private:
  Head ReadHeadBytes() {
    buffer_.erase(0, offset_);
    offset_ = 0;
    const auto deadline = std::chrono::steady_clock::now() + GuardedServer::kHeadTimeout;
    for (;;) {
      std::size_t end = HeadEnd();
      std::size_t head_size = end == std::string::npos ? buffer_.size() : end;
      if (head_size > GuardedServer::kMaxHeadBytes ||
          std::count(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_size),
                     '\n') > GuardedServer::kMaxHeadLines) {
        return Head::kTooLarge;
      }
      if (end != std::string::npos) {
        consumed_ = 0;
        request_size_ = RequestSize(std::string_view(buffer_).substr(0, end));
        return Head::kReady;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Ready(sock_, POLLIN, static_cast<int>(left.count())))
        return Head::kGone;
      char chunk[4096];
      ssize_t n = Receive(chunk, sizeof chunk);
      if (n <= 0) return Head::kGone;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 public:
  bool is_readable() const override {
    return offset_ < buffer_.size() || Ready(sock_, POLLIN, read_timeout_ms_);
  }
  bool is_writable() const override { return Ready(sock_, POLLOUT, write_timeout_ms_) && Alive(); }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ < buffer_.size()) {
      std::size_t n = std::min(size, buffer_.size() - offset_);
      std::memcpy(ptr, buffer_.data() + offset_, n);
      offset_ += n;
      consumed_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!Ready(sock_, POLLIN, read_timeout_ms_)) return -1;
    ssize_t n = Receive(ptr, size);
    if (n > 0) consumed_ += static_cast<std::size_t>(n);
    return n;
  }

  // True when the last request was read to its end (a refused request's body may be left
  // unread; the connection must not be reused then).
  bool RequestReadWhole() const { return request_size_ && consumed_ >= *request_size_; }

  ssize_t write(const char* ptr, size_t size) override {
    if (!Ready(sock_, POLLOUT, write_timeout_ms_)) return -1;
    ssize_t n;
    while ((n = ::send(sock_, ptr, size, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  // The head's size plus its Content-Length; none for a chunked body.
  static std::optional<std::size_t> RequestSize(std::string_view head) {
    std::size_t body = 0;
    for (std::size_t pos = 0; pos < head.size();) {
      std::size_t end = head.find('\n', pos);
      if (end == std::string_view::npos) end = head.size();
      std::string line(head.substr(pos, end - pos));
      std::ranges::transform(line, line.begin(), [](unsigned char c) { return std::tolower(c); });
      if (line.starts_with("transfer-encoding:")) return std::nullopt;
      if (line.starts_with("content-length:")) body = std::strtoull(line.c_str() + 15, nullptr, 10);
      pos = end + 1;
    }
    return head.size() + body;
  }

  // The index just past the blank line that ends the head, or npos.
  std::size_t HeadEnd() const {
    for (std::size_t nl = buffer_.find('\n'); nl != std::string::npos;
         nl = buffer_.find('\n', nl + 1)) {
      if (nl + 1 < buffer_.size() && buffer_[nl + 1] == '\n') return nl + 2;
      if (nl + 2 < buffer_.size() && buffer_[nl + 1] == '\r' && buffer_[nl + 2] == '\n')
        return nl + 3;
    }
    return std::string::npos;
  }

  ssize_t Receive(char* ptr, std::size_t size) const {
    ssize_t n;
    while ((n = ::recv(sock_, ptr, size, 0)) < 0 && errno == EINTR) {
    }
    return n;
  }

  // False once the peer has closed its side.
  bool Alive() const {
    if (!Ready(sock_, POLLIN, 0)) return true;
    char byte;
    return ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
  }

  template <typename Getter>
  void Address(Getter getter, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    ip.clear();
    port = 0;
    if (getter(sock_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&addr);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      port = ntohs(in6->sin6_port);
    }
    ip = text;
  }

  int sock_;
  int read_timeout_ms_;
  int write_timeout_ms_;
  GuardedServer::Connections& connections_;
  std::string buffer_;
  std::size_t offset_ = 0;
  std::size_t consumed_ = 0;                 // bytes of the current request read so far
  std::optional<std::size_t> request_size_;  // head and body of the current request
};

constexpr char kHeadTooLarge[] =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: "
    "0\r\n\r\n";

}  // namespace

GuardedServer::GuardedServer() : connections_(std::make_shared<Connections>()) {
  new_task_queue = [connections = connections_] { return new ConnectionQueue(connections); };
}

int GuardedServer::BindLoopback(int port) {
  int bound = port;
  if (port == 0) {
    bound = bind_to_any_port("127.0.0.1");
  } else if (!bind_to_port("127.0.0.1", port)) {
    bound = -1;
  }
  // The library listens with a backlog of 5; listening again widens it.
  if (bound > 0) ::listen(svr_sock_, SOMAXCONN);
  return bound;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  if (!t_refusing) {
    GuardedStream stream(sock, Millis(read_timeout_sec_, read_timeout_usec_),
                         Millis(write_timeout_sec_, write_timeout_usec_), *connections_);
    for (std::size_t left = keep_alive_max_count_; left > 0 && is_running(); --left) {
      GuardedStream::Head head = stream.ReadHead();
      if (head == GuardedStream::Head::kTooLarge)
        stream.write(kHeadTooLarge, sizeof kHeadTooLarge - 1);
      if (head != GuardedStream::Head::kReady) break;
      bool closed = false;
      served = process_request(stream, left == 1, closed, nullptr);
      if (!served || closed || !stream.RequestReadWhole()) break;
    }
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace quorvel::shell
