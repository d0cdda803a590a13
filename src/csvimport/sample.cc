/*
 * Builds the import preview from a Reader. The first record supplies the headers, either as its
 * own texts or as generated "Column k" names for its width. Further records become rows until
 * there are `n` rows or the input ends, and the first bad-bytes line seen is kept in the sample.
 */
#include "csvimport/sample.h"

namespace quorvel::csvimport {
namespace {

std::vector<std::string> Texts(Record& record) {
  std::vector<std::string> out;
  out.reserve(record.fields.size());
  for (auto& field : record.fields) out.push_back(std::move(field.text));
  return out;
}

}  // namespace

std::vector<std::string> GeneratedHeader(std::size_t k) {
  std::vector<std::string> out;
  out.reserve(k);
  for (std::size_t i = 1; i <= k; ++i) out.push_back("Column " + std::to_string(i));
  return out;
}

Result<Sample> ReadSample(Reader& reader, bool has_header, std::size_t n) {
  Sample sample;
  Record record;
  auto note = [&sample](const Record& r) {
    // Only the first nonzero line is kept, so a later bad record never replaces the earliest one.
    if (sample.bad_bytes_line == 0) sample.bad_bytes_line = r.bad_bytes_line;
  };
  auto first = reader.Read(record);
  if (!first) return std::unexpected(first.error());
  if (!*first) return sample;
  note(record);
  if (has_header) {
    sample.headers = Texts(record);
  } else {
    sample.headers = GeneratedHeader(record.fields.size());
    if (n > 0) sample.rows.push_back(Texts(record));
  }
  while (sample.rows.size() < n) {
    auto got = reader.Read(record);
    if (!got) return std::unexpected(got.error());
    if (!*got) break;
    note(record);
    sample.rows.push_back(Texts(record));
  }
  return sample;
}

}  // namespace quorvel::csvimport
