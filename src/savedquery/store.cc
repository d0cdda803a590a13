/*
 * Keeps the saved queries in memory behind one mutex and writes the whole list through a StoreFile
 * after each change. New creates the folder, loads the file through a parser that fills queries_,
 * and sets next_id_ to the largest loaded id. When the file cannot be read it only logs, and every
 * later call returns StoreFile::Usable's error. List copies under the lock and sorts outside it by
 * case-folded folder and name. Save and Delete change queries_ and call WriteLocked while still
 * holding the lock, so writes reach the file in the order of the changes.
 */
#include "savedquery/store.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <utility>
#include <filesystem>

#include "core/clock.h"
#include "core/json.h"
#include "core/json_fields.h"
#include "core/log.h"
#include "platform/files.h"

namespace quorvel::savedquery {
namespace {

bool IsBlank(const std::string& s) {
  // Only ASCII whitespace counts, and an empty string is blank because nothing is found; a name
  // made of UTF-8 non-breaking spaces (0xC2 0xA0) is not blank.
  return s.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

// The locale whose case mapping covers all of Unicode; null when the system lacks it, and
// then only ASCII letters are lowered.
locale_t Utf8Locale() {
  // A function-local static, so newlocale runs once, on the first call, and every later call
  // shares the same locale for the life of the process.
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

// The byte count follows the range of `c`; e.g. U+00E4 is below 0x800, so it becomes
// 0xC0|(0xE4>>6) = 0xC3 and 0x80|(0xE4&0x3f) = 0xA4.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// The code point of the UTF-8 sequence at `s[i]` and its length; length 0 when the bytes
// there are not a valid sequence.
std::pair<char32_t, std::size_t> DecodeUtf8(const std::string& s, std::size_t i) {
  auto byte = static_cast<unsigned char>(s[i]);
  // Lead bytes 0xC2–0xDF start two bytes, 0xE0–0xEF three and 0xF0–0xF4 four; ASCII, continuation
  // bytes and the overlong leads 0xC0–0xC1 give 0. A sequence cut off by the end of `s` is also
  // invalid.
  std::size_t length = byte >= 0xf0 && byte < 0xf5 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 ? 2 : 0;
  if (length == 0 || i + length > s.size()) return {0, 0};
  // Keeps the payload bits of the lead byte: 0x7f >> 2 = 0x1f for two bytes, 0x0f for three, 0x07
  // for four.
  char32_t c = byte & (0x7f >> length);
  for (std::size_t k = 1; k < length; ++k) {
    auto next = static_cast<unsigned char>(s[i + k]);
    // Every following byte must have the form 10xxxxxx; otherwise the whole sequence is rejected.
    if ((next & 0xc0) != 0x80) return {0, 0};
    c = (c << 6) | (next & 0x3f);
  }
  // Rejects overlong three- and four-byte forms, UTF-16 surrogates and values above 0x10FFFF;
  // overlong two-byte forms were already excluded by requiring a lead of at least 0xC2.
  if ((length == 3 && (c < 0x800 || (c >= 0xd800 && c < 0xe000))) || (length == 4 && (c < 0x10000 || c > 0x10ffff))) {
    return {0, 0};
  }
  return {c, length};
}

// `s` with every letter in lower case (Unicode case mapping); bytes that are not valid UTF-8
// are kept as they are.
std::string Lower(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80) {
      // ASCII is lowered directly, so plain names sort the same whether or not the UTF-8 locale
      // exists.
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
      ++i;
      continue;
    }
    auto [c, length] = DecodeUtf8(s, i);
    // An invalid byte, or no locale, copies a single byte and retries at the next one; without the
    // locale "Ä" passes through unchanged, byte by byte.
    if (length == 0 || Utf8Locale() == nullptr) {
      out += s[i++];
      continue;
    }
    // The lowered code point is encoded again, e.g. U+00C4 "Ä" becomes U+00E4 "ä"; the encoded
    // length may differ from the input's, so the reserve above is only a size hint.
    AppendUtf8(out, static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), Utf8Locale())));
    i += length;
  }
  return out;
}

}  // namespace

