/*
 * Checks the formatters through FormatAll and through NewFormatter with a collecting sink. A table
 * of single cells compares the CSV, Markdown and INSERT text of JSON cells. When a cell is a
 * string or null, the same text is also fed through WriteTextRow and compared. Other tests cover
 * the JSON format's values and HTML escaping, whole documents with short and long rows, text rows
 * matching JSON rows, the size of pieces streamed from text rows, empty results, unknown format
 * names and a failing sink.
 */
#include "export/formatter.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::exports {
namespace {

using models::QueryColumn;

// Formats a whole result through FormatAll. On failure it records a test failure and returns empty
// text.
std::string Format(const std::vector<QueryColumn>& columns, const Json& rows, std::string_view format,
                   Options options = {}) {
  auto text = FormatAll(columns, rows, format, std::move(options));
  EXPECT_TRUE(text) << text.error().message();
  return text ? *text : "";
}

using TextRow = std::vector<std::optional<std::string_view>>;

// The text of `rows` given one by one to WriteTextRow.
std::string FormatText(const std::vector<QueryColumn>& columns, const std::vector<TextRow>& rows,
                       std::string_view format, Options options = {}, TextCellJson text_json = nullptr) {
  // The sink appends every piece to text. Begin, one WriteTextRow per row and End are each
  // expected to succeed.
  std::string text;
  auto formatter = NewFormatter(
      [&text](std::string_view part) -> Status {
        text += part;
        return {};
      },
      format, std::move(options), std::move(text_json));
  EXPECT_TRUE(formatter);
  if (!formatter) return "";
  EXPECT_TRUE((*formatter)->Begin(columns));
  for (const TextRow& row : rows) EXPECT_TRUE((*formatter)->WriteTextRow(row));
  EXPECT_TRUE((*formatter)->End());
  return text;
}

// One cell of one column, as the export stream gives it (the server's text) or as the grid sends
// it back (JSON values), in the three text formats: the CSV record, the Markdown row and the
// INSERT values list.
struct CellCase {
  // Names the case in the failure trace.
  const char* what;
  // Either a JSON string holding server text, or another JSON value as the grid sends it. A null
  // cell is NULL.
  Json cell;
  const char* type;
  // The expected CSV record without its CR LF ending. markdown and sql likewise hold only the
  // cell's text and its literal.
  const char* csv;
  const char* markdown;
  const char* sql;
};

// Each case puts one cell in a single row under one column "c" of the given type.
TEST(FormatterTest, EveryCellKindInCsvMarkdownAndInsert) {
  // Float cells given as server strings keep their text as written, while the JSON number 1e21 is
  // written out in full decimals. NaN and the infinities are quoted in SQL, since they are not
  // written bare.
  const std::vector<CellCase> cases = {
      {"null", nullptr, "int4", "", "", "NULL"},
      {"empty text", "", "text", "\"\"", "", "''"},
      {"server boolean", "t", "bool", "true", "true", "TRUE"},
      {"server false", "f", "bool", "false", "false", "FALSE"},
      {"grid boolean", false, "bool", "false", "false", "FALSE"},
      {"int8 extreme", "-9223372036854775808", "int8", "-9223372036854775808", "-9223372036854775808",
       "-9223372036854775808"},
      {"grid integer", 42, "int4", "42", "42", "42"},
      {"grid float", 0.1, "float8", "0.1", "0.1", "0.1"},
      {"grid large float", 1e21, "float8", "1000000000000000000000", "1000000000000000000000",
       "1000000000000000000000"},
      {"float NaN", "NaN", "float8", "NaN", "NaN", "'NaN'"},
      {"float infinity", "Infinity", "float4", "Infinity", "Infinity", "'Infinity'"},
      {"float minus infinity", "-Infinity", "float8", "-Infinity", "-Infinity", "'-Infinity'"},
      {"float exponent", "1.5e-07", "float4", "1.5e-07", "1.5e-07", "1.5e-07"},
      {"numeric scale kept", "12.3400", "numeric", "12.3400", "12.3400", "12.3400"},
      {"numeric NaN", "NaN", "numeric", "NaN", "NaN", "'NaN'"},
      {"delimiter quote newline", "a,\"b\"\nc", "text", "\"a,\"\"b\"\"\nc\"", "a,\"b\" c", "'a,\"b\"\nc'"},
      {"carriage return and bar", "x|y\r\nz", "text", "\"x|y\r\nz\"", "x\\|y z", "'x|y\r\nz'"},
      {"apostrophe and backslash", "it's \\n", "text", "it's \\n", "it's \\n", "'it''s \\n'"},
      {"copy end marker", "\\.", "text", "\"\\.\"", "\\.", "'\\.'"},
      {"timestamp with fraction", "2024-01-02 03:04:05.123456", "timestamp", "2024-01-02 03:04:05.123456",
       "2024-01-02 03:04:05.123456", "'2024-01-02 03:04:05.123456'"},
      {"timestamptz", "2024-01-02 03:04:05+01", "timestamptz", "2024-01-02 03:04:05+01",
       "2024-01-02 03:04:05+01", "'2024-01-02 03:04:05+01'"},
      {"date", "2024-01-02", "date", "2024-01-02", "2024-01-02", "'2024-01-02'"},
      {"bytea", "\\x0aff", "bytea", "\\x0aff", "\\x0aff", "'\\x0aff'"},
      {"jsonb text", "{\"k\": [1, 2]}", "jsonb", "\"{\"\"k\"\": [1, 2]}\"", "{\"k\": [1, 2]}",
       "'{\"k\": [1, 2]}'"},
      {"grid json document", Json::parse(R"({"k":[1,"it's"]})"), "jsonb", "\"{\"\"k\"\":[1,\"\"it's\"\"]}\"",
       "{\"k\":[1,\"it's\"]}", "'{\"k\":[1,\"it''s\"]}'"},
      {"server array", "{a,\"b c\",NULL}", "text[]", "\"{a,\"\"b c\"\",NULL}\"", "{a,\"b c\",NULL}",
       "'{a,\"b c\",NULL}'"},
      {"grid array", Json::parse(R"([["a","b c"],[null,"NULL"],["","x\"\\"]])"), "text[]",
       "\"{{a,\"\"b c\"\"},{NULL,\"\"NULL\"\"},{\"\"\"\",\"\"x\\\"\"\\\\\"\"}}\"",
       "{{a,\"b c\"},{NULL,\"NULL\"},{\"\",\"x\\\"\\\\\"}}", "'{{a,\"b c\"},{NULL,\"NULL\"},{\"\",\"x\\\"\\\\\"}}'"},
      {"grid numbers array", Json::parse("[1,2.5,true]"), "int4[]", "\"{1,2.5,true}\"", "{1,2.5,true}",
       "'{1,2.5,true}'"},
      {"grid json array", Json::parse("[1,2]"), "jsonb", "\"[1,2]\"", "[1,2]", "'[1,2]'"},
      {"uuid", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "uuid", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
       "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"},
      {"interval", "1 day 02:00:00", "interval", "1 day 02:00:00", "1 day 02:00:00", "'1 day 02:00:00'"},
      {"inet", "10.0.0.1/8", "inet", "10.0.0.1/8", "10.0.0.1/8", "'10.0.0.1/8'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<QueryColumn> columns = {{"c", c.type}};
    Json rows = Json::array({Json::array({c.cell})});
    EXPECT_EQ(Format(columns, rows, "csv"), std::string(c.csv) + "\r\n");
    EXPECT_EQ(Format(columns, rows, "markdown"), "| c |\n| --- |\n| " + std::string(c.markdown) + " |\n");
    EXPECT_EQ(Format(columns, rows, "insert"),
              "INSERT INTO \"exported_table\" (\"c\") VALUES (" + std::string(c.sql) + ");\n");
    // A text row can only hold strings and NULLs, so other JSON cells are checked in their JSON
    // form only.
    if (!c.cell.is_string() && !c.cell.is_null()) continue;
    // The same server text given as a text row comes out the same.
    std::vector<TextRow> text_rows = {{c.cell.is_null() ? std::nullopt
                                                         : std::optional<std::string_view>(c.cell.get_ref<const std::string&>())}};
    EXPECT_EQ(FormatText(columns, text_rows, "csv"), std::string(c.csv) + "\r\n");
    EXPECT_EQ(FormatText(columns, text_rows, "markdown"), "| c |\n| --- |\n| " + std::string(c.markdown) + " |\n");
    EXPECT_EQ(FormatText(columns, text_rows, "insert"),
              "INSERT INTO \"exported_table\" (\"c\") VALUES (" + std::string(c.sql) + ");\n");
  }
}

TEST(FormatterTest, JsonKeepsValuesDocumentsAndArrays) {
  const std::vector<std::pair<Json, const char*>> cases = {
      {nullptr, "null"},
      {true, "true"},
      {Json::parse("9007199254740993"), "9007199254740993"},
      {-1.5, "-1.5"},
      {"NaN", "\"NaN\""},
      {"-Infinity", "\"-Infinity\""},
      {"a\"b\n<&>", "\"a\\\"b\\n\\u003c\\u0026\\u003e\""},
      {Json::parse(R"({"<k>":"a&b"})"), "{\"\\u003ck\\u003e\":\"a\\u0026b\"}"},
      {Json::parse(R"({"k":[1,null]})"), "{\"k\":[1,null]}"},
      {Json::parse(R"([[1,2],[3,null]])"), "[[1,2],[3,null]]"},
      {"2024-01-02T03:04:05.5Z", "\"2024-01-02T03:04:05.5Z\""},
  };
  for (const auto& [cell, json] : cases) {
    SCOPED_TRACE(json);
    // Each document has one row, so the expected text is an array holding that one object line.
    EXPECT_EQ(Format({{"v", "x"}}, Json::array({Json::array({cell})}), "json"),
              std::string("[\n  {\"v\": ") + json + "}\n]\n");
  }
}

TEST(FormatterTest, WholeDocumentsOfEachFormat) {
  // The second column name holds a double quote, a bar and a semicolon, so each format must escape
  // or quote it in its own way.
  std::vector<QueryColumn> columns = {{"a", "int4"}, {"b\"|;", "text"}};
  // The second row is one cell short, so its second cell reads as NULL. The third row has an extra
  // cell that every format ignores.
  Json rows = Json::parse(R"([["1", null], ["2"], ["3", "x;y", "extra"]])");
  // With the default comma, "x;y" stays bare, while the header name is quoted because of its
  // double quote.
  EXPECT_EQ(Format(columns, rows, "csv", {.header = true}), "a,\"b\"\"|;\"\r\n1,\r\n2,\r\n3,x;y\r\n");
  EXPECT_EQ(Format(columns, rows, "csv", {.delimiter = ";", .header = true}),
            "a;\"b\"\"|;\"\r\n1;\r\n2;\r\n3;\"x;y\"\r\n");
  // Quote-all quotes every text field but leaves NULL as an empty bare field, which gives "1"||
  // for the first row.
  EXPECT_EQ(Format(columns, rows, "csv", {.delimiter = "||", .header = false, .quote_all = true}),
            "\"1\"||\r\n\"2\"||\r\n\"3\"||\"x;y\"\r\n");
  // With the delimiter "||", a single "|" is already enough to force quotes.
  EXPECT_EQ(Format({{"a", "text"}}, Json::parse(R"([["x|z"]])"), "csv", {.delimiter = "||"}), "\"x|z\"\r\n");
  EXPECT_EQ(Format(columns, rows, "json"),
            "[\n  {\"a\": \"1\", \"b\\\"|;\": null},\n  {\"a\": \"2\", \"b\\\"|;\": null},\n"
            "  {\"a\": \"3\", \"b\\\"|;\": \"x;y\"}\n]\n");
  // NULL cells show as empty cells, and the "|" in the header is escaped.
  EXPECT_EQ(Format(columns, rows, "markdown"), "| a | b\"\\|; |\n| --- | --- |\n| 1 |  |\n| 2 |  |\n| 3 | x;y |\n");
  // The table name is quoted as one identifier, with its inner quote doubled.
  EXPECT_EQ(Format(columns, rows, "insert", {.table_name = "my\"s.t"}),
            "INSERT INTO \"my\"\"s.t\" (\"a\", \"b\"\"|;\") VALUES (1, NULL);\n"
            "INSERT INTO \"my\"\"s.t\" (\"a\", \"b\"\"|;\") VALUES (2, NULL);\n"
            "INSERT INTO \"my\"\"s.t\" (\"a\", \"b\"\"|;\") VALUES (3, 'x;y');\n");
}

TEST(FormatterTest, TextRowsMatchJsonRowsInEveryFormat) {
  std::vector<QueryColumn> columns = {{"a", "int4"}, {"b\"|;", "text"}};
  Json rows = Json::parse(R"([["1", null], ["2"], ["3", "x;y", "extra"]])");
  // The same cells as text rows, with NULL given as nullopt.
  std::vector<TextRow> text_rows = {{"1", std::nullopt}, {"2"}, {"3", "x;y", "extra"}};
  for (const char* format : {"csv", "json", "markdown", "insert"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(FormatText(columns, text_rows, format, {.header = true}), Format(columns, rows, format, {.header = true}));
  }
  // The JSON format writes text cells as the given writer decodes them.
  auto decoded = [](std::string& out, std::size_t column, std::string_view text) {
    out += column == 0 ? std::string(text) : "\"<" + std::string(text) + ">\"";
  };
  EXPECT_EQ(FormatText(columns, text_rows, "json", {}, decoded),
            "[\n  {\"a\": 1, \"b\\\"|;\": null},\n  {\"a\": 2, \"b\\\"|;\": null},\n"
            "  {\"a\": 3, \"b\\\"|;\": \"\\u003cx;y\\u003e\"}\n]\n");
}

// A row of 1000 "x" is 1002 bytes in CSV, so 200 rows make 200400 bytes. A piece is emitted once
// 66 rows (66132 bytes) are pending. That gives three such pieces, and End sends a last piece of
// 2004 bytes.
TEST(FormatterTest, TextRowsReachTheSinkInPiecesAndAllAtTheEnd) {
  std::vector<std::size_t> pieces;
  std::string all;
  auto formatter = NewFormatter(
      [&](std::string_view part) -> Status {
        pieces.push_back(part.size());
        all += part;
        return {};
      },
      "csv", {});
  ASSERT_TRUE(formatter);
  ASSERT_TRUE((*formatter)->Begin({{"a", "text"}}));
  std::string cell(1000, 'x');
  const int rows = 200;  // about three pieces of text
  for (int i = 0; i < rows; ++i) ASSERT_TRUE((*formatter)->WriteTextRow(TextRow{cell}));
  ASSERT_TRUE((*formatter)->End());
  EXPECT_EQ(all.size(), rows * (cell.size() + 2));
  ASSERT_GE(pieces.size(), 3u);
  // Every piece except the last is at least kTextPieceBytes and overshoots it by less than one
  // row.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_GE(pieces[i], kTextPieceBytes);
    EXPECT_LT(pieces[i], kTextPieceBytes + cell.size() + 2);
  }
}

TEST(FormatterTest, EmptyResultsAndUnknownFormats) {
  std::vector<QueryColumn> columns = {{"a", "int4"}};
  // Without rows, the JSON format still writes an empty array and CSV still writes its header.
  // INSERT writes nothing, because all its text is per row.
  EXPECT_EQ(Format(columns, Json::array(), "json"), "[]\n");
  EXPECT_EQ(Format(columns, Json::array(), "csv", {.header = true}), "a\r\n");
  EXPECT_EQ(Format(columns, Json::array(), "insert"), "");
  // Names must match exactly: upper case and an empty name both fail, and the message quotes the
  // name.
  for (const char* bad : {"CSV", "xml", ""}) {
    auto text = FormatAll(columns, Json::array(), bad, {});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), std::string("unknown export format \"") + bad + "\"");
  }
}

