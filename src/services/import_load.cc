#include "services/import_load.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "models/query_result.h"
#include "pg/copy.h"
#include "pg/pipeline.h"

namespace quorvel::services::detail {
namespace {

// Records sent in one pipeline in "continue" mode at most. After a refusal the next pipeline
// holds the records that were rolled back with it (or one), and each that succeeds doubles the
// size again.
constexpr std::size_t kBatchRecords = 500;

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// Appends `value` as one field of a COPY CSV row and returns the line feeds it adds: nothing for
// NULL; the text as it is when the server reads it back unchanged; else quoted, its quotes
// doubled (an empty string, one holding a comma, quote or line break, and one starting with a
// backslash, so no row reads as the end-of-data mark).
std::int64_t AppendCopyField(std::string& out, const std::string* value) {
  if (value == nullptr) return 0;
  const std::string& text = *value;
  static constexpr auto kQuoted = [] {
    std::array<bool, 256> bytes{};
    for (unsigned char c : {',', '"', '\n', '\r'}) bytes[c] = true;
    return bytes;
  }();
  const bool plain = !text.empty() && text.front() != '\\' &&
                     std::none_of(text.begin(), text.end(), [](char c) { return kQuoted[static_cast<unsigned char>(c)]; });
  if (plain) {
    out.append(text);
    return 0;
  }
  out.push_back('"');
  for (std::size_t from = 0;;) {
    const std::size_t quote = text.find('"', from);
    if (quote == std::string::npos) {
      out.append(text, from);
      break;
    }
    out.append(text, from, quote + 1 - from);
    out.push_back('"');
    from = quote + 1;
  }
  out.push_back('"');
  return std::count(text.begin(), text.end(), '\n');
}

// Where each row sent to COPY starts in the file, by the line of the data stream the row ends
// on (which the server's error context names: it counts the line breaks inside quoted values).
// Only the places where the distance between the two changes are kept, so it stays small.
class RowLines {
 public:
  void Add(std::int64_t data_end_line, std::int64_t source_line) {
    const std::int64_t shift = source_line - data_end_line;
    if (marks_.empty() || marks_.back().second != shift) marks_.emplace_back(data_end_line, shift);
  }
  // The file line of the row ending on data line `line`; 0 when `line` is 0 or before any row.
  std::int64_t LineOf(std::int64_t line) const {
    auto it = std::upper_bound(marks_.begin(), marks_.end(), std::pair{line, INT64_MAX});
    if (line <= 0 || it == marks_.begin()) return 0;
    return line + std::prev(it)->second;
  }

