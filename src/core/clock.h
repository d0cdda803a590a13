// Wall-clock helpers.
#pragma once

#include <chrono>
#include <cstdint>

namespace quorvel {

// Milliseconds since the Unix epoch, as records store times.
inline std::int64_t NowUnixMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Nanoseconds since the Unix epoch.
inline std::int64_t NowUnixNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace quorvel
