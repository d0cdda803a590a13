#include "core/json.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace quorvel {

Result<Json> ParseJson(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return Fail("parse json: {}", e.what());
  }
}

std::string PrettyJson(const Json& doc) {
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string PrettyJson(const OrderedJson& doc) {
  return doc.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string CompactJson(const Json& doc) {
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

template <class Integer>
void AppendInteger(std::string& out, Integer value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

// The length of the well-formed UTF-8 sequence starting with the byte at `i` (at least 0x80);
// 0 when the bytes there are not one (overlong forms, surrogates, beyond U+10FFFF, cut short).
std::size_t Utf8Sequence(std::string_view text, std::size_t i) {
  auto at = [&](std::size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  auto tail = [](unsigned byte) { return byte >= 0x80 && byte <= 0xBF; };
  unsigned lead = at(0);
  if (lead >= 0xC2 && lead <= 0xDF) return tail(at(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return at(1) >= low && at(1) <= high && tail(at(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= low && at(1) <= high && tail(at(2)) && tail(at(3)) ? 4 : 0;
  }
  return 0;
}

// Writes the parser's events for a JSON text as CompactJson writes the document they build, as
// long as every object's keys come in the document's (byte) order without repeats; refuses
// (unordered() then tells) otherwise.
class JsonRewriter {
 public:
  explicit JsonRewriter(std::string& out) : out_(out) {}

  bool unordered() const { return unordered_; }

  bool null() { return Value("null"); }
  bool boolean(bool value) { return Value(value ? "true" : "false"); }
  bool number_integer(std::int64_t value) { return Number(value); }
  bool number_unsigned(std::uint64_t value) { return Number(value); }
  bool number_float(double value, const std::string&) { return Number(value); }
  bool string(std::string& value) {
    Separate();
    AppendJsonString(out_, value);
    return true;
  }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    Value("{");
    levels_.push_back({});
    return true;
  }
  bool key(std::string& name) {
    Level& level = levels_.back();
    if (!level.first && !(level.last_key < name)) {
      unordered_ = true;
      return false;
    }
    Separate();
    AppendJsonString(out_, name);
    out_ += ':';
    level.last_key = std::move(name);
    after_key_ = true;
    return true;
  }
  bool end_object() {
    out_ += '}';
    levels_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Value("[");
    levels_.push_back({});
    return true;
  }
  bool end_array() {
    out_ += ']';
    levels_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  struct Level {
    bool first = true;     // nothing written in it yet
    std::string last_key;  // of an object
  };

  template <class NumberType>
  bool Number(NumberType value) {
    Separate();
    AppendJsonNumber(out_, value);
    return true;
  }
  void Separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (levels_.empty()) return;
    if (!levels_.back().first) out_ += ',';
    levels_.back().first = false;
  }
  bool Value(std::string_view text) {
    Separate();
    out_ += text;
    return true;
  }

  std::string& out_;
  std::vector<Level> levels_;  // the open arrays and objects, innermost last
  bool after_key_ = false;
  bool unordered_ = false;
};

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  // Well-formed UTF-8 is written here with the document's escapes; text that is not takes the
  // document's own UTF-8 repair.
  const std::size_t start = out.size();
  out += '"';
  std::size_t copied = 0;  // text before this is in `out`
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      std::size_t length = Utf8Sequence(text, i);
      if (length == 0) {
        out.resize(start);
        out += CompactJson(Json(std::string(text)));
        return;
      }
      i += length;
      continue;
    }
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++i;
      continue;
    }
    out.append(text, copied, i - copied);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      }
    }
    copied = ++i;
  }
  out.append(text, copied);
  out += '"';
}

void AppendJsonNumber(std::string& out, std::int64_t value) { AppendInteger(out, value); }
void AppendJsonNumber(std::string& out, std::uint64_t value) { AppendInteger(out, value); }

void AppendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The document's own shortest round-trip form, so the text is the one it writes.
  char buffer[64];
  out.append(buffer, nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value));
}

bool AppendJsonText(std::string& out, std::string_view text) {
  const std::size_t mark = out.size();
  JsonRewriter rewriter(out);
  if (Json::sax_parse(text.begin(), text.end(), &rewriter)) return true;
  out.resize(mark);
  if (!rewriter.unordered()) return false;
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) return false;
  out += CompactJson(doc);
  return true;
}

}  // namespace quorvel