// The store is built before loading so the parser can fill queries_ directly; no lock is taken
// because no other thread can reach it yet.
Result<std::unique_ptr<Store>> Store::New(const std::string& data_dir, Clock clock) {
  // The only error New returns; every load problem after this still yields a store.
  if (Status s = platform::MakePrivateDir(data_dir); !s) return Fail(s.error());
  if (!clock) clock = NowUnixMillis;
  std::unique_ptr<Store> store(
      new Store((std::filesystem::path(data_dir) / kSavedQueriesFileName).string(), std::move(clock)));
  // queries_ is assigned only when the whole array parses, so a damaged file leaves it empty and
  // StoreFile deals with the file itself.
  Status loaded = store->file_.Load([&store](const std::string& content) -> Status {
    Result<std::vector<SavedQuery>> queries = ParseJsonArray<SavedQuery>(content);
    if (!queries) return Fail(queries.error());
    store->queries_ = std::move(*queries);
    return {};
  });
  // The error is logged, not returned: the store is still handed back, and file_.Usable() keeps
  // refusing every later call.
  if (!loaded) {
    log::Warn("quorvel: saved queries file cannot be read; it is left untouched and saving is off",
              {{"error", loaded.error().message()}});
  }
  // E.g. loaded ids 3, 40 and 7 leave next_id_ at 40, so the next new query gets 41.
  for (const SavedQuery& q : store->queries_) store->next_id_ = std::max(store->next_id_, q.id);
  return store;
}

// The lock covers only the check and the copy; lowering and sorting run on the copy so they do not
// hold up Save or Delete.
Result<std::vector<SavedQuery>> Store::List() const {
  std::vector<SavedQuery> copy;
  {
    std::lock_guard lock(mu_);
    if (Status usable = file_.Usable(); !usable) return Fail(usable.error());
    copy = queries_;
  }
  // Each key is lowered once, not on every comparison, and the index lets each query be moved into
  // place afterwards rather than copied.
  struct Keyed {
    std::string folder;
    std::string name;
    std::size_t index;
  };
  std::vector<Keyed> keys;
  keys.reserve(copy.size());
  for (std::size_t i = 0; i < copy.size(); ++i) keys.push_back({Lower(copy[i].folder), Lower(copy[i].name), i});
  // std::string order is byte order, so an empty folder sorts first and "ärger" (first byte 0xC3)
  // sorts after every ASCII folder; the stable sort keeps equal keys in insertion order.
  std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    if (a.folder != b.folder) return a.folder < b.folder;
    return a.name < b.name;
  });
  std::vector<SavedQuery> sorted;
  sorted.reserve(copy.size());
  // Each index appears exactly once, so each move empties a different element of `copy`.
  for (const Keyed& k : keys) sorted.push_back(std::move(copy[k.index]));
  return sorted;
}

Result<SavedQuery> Store::Save(SavedQuery query) {
  // Checked before the lock, so a blank name changes nothing, even on an unusable store.
  if (IsBlank(query.name)) return Fail("saved query requires a name");
  std::lock_guard lock(mu_);
  if (Status usable = file_.Usable(); !usable) return Fail(usable.error());
  const std::int64_t now = clock_();
  SavedQuery stored;
  // Id 0 skips the search, so it always creates.
  auto it = query.id == 0 ? queries_.end()
                          : std::find_if(queries_.begin(), queries_.end(),
                                         [&](const SavedQuery& q) { return q.id == query.id; });
  // An update keeps the id and created_at_ms and replaces every other field, so omitted tags or an
  // empty folder clear the stored ones.
  if (it != queries_.end()) {
    it->name = std::move(query.name);
    it->sql = std::move(query.sql);
    it->folder = std::move(query.folder);
    it->tags = std::move(query.tags);
    it->description = std::move(query.description);
    it->updated_at_ms = now;
    stored = *it;
  } else {
    // An explicit id only raises next_id_; e.g. with next_id_ at 41, a save under id 7 leaves it
    // at 41, and the next id-0 save gets 42.
    if (query.id == 0) {
      query.id = ++next_id_;
    } else if (query.id > next_id_) {
      next_id_ = query.id;
    }
    query.created_at_ms = now;
    query.updated_at_ms = now;
    // The vector takes a copy because `stored` still needs the value to return.
    queries_.push_back(query);
    stored = std::move(query);
  }
  // On a failed write the change stays in queries_ and is written by the next successful change.
  if (Status s = WriteLocked(); !s) return Fail(s.error());
  return stored;
}

Status Store::Delete(std::int64_t id) {
  std::lock_guard lock(mu_);
  if (Status usable = file_.Usable(); !usable) return usable;
  auto it = std::find_if(queries_.begin(), queries_.end(), [&](const SavedQuery& q) { return q.id == id; });
  // An unknown id returns before WriteLocked, so the file is not rewritten.
  if (it == queries_.end()) return {};
  queries_.erase(it);
  return WriteLocked();
}

// The caller must hold mu_. OrderedJson keeps to_json's key order, and the array keeps insertion
// order before the pretty text goes to StoreFile::Write.
Status Store::WriteLocked() const {
  OrderedJson doc = OrderedJson::array();
  for (const SavedQuery& q : queries_) doc.push_back(q);
  return file_.Write(PrettyJson(doc));
}

}  // namespace quorvel::savedquery
