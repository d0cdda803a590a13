#include "export/formatter.h"

#include <utility>

#include "core/json_fields.h"
#include "export/cell_text.h"
#include "sql/sql_quote.h"

namespace quorvel::exports {

namespace {

const Json kNull;

// What the four formats share: the sink, the columns, and walking a batch row by row.
class Base : public Formatter {
 public:
  explicit Base(Sink sink) : sink_(std::move(sink)) {}

  Status Begin(const std::vector<models::QueryColumn>& columns) override {
    columns_ = columns;
    std::string out;
    Head(out);
    return Emit(out);
  }

  Status WriteRows(const Json& rows) override {
    std::string out;
    for (const Json& row : rows) {
      auto cell = [&](std::size_t i) -> const Json& {
        return row.is_array() && i < row.size() ? row[i] : kNull;
      };
      Row(out, cell);
    }
    return Emit(out);
  }

  Status End() override {
    std::string out;
    Tail(out);
    return Emit(out);
  }

 protected:
  using CellAt = std::function<const Json&(std::size_t)>;
  virtual void Head(std::string& out) = 0;
  virtual void Row(std::string& out, const CellAt& cell) = 0;
  virtual void Tail(std::string& /*out*/) {}

  std::vector<models::QueryColumn> columns_;

 private:
  Status Emit(const std::string& out) { return out.empty() ? Status{} : sink_(out); }
  Sink sink_;
};

class Csv final : public Base {
 public:
  Csv(Sink sink, Options options)
      : Base(std::move(sink)),
        delimiter_(options.delimiter.empty() ? "," : options.delimiter),
        header_(options.header),
        quote_all_(options.quote_all) {}

 private:
  void Head(std::string& out) override {
    if (!header_) return;
    for (std::size_t i = 0; i < columns_.size(); ++i) Field(out, i, columns_[i].name);
    out += "\r\n";
  }
  void Row(std::string& out, const CellAt& cell) override {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      auto text = CellText(cell(i), columns_[i].data_type);
      if (text) {
        Field(out, i, *text);
      } else if (i > 0) {
        out += delimiter_;
      }
    }
    out += "\r\n";
  }
  void Field(std::string& out, std::size_t index, const std::string& text) const {
    if (index > 0) out += delimiter_;
    bool quote = quote_all_ || text.empty() || text == "\\." ||
                 text.find_first_of(delimiter_ + "\"\r\n") != std::string::npos;
    if (!quote) {
      out += text;
      return;
    }
    out += '"';
    for (char c : text) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }

  std::string delimiter_;
  bool header_;
  bool quote_all_;
};

class JsonRows final : public Base {
 public:
  using Base::Base;

 private:
  void Head(std::string& out) override { out += '['; }
  void Row(std::string& out, const CellAt& cell) override {
    if (written_ > 0) out += ',';
    out += "\n  {";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) out += ", ";
      AppendJsonString(out, columns_[i].name);
      out += ": ";
      out += CompactJson(cell(i));
    }
    out += '}';
    ++written_;
  }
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
  void Row(std::string& out, const CellAt& cell) override {
    out += '|';
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      out += ' ';
      Escaped(out, CellText(cell(i), columns_[i].data_type).value_or(""));
      out += " |";
    }
    out += '\n';
  }
};

class Insert final : public Base {
 public:
  Insert(Sink sink, const Options& options)
      : Base(std::move(sink)), table_(sql::QuoteIdent(options.table_name.empty() ? kDefaultTableName : options.table_name)) {}

 private:
  void Head(std::string& /*out*/) override {
    prefix_ = "INSERT INTO " + table_ + " (";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) prefix_ += ", ";
      prefix_ += sql::QuoteIdent(columns_[i].name);
    }
    prefix_ += ") VALUES (";
  }
  void Row(std::string& out, const CellAt& cell) override {
    out += prefix_;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) out += ", ";
      out += SqlLiteral(cell(i), columns_[i].data_type);
    }
    out += ");\n";
  }

  std::string table_;
  std::string prefix_;
};

}  // namespace

void from_json(const Json& j, Options& o) {
  RequireJsonObject(j, "export options");
  o = Options{};
  ReadJsonField(j, "delimiter", o.delimiter);
  ReadJsonField(j, "header", o.header);
  ReadJsonField(j, "quoteAll", o.quote_all);
  ReadJsonField(j, "tableName", o.table_name);
}

Result<std::unique_ptr<Formatter>> NewFormatter(Sink sink, std::string_view format, Options options) {
  if (format == "csv") return std::make_unique<Csv>(std::move(sink), std::move(options));
  if (format == "json") return std::make_unique<JsonRows>(std::move(sink));
  if (format == "markdown") return std::make_unique<Markdown>(std::move(sink));
  if (format == "insert") return std::make_unique<Insert>(std::move(sink), options);
  std::string quoted;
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
  if (!rows.empty()) {
    if (auto s = (*formatter)->WriteRows(rows); !s) return Fail(s.error());
  }
  if (auto s = (*formatter)->End(); !s) return Fail(s.error());
  return text;
}

}  // namespace quorvel::exports
