/*
 * Drives a page through a small WebSocket client on a plain TCP socket to the inspector on
 * loopback. Connect performs the HTTP upgrade, reads the response head, then waits for the target
 * announcement and keeps the target's id. Command wraps each protocol command in
 * Target.sendMessageToTarget and reads frames until the reply carrying the same id returns,
 * skipping everything else. Evaluate chains two commands: it evaluates the expression wrapped in
 * Promise.resolve, then awaits that promise by value. Every call shares the one socket, the target
 * id and the rising command id.
 */
#include "page_script.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace quorvel::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Loops because send may write only part of the buffer. EINTR retries, and MSG_NOSIGNAL turns a
// closed peer into an error return instead of SIGPIPE. A zero-byte send also counts as failure.
Status WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(SystemError("inspector: send", errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Fills exactly `size` bytes or fails; a zero read means the peer closed before the count was
// reached. With the SO_RCVTIMEO set in Connect, a silent peer makes recv fail instead of blocking
// forever.
Result<std::string> ReadExactly(int fd, std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::recv(fd, out.data() + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(SystemError("inspector: receive", errno));
    if (n == 0) return Fail("inspector: connection closed");
    done += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace

// Binds a throwaway socket to port 0, reads back the port the kernel chose, then closes it, so the
// port is only likely to be free when used later. Returns 0 if any step fails.
int PageScript::FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(0);
  socklen_t length = sizeof addr;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

Result<std::unique_ptr<PageScript>> PageScript::Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(SystemError("inspector: socket", errno));
  // Owned from here, so every early return closes the socket through the destructor.
  std::unique_ptr<PageScript> inspector(new PageScript(fd));
  // Each recv gives up after 60 s without data.
  timeval limit{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr = Loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return Fail(SystemError("inspector: connect", errno));
  }
  const std::string host = "127.0.0.1:" + std::to_string(port);
  if (auto sent = WriteAll(fd, "GET /socket/1/1/WebPage HTTP/1.1\r\nHost: " + host +
                                   "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Key: cXVvcnZlbCB0ZXN0IGtleQ==\r\n"
                                   "Sec-WebSocket-Version: 13\r\n\r\n");
      !sent) {
    return Fail(sent.error());
  }
  // Reads the response one byte at a time so that no byte of the first WebSocket frame is
  // swallowed with the head.
  std::string head;
  while (!head.ends_with("\r\n\r\n")) {
    auto byte = ReadExactly(fd, 1);
    if (!byte) return Fail(byte.error());
    head += *byte;
  }
  if (!head.starts_with("HTTP/1.1 101")) return Fail("inspector: handshake refused: {}", head);
  // The inspector announces the page target first.
  for (;;) {
    auto message = inspector->ReadMessage();
    if (!message) return Fail(message.error());
    Json event = Json::parse(*message, nullptr, false);
    // Other messages are skipped; the loop ends only on this announcement or on a read failure.
    if (event.value("method", "") == "Target.targetCreated") {
      inspector->target_ = event["params"]["targetInfo"].value("targetId", "");
      return inspector;
    }
  }
}

PageScript::~PageScript() {
  if (fd_ >= 0) ::close(fd_);
}

Status PageScript::SendText(const std::string& text) {
  std::string frame = "\x81";  // one text frame
  const std::size_t size = text.size();
  // Length encoding: under 126 fits in seven bits, under 65536 takes marker 126 plus two
  // big-endian bytes, and anything larger takes 127 plus eight bytes. The 0x80 bit marks the
  // payload as masked. For example, 300 bytes gives 0xFE, 0x01, 0x2C.
  if (size < 126) {
    frame += static_cast<char>(0x80 | size);
  } else if (size < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size & 0xff);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xff);
  }
  const char mask[4] = {0x51, 0x76, 0x65, 0x6c};  // clients must mask; any key will do
  frame.append(mask, 4);
  // Each payload byte is XORed with the key byte at its position mod 4.
  for (std::size_t i = 0; i < size; ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
  return WriteAll(fd_, frame);
}

// Joins fragments until a frame with the FIN bit (0x80 of the first byte) arrives, appending
// continuation payloads to the same message.
Result<std::string> PageScript::ReadMessage() {
  std::string message;
  for (;;) {
    auto head = ReadExactly(fd_, 2);
    if (!head) return Fail(head.error());
    const auto b0 = static_cast<unsigned char>((*head)[0]);
    const auto b1 = static_cast<unsigned char>((*head)[1]);
    // Seven-bit length; 126 or 127 means a 2- or 8-byte big-endian length follows.
    std::uint64_t size = b1 & 0x7f;
    if (size >= 126) {
      auto extended = ReadExactly(fd_, size == 126 ? 2 : 8);
      if (!extended) return Fail(extended.error());
      size = 0;
      for (char c : *extended) size = (size << 8) | static_cast<unsigned char>(c);
    }
    std::string mask;
    // A masked frame's key follows the length and is undone after the payload is read.
    if ((b1 & 0x80) != 0) {
      auto key = ReadExactly(fd_, 4);
      if (!key) return Fail(key.error());
      mask = *key;
    }
    auto payload = ReadExactly(fd_, size);
    if (!payload) return Fail(payload.error());
    if (!mask.empty()) {
      for (std::size_t i = 0; i < payload->size(); ++i) (*payload)[i] ^= mask[i % 4];
    }
    const int opcode = b0 & 0x0f;
    if (opcode == 0x8) return Fail("inspector: connection closed");
    if (opcode == 0x9 || opcode == 0xA) continue;  // ping and pong carry no message
    message += *payload;
    if ((b0 & 0x80) != 0) return message;
  }
}

// The outer wrapper and the inner command use the same id. The wrapper's own reply is ignored
// because only dispatchMessageFromTarget events are examined, and the inner reply is matched by
// id.
Result<Json> PageScript::Command(const std::string& method, Json params) {
  const int id = next_id_++;
  Json inner{{"id", id}, {"method", method}, {"params", std::move(params)}};
  Json outer{{"id", id},
             {"method", "Target.sendMessageToTarget"},
             {"params", {{"targetId", target_}, {"message", inner.dump()}}}};
  if (auto sent = SendText(outer.dump()); !sent) return Fail(sent.error());
  for (;;) {
    auto message = ReadMessage();
    if (!message) return Fail(message.error());
    Json event = Json::parse(*message, nullptr, false);
    if (event.value("method", "") != "Target.dispatchMessageFromTarget") continue;
    Json reply = Json::parse(event["params"].value("message", ""), nullptr, false);
    // Replies to other ids and unparsable text (not an object) are skipped.
    if (!reply.is_object() || reply.value("id", 0) != id) continue;
    if (reply.contains("error")) return Fail("inspector: {}: {}", method, reply["error"].dump());
    return reply["result"];
  }
}

// Promise.resolve makes a plain value and a promise look alike, so one awaitPromise serves both.
// returnByValue asks for the value itself rather than an object handle, which is why a string
// arrives in result.value.
Result<std::string> PageScript::Evaluate(const std::string& expression) {
  auto promise =
      Command("Runtime.evaluate", {{"expression", "Promise.resolve((" + expression + "))"}});
  if (!promise) return Fail(promise.error());
  // At this point wasThrown means the expression threw synchronously; after awaitPromise it means
  // the promise rejected.
  if (promise->value("wasThrown", false)) {
    return Fail("thrown: {}", (*promise)["result"].value("description", ""));
  }
  auto settled =
      Command("Runtime.awaitPromise",
              {{"promiseObjectId", (*promise)["result"]["objectId"]}, {"returnByValue", true}});
  if (!settled) return Fail(settled.error());
  const Json& value = (*settled)["result"];
  if (settled->value("wasThrown", false)) {
    return Fail("rejected: {}", value.value("description", value.dump()));
  }
  if (!value.contains("value") || !value["value"].is_string()) {
    return Fail("not a string: {}", value.dump());
  }
  return value["value"].get<std::string>();
}

}  // namespace quorvel::testing
