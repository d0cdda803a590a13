// Reading whole files and creating private directories, for the stores.
#pragma once

#include <string>

#include "core/error.h"

namespace quorvel::platform {

// The whole content of `path`. A file that does not exist is an error with code kNotFound;
// any other failure is the system's error ("open <path>: ...", "read <path>: ...").
Result<std::string> ReadWholeFile(const std::string& path);

// Creates `dir` and any missing parents, each with permissions 0700; existing directories are
// left as they are. Fails when `dir` exists but is not a directory.
Status MakePrivateDir(const std::string& dir);

// Renames a damaged file to "<path>.corrupt-<Unix time in ns>" so that nothing overwrites it,
// and returns the new path; the rename's system error otherwise.
Result<std::string> MoveAside(const std::string& path);

}  // namespace quorvel::platform
