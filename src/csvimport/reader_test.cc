// What the reader makes of a file's bytes: records, fields, NULL against '', lines, charsets.
#include "csvimport/reader.h"

#include <gtest/gtest.h>

#include "csvimport/sample.h"

namespace quorvel::csvimport {
namespace {

// A record written as its fields, "~" standing for NULL (an unquoted empty field).
using Shown = std::vector<std::string>;

// Reads every record into one reused Record, so each case also checks that a narrower record keeps
// no field from an earlier one; the first read error replaces the whole result.
Result<std::vector<Shown>> ReadAll(const std::string& bytes, Charset charset = Charset::kUtf8,
                                   Dialect dialect = {}) {
  StringSource source(bytes);
  Reader reader(source, charset, dialect);
  std::vector<Shown> out;
  Record record;
  for (;;) {
    auto got = reader.Read(record);
    if (!got) return std::unexpected(got.error());
    if (!*got) return out;
    Shown shown;
    // An unquoted empty field shows as "~" and a quoted one as an empty string, so the NULL
    // against '' rule is visible in the expected rows.
    for (const auto& f : record.fields) shown.push_back(!f.quoted && f.text.empty() ? "~" : f.text);
    out.push_back(shown);
  }
}

TEST(ReaderTest, RecordsAndFields) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Shown> want;
  };
  // In the one-column cases the first record's width of one turns each blank line into a NULL row,
  // including blank lines before that record; at width two the same lines vanish. A line of just
  // "" stays one empty string either way.
  const Case cases[] = {
      {"quoted delimiter", "a,\"b,c\",d\n", {{"a", "b,c", "d"}}},
      {"doubled quote", "\"say \"\"hi\"\"\"\n", {{"say \"hi\""}}},
      {"quote mid-field", "ab\"c,d\"e\n", {{"abc,de"}}},
      {"trailing delimiter", "a,b,\n", {{"a", "b", "~"}}},
      {"LF", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"CRLF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"lone CR", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
      {"no final line break", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"quoted LF", "\"x\ny\",z\n", {{"x\ny", "z"}}},
      {"quoted CRLF", "\"x\r\ny\",z\r\n", {{"x\r\ny", "z"}}},
      {"stray quote after field", "\"ab\"c,d\n", {{"abc", "d"}}},
      {"ragged rows", "a,b,c\nd\ne,f,g,h\n", {{"a", "b", "c"}, {"d"}, {"e", "f", "g", "h"}}},
      {"NULL against empty string", "a,,\"\"\n", {{"a", "~", ""}}},
      {"blank lines skipped when wide", "a,b\n\n\nc,d\n\n", {{"a", "b"}, {"c", "d"}}},
      {"blank line is NULL row when one column", "x\n\ny\n\n", {{"x"}, {"~"}, {"y"}, {"~"}}},
      {"leading blank lines wait for the width", "\n\nx\ny\n", {{"~"}, {"~"}, {"x"}, {"y"}}},
      {"leading blank lines of a wide file", "\r\n\r\na,b\n", {{"a", "b"}}},
      {"line of two quotes is an empty string", "a,b\n\"\"\nc,d\n", {{"a", "b"}, {""}, {"c", "d"}}},
      {"BOM dropped", "\xEF\xBB\xBFid,name\n", {{"id", "name"}}},
      {"BOM only", "\xEF\xBB\xBF", {}},
      {"empty file", "", {}},
      {"a record read into the same fields keeps nothing of the last", "\"a\",\"\",bc\n,\n\"\"\n",
       {{"a", "", "bc"}, {"~", "~"}, {""}}},
      {"unicode kept", "\xC3\xA9t\xC3\xA9,\xF0\x9F\x98\x80\n", {{"\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"}}},
  };
  for (const auto& c : cases) {
    auto got = ReadAll(c.bytes);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

// The quote and delimiter come from the Dialect: a single quote doubled stands for itself, a tab
// inside quotes stays text, and a blank outside quotes belongs to the field.
TEST(ReaderTest, OtherDialects) {
  auto semicolon = ReadAll("'x;y';z\n'it''s'\n", Charset::kUtf8, {U';', U'\''});
  ASSERT_TRUE(semicolon);
  EXPECT_EQ(*semicolon, (std::vector<Shown>{{"x;y", "z"}, {"it's"}}));
  auto tab = ReadAll("a\tb c\t\"d\te\"\n", Charset::kUtf8, {U'\t', U'"'});
  ASSERT_TRUE(tab);
  EXPECT_EQ(*tab, (std::vector<Shown>{{"a", "b c", "d\te"}}));
  // A delimiter outside ASCII.
  auto section = ReadAll("a\xC2\xA7" "b\n", Charset::kUtf8, {U'\u00A7', U'"'});
  // The delimiter takes two bytes in UTF-8 and still splits the field, so it cannot be matched as
  // a single byte.
  ASSERT_TRUE(section);
  EXPECT_EQ(*section, (std::vector<Shown>{{"a", "b"}}));
}

TEST(ReaderTest, RecordsKnowTheLineTheyStartOn) {
  StringSource source("h1,h2\n\"a\nb\",1\r\n\r\nc,2\rd,3");
  Reader reader(source, Charset::kUtf8, {});
  Record record;
  std::vector<std::int64_t> lines;
  while (*reader.Read(record)) lines.push_back(record.line);
  EXPECT_EQ(lines, (std::vector<std::int64_t>{1, 2, 5, 6}));
}

TEST(ReaderTest, UnterminatedQuoteNamesTheLineWhereItStarted) {
  const std::pair<std::string, std::string> cases[] = {
      {"a,b\nc,\"d\ne\nf\n", "unterminated quoted field starting on line 2"},
      {"\"", "unterminated quoted field starting on line 1"},
      {"a\n\n\nx\"yz", "unterminated quoted field starting on line 4"},
  };
  for (const auto& [bytes, message] : cases) {
    auto got = ReadAll(bytes);
    ASSERT_FALSE(got) << bytes;
    EXPECT_EQ(got.error().message(), message);
  }
}

// Each input is one field of one record, so the expected text is the UTF-8 its charset maps the
// bytes to; in UTF-8 a lone high byte becomes U+FFFD, and Latin-1 keeps a byte-order mark as three
// characters.
TEST(ReaderTest, CharsetsMapHighBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    Charset charset;
    std::string want;
  };
  const Case cases[] = {
      {"e9 windows-1252", "\xE9", Charset::kWindows1252, "\xC3\xA9"},
      {"e9 latin1", "\xE9", Charset::kLatin1, "\xC3\xA9"},
      {"e9 utf-8", "\xE9", Charset::kUtf8, "\xEF\xBF\xBD"},
      {"80 windows-1252 is the euro sign", "\x80", Charset::kWindows1252, "\xE2\x82\xAC"},
      {"80 latin1 is a C1 control", "\x80", Charset::kLatin1, "\xC2\x80"},
      {"93 94 windows-1252 curly quotes", "\x93x\x94", Charset::kWindows1252, "\xE2\x80\x9Cx\xE2\x80\x9D"},
      {"93 latin1", "\x93", Charset::kLatin1, "\xC2\x93"},
      {"9f windows-1252", "\x9F", Charset::kWindows1252, "\xC5\xB8"},
      {"81 windows-1252 unassigned", "\x81", Charset::kWindows1252, "\xC2\x81"},
      {"8d windows-1252 unassigned", "\x8D", Charset::kWindows1252, "\xC2\x8D"},
      {"ff latin1", "\xFF", Charset::kLatin1, "\xC3\xBF"},
      {"BOM kept as latin1", "\xEF\xBB\xBF", Charset::kLatin1, "\xC3\xAF\xC2\xBB\xC2\xBF"},
  };
  for (const auto& c : cases) {
    auto got = ReadAll(c.bytes, c.charset);
    ASSERT_TRUE(got) << c.name;
    ASSERT_EQ(got->size(), 1u) << c.name;
    EXPECT_EQ((*got)[0], Shown{c.want}) << c.name;
  }
}

TEST(ReaderTest, InvalidUtf8MarksTheRecordAndReadingGoesOn) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"lone continuation", "\x80"},
      {"truncated two-byte", "\xC3"},
      {"truncated before delimiter", "\xE2\x82,"},
      {"overlong slash", "\xC0\xAF"},
      {"overlong three-byte", "\xE0\x80\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
      {"f5 lead", "\xF5\x80\x80\x80"},
  };
  for (const auto& c : cases) {
    StringSource source("ok,1\n\"x\ny\"," + c.bytes + "\nnext,2\n");
    Reader reader(source, Charset::kUtf8, {});
    Record record;
    ASSERT_TRUE(*reader.Read(record)) << c.name;
    EXPECT_EQ(record.bad_bytes_line, 0) << c.name;
    ASSERT_TRUE(*reader.Read(record)) << c.name;
    EXPECT_EQ(record.line, 2) << c.name;
    EXPECT_EQ(record.bad_bytes_line, 3) << c.name;
    EXPECT_NE(record.fields[1].text.find("\xEF\xBF\xBD"), std::string::npos) << c.name;
    ASSERT_TRUE(*reader.Read(record)) << c.name;
    EXPECT_EQ(record.fields[0].text, "next") << c.name;
    EXPECT_EQ(record.bad_bytes_line, 0) << c.name;
  }
}

