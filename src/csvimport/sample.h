// The first records of a file, for the import dialog's preview and column mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "csvimport/reader.h"

namespace quorvel::csvimport {

struct Sample {
  std::vector<std::string> headers;             // empty for an empty file
  std::vector<std::vector<std::string>> rows;   // ragged rows stay as they are
  std::int64_t bad_bytes_line = 0;  // the first line of the sample not valid in the charset; 0: none
};

// With `has_header` the first record gives the headers and up to `n` further records are rows;
// without, the headers are GeneratedHeader(first record's width) and the first record is the
// first of up to `n` rows. An empty input gives an empty sample. Errors: the reader's.
Result<Sample> ReadSample(Reader& reader, bool has_header, std::size_t n);

// "Column 1", "Column 2", ... "Column <k>".
std::vector<std::string> GeneratedHeader(std::size_t k);

}  // namespace quorvel::csvimport
