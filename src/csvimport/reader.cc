/*
 * Splits CSV bytes into records of fields, decoding them to UTF-8 as it goes. Ensure refills a
 * fixed buffer from the ByteSource. Next yields one character at a time, with one character of
 * pushback, and TakePlain copies runs of ordinary ASCII bytes without decoding. ReadRaw runs the
 * quoting state machine over these. Read then handles blank lines around the first record.
 */
#include "csvimport/reader.h"

#include <cstring>

namespace quorvel::csvimport {
namespace {

int SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A record holding "" is quoted, so it is not blank.
bool IsBlank(const Record& record) {
  return record.fields.size() == 1 && !record.fields[0].quoted && record.fields[0].text.empty();
}

// The field after the `count` already filled in `fields`, emptied, reusing a string left from an
// earlier record when there is one.
Field& NextField(std::vector<Field>& fields, std::size_t& count) {
  if (count == fields.size()) {
    fields.emplace_back();
  } else {
    fields[count].text.clear();
    fields[count].quoted = false;
  }
  return fields[count++];
}

}  // namespace

Reader::Reader(ByteSource& source, Charset charset, Dialect dialect)
    : source_(source), charset_(charset), dialect_(dialect), buffer_(kBufferSize, '\0') {
  // Bytes from 0x80 up are always special, so all decoding goes through Next.
  for (std::size_t b = 0x80; b < special_.size(); ++b) special_[b] = true;
  for (char32_t c : {dialect_.delimiter, dialect_.quote, U'\n', U'\r'}) {
    if (c < 0x80) special_[c] = true;
  }
}

bool Reader::TakePlain(std::string& text) {
  // Before the first Next the BOM has not been checked. A pushed-back character must also be
  // returned before any bytes after it.
  if (!started_ || has_pushed_) return false;
  const std::size_t from = pos_;
  while (pos_ < end_ && !special_[static_cast<unsigned char>(buffer_[pos_])]) ++pos_;
  text.append(buffer_.data() + from, pos_ - from);
  return pos_ > from;
}

Result<bool> Reader::Ensure(std::size_t n) {
  if (end_ - pos_ >= n) return true;
  // Moves the unread bytes to the front, then reads until n bytes are held or the source reports
  // 0. n must not exceed the buffer.
  std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  while (!eof_ && end_ < n) {
    auto got = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) eof_ = true;
    end_ += *got;
  }
  return end_ >= n;
}

