// The OpenSSH known_hosts file of SSH tunnels (private to sshtunnel.cc).
#pragma once

#include <libssh/libssh.h>

#include <string>

#include "core/error.h"

namespace quorvel::ssh::detail {

// `path`, or ~/.ssh/known_hosts when it is empty ("resolve home dir: ..." without a home).
Result<std::string> KnownHostsPath(const std::string& path);

// Creates the file's folder (0700, "create ssh dir: ...") and an empty file (0600,
// "create known_hosts: ...") when the file does not exist.
Status EnsureKnownHostsFile(const std::string& path);

// Fails with "load known_hosts PATH: ..." when the file cannot be read.
Status LoadKnownHosts(const std::string& path);

// The name known_hosts uses for host:port: the bare host for port 22, else "[host]:port".
std::string NormalizeKnownHost(const std::string& host, int port);

// Checks the connected session's host key against the file that was set as its known-hosts
// file. An unknown host is appended and accepted when `accept_new` is set; a changed key is
// always rejected and leaves the file untouched.
Status VerifyHostKey(ssh_session session, const std::string& path, const std::string& host,
                     int port, bool accept_new);

}  // namespace quorvel::ssh::detail
