// A Secret Service of a test's own (scripts/lib/keyring.sh on a private session bus), for tests
// that stop it: the shared test keyring is never touched.
#pragma once

#include <sys/types.h>

#include <string>

namespace quorvel::testing {

class PrivateKeyring {
 public:
  // Starts the bus and gnome-keyring-daemon; ok() tells whether they answer.
  PrivateKeyring();
  // Lets the daemon run again and stops both.
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  bool ok() const { return daemon_pid_ > 0 && !address_.empty(); }
  // The value for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  // What keyring.sh said when it failed.
  const std::string& log() const { return log_; }

  // Stops (SIGSTOP) and continues (SIGCONT) the keyring daemon: a Secret Service that hangs.
  void Freeze() const;
  void Thaw() const;

 private:
  std::string dir_;
  std::string address_;
  std::string log_;
  pid_t daemon_pid_ = -1;
};

}  // namespace quorvel::testing
