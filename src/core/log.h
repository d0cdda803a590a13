// Logging to standard error.
//
// Structured lines: a message beginning "quorvel: " followed by key=value fields, at debug,
// info or warning level. The level comes from QUORVEL_LOG_LEVEL ("debug", "info", "warning";
// default "info"). Plain lines (Std) carry only a time stamp and the text and are used for the
// start-up lines that switch a feature off. All functions are safe from any thread.
//
// Never pass a secret as a field or inside a message.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quorvel::log {

struct Field {
  Field(std::string_view k, std::string_view v) : key(k), value(v) {}
  Field(std::string_view k, const char* v) : key(k), value(v) {}
  Field(std::string_view k, const std::string& v) : key(k), value(v) {}
  template <typename T>
  Field(std::string_view k, const T& v) : key(k), value(fmt::format("{}", v)) {}

  std::string key;
  std::string value;
};

using Fields = std::initializer_list<Field>;

void Debug(std::string_view message, Fields fields = {});
void Info(std::string_view message, Fields fields = {});
void Warn(std::string_view message, Fields fields = {});

// True when debug lines are written.
bool DebugEnabled();

// A plain line: "YYYY/MM/DD hh:mm:ss <text>".
void Std(std::string_view text);

// Renders a structured line's text (message and fields) without the time and level; values
// with blanks, quotes or control characters are quoted.
std::string FormatLine(std::string_view message, Fields fields);

}  // namespace quorvel::log
