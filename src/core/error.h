// Errors are values. An Error carries its full message (every context prefix already applied),
// the error it wraps, a code callers branch on, and an optional structured payload that the
// bridge hands to the page as the envelope's "cause".
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quorvel {

class Error {
 public:
  // What callers may branch on; everything else is kOther. The page sees each as the error
  // envelope's "code" (CodeName).
  enum class Code {
    kOther,
    kNotFound,
    kCancelled,
    kReadOnly,
    kNotConnected,
    kTimeout,
    kOutcomeUnknown,  // a COMMIT was sent and no answer came: it may or may not have taken effect
    kLockTimeout,
  };

  Error() = default;
  explicit Error(std::string message, Code code = Code::kOther)
      : message_(std::move(message)), code_(code) {}

  // A new error whose message is "context: " + cause's message, with the cause attached.
  // The code of the cause shows through (see Is).
  static Error Wrap(std::string_view context, Error cause);

  // A new error with `message` as its whole text and `cause` attached: for formats that
  // place the wrapped message somewhere other than the end.
  static Error WithCause(std::string message, Error cause);

  const std::string& message() const { return message_; }
  Code code() const { return code_; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps carries `code`.
  bool Is(Code code) const;
  bool IsNotFound() const { return Is(Code::kNotFound); }
  bool IsCancelled() const { return Is(Code::kCancelled); }

  // The first code other than kOther along this error and the errors it wraps (outermost
  // first); kOther when none carries one.
  Code FirstCode() const;

  // The structured payload of this error or the nearest wrapped error that has one; null when
  // none has.
  const nlohmann::json& payload() const;
  Error& set_payload(nlohmann::json payload) {
    payload_ = std::move(payload);
    return *this;
  }

 private:
  std::string message_;
  Code code_ = Code::kOther;
  std::shared_ptr<const Error> cause_;
  nlohmann::json payload_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// An unexpected<Error> built from a format string: `return Fail("bad {}", x);`
template <typename... Args>
std::unexpected<Error> Fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(Error(fmt::format(format, std::forward<Args>(args)...)));
}

inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }

// An unexpected<Error> wrapping `cause` under `context`: `return Wrap("load profile", r.error());`
inline std::unexpected<Error> WrapFail(std::string_view context, Error cause) {
  return std::unexpected(Error::Wrap(context, std::move(cause)));
}

// The envelope name of a code: "not_found", "cancelled", "read_only", "not_connected",
// "timeout", "outcome_unknown", "lock_timeout"; empty for kOther.
std::string_view CodeName(Error::Code code);

// "not connected to database" with code kNotConnected: the one wording for a run or read that
// has no live connection to go to.
Error NotConnectedError();

// The error for a failed system call: "<what>: <strerror(errnum)>".
Error SystemError(std::string_view what, int errnum);

// Quotes a string the way "%q" does: double quotes, with backslash escapes for quotes,
// backslashes and control characters.
std::string Quote(std::string_view text);

}  // namespace quorvel
