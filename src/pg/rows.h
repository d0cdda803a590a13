// Reading the rows of a text-format result without calling libpq: for the modules above pg,
// which never talk to libpq themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "pg/pgconn.h"

namespace quorvel::pg {

class Rows {
 public:
  explicit Rows(PgResult result) : result_(std::move(result)) {}

  // Rows of the result (0 for a command without rows).
  int size() const;
  // Columns of the result, each one's name as the row description gives it, and its type's id.
  int columns() const;
  std::string_view Name(int column) const;
  unsigned int Type(int column) const;
  // The position of the column the select list names `name` (a lower-case name); -1 when
  // there is none.
  int Column(std::string_view name) const;
  bool IsNull(int row, int column) const;
  // The value's text; "" for NULL. Valid while this object lives.
  std::string_view Text(int row, int column) const;
  // The value as a signed 64-bit integer. Errors: "column <n>: cannot read NULL as an
  // integer", "column <n>: "<text>" is not an integer".
  Result<std::int64_t> Int(int row, int column) const;
  // The value as a boolean ("t" or "f"). Errors like Int.
  Result<bool> Bool(int row, int column) const;

 private:
  PgResult result_;
};

}  // namespace quorvel::pg
