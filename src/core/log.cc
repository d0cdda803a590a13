/*
 * Writes log lines to standard error. Debug, Info and Warn pass through Write, which asks the
 * shared spdlog logger whether the level is on before rendering the text with FormatLine. Std
 * bypasses spdlog and prints its own time-stamped line under a mutex. The logger is built once, on
 * first use, so QUORVEL_LOG_LEVEL is read only then.
 */
#include "core/log.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "core/error.h"

namespace quorvel::log {
namespace {

spdlog::logger& Logger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("quorvel",
                                              std::make_shared<spdlog::sinks::stderr_sink_mt>());
    l->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z %^%l%$ %v");
    spdlog::level::level_enum level = spdlog::level::info;
    // Only "debug", "warning" and "warn" change the level; any other value stays at info.
    if (const char* env = std::getenv("QUORVEL_LOG_LEVEL")) {
      std::string_view v(env);
      if (v == "debug") level = spdlog::level::debug;
      if (v == "warning" || v == "warn") level = spdlog::level::warn;
    }
    l->set_level(level);
    l->flush_on(spdlog::level::debug);
    return l;
  }();
  return *logger;
}

bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return true;
  for (unsigned char c : value) {
    // A byte at or below space, a double quote, an equals sign or DEL forces quoting, so a value
    // such as "x=1" cannot read as another field; bytes from 0x80 up pass unquoted.
    if (c <= ' ' || c == '"' || c == '=' || c == 0x7f) return true;
  }
  return false;
}

void Write(spdlog::level::level_enum level, std::string_view message, Fields fields) {
  auto& logger = Logger();
  if (!logger.should_log(level)) return;
  logger.log(level, "{}", FormatLine(message, fields));
}

}  // namespace

std::string FormatLine(std::string_view message, Fields fields) {
  std::string line(message);
  for (const Field& f : fields) {
    line += ' ';
    line += f.key;
    line += '=';
    line += NeedsQuotes(f.value) ? Quote(f.value) : f.value;
  }
  return line;
}

void Debug(std::string_view message, Fields fields) { Write(spdlog::level::debug, message, fields); }
void Info(std::string_view message, Fields fields) { Write(spdlog::level::info, message, fields); }
void Warn(std::string_view message, Fields fields) { Write(spdlog::level::warn, message, fields); }

bool DebugEnabled() { return Logger().should_log(spdlog::level::debug); }

void Std(std::string_view text) {
  static std::mutex mu;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  // Serialises the print and the flush so that lines from different threads do not interleave.
  std::lock_guard lock(mu);
  fmt::print(stderr, "{} {}\n", stamp, text);
  std::fflush(stderr);
}

}  // namespace quorvel::log
