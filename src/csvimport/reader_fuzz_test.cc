// A fixed-seed mutation loop over the reader (run under the sanitizers): whatever the bytes, it
// returns records of valid UTF-8 or the unterminated-quote error, the same records whether the
// source hands its bytes over at once or a few at a time, and quoted records written by a
// careful writer read back exactly.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "csvimport/reader.h"

namespace quorvel::csvimport {
namespace {

constexpr int kIterations = 20000;

bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// A source that hands over its bytes 1 to 7 at a time, so every buffer refill lands in a new
// place: inside plain runs, multi-byte characters, CR LF pairs and doubled quotes.
class TrickleSource final : public ByteSource {
 public:
  TrickleSource(std::string bytes, unsigned seed) : bytes_(std::move(bytes)), rng_(seed) {}
  Result<std::size_t> Read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, bytes_.size() - pos_, static_cast<std::size_t>(1 + rng_() % 7)});
    bytes_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::mt19937 rng_;
};

// Every record of `source` as its line, bad-bytes line and fields (quoted ones marked with a
// leading "q"), ending with the error message when reading fails.
std::vector<std::string> Transcript(ByteSource& source, Charset charset, Dialect dialect) {
  Reader reader(source, charset, dialect);
  Record record;
  std::vector<std::string> out;
  for (;;) {
    auto got = reader.Read(record);
    if (!got) {
      out.push_back("error: " + got.error().message());
      return out;
    }
    if (!*got) return out;
    std::string shown = std::to_string(record.line) + "/" + std::to_string(record.bad_bytes_line);
    for (const auto& f : record.fields) shown += "|" + std::string(f.quoted ? "q" : "") + f.text;
    out.push_back(shown);
  }
}

TEST(ReaderFuzzTest, BytesHandedOverAFewAtATimeReadAsTheWhole) {
  std::mt19937 rng(1214);
  const std::string alphabet = std::string(",;\"'\n\r\tab ") + "\xC3\xA9\x80\x9F\xFF\xEF\xBB\xBF\xE2\x82\xAC\xF0\x9F\x98\x80";
  const Charset charsets[] = {Charset::kUtf8, Charset::kWindows1252, Charset::kLatin1};
  const Dialect dialects[] = {{U',', U'"'}, {U';', U'\''}, {U'\u00A9', U'"'}};
  for (int i = 0; i < kIterations / 4; ++i) {
    std::string bytes(rng() % 300, '\0');
    for (char& c : bytes) c = alphabet[rng() % alphabet.size()];
    const Charset charset = charsets[rng() % 3];
    const Dialect dialect = dialects[rng() % 3];
    StringSource whole(bytes);
    TrickleSource pieces(bytes, rng());
    ASSERT_EQ(Transcript(pieces, charset, dialect), Transcript(whole, charset, dialect)) << bytes;
  }
}

TEST(ReaderFuzzTest, AnyBytesGiveValidRecordsOrTheQuoteError) {
  std::mt19937 rng(20261214);
  const std::string alphabet = std::string(",;\"'\n\r\tab ") + "\xC3\xA9\x80\x9F\xFF\xEF\xBB\xBF\xE2\x82\xAC\xF0";
  const Charset charsets[] = {Charset::kUtf8, Charset::kWindows1252, Charset::kLatin1};
  const Dialect dialects[] = {{U',', U'"'}, {U';', U'\''}, {U'\t', U'"'}, {U'\u00A9', U'"'}};
  for (int i = 0; i < kIterations; ++i) {
    std::string bytes(rng() % 200, '\0');
    for (char& c : bytes) c = rng() % 16 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    StringSource source(bytes);
    Reader reader(source, charsets[rng() % 3], dialects[rng() % 4]);
    Record record;
    for (int guard = 0; guard <= 400; ++guard) {
      ASSERT_LT(guard, 400) << "reader does not end";
      auto got = reader.Read(record);
      if (!got) {
        ASSERT_TRUE(got.error().message().starts_with("unterminated quoted field starting on line "));
        break;
      }
      if (!*got) break;
      ASSERT_FALSE(record.fields.empty());
      for (const auto& f : record.fields) ASSERT_TRUE(ValidUtf8(f.text));
    }
  }
}

TEST(ReaderFuzzTest, CarefullyWrittenRecordsReadBack) {
  std::mt19937 rng(7);
  const std::string alphabet = "a,\"\n\r;x \xC3\xA9";
  for (int i = 0; i < kIterations / 4; ++i) {
    std::vector<std::vector<Field>> records(1 + rng() % 5);
    const std::size_t width = 2 + rng() % 3;
    std::string bytes;
    for (auto& record : records) {
      for (std::size_t k = 0; k < width; ++k) {
        Field f;
        f.quoted = rng() % 4 != 0;
        if (f.quoted) {
          for (std::size_t n = rng() % 6; n > 0; --n) {
            const std::size_t at = rng() % (alphabet.size() - 1);
            f.text += at == alphabet.size() - 2 ? std::string("\xC3\xA9") : std::string(1, alphabet[at]);
          }
        }
        if (k > 0) bytes += ',';
        if (f.quoted) {
          bytes += '"';
          for (char c : f.text) bytes += c == '"' ? std::string("\"\"") : std::string(1, c);
          bytes += '"';
        }
        record.push_back(f);
      }
      bytes += rng() % 2 != 0 ? "\r\n" : "\n";
    }
    StringSource source(bytes);
    Reader reader(source, Charset::kUtf8, {});
    Record got;
    for (const auto& want : records) {
      auto read = reader.Read(got);
      ASSERT_TRUE(read && *read) << bytes;
      ASSERT_EQ(got.fields.size(), want.size()) << bytes;
      for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got.fields[k].text, want[k].text) << bytes;
        EXPECT_EQ(got.fields[k].quoted, want[k].quoted) << bytes;
      }
    }
    auto end = reader.Read(got);
    ASSERT_TRUE(end && !*end) << bytes;
  }
}

}  // namespace
}  // namespace quorvel::csvimport
