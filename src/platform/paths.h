// Per-user application directories.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvel::platform {

// Kinds of per-user directory. Callers may pass any integer; unknown kinds resolve like
// config on Linux, like data on Windows and like Application Support on macOS.
enum DirKind : int { kConfigDir = 0, kDataDir = 1, kCacheDir = 2 };

// Looks up an environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The base directory of `kind` on the system named `os` ("windows", "darwin", anything else
// meaning the XDG rules), from the environment and the home directory. Environment values are
// used unchanged, relative or not. Pure: touches neither the environment nor the file system.
// Fails with "platform: cannot resolve directory: home directory is unknown" when the
// environment gives nothing and `home` is empty.
Result<std::string> ResolveBaseDir(std::string_view os, int kind, const EnvLookup& env,
                                   std::string_view home);

// The application directory of `kind` on this system: the base directory joined with
// "quorvel". The home directory comes from HOME or, failing that, the password database.
// Creates nothing.
Result<std::string> AppDir(int kind);

// The name of the system this program was built for, as ResolveBaseDir expects it.
std::string_view BuildOs();

}  // namespace quorvel::platform