// A JSON formatter hands each call's text to the sink before the call returns, so the parts show
// where each call's text begins and ends.
TEST(FormatterTest, BatchesStreamAndASinkErrorStopsTheCall) {
  std::vector<std::string> parts;
  bool fail = false;
  auto formatter = NewFormatter(
      [&](std::string_view part) -> Status {
        if (fail) return Fail("disk full");
        parts.emplace_back(part);
        return {};
      },
      "json", {});
  ASSERT_TRUE(formatter);
  ASSERT_TRUE((*formatter)->Begin({{"a", "int4"}}));
  ASSERT_TRUE((*formatter)->WriteRows(Json::parse("[[1]]")));
  ASSERT_TRUE((*formatter)->WriteRows(Json::parse("[[2],[3]]")));
  ASSERT_TRUE((*formatter)->End());
  // The comma between rows opens the next row's text. So the second batch starts with a comma, and
  // End adds only the closing line.
  EXPECT_EQ(parts, (std::vector<std::string>{"[", "\n  {\"a\": 1}", ",\n  {\"a\": 2},\n  {\"a\": 3}", "\n]\n"}));
  fail = true;
  // Once the sink fails, the call returns the sink's error unchanged.
  auto status = (*formatter)->WriteRows(Json::parse("[[4]]"));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "disk full");
}

}  // namespace
}  // namespace quorvel::exports
