/*
 * Walks error chains and names their codes, and holds the small message helpers. Wrap and
 * WithCause build a new outer error that holds its cause through a shared pointer, so copies of a
 * wrapped error share one chain. Is, FirstCode and payload each walk that chain outermost first
 * through cause() until it is null.
 */
#include "core/error.h"

#include <cstring>

namespace quorvel {

// Wrap("connect", Error("timeout")) gives "connect: timeout"; the outer error keeps kOther and the
// cause's code is found by walking the chain.
Error Error::Wrap(std::string_view context, Error cause) {
  std::string message = fmt::format("{}: {}", context, cause.message());
  return WithCause(std::move(message), std::move(cause));
}

Error Error::WithCause(std::string message, Error cause) {
  Error error(std::move(message));
  // The cause moves to the heap as const, so every copy that shares it sees the same unchanging
  // chain.
  error.cause_ = std::make_shared<const Error>(std::move(cause));
  return error;
}

bool Error::Is(Code code) const {
  // A kOther outer wrapping a kNotFound cause is true for kNotFound: any depth counts.
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->code_ == code) return true;
  }
  return false;
}

// Outermost wins: kOutcomeUnknown wrapping kTimeout gives kOutcomeUnknown.
Error::Code Error::FirstCode() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->code_ != Code::kOther) return e->code_;
  }
  return Code::kOther;
}

const nlohmann::json& Error::payload() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (!e->payload_.is_null()) return e->payload_;
  }
  // With no payload anywhere this returns this error's own null member, so the reference lives as
  // long as this error.
  return payload_;
}

std::string_view CodeName(Error::Code code) {
  switch (code) {
    case Error::Code::kNotFound: return "not_found";
    case Error::Code::kCancelled: return "cancelled";
    case Error::Code::kReadOnly: return "read_only";
    case Error::Code::kNotConnected: return "not_connected";
    case Error::Code::kTimeout: return "timeout";
    case Error::Code::kOutcomeUnknown: return "outcome_unknown";
    case Error::Code::kLockTimeout: return "lock_timeout";
    case Error::Code::kOther: break;
  }
  // kOther, and any value that is not an enumerator, gets the empty name.
  return "";
}

Error NotConnectedError() { return Error("not connected to database", Error::Code::kNotConnected); }

Error SystemError(std::string_view what, int errnum) {
  return Error(fmt::format("{}: {}", what, std::strerror(errnum)));
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Bytes are read unsigned, so bytes from 0x80 up are copied unchanged; other control bytes
        // and 0x7f become two hex digits, 0x01 giving \x01.
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace quorvel
