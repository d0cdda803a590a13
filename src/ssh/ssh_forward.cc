/*
 * Serves an SSH local port forward on a thread of its own. Start creates an eventfd for waking the
 * thread and starts Run. Run polls that eventfd, the listener, the session socket and every
 * accepted connection. For each connection it opens a channel to the target through libssh, and
 * Pump copies bytes both ways. Stop records a reason in the shared link state, writes the eventfd
 * and joins the thread. LinkCheck returns a closure that reports that state. Run owns the session
 * and frees it when it ends; Start frees it itself when it fails before Run starts.
 */
#include "ssh/ssh_forward.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/log.h"

namespace quorvel::ssh {
namespace {

// Sets the size of the single buffer Run shares with every Pump call and the most bytes one recv
// or channel read takes.
constexpr std::size_t kChunk = 64 * 1024;

// Counts EINTR with the would-block errors, so an interrupted call is retried on a later pass
// instead of ending the forward.
bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// One accepted local connection and its channel. Each direction holds at most one chunk in
// flight, so a slow reader on one side never makes the tunnel buffer without bound.
struct Forward {
  int fd = -1;
  ssh_channel channel = nullptr;
  bool open = false;         // the channel was confirmed by the server
  bool local_eof = false;    // the local side ended (or failed)
  bool remote_eof = false;   // the channel ended (or failed)
  bool done = false;         // to be closed
  std::string to_channel;    // read locally, not yet written to the channel
  std::string to_local;      // read from the channel, not yet sent locally

  // Erasing a Forward from Run's vector frees its channel and closes its socket.
  ~Forward() {
    if (channel != nullptr) ssh_channel_free(channel);  // closes an open channel
    if (fd >= 0) ::close(fd);
  }

