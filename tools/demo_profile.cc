// quorvel_demo_profile HOST PORT DATABASE USER, the password on standard input: keeps the
// connection profile "Local demo" of `./scripts/run --demo` pointing at this run's demo server.
//
// The connection store is opened exactly as Quorvel opens it at start-up (same configuration
// directory, local key and secret store), so the password goes where every profile's password
// goes and never into a plain file or onto a command line. Then:
//   - no profile is named "Local demo": one is created (TLS required, not verified: the demo
//     server's certificate is new each run);
//   - a "Local demo" with the given host, database and user is the demo's own: its port and
//     password become this run's;
//   - any other "Local demo" is the user's own and is left as it is.
// Prints what it did. Exit status: 0 in those three cases, 1 when the store fails, 2 for a
// wrong command line.
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "config/crypto.h"
#include "config/secretstore.h"
#include "config/store.h"
#include "core/error.h"
#include "platform/paths.h"

namespace quorvel {
namespace {

constexpr char kProfileName[] = "Local demo";
constexpr char kUsage[] =
    "usage: quorvel_demo_profile HOST PORT DATABASE USER   (the password on standard input)\n";

enum class Outcome { kCreated, kUpdated, kKept };

// Whether `profile` is one this tool saved for a server like `demo`.
bool IsDemoProfile(const config::ConnectionProfile& profile,
                   const config::ConnectionProfile& demo) {
  return profile.host == demo.host && profile.database == demo.database &&
         profile.username == demo.username;
}

Result<Outcome> SaveDemoProfile(const config::ConnectionProfile& demo) {
  auto config_dir = platform::AppDir(platform::kConfigDir);
  if (!config_dir) return WrapFail("resolve config dir", config_dir.error());
  auto key = config::LoadOrGenerateKey(*config_dir);
  if (!key) return WrapFail("load encryption key", key.error());
  auto store =
      config::ConnectionStore::Open(*config_dir, *key, config::NewSecretStore(*config_dir, *key));
  if (!store) return WrapFail("open connection store", store.error());
  auto profiles = (*store)->List();
  if (!profiles) return Fail(profiles.error());

  bool named = false;
  for (config::ConnectionProfile profile : *profiles) {
    if (profile.name != kProfileName) continue;
    named = true;
    if (!IsDemoProfile(profile, demo)) continue;
    profile.port = demo.port;
    profile.password = demo.password;
    if (auto saved = (*store)->Save(profile); !saved) return Fail(saved.error());
    return Outcome::kUpdated;
  }
  if (named) return Outcome::kKept;
  if (auto saved = (*store)->Save(demo); !saved) return Fail(saved.error());
  return Outcome::kCreated;
}

int Main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  config::ConnectionProfile demo;
  demo.name = kProfileName;
  demo.host = argv[1];
  std::string_view port = argv[2];
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), demo.port);
  if (ec != std::errc() || end != port.data() + port.size()) {
    fmt::print(stderr, "quorvel_demo_profile: invalid port {:?}\n{}", port, kUsage);
    return 2;
  }
  demo.database = argv[3];
  demo.username = argv[4];
  demo.ssl_mode = "require";
  if (!std::getline(std::cin, demo.password) || demo.password.empty()) {
    fmt::print(stderr, "quorvel_demo_profile: no password on standard input\n{}", kUsage);
    return 2;
  }

  Result<Outcome> outcome = SaveDemoProfile(demo);
  if (!outcome) {
    fmt::print(stderr, "quorvel_demo_profile: {}\n", outcome.error().message());
    return 1;
  }
  switch (*outcome) {
    case Outcome::kCreated:
      fmt::print("demo: saved the connection profile \"{}\"\n", kProfileName);
      break;
    case Outcome::kUpdated:
      fmt::print("demo: pointed the connection profile \"{}\" at this run's server\n",
                 kProfileName);
      break;
    case Outcome::kKept:
      fmt::print(
          "demo: a connection profile \"{}\" of your own exists and was left as it is; "
          "rename it and run the demo again to have the demo's profile saved\n",
          kProfileName);
      break;
  }
  return 0;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) { return quorvel::Main(argc, argv); }
