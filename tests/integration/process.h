// A child process for integration tests: started with extra environment, its standard error
// collected in a file the test can search while it runs.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/temp_dir.h"  // TempDir and ReadFile, which the integration tests use too

namespace quorvel::testing {

class Process {
 public:
  // Starts `argv` with the current environment plus `env` (an empty value unsets a variable).
  // Standard output and error go to files under `log_dir`.
  Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
          const std::string& log_dir);
  ~Process();  // kills the process if it still runs

  // Waits until the process's standard error (or output) contains `text`; false after `timeout`.
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) const;
  bool WaitForStdout(const std::string& text, std::chrono::milliseconds timeout) const;
  std::string Stderr() const;
  std::string Stdout() const;

  // Waits for the process to end; its exit status, or -1 after `timeout`.
  int Wait(std::chrono::milliseconds timeout);
  void Signal(int signal) const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string stdout_path_;
  std::string stderr_path_;
};

// Runs a shell command; its exit status.
int Run(const std::string& command);

// Waits until `condition` holds, polling every 50 ms; false after `timeout`.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace quorvel::testing
