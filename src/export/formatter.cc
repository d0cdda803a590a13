/*
 * Turns query rows into CSV, JSON, Markdown or INSERT text and passes that text to a sink in
 * pieces. Each format is a Base subclass that supplies Head, Row and Tail. Base owns the pending
 * text: it runs Head on Begin, Row for each row and Tail on End, and it empties the pending text
 * into the sink. Rows reach Row through RowCells, which hides whether the cells came as JSON
 * values (JsonCells) or as server texts (ServerCells), so both kinds of row share one formatting
 * path. Begin must come first, because it stores the columns that fix the width of every row.
 */
#include "export/formatter.h"

#include <utility>

#include "core/json_fields.h"
#include "export/cell_text.h"
#include "sql/sql_quote.h"

namespace quorvel::exports {

namespace {

// The null that every missing cell reads as. It is kept at namespace scope so that At can return a
// reference to it.
const Json kNull;

// The cells of one row as the formats read them.
class RowCells {
 public:
  virtual ~RowCells() = default;
  // CellText of cell `i`; `scratch` may hold the text.
  virtual std::optional<std::string_view> Text(std::size_t i, std::string& scratch) const = 0;
  virtual std::string Literal(std::size_t i) const = 0;
  virtual void AppendJson(std::string& out, std::size_t i) const = 0;
};

// A row of WriteRows: a JSON array (anything else reads as all NULLs).
class JsonCells final : public RowCells {
 public:
  JsonCells(const Json& row, const std::vector<models::QueryColumn>& columns) : row_(row), columns_(columns) {}
  std::optional<std::string_view> Text(std::size_t i, std::string& scratch) const override {
    auto text = CellText(At(i), columns_[i].data_type);
    if (!text) return std::nullopt;
    // The text is moved into the caller's scratch so that the returned view stays valid until the
    // next Text call on the same scratch. A caller must finish with one cell's text before asking
    // for the next.
    scratch = std::move(*text);
    return scratch;
  }
  std::string Literal(std::size_t i) const override { return SqlLiteral(At(i), columns_[i].data_type); }
  void AppendJson(std::string& out, std::size_t i) const override { out += CompactJson(At(i)); }

 private:
  // A non-array row, or an index past its end, reads as NULL, which pads short rows. Cells beyond
  // the column count are never asked for, because every format loops over the columns.
  const Json& At(std::size_t i) const { return row_.is_array() && i < row_.size() ? row_[i] : kNull; }
  // Held by reference, so the row must outlive this object. The object lives only for one Row
  // call.
  const Json& row_;
  const std::vector<models::QueryColumn>& columns_;
};

// A row of WriteTextRow.
class ServerCells final : public RowCells {
 public:
  ServerCells(TextCells cells, const std::vector<models::QueryColumn>& columns, const TextCellJson& json)
      : cells_(cells), columns_(columns), json_(json) {}
  // The view points into the caller's text or a fixed string, so scratch is not needed.
  std::optional<std::string_view> Text(std::size_t i, std::string& /*scratch*/) const override {
    return ServerCellText(At(i), columns_[i].data_type);
  }
  std::string Literal(std::size_t i) const override { return ServerSqlLiteral(At(i), columns_[i].data_type); }
  void AppendJson(std::string& out, std::size_t i) const override {
    auto text = At(i);
    // NULL is the JSON literal null whatever the writer. For other cells, a non-empty TextCellJson
    // decides how they look; otherwise each is a JSON string of the server text.
    if (!text) {
      out += "null";
    } else if (json_) {
      json_(out, i, *text);
    } else {
      AppendJsonString(out, *text);
    }
  }

 private:
  // As in JsonCells::At, a cell past the end of the row reads as NULL.
  std::optional<std::string_view> At(std::size_t i) const { return i < cells_.size() ? cells_[i] : std::nullopt; }
  TextCells cells_;
  const std::vector<models::QueryColumn>& columns_;
  // Refers to Base's own text_json_, which lives as long as the formatter.
  const TextCellJson& json_;
};

// What the four formats share: the sink, the columns, the text not handed over yet, and
// walking a batch row by row.
class Base : public Formatter {
 public:
  Base(Sink sink, TextCellJson text_json) : sink_(std::move(sink)), text_json_(std::move(text_json)) {}

  Status Begin(const std::vector<models::QueryColumn>& columns) override {
    // The columns are copied because every later row is formatted against them. The header text is
    // sent at once.
    columns_ = columns;
    Head(out_);
    return Emit();
  }

