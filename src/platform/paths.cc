/*
 * Works out per-user directories. ResolveBaseDir chooses an environment variable and a fallback
 * under the home directory from the system name and kind, and depends only on its arguments.
 * AppDir supplies the real inputs: BuildOs's name, the process environment and HomeDir. It then
 * adds the "quorvel" folder.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace quorvel::platform {
namespace {

// Joins with the separator of the target system, not of the running one.
std::string Join(std::string_view os, std::string_view base, std::vector<std::string_view> parts) {
  const char sep = os == "windows" ? '\\' : '/';
  std::string out(base);
  for (std::string_view p : parts) {
    if (!out.empty() && out.back() != sep) out += sep;
    out += p;
  }
  return out;
}

std::string HomeDir() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // getpwuid_r stores the entry's strings in buf. If the lookup fails or finds no entry, the
  // result is empty.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  // An empty home makes ResolveBaseDir fail unless the environment gives the directory.
  return "";
}

}  // namespace

Result<std::string> ResolveBaseDir(std::string_view os, int kind, const EnvLookup& env,
                                   std::string_view home) {
  std::string_view variable;
  std::vector<std::string_view> fallback;
  if (os == "windows") {
    if (kind == kConfigDir) {
      variable = "AppData";
      fallback = {"AppData", "Roaming"};
    } else {
      variable = "LocalAppData";
      fallback = {"AppData", "Local"};
    }
  } else if (os == "darwin") {
    fallback = kind == kCacheDir ? std::vector<std::string_view>{"Library", "Caches"}
                                 : std::vector<std::string_view>{"Library", "Application Support"};
  } else if (kind == kDataDir) {
    variable = "XDG_DATA_HOME";
    fallback = {".local", "share"};
  } else if (kind == kCacheDir) {
    variable = "XDG_CACHE_HOME";
    fallback = {".cache"};
  } else {
    variable = "XDG_CONFIG_HOME";
    fallback = {".config"};
  }
  if (!variable.empty()) {
    // A variable set to "" is treated as unset and falls through to home.
    if (std::optional<std::string> value = env(variable); value && !value->empty()) return *value;
  }
  if (home.empty()) return Fail("platform: cannot resolve directory: home directory is unknown");
  return Join(os, home, fallback);
}

std::string_view BuildOs() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

Result<std::string> AppDir(int kind) {
  auto env = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  Result<std::string> base = ResolveBaseDir(BuildOs(), kind, env, HomeDir());
  if (!base) return base;
  // This join uses std::filesystem, so it takes the running system's separator:
  // XDG_CONFIG_HOME=/tmp/qv-config gives /tmp/qv-config/quorvel.
  return (std::filesystem::path(*base) / "quorvel").string();
}

}  // namespace quorvel::platform
