/*
 * Tests the guarded server over real loopback sockets. The fixture registers three routes: a GET
 * answering "hi", a POST that echoes its body, and a pre-routing refusal of /refused with 401. It
 * then binds a free loopback port, runs the server on a thread of its own and waits for one good
 * answer. Raw-socket helpers send hand-written request heads and collect everything up to the
 * server's close, so the tests can drive the connection cap, the head limits, unread bodies on
 * kept-alive connections and the head timeout. TearDown stops the server before joining its
 * thread, since the listen call only returns after stop().
 */
#include "shell/http_guard.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace quorvel::shell {
namespace {

class GuardedServerTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hi", "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "text/plain");
    });
    // Answers 401 at the pre-routing stage, before any route handler runs, so a POST body sent to
    // /refused is left unread on the connection; the unread-body test depends on this.
    server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      if (req.path != "/refused") return httplib::Server::HandlerResponse::Unhandled;
      res.status = 401;
      return httplib::Server::HandlerResponse::Handled;
    });
    port_ = server_.BindLoopback(0);
    ASSERT_GT(port_, 0);
    // listen_after_bind blocks until stop(), so it needs a thread of its own.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Proves the server accepts and answers before any test starts; a failed ASSERT here ends the
    // test.
    ASSERT_TRUE(Hello());
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
  }

  // A connected socket that has sent nothing.
  int Connect() const {
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return sock;
  }

  // Sends `head` on a new connection; the server's whole answer (up to its close).
  std::string Exchange(const std::string& head) const {
    // The send uses MSG_NOSIGNAL so that writing to a socket the server has already closed cannot
    // end the test process with SIGPIPE.
    int sock = Connect();
    ::send(sock, head.data(), head.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[4096];
    pollfd fd{sock, POLLIN, 0};
    // Reads until the server closes (recv returns 0), a recv error, or 10 s with no data. A server
    // that leaves the connection open therefore costs 10 s and yields only what arrived.
    while (::poll(&fd, 1, 10'000) > 0) {
      ssize_t n = ::recv(sock, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(sock);
    return answer;
  }

  bool Hello() const {
    httplib::Client client("127.0.0.1", port_);
    // A 5 s read timeout turns a stuck server into a failed Hello instead of a hung test.
    client.set_read_timeout(5, 0);
    auto res = client.Get("/hello");
    return res && res->status == 200 && res->body == "hi";
  }

  GuardedServer server_;
  std::thread thread_;
  int port_ = 0;
};

// Counts this process's threads on Linux by listing /proc/self/task and skipping names that start
// with '.' ("." and ".."). Returns 0 if the directory cannot be opened.
int ThreadCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return count;
}

TEST_F(GuardedServerTest, IdleConnectionsNeitherGrowThreadsNorLockOutARealRequest) {
  const int threads_before = ThreadCount();
  std::vector<int> idle;
  // 200 idle connections are far more than kMaxConnections (64), so the server must cut waiting
  // connections to keep room.
  for (int i = 0; i < 200; ++i) idle.push_back(Connect());
  // Every request still gets its answer while the 200 connections stay open on this side.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Hello()) << "request " << i;
  // Allows up to threads_before + 128 threads, slack above the 64 connection threads.
  EXPECT_LE(ThreadCount(), threads_before + 2 * GuardedServer::kMaxConnections);
  for (int sock : idle) ::close(sock);
}

TEST_F(GuardedServerTest, OversizedRequestHeadsAreRefused) {
  std::string many = "GET /hello HTTP/1.1\r\nHost: x\r\n";
  // The request line, Host and 200 fields make 202 lines, over kMaxHeadLines (100).
  for (int i = 0; i < 200; ++i) many += "X-Field-" + std::to_string(i) + ": 1\r\n";
  std::string long_field =
      "GET /hello HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20'000, 'a') + "\r\n";
  // The third case has no blank line, so the head never ends; it must still get 431 from its size
  // (20 000 bytes > 16 KiB) rather than wait for the timeout.
  for (const std::string& head : {many + "\r\n", long_field + "\r\n", long_field}) {
    EXPECT_TRUE(Exchange(head).starts_with("HTTP/1.1 431 ")) << head.substr(0, 40);
  }
  // After the refusals, a normal head still gets 200; Connection: close makes the server close, so
  // Exchange returns at once.
  EXPECT_TRUE(Exchange("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                  .starts_with("HTTP/1.1 200 "));
}

TEST_F(GuardedServerTest, ABodyLeftUnreadIsNeverTakenForTheNextRequest) {
  const std::string body = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";  // looks like a request
  const std::string post =
      "POST /refused HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  std::string answer =
      Exchange(post + "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // The answer must hold the 401 and no "hi" at all. Neither the body (which looks like GET
  // /hello) nor the real GET after it may be served, so the connection goes no further than the
  // 401.
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 ")) << answer;
  EXPECT_EQ(answer.find("HTTP/1.1 400 "), std::string::npos) << answer;
  EXPECT_EQ(answer.find("hi"), std::string::npos)
      << "the refused request's body was served as a request";
  // A body that is read keeps the connection for the next request.
  answer = Exchange(
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
      "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_NE(answer.find("abc"), std::string::npos) << answer;
  // ends_with holds because Connection: close on the second request ends the answer right after
  // its "hi" body.
  EXPECT_TRUE(answer.ends_with("hi")) << answer;
}

TEST_F(GuardedServerTest, AHeadThatDoesNotArriveInTimeIsCut) {
  // Half a head, then nothing: the server closes the connection without an answer.
  EXPECT_EQ(Exchange("GET /hello HTTP/1.1\r\nHost: x\r\n"), "");
}

}  // namespace
}  // namespace quorvel::shell
