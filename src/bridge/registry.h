// Binding of typed service methods by service and method name.
//
// A bound method takes its arguments positionally from a JSON array, each decoded into the
// parameter's type with nlohmann's from_json, and its result is encoded with to_json. The
// result kinds understood are: void, Status, Result<T> and any plain T. A method's Error
// becomes the envelope {"message", "kind": "RuntimeError", "cause"}; a call that cannot be made
// (unknown service or method, wrong argument count or type) gets kind "TypeError".
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace quorvel::bridge {

inline constexpr std::string_view kRuntimeError = "RuntimeError";
inline constexpr std::string_view kTypeError = "TypeError";

// The answer to one call: the method's result, or an error envelope.
struct Reply {
  bool ok = true;
  Json body;         // the result when ok, else the envelope; unused when `text` is set
  std::string text;  // the result written as JSON text by its type (see WritesJson)

  static Reply Result(Json value) { return {true, std::move(value), {}}; }
  static Reply ResultText(std::string json) { return {true, nullptr, std::move(json)}; }
  static Reply Failure(const Error& error, std::string_view kind = kRuntimeError);

  // The result or envelope as compact JSON text.
  std::string Text() const { return text.empty() ? CompactJson(body) : text; }
};

// A result type whose values write their JSON text themselves (`void WriteJson(std::string&
// out, const T&)`, found by argument-dependent lookup) instead of through a document: for
// results of hundreds of thousands of records, where the document would cost more than the
// work that made them.
template <typename T>
concept WritesJson = requires(std::string& out, const T& value) { WriteJson(out, value); };

// The envelope of `error`: message (the full text), kind, and for a method's error (kind
// RuntimeError) the cause — the error's structured payload, or an empty object for a plain
// error. Calls that could not be made carry no cause.
Json Envelope(const Error& error, std::string_view kind);

namespace detail {

template <typename T>
struct IsExpected : std::false_type {};
template <typename T>
struct IsExpected<std::expected<T, Error>> : std::true_type {};

// The nlohmann exception text without its "[json.exception.type_error.302] " tag.
std::string CleanJsonMessage(const char* what);

template <typename R, typename Call>
Reply Invoke(Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
    return Reply::Result(nullptr);
  } else if constexpr (IsExpected<R>::value) {
    R result = call();
    if (!result) return Reply::Failure(result.error());
    if constexpr (std::is_void_v<typename R::value_type>) {
      return Reply::Result(nullptr);
    } else if constexpr (WritesJson<typename R::value_type>) {
      std::string json;
      WriteJson(json, *result);
      return Reply::ResultText(std::move(json));
    } else {
      return Reply::Result(Json(*result));
    }
  } else {
    return Reply::Result(Json(call()));
  }
}

}  // namespace detail

// The table of bound methods. Bind during wiring, before the first call; Call is then safe
// from any number of threads at once (the table is only read).
class Registry {
 public:
  // Binds `fn` of `self` as service.method. `self` must outlive the registry's use.
  template <typename S, typename R, typename... A>
  void Bind(std::string_view service, std::string_view method, S* self, R (S::*fn)(A...)) {
    Add(service, method, sizeof...(A), [self, fn](const Json& args) {
      return Apply<R, A...>(args, [&](auto&&... decoded) {
        return (self->*fn)(std::forward<decltype(decoded)>(decoded)...);
      });
    });
  }
  template <typename S, typename R, typename... A>
  void Bind(std::string_view service, std::string_view method, const S* self,
            R (S::*fn)(A...) const) {
    Add(service, method, sizeof...(A), [self, fn](const Json& args) {
      return Apply<R, A...>(args, [&](auto&&... decoded) {
        return (self->*fn)(std::forward<decltype(decoded)>(decoded)...);
      });
    });
  }

  // Runs service.method with `args` (a JSON array) on the calling thread. Never throws: an
  // exception escaping a method becomes a RuntimeError envelope.
  Reply Call(std::string_view service, std::string_view method, const Json& args) const;

  bool Has(std::string_view service, std::string_view method) const;

  // Every bound method as "Service.Method/arity", in name order.
  std::vector<std::string> Methods() const;

 private:
  using Handler = std::function<Reply(const Json& args)>;
  struct Entry {
    std::size_t arity;
    Handler handler;
  };

  template <typename R, typename... A, typename Fn>
  static Reply Apply(const Json& args, Fn&& fn) {
    std::tuple<std::decay_t<A>...> decoded;
    std::size_t index = 0;
    try {
      std::apply([&](auto&... slot) { ((args.at(index).get_to(slot), ++index), ...); }, decoded);
    } catch (const Json::exception& e) {
      return Reply::Failure(
          Error("argument " + std::to_string(index + 1) + ": " + detail::CleanJsonMessage(e.what())),
          kTypeError);
    }
    return detail::Invoke<R>([&] { return std::apply(fn, std::move(decoded)); });
  }

  void Add(std::string_view service, std::string_view method, std::size_t arity, Handler handler);

  std::map<std::string, Entry, std::less<>> methods_;
};

}  // namespace quorvel::bridge