  Status WriteRows(const Json& rows) override {
    // The whole batch is formatted before anything is emitted, so one batch reaches the sink as a
    // single piece.
    for (const Json& row : rows) Row(out_, JsonCells(row, columns_));
    return Emit();
  }

  Status WriteTextRow(TextCells cells) override {
    Row(out_, ServerCells(cells, columns_, text_json_));
    // Text rows are emitted only once the pending text reaches kTextPieceBytes, so each piece is
    // at least that size and less than that size plus one row. Whatever remains goes out with End.
    // With 1002-byte rows, for example, a piece is sent after the 66th row, at 66132 bytes.
    return out_.size() < kTextPieceBytes ? Status{} : Emit();
  }

  Status End() override {
    Tail(out_);
    return Emit();
  }

 protected:
  virtual void Head(std::string& out) = 0;
  virtual void Row(std::string& out, const RowCells& cells) = 0;
  virtual void Tail(std::string& /*out*/) {}

  std::vector<models::QueryColumn> columns_;

 private:
  // Hands the collected text to the sink; it is dropped whether the sink takes it or not.
  Status Emit() {
    // When nothing is pending the sink is not called, so a Head that writes nothing (Insert)
    // produces no empty piece.
    if (out_.empty()) return {};
    Status taken = sink_(out_);
    out_.clear();
    return taken;
  }
  Sink sink_;
  const TextCellJson text_json_;
  std::string out_;
};

class Csv final : public Base {
 public:
  Csv(Sink sink, Options options, TextCellJson text_json)
      : Base(std::move(sink), std::move(text_json)),
        delimiter_(options.delimiter.empty() ? "," : options.delimiter),
        header_(options.header),
        quote_all_(options.quote_all) {
    // Marks each byte of the delimiter, plus the double quote, CR and LF. With the delimiter "||",
    // any single "|" in a field makes it quoted.
    for (char c : delimiter_ + "\"\r\n") special_[static_cast<unsigned char>(c)] = true;
  }

 private:
  void Head(std::string& out) override {
    if (!header_) return;
    // Column names go through Field, so they are quoted by the same rule as cells.
    for (std::size_t i = 0; i < columns_.size(); ++i) Field(out, i, columns_[i].name);
    out += "\r\n";
  }
  void Row(std::string& out, const RowCells& cells) override {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      // A NULL cell writes no text, only its delimiter, so it becomes an empty bare field, while
      // Field writes an empty string as "". The first column needs no delimiter.
      if (auto text = cells.Text(i, scratch_)) {
        Field(out, i, *text);
      } else if (i > 0) {
        out += delimiter_;
      }
    }
    out += "\r\n";
  }
  void Field(std::string& out, std::size_t index, std::string_view text) const {
    if (index > 0) out += delimiter_;
    // Empty text is quoted so it reads back apart from NULL, and "\." is quoted so it is never
    // written as a bare field.
    bool quote = quote_all_ || text.empty() || text == "\\.";
    // The scan stops at the first special byte.
    for (std::size_t i = 0; !quote && i < text.size(); ++i) quote = special_[static_cast<unsigned char>(text[i])];
    if (!quote) {
      out += text;
      return;
    }
    out += '"';
    // Inner double quotes are doubled: a"b becomes "a""b".
    for (char c : text) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }

  std::string delimiter_;
  bool header_;
  bool quote_all_;
  bool special_[256] = {};  // the characters that make a field quoted
  std::string scratch_;
};

class JsonRows final : public Base {
 public:
  using Base::Base;

 private:
  void Head(std::string& out) override { out += '['; }
  void Row(std::string& out, const RowCells& cells) override {
    // The separating comma goes before a row rather than after it, so End can close the array
    // without knowing which row was last.
    if (written_ > 0) out += ',';
    // Only this row's text is escaped; earlier text may already have been handed to the sink.
    const std::size_t from = out.size();
    out += "\n  {";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) out += ", ";
      AppendJsonString(out, columns_[i].name);
      out += ": ";
      cells.AppendJson(out, i);
    }
    out += '}';
    // Escaping after the whole row is built covers column names and cell values alike.
    EscapeHtmlCharacters(out, from);
    ++written_;
  }

  // Writes every "<", ">" and "&" of out[from..] as \u003c, \u003e and \u0026, so that the
  // document can be placed in HTML as it is. JSON text holds them only inside strings, where
  // the escape reads back as the same character.
  static void EscapeHtmlCharacters(std::string& out, std::size_t from) {
    std::size_t at = out.find_first_of("<>&", from);
    if (at == std::string::npos) return;
    std::string escaped(out, at);
    out.resize(at);
    for (char c : escaped) {
      switch (c) {
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: out += c;
      }
    }
  }
  // With no rows the result is "[]\n". Otherwise the closing bracket goes on its own line after
  // the last row.
  void Tail(std::string& out) override { out += written_ == 0 ? "]\n" : "\n]\n"; }

  std::int64_t written_ = 0;
};

