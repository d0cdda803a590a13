// Whole-file replacement that never leaves a half-written file behind.
#pragma once

#include <string_view>
#include <sys/types.h>

#include "core/error.h"

namespace quorvel::platform {

// Replaces the file at `path` with exactly `bytes`, with permission bits `mode`.
// Writes a fresh, exclusively created ".<name>.tmp-<random>" beside the target, syncs it and
// renames it over the target. On any failure the temporary file is removed, the target is left
// as it was, and the failing step's system error is returned ("create temp file: ...",
// "write ...", "sync ...", "rename ..."). The directory must exist and is not synced.
// Not serialised: callers writing one target from several threads hold their own lock.
Status AtomicWriteFile(std::string_view path, std::string_view bytes, mode_t mode);

}  // namespace quorvel::platform
