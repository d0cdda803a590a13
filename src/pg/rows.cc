/*
 * Wraps a libpq result in accessors addressed by row and column. size and columns give 0 for a
 * null result. Name, Type, IsNull and Text pass straight to libpq, so they need a non-null result
 * and indexes in range. Int and Bool build on IsNull and Text: they reject NULL first, then parse
 * the text form, and they number the column from 1 in their messages.
 */
#include "pg/rows.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <charconv>

namespace quorvel::pg {

int Rows::size() const { return result_ == nullptr ? 0 : PQntuples(result_.get()); }

int Rows::columns() const { return result_ == nullptr ? 0 : PQnfields(result_.get()); }

std::string_view Rows::Name(int column) const { return PQfname(result_.get(), column); }

unsigned int Rows::Type(int column) const { return PQftype(result_.get(), column); }

int Rows::Column(std::string_view name) const {
  if (result_ == nullptr) return -1;
  // PQfnumber folds an unquoted name to lower case and reads a quoted one as written; the
  // name is quoted so that it is matched exactly.
  std::string quoted = "\"" + std::string(name) + "\"";
  return PQfnumber(result_.get(), quoted.c_str());
}

bool Rows::IsNull(int row, int column) const {
  return PQgetisnull(result_.get(), row, column) != 0;
}

std::string_view Rows::Text(int row, int column) const {
  return {PQgetvalue(result_.get(), row, column),
          static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

Result<std::int64_t> Rows::Int(int row, int column) const {
  // Messages count columns from 1, so column index 3 reads as "column 4".
  if (IsNull(row, column)) return Fail("column {}: cannot read NULL as an integer", column + 1);
  std::string_view text = Text(row, column);
  std::int64_t value = 0;
  // from_chars must consume the whole text. "12x" stops at 'x' and fails the end check, "" fails
  // with invalid_argument, and a value outside int64 fails with result_out_of_range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Fail("column {}: {} is not an integer", column + 1, Quote(text));
  }
  return value;
}

Result<bool> Rows::Bool(int row, int column) const {
  if (IsNull(row, column)) return Fail("column {}: cannot read NULL as a boolean", column + 1);
  std::string_view text = Text(row, column);
  // Only the exact "t" and "f" are accepted; "true", "yes" or "1" fail.
  if (text == "t") return true;
  if (text == "f") return false;
  return Fail("column {}: {} is not a boolean", column + 1, Quote(text));
}

}  // namespace quorvel::pg
