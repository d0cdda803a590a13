/*
 * Builds error envelopes and runs the method table. Call finds a method by its joined
 * "Service.Method" name, checks the argument list and runs the bound handler. Any exception that
 * escapes becomes a RuntimeError reply.
 */
#include "bridge/registry.h"

#include <exception>

namespace quorvel::bridge {

Json Envelope(const Error& error, std::string_view kind) {
  Json envelope{{"message", error.message()}, {"kind", kind}};
  // The code key appears only when the error's first code has a name; in the tests kReadOnly gives
  // "read_only".
  if (std::string_view code = CodeName(error.FirstCode()); !code.empty()) envelope["code"] = code;
  if (kind == kRuntimeError) {
    const Json& payload = error.payload();
    // A plain error without a payload still gets an empty cause object.
    envelope["cause"] = payload.is_null() ? Json::object() : payload;
  }
  return envelope;
}

Reply Reply::Failure(const Error& error, std::string_view kind) {
  return {false, Envelope(error, kind), {}};
}

namespace detail {

std::string CleanJsonMessage(const char* what) {
  std::string_view text(what);
  if (text.starts_with("[json.exception.")) {
    // Everything up to the first "] " is dropped. Text without the tag, or without that separator,
    // is kept whole.
    if (std::size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace detail

void Registry::Add(std::string_view service, std::string_view method, std::size_t arity,
                   Handler handler) {
  // Binding the same name again replaces the earlier entry.
  methods_[std::string(service) + "." + std::string(method)] = {arity, std::move(handler)};
}

bool Registry::Has(std::string_view service, std::string_view method) const {
  return methods_.contains(std::string(service) + "." + std::string(method));
}

std::vector<std::string> Registry::Methods() const {
  std::vector<std::string> out;
  // e.g. "Sample.Add/2"; the map's ordering gives name order.
  for (const auto& [name, entry] : methods_) out.push_back(name + "/" + std::to_string(entry.arity));
  return out;
}

Reply Registry::Call(std::string_view service, std::string_view method, const Json& args) const {
  const std::string name = std::string(service) + "." + std::string(method);
  auto it = methods_.find(name);
  if (it == methods_.end()) return Reply::Failure(Error("unknown method " + name), kTypeError);
  // A null argument list counts as an empty one, so methods without parameters accept null.
  const Json& list = args.is_null() ? Json::array() : args;
  if (!list.is_array()) {
    return Reply::Failure(Error(name + ": arguments must be a JSON array"), kTypeError);
  }
  // e.g. Sample.Add given one argument fails with "expected 2 arguments, got 1". An arity of 1
  // takes the singular.
  if (list.size() != it->second.arity) {
    return Reply::Failure(Error(fmt::format("{}: expected {} argument{}, got {}", name,
                                            it->second.arity, it->second.arity == 1 ? "" : "s",
                                            list.size())),
                          kTypeError);
  }
  try {
    Reply reply = it->second.handler(list);
    // Decoding failures from Apply carry no method name, so it is added here: "argument 2: ..."
    // becomes "Sample.Add: argument 2: ...".
    if (!reply.ok && reply.body.value("kind", "") == kTypeError) {
      reply.body["message"] = name + ": " + reply.body["message"].get<std::string>();
    }
    return reply;
  } catch (const std::exception& e) {
    // Decoding errors are caught inside Apply, so what lands here comes from the method or from
    // encoding its result. It gets the default kind RuntimeError and therefore an empty cause.
    return Reply::Failure(Error(fmt::format("{}: internal error: {}", name, e.what())));
  }
}

}  // namespace quorvel::bridge
