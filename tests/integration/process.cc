/*
 * Child processes and polling helpers for integration tests. A Process merges the current
 * environment with overrides, starts argv through posix_spawn, and sends its standard output and
 * error to numbered files under a log folder, which Stdout, Stderr and the WaitFor methods reread
 * on each call. Wait reaps the child and marks it exited, after which Signal and the destructor
 * leave the process id alone. Eventually is the shared poll loop behind the waits.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

extern char** environ;

namespace quorvel::testing {

Process::Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                 const std::string& log_dir) {
  // Counts every Process of the test program, so the first gets process-1.out and process-1.err
  // and later ones never reuse those files.
  static int counter = 0;
  const std::string base = log_dir + "/process-" + std::to_string(++counter);
  stdout_path_ = base + ".out";
  stderr_path_ = base + ".err";

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::size_t eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : env) {
    // An empty value unsets the variable: {"HOME": ""} removes HOME from the child's environment
    // instead of setting it to "".
    if (value.empty()) {
      merged.erase(key);
    } else {
      merged[key] = value;
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [key, value] : merged) env_strings.push_back(key + "=" + value);
  std::vector<char*> envp;
  // envp and args point into env_strings and argv, which both stay alive until posix_spawn has
  // returned.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn does not search PATH, so argv[0] has to be a path to the program. When the spawn
  // fails, pid_ is -1, so Wait returns -1 and Signal and the destructor do nothing.
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
  // SIGKILL is followed by waitpid so the killed child is reaped.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string Process::Stderr() const { return ReadFile(stderr_path_); }
std::string Process::Stdout() const { return ReadFile(stdout_path_); }

bool Process::WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) const {
  return Eventually([&] { return Stderr().find(text) != std::string::npos; }, timeout);
}

bool Process::WaitForStdout(const std::string& text, std::chrono::milliseconds timeout) const {
  return Eventually([&] { return Stdout().find(text) != std::string::npos; }, timeout);
}

int Process::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  int status = 0;
  // Polls with WNOHANG every 50 ms until waitpid reports this child.
  bool done = Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
  if (!done) return -1;
  // Once reaped, the process id may be reused, so Signal and the destructor skip it from now on.
  exited_ = true;
  // Uses the shell convention for a signal: a child ended by signal 15 gives 128 + 15 = 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Process::Signal(int signal) const {
  if (pid_ > 0 && !exited_) ::kill(pid_, signal);
}

int Run(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The condition is tested before the deadline check, so it runs at least once even with a zero
    // timeout.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace quorvel::testing
