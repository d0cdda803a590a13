/*
 * Starts a private Secret Service through keyring.sh's keyring_start and stops it through
 * keyring_stop in the destructor. The constructor reads the folder and bus address from the
 * script's output, and the daemon's process id from a file in that folder. Freeze and Thaw send
 * SIGSTOP and SIGCONT to that process id.
 */
#include "private_keyring.h"

#include <signal.h>

#include <sstream>

#include "process.h"

namespace quorvel::testing {
namespace {

std::string Script() { return std::string(QUORVEL_SOURCE_DIR) + "/scripts/lib/keyring.sh"; }

// Drops trailing newlines and spaces, so a pid file holding only a line break counts as empty.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

PrivateKeyring::PrivateKeyring() {
  TempDir out;
  const std::string info = out.path() + "/info";
  const std::string errors = out.path() + "/errors";
  // The daemons outlive this shell; their folder and bus address are written for us.
  Run("bash -c 'source " + Script() + " && keyring_start && " +
      "echo \"$QUORVEL_TEST_KEYRING_DIR\" && echo \"$QUORVEL_TEST_DBUS_ADDRESS\"' </dev/null >" + info + " 2>" +
      errors);
  std::istringstream lines(ReadFile(info));
  // The first output line is the keyring folder and the second is the bus address; a line that is
  // missing leaves its string empty.
  std::getline(lines, dir_);
  std::getline(lines, address_);
  log_ = ReadFile(errors);
  // With no folder the start failed: the pid stays -1, so ok() is false and the destructor does
  // nothing.
  if (dir_.empty()) return;
  std::string pid = Trim(ReadFile(dir_ + "/keyring.pid"));
  if (!pid.empty()) daemon_pid_ = static_cast<pid_t>(std::stol(pid));
}

PrivateKeyring::~PrivateKeyring() {
  if (dir_.empty()) return;
  // Thaw runs first, so a daemon left stopped by Freeze is running again when keyring_stop acts on
  // it.
  Thaw();
  // The folder is passed in the environment so keyring_stop finds the daemons this object started.
  Run("QUORVEL_TEST_KEYRING_DIR='" + dir_ + "' bash -c 'source " + Script() + " && keyring_stop' >/dev/null 2>&1");
}

void PrivateKeyring::Freeze() const {
  if (daemon_pid_ > 0) ::kill(daemon_pid_, SIGSTOP);
}

void PrivateKeyring::Thaw() const {
  if (daemon_pid_ > 0) ::kill(daemon_pid_, SIGCONT);
}

}  // namespace quorvel::testing
