// The forgiving CSV record reader: records of any width, quotes anywhere, any line ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/error.h"
#include "csvimport/charset.h"
#include "csvimport/options.h"
#include "csvimport/source.h"

namespace quorvel::csvimport {

// One field as read, in UTF-8. `quoted` tells that some of it stood inside quotes, so an empty
// quoted field ("") is an empty string while an empty unquoted field is NULL, as the server's
// own CSV reading decides.
struct Field {
  std::string text;
  bool quoted = false;
};

struct Record {
  std::vector<Field> fields;
  std::int64_t line = 0;            // the physical line the record starts on, from 1
  std::int64_t bad_bytes_line = 0;  // the first line holding bytes not valid in the charset; 0: none
};

// Reads records from a byte source in a charset and dialect, holding only the current record
// and a 256 KiB buffer, so files of any size read in constant memory. A record read into the
// same `Record` again reuses its fields' storage, so a steady file costs no allocation per
// record.
//
// Outside quotes a quote character starts a quoted stretch (also mid-field), the delimiter ends
// a field, and LF, CR LF or a lone CR ends the record. Inside quotes everything is kept, a
// doubled quote is one quote, and a single quote ends the stretch. A UTF-8 file's leading
// byte-order mark is dropped. Bytes that are not valid UTF-8 read as U+FFFD and mark the
// record (`bad_bytes_line`); the reader goes on with the next record.
//
// Blank lines: a line with nothing on it is a record of one NULL field when the file's first
// record has exactly one field (a one-column file), and is skipped otherwise. Blank lines before
// the first record wait for its width. A line holding only two quote characters is a record of
// one empty string.
class Reader {
 public:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  // `source` must outlive the reader.
  Reader(ByteSource& source, Charset charset, Dialect dialect);

  // The next record into `record`; false at the end of input. Errors: the source's read error
  // unchanged; "unterminated quoted field starting on line <n>" when the input ends inside
  // quotes.
  Result<bool> Read(Record& record);

 private:
  struct Got {
    char32_t c = 0;
    bool end = false;
    bool bad = false;
  };
  Result<Got> Next();
  void Unread(Got got) { pushed_ = got; has_pushed_ = true; }
  Result<bool> Ensure(std::size_t n);
  Result<bool> ReadRaw(Record& record);
  // Appends the bytes from the read position up to the next one that needs a look of its own
  // (delimiter, quote, line break, a byte outside ASCII) to `text`; true when there were any.
  bool TakePlain(std::string& text);
  // Consumes an LF after a CR just read; the line count goes up once for either ending.
  Status EndLine();

  ByteSource& source_;
  const Charset charset_;
  const Dialect dialect_;
  std::array<bool, 256> special_{};  // bytes TakePlain stops at
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool started_ = false;
  Got pushed_{};
  bool has_pushed_ = false;
  std::int64_t line_ = 1;
  std::size_t width_ = 0;  // fields of the first record that is not a blank line
  std::deque<Record> held_;
  std::deque<Record> ready_;
};

}  // namespace quorvel::csvimport