  // Asks for POLLIN only once the channel is open and the previous chunk has gone out. Local data
  // that cannot move yet therefore stays in the socket rather than in memory.
  short LocalEvents() const {
    short events = 0;
    if (open && !local_eof && to_channel.empty()) events |= POLLIN;
    if (!to_local.empty()) events |= POLLOUT;
    return events;
  }
};

// Moves what can move without blocking; true when anything did.
bool Pump(Forward& f, const std::string& host, int port, char* buf) {
  bool progress = false;
  if (!f.open) {
    // A non-blocking session answers SSH_AGAIN until the server replies, so each Pump call retries
    // the open. The originator address passed here is only reported to the server.
    int rc = ssh_channel_open_forward(f.channel, host.c_str(), port, "127.0.0.1", 0);
    if (rc == SSH_AGAIN) return false;
    if (rc != SSH_OK) {
      log::Debug("quorvel: ssh forward refused",
                 {{"target", JoinHostPort(host, port)},
                  {"error", ssh_get_error(ssh_channel_get_session(f.channel))}});
      f.done = true;
      return true;
    }
    f.open = true;
    progress = true;
  }

  // Reads only when the last chunk has been fully written, which keeps one chunk in flight.
  if (!f.local_eof && f.to_channel.empty()) {
    ssize_t n = ::recv(f.fd, buf, kChunk, 0);
    if (n > 0) {
      f.to_channel.assign(buf, static_cast<std::size_t>(n));
      progress = true;
    } else if (n == 0 || !WouldBlock(errno)) {
      f.local_eof = true;
      progress = true;
    }
  }
  if (!f.to_channel.empty()) {
    // Writes no more than the remote window allows. When the window is 0 the chunk waits for the
    // server to enlarge it.
    std::uint32_t window = ssh_channel_window_size(f.channel);
    if (window > 0) {
      auto len = static_cast<std::uint32_t>(std::min<std::size_t>(window, f.to_channel.size()));
      int n = ssh_channel_write(f.channel, f.to_channel.data(), len);
      if (n == SSH_ERROR) {
        f.done = true;
        return true;
      }
      if (n > 0) {
        f.to_channel.erase(0, static_cast<std::size_t>(n));
        progress = true;
      }
    }
  }

  if (!f.remote_eof && f.to_local.empty()) {
    int n = ssh_channel_read_nonblocking(f.channel, buf, kChunk, 0);
    if (n > 0) {
      f.to_local.assign(buf, static_cast<std::size_t>(n));
      progress = true;
    } else if ((n < 0 && n != SSH_AGAIN) || ssh_channel_is_closed(f.channel) ||
               (n == 0 && ssh_channel_is_eof(f.channel))) {
      f.remote_eof = true;
      progress = true;
    }
  }
  if (!f.to_local.empty()) {
    // MSG_NOSIGNAL makes a closed peer return EPIPE instead of raising SIGPIPE. After a partial
    // send, the rest stays in to_local.
    ssize_t n = ::send(f.fd, f.to_local.data(), f.to_local.size(), MSG_NOSIGNAL);
    if (n > 0) {
      f.to_local.erase(0, static_cast<std::size_t>(n));
      progress = true;
    } else if (n < 0 && !WouldBlock(errno)) {
      f.done = true;
      return true;
    }
  }

  // Either direction ending ends the forward, once what it carried has been passed on.
  if ((f.local_eof && f.to_channel.empty()) || (f.remote_eof && f.to_local.empty())) {
    f.done = true;
    progress = true;
  }
  return progress;
}

bool SessionUp(ssh_session session) {
  // The session counts as up only while it is connected and neither closed flag is set.
  return ssh_is_connected(session) != 0 &&
         (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

}  // namespace

SSHTunnel::Loop::Loop(ssh_session session, TunnelListener listener, int wake,
                      std::string ssh_addr, std::string target_host, int target_port)
    : local(listener.local()),
      local_addr(listener.address()),
      session_(session),
      listener_(std::move(listener)),
      wake_(wake),
      ssh_addr_(std::move(ssh_addr)),
      target_host_(std::move(target_host)),
      target_port_(target_port) {}

// Start owns the session and listener from the moment it is called. If the eventfd cannot be made,
// no loop will free them, so Start closes and frees them here.
Result<std::unique_ptr<SSHTunnel::Loop>> SSHTunnel::Loop::Start(ssh_session session,
                                                                TunnelListener listener,
                                                                std::string ssh_addr,
                                                                std::string target_host,
                                                                int target_port) {
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    int err = errno;
    listener.Close();
    ssh_disconnect(session);
    ssh_free(session);
    return WrapFail("start ssh tunnel", SystemError("eventfd", err));
  }
  std::unique_ptr<Loop> loop(new Loop(session, std::move(listener), wake, std::move(ssh_addr),
                                      std::move(target_host), target_port));
  // The raw pointer stays valid because the destructor calls Stop, which joins this thread before
  // the Loop is freed.
  loop->thread_ = std::thread([raw = loop.get()] { raw->Run(); });
  return loop;
}

// wake_ is closed only after Stop has joined the thread, so Run can never poll a closed
// descriptor.
SSHTunnel::Loop::~Loop() {
  (void)Stop();
  ::close(wake_);
}

std::function<Status()> SSHTunnel::Loop::LinkCheck() const {
  // An empty reason means the link is healthy; otherwise the check returns the recorded reason as
  // the error.
  return [link = link_]() -> Status {
    std::lock_guard lock(link->mu);
    if (link->down.empty()) return {};
    return Fail(Error(link->down));
  };
}

void SSHTunnel::Loop::SetDown(std::string why) {
  std::lock_guard lock(link_->mu);
  // The first reason wins, so a lost connection is still reported after Stop later records
  // "closed".
  if (link_->down.empty()) link_->down = std::move(why);
}

Status SSHTunnel::Loop::Stop() {
  {
    std::lock_guard lock(mu_);
    // closed_ makes Stop idempotent: a second call returns at once.
    if (closed_) return {};
    closed_ = true;
  }
  SetDown("ssh tunnel to " + ssh_addr_ + " closed");
  std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  return {};
}

void SSHTunnel::Loop::Run() {
  ssh_set_blocking(session_, 0);
  ssh_event event = ssh_event_new();
  const bool added = event != nullptr && ssh_event_add_session(event, session_) == SSH_OK;
  // If the session cannot join the event, the loop starts out down. It keeps serving the listener
  // but drops each connection it accepts.
  bool up = added;
  std::vector<std::unique_ptr<Forward>> forwards;
  std::vector<pollfd> fds;
  auto buf = std::make_unique<char[]>(kChunk);

  while (true) {
    fds.clear();
    fds.push_back({wake_, POLLIN, 0});
    fds.push_back({listener_.fd(), POLLIN, 0});
    // poll ignores a negative fd, so a lost session stops being watched.
    int ssh_fd = up ? ssh_get_fd(session_) : -1;
    short ssh_events = POLLIN;
    // POLLOUT is requested only while libssh has output pending, which keeps poll from waking over
    // and over.
    if (up && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) ssh_events |= POLLOUT;
    fds.push_back({ssh_fd, ssh_events, 0});  // a negative fd is ignored by poll
    for (const auto& f : forwards) fds.push_back({f->fd, f->LocalEvents(), 0});

    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    // Any event on the wake fd ends the loop, whatever else is ready.
    if (fds[0].revents != 0) break;

    if (fds[1].revents != 0) {
      while (true) {
        // Accepts until the non-blocking listener has no connection left (accept4 then fails), so
        // one wake-up drains the whole backlog.
        int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (!listener_.FromThisProcess(fd)) {
          log::Warn("quorvel: ssh tunnel closed a connection from another process",
                    {{"local", local_addr}});
          ::close(fd);
          continue;
        }
        auto f = std::make_unique<Forward>();
        f->fd = fd;
        f->channel = up ? ssh_channel_new(session_) : nullptr;
        // Without a channel the Forward is destroyed at the end of this iteration, which closes
        // the accepted socket.
        if (f->channel != nullptr) forwards.push_back(std::move(f));  // else closed: no session
      }
    }
    // A timeout of 0 makes libssh process what is already waiting on the session socket without
    // blocking. An error or a closed status marks the link down once.
    if (up && ((fds[2].revents != 0 && ssh_event_dopoll(event, 0) == SSH_ERROR) ||
               !SessionUp(session_))) {
      up = false;
      std::string reason = ssh_get_error(session_);
      SetDown("ssh connection to " + ssh_addr_ + " lost" + (reason.empty() ? "" : " (" + reason + ")"));
    }
    // Once the session is down, every forward is dropped. The loop goes on so later connections
    // are still accepted and then closed.
    if (!up && !forwards.empty()) {
      log::Debug("quorvel: ssh session ended; closing forwarded connections",
                 {{"count", forwards.size()}});
      forwards.clear();
      continue;
    }

    bool progress = true;
    // Channel data that libssh has already buffered does not show up on any fd, and one pass can
    // free space that lets another read happen. Pumping therefore repeats until no forward moves
    // before going back to poll.
    while (progress) {
      progress = false;
      for (auto& f : forwards) {
        if (!f->done && Pump(*f, target_host_, target_port_, buf.get())) progress = true;
      }
    }
    std::erase_if(forwards, [](const auto& f) { return f->done; });
  }

  // Channels belong to the session, so the forwards are freed before the session is disconnected
  // and freed.
  forwards.clear();
  listener_.Close();
  if (event != nullptr) {
    if (added) ssh_event_remove_session(event, session_);
    ssh_event_free(event);
  }
  ssh_disconnect(session_);
  ssh_free(session_);
  session_ = nullptr;
}

}  // namespace quorvel::ssh