TEST(ReaderTest, SequencesAcrossTheBufferEdgeStayWhole) {
  // A three-byte character straddles the first buffer fill.
  std::string bytes(Reader::kBufferSize - 1, 'a');
  bytes += "\xE2\x82\xAC\n";
  auto got = ReadAll(bytes);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  // The expected field is the letters plus the intact three-byte character; a lead byte decoded
  // alone at the buffer edge would show up here as U+FFFD.
  EXPECT_EQ((*got)[0][0], std::string(Reader::kBufferSize - 1, 'a') + "\xE2\x82\xAC");
}

TEST(SampleTest, HeadersAndRows) {
  auto sample = [](const std::string& bytes, bool header, std::size_t n) {
    StringSource source(bytes);
    Reader reader(source, Charset::kUtf8, {});
    return ReadSample(reader, header, n);
  };
  auto empty = sample("", true, 50);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->headers.empty());
  EXPECT_TRUE(empty->rows.empty());

  auto header_only = sample("id,name\n", true, 50);
  EXPECT_EQ(header_only->headers, (std::vector<std::string>{"id", "name"}));
  EXPECT_TRUE(header_only->rows.empty());

  // Without a header, the first record's three fields give Column 1 to Column 3 and that record is
  // the first row; n of 2 stops before e,f, and ragged widths pass through unchanged.
  auto generated = sample("a,b,c\nd\ne,f\n", false, 2);
  EXPECT_EQ(generated->headers, (std::vector<std::string>{"Column 1", "Column 2", "Column 3"}));
  EXPECT_EQ(generated->rows, (std::vector<std::vector<std::string>>{{"a", "b", "c"}, {"d"}}));

  auto bad = sample("h\nok\nb\xFFy\n", true, 50);
  EXPECT_EQ(bad->bad_bytes_line, 3);
  // Input ending inside quotes makes ReadSample return the reader's error instead of a partial
  // sample.
  EXPECT_FALSE(sample("h\n\"open", true, 50));
}

}  // namespace
}  // namespace quorvel::csvimport
