// The throwaway sshd servers of scripts/lib/sshd.sh as the SSH tunnel tests see them, and the
// throwaway PostgreSQL reached through a tunnel.
#pragma once

#include <map>
#include <string>

#include "config/connections.h"
#include "ssh/sshtunnel.h"
#include "pg_server.h"

namespace quorvel::testing {

// The settings an sshd.sh instance exported (without the prefix: HOST, PORT, USER, ...).
using SshVars = std::map<std::string, std::string>;

// The servers scripts/test started (prefix QUORVEL_TEST_SSH); empty when there are none.
const SshVars& Ssh();
const PgServer& Pg();

// "HOST:PORT" of the instance; `port_key` picks the forwarding (PORT) or the refusing
// (NOFWD_PORT) server.
std::string SshAddr(const SshVars& ssh, const char* port_key = "PORT");

// A tunnel to the throwaway PostgreSQL by the test user's password, strict known hosts.
ssh::TunnelParams PasswordParams(const SshVars& ssh = Ssh());

// The password profile of the throwaway server through `tunnel`: TLS (verify-full) over a
// loopback port, none over a Unix socket (libpq speaks TLS only over TCP).
config::ConnectionProfile ThroughTunnel(const ssh::SSHTunnel& tunnel);

// The first value of `sql` run on a fresh one-connection pool through `tunnel`, or
// "error: ...".
std::string QueryThrough(const ssh::SSHTunnel& tunnel, const std::string& sql);

// The permission bits of `path` as "0700", or "missing".
std::string Mode(const std::string& path);

}  // namespace quorvel::testing