class Markdown final : public Base {
 public:
  using Base::Base;

 private:
  static void Escaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '|') {
        out += "\\|";
      } else if (c == '\r' || c == '\n') {
        // A CR LF pair becomes one space, and a lone CR or LF also becomes one space.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += ' ';
      } else {
        out += c;
      }
    }
  }
  void Head(std::string& out) override {
    out += '|';
    for (const auto& column : columns_) {
      out += ' ';
      Escaped(out, column.name);
      out += " |";
    }
    out += "\n|";
    for (std::size_t i = 0; i < columns_.size(); ++i) out += " --- |";
    out += '\n';
  }
  void Row(std::string& out, const RowCells& cells) override {
    out += '|';
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      out += ' ';
      // NULL is written as an empty cell, the same as an empty string.
      Escaped(out, cells.Text(i, scratch_).value_or(""));
      out += " |";
    }
    out += '\n';
  }

  std::string scratch_;
};

class Insert final : public Base {
 public:
  Insert(Sink sink, const Options& options, TextCellJson text_json)
      : Base(std::move(sink), std::move(text_json)),
        table_(sql::QuoteIdent(options.table_name.empty() ? kDefaultTableName : options.table_name)) {}

 private:
  // Writes nothing to the output. It builds the shared "INSERT INTO ... VALUES (" prefix once, and
  // each row repeats it, so a result without rows yields empty text.
  void Head(std::string& /*out*/) override {
    prefix_ = "INSERT INTO " + table_ + " (";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) prefix_ += ", ";
      prefix_ += sql::QuoteIdent(columns_[i].name);
    }
    prefix_ += ") VALUES (";
  }
  void Row(std::string& out, const RowCells& cells) override {
    out += prefix_;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) out += ", ";
      out += cells.Literal(i);
    }
    out += ");\n";
  }

  std::string table_;
  std::string prefix_;
};

}  // namespace

void from_json(const Json& j, Options& o) {
  RequireJsonObject(j, "export options");
  // Resets to the defaults first, so keys absent from j do not keep values from an earlier read
  // into the same Options.
  o = Options{};
  ReadJsonField(j, "delimiter", o.delimiter);
  ReadJsonField(j, "header", o.header);
  ReadJsonField(j, "quoteAll", o.quote_all);
  ReadJsonField(j, "tableName", o.table_name);
}

Result<std::unique_ptr<Formatter>> NewFormatter(Sink sink, std::string_view format, Options options,
                                                TextCellJson text_json) {
  // Format names are matched exactly, case included. Only csv and insert take options.
  if (format == "csv") return std::make_unique<Csv>(std::move(sink), std::move(options), std::move(text_json));
  if (format == "json") return std::make_unique<JsonRows>(std::move(sink), std::move(text_json));
  if (format == "markdown") return std::make_unique<Markdown>(std::move(sink), std::move(text_json));
  if (format == "insert") return std::make_unique<Insert>(std::move(sink), options, std::move(text_json));
  std::string quoted;
  // The name is written as a JSON string, so an empty format reads as "" in the message.
  AppendJsonString(quoted, format);
  return Fail(Error("unknown export format " + quoted));
}

Result<std::string> FormatAll(const std::vector<models::QueryColumn>& columns, const Json& rows,
                              std::string_view format, Options options) {
  std::string text;
  auto formatter = NewFormatter(
      [&text](std::string_view part) -> Status {
        text += part;
        return {};
      },
      format, std::move(options));
  if (!formatter) return Fail(formatter.error());
  if (auto s = (*formatter)->Begin(columns); !s) return Fail(s.error());
  // An empty rows value skips WriteRows, but Begin and End still write the header and the closing
  // text.
  if (!rows.empty()) {
    if (auto s = (*formatter)->WriteRows(rows); !s) return Fail(s.error());
  }
  if (auto s = (*formatter)->End(); !s) return Fail(s.error());
  return text;
}

}  // namespace quorvel::exports