Result<Reader::Got> Reader::Next() {
  if (has_pushed_) {
    has_pushed_ = false;
    return pushed_;
  }
  if (!started_) {
    started_ = true;
    if (charset_ == Charset::kUtf8) {
      auto three = Ensure(3);
      if (!three) return std::unexpected(three.error());
      if (*three && std::memcmp(buffer_.data() + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
    }
  }
  if (pos_ == end_) {
    auto one = Ensure(1);
    if (!one) return std::unexpected(one.error());
    if (!*one) return Got{0, true, false};
  }
  const auto lead = static_cast<unsigned char>(buffer_[pos_]);
  if (lead < 0x80) {
    ++pos_;
    return Got{lead};
  }
  if (charset_ != Charset::kUtf8) {
    ++pos_;
    return Got{SingleByteChar(charset_, lead)};
  }
  const int len = SequenceLength(lead);
  const Got bad{kReplacementChar, false, true};
  // A bad lead or a broken sequence yields U+FFFD and advances one byte, so the bytes that follow
  // are decoded again on their own.
  if (len == 0) {
    ++pos_;
    return bad;
  }
  auto all = Ensure(static_cast<std::size_t>(len));
  if (!all) return std::unexpected(all.error());
  // Example: E2 82 AC gives 0x02, then 0x82, then (0x82 << 6) | 0x2C = U+20AC.
  char32_t c = lead & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    if (pos_ + i >= end_) {
      ++pos_;
      return bad;
    }
    const auto b = static_cast<unsigned char>(buffer_[pos_ + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos_;
      return bad;
    }
    c = (c << 6) | (b & 0x3F);
  }
  const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
  if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    ++pos_;
    return bad;
  }
  pos_ += static_cast<std::size_t>(len);
  return Got{c};
}

Status Reader::EndLine() {
  auto after = Next();
  if (!after) return std::unexpected(after.error());
  // CR followed by LF counts as one line break; any other following character is given back
  // through Unread.
  if (!after->end && after->c != U'\n') Unread(*after);
  ++line_;
  return {};
}

Result<bool> Reader::ReadRaw(Record& record) {
  record.line = line_;
  record.bad_bytes_line = 0;
  std::size_t count = 0;
  Field* field = &NextField(record.fields, count);
  bool any = false;
  bool inside = false;
  std::int64_t quote_line = 0;
  for (;;) {
    if (TakePlain(field->text)) any = true;
    auto got = Next();
    if (!got) return std::unexpected(got.error());
    if (got->end) {
      if (inside) return Fail("unterminated quoted field starting on line {}", quote_line);
      if (!any) {
        record.fields.clear();
        return false;
      }
      break;
    }
    any = true;
    const char32_t c = got->c;
    // Only the first line with undecodable bytes is kept; 0 means none.
    if (got->bad && record.bad_bytes_line == 0) record.bad_bytes_line = line_;
    if (inside) {
      // A doubled quote inside quotes is one literal quote. A single quote closes quoting, and
      // later characters still join this field, so "ab"c reads as abc.
      if (c == dialect_.quote) {
        auto after = Next();
        if (!after) return std::unexpected(after.error());
        if (!after->end && after->c == dialect_.quote) {
          AppendUtf8(field->text, c);
          continue;
        }
        if (!after->end) Unread(*after);
        inside = false;
        continue;
      }
      AppendUtf8(field->text, c);
      // Line breaks inside quotes stay in the text as written, CR LF included, and each counts as
      // one line.
      if (c == U'\n') {
        ++line_;
      } else if (c == U'\r') {
        auto after = Next();
        if (!after) return std::unexpected(after.error());
        if (!after->end && after->c == U'\n') {
          field->text.push_back('\n');
        } else if (!after->end) {
          Unread(*after);
        }
        ++line_;
      }
      continue;
    }
    if (c == dialect_.quote) {
      inside = true;
      field->quoted = true;
      quote_line = line_;
    } else if (c == dialect_.delimiter) {
      field = &NextField(record.fields, count);
    } else if (c == U'\n') {
      ++line_;
      break;
    } else if (c == U'\r') {
      if (auto ended = EndLine(); !ended) return std::unexpected(ended.error());
      break;
    } else {
      AppendUtf8(field->text, c);
    }
  }
  record.fields.resize(count);
  return true;
}

Result<bool> Reader::Read(Record& record) {
  for (;;) {
    if (!ready_.empty()) {
      record = std::move(ready_.front());
      ready_.pop_front();
      return true;
    }
    auto got = ReadRaw(record);
    if (!got) return std::unexpected(got.error());
    if (!*got) return false;
    const bool blank = IsBlank(record);
    // width_ 0 means no non-blank record has been read yet; blank lines before that record are
    // held.
    if (width_ == 0) {
      if (blank) {
        held_.push_back(record);
        continue;
      }
      width_ = record.fields.size();
      // Held blanks are kept only when the first record has one field, where an empty line is an
      // empty value; they are replayed before it.
      if (width_ == 1 && !held_.empty()) {
        for (auto& held : held_) ready_.push_back(std::move(held));
        ready_.push_back(record);
      }
      held_.clear();
      if (!ready_.empty()) continue;
      return true;
    }
    // After the first record, blank lines are dropped unless records have one field.
    if (blank && width_ != 1) continue;
    return true;
  }
}

}  // namespace quorvel::csvimport