 private:
  std::vector<std::pair<std::int64_t, std::int64_t>> marks_;  // (data line, file line - data line)
};

// The text of a refused statement: "<SQLSTATE>: <message>" for a server error.
std::string StatementErrorText(const Error& error) {
  if (auto query = models::QueryError::From(error); query && !query->code.empty()) {
    return query->code + ": " + query->message;
  }
  return error.message();
}

}  // namespace

const std::string* RowValue(const csvimport::Record& record, std::int64_t index, const std::string& null_token) {
  if (index < 0 || index >= static_cast<std::int64_t>(record.fields.size())) return nullptr;
  const auto& field = record.fields[static_cast<std::size_t>(index)];
  if (!field.quoted && field.text == null_token) return nullptr;
  return &field.text;
}

std::string RecordProblem(const csvimport::Record& record, const std::string& encoding) {
  if (record.bad_bytes_line != 0) return fmt::format("line {} is not valid {}", record.bad_bytes_line, encoding);
  for (const auto& field : record.fields) {
    if (field.text.find('\0') != std::string::npos) {
      return fmt::format("line {} holds a NUL character, which a text value cannot store", record.line);
    }
  }
  return "";
}

Result<ImportResult> LoadAtomic(pg::PooledConn& conn, const LoadPlan& plan) {
  auto copy = pg::CopyIn::Start(
      conn, "COPY " + plan.table + " (" + Joined(plan.columns) + ") FROM STDIN WITH (FORMAT csv)", plan.table_name);
  if (!copy) return WrapFail("import failed and was rolled back", copy.error());
  RowLines lines;
  std::int64_t data_line = 0;
  std::string row;
  csvimport::Record record;
  for (;;) {
    auto got = plan.reader->Read(record);
    std::optional<Error> parse;
    if (!got) {
      parse = got.error();
    } else if (std::string problem = *got ? RecordProblem(record, plan.encoding) : ""; !problem.empty()) {
      parse = Error(std::move(problem));
    }
    if (parse) {
      copy->Abort("the file could not be read");
      return WrapFail("CSV parse error", *parse);
    }
    if (!*got) break;
    row.clear();
    data_line += 1;
    for (std::size_t i = 0; i < plan.indexes.size(); ++i) {
      if (i > 0) row.push_back(',');
      data_line += AppendCopyField(row, RowValue(record, plan.indexes[i], plan.null_token));
    }
    lines.Add(data_line, record.line);
    row.push_back('\n');
    if (auto put = copy->Put(row); !put) return WrapFail("import failed and was rolled back", put.error());
  }
  auto ended = copy->End();
  if (!ended) {
    const std::int64_t line = lines.LineOf(ended.error().row);
    const std::string where = line > 0 ? fmt::format(" at line {}", line) : "";
    return Fail(Error::WithCause(
        fmt::format("import failed and was rolled back{}: {} — enable \"continue on error\" to see which rows failed", where,
                    ended.error().error.message()),
        ended.error().error));
  }
  return ImportResult{*ended, 0, {}, "atomic"};
}

Result<ImportResult> LoadContinue(pg::PooledConn& conn, const LoadPlan& plan) {
  std::string insert = "INSERT INTO " + plan.table + " (" + Joined(plan.columns) + ") VALUES (";
  for (std::size_t i = 1; i <= plan.columns.size(); ++i) insert += fmt::format("{}${}", i > 1 ? ", " : "", i);
  insert += ")";

  ImportResult result{0, 0, {}, "continue"};
  auto refuse = [&result](std::int64_t line, std::string message) {
    ++result.skipped;
    if (result.errors.size() < kMaxRowErrors) result.errors.push_back({line, std::move(message)});
  };
  // Records read and not yet settled, in file order; one the reader marked is refused without
  // being sent. A batch's inserts run under one savepoint: a refused insert rolls the batch back
  // and is marked, and the others go out again with the next batch.
  struct Pending {
    std::int64_t line = 0;
    std::vector<std::optional<std::string>> values;
    std::string refusal;
  };
  std::vector<Pending> queue;
  auto settle = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (queue[i].refusal.empty()) {
        ++result.imported;
      } else {
        refuse(queue[i].line, std::move(queue[i].refusal));
      }
    }
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
  };
  std::size_t batch = kBatchRecords;  // records sent in the next pipeline
  bool end = false;
  bool undo = false;  // the last batch left a refused record's savepoint to roll back to
  while (!end || !queue.empty() || undo) {
    csvimport::Record record;
    while (!end && queue.size() < kBatchRecords) {
      auto got = plan.reader->Read(record);
      if (!got) return WrapFail("CSV parse error", got.error());
      if (!*got) {
        end = true;
        break;
      }
      Pending pending{record.line, {}, RecordProblem(record, plan.encoding)};
      if (pending.refusal.empty()) {
        pending.values.reserve(plan.indexes.size());
        for (std::int64_t index : plan.indexes) {
          const std::string* value = RowValue(record, index, plan.null_token);
          pending.values.push_back(value != nullptr ? std::optional<std::string>(*value) : std::nullopt);
        }
      }
      queue.push_back(std::move(pending));
    }
    std::vector<pg::PipelineStatement> statements;
    if (undo) {
      statements.push_back({"ROLLBACK TO SAVEPOINT quorvel_import_batch", {}});
      statements.push_back({"RELEASE SAVEPOINT quorvel_import_batch", {}});
    }
    const std::size_t first = statements.size() + 1;  // the statement of the first insert
    std::vector<std::size_t> sent;                    // the queue position of each record sent
    std::size_t limit = 0;                            // the records this batch settles when it succeeds
    for (; limit < queue.size() && sent.size() < batch; ++limit) {
      if (!queue[limit].refusal.empty()) continue;
      if (sent.empty()) statements.push_back({"SAVEPOINT quorvel_import_batch", {}});
      sent.push_back(limit);
      statements.push_back({insert, queue[limit].values});
    }
    if (!sent.empty()) statements.push_back({"RELEASE SAVEPOINT quorvel_import_batch", {}});
    undo = false;
    if (statements.empty()) {
      settle(limit);
      continue;
    }
    auto ran = pg::RunPipeline(conn, statements, pg::kNoDeadline);
    if (ran) {
      settle(limit);
      batch = std::min(batch * 2, kBatchRecords);
      continue;
    }
    const pg::PipelineFailure& failure = ran.error();
    if (failure.lost || failure.index < first || failure.index >= first + sent.size()) {
      return WrapFail("import failed", failure.error);
    }
    const std::size_t k = failure.index - first;
    queue[sent[k]].refusal = StatementErrorText(failure.error);
    undo = true;
    // The k records before the refused one were rolled back with it and go out again together;
    // after a refusal at the head of a batch the next holds one record, as refusals come in runs.
    batch = std::max<std::size_t>(k, 1);
  }
  return result;
}

}  // namespace quorvel::services::detail
