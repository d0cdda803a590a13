// ImportService without a server: the file dialog it asks for, and the preview of a file.
#include "services/import_service.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace quorvel::services {
namespace {

// A dialog host that records the last request it was shown and always answers with the fixed path;
// an empty answer plays the part of a cancelled dialog.
class AnswerHost : public bridge::DialogHost {
 public:
  explicit AnswerHost(std::string answer) : answer_(std::move(answer)) {}
  Result<std::string> Show(const bridge::DialogRequest& request) override {
    last = request;
    return answer_;
  }
  std::optional<bridge::DialogRequest> last;

 private:
  std::string answer_;
};

// Walks through three states: no dialog function at all, a Dialogs object with no host yet, and a
// host that answers.
TEST(ImportServiceDialogTest, PickCsvFileOpensOneCsvFile) {
  EXPECT_EQ(ImportService(nullptr, nullptr).PickCsvFile().error().message(), "file dialog not available");
  bridge::Dialogs dialogs;
  ImportService service(nullptr, dialogs.OpenDialog());
  EXPECT_EQ(service.PickCsvFile().error().message(), "application not initialized");
  auto host = std::make_shared<AnswerHost>("/home/u/data.csv");
  dialogs.SetHost(host);
  EXPECT_EQ(service.PickCsvFile().value(), "/home/u/data.csv");
  EXPECT_EQ(host->last->kind, bridge::DialogRequest::Kind::kOpen);
  EXPECT_EQ(host->last->title, "Import CSV");
  ASSERT_EQ(host->last->filters.size(), 1u);
  EXPECT_EQ(host->last->filters[0].Display, "CSV");
  EXPECT_EQ(host->last->filters[0].Pattern, "*.csv");
  // A cancelled dialog is a success with an empty path, not an error.
  dialogs.SetHost(std::make_shared<AnswerHost>(""));
  EXPECT_EQ(service.PickCsvFile().value(), "");
}

class AnalyzeTest : public ::testing::Test {
 protected:
  // Each call rewrites the same a.csv in binary mode, with truncation, so tests can call it
  // repeatedly; the options pass through from_json, so the JSON keys are exercised too.
  Result<AnalyzeResult> Analyze(const std::string& bytes, const Json& options = Json::object()) {
    const std::string path = dir_.path() + "/a.csv";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    AnalyzeRequest request;
    request.path = path;
    from_json(options, request.options);
    return service_.AnalyzeCsv(request);
  }
  testing::TempDir dir_;
  ImportService service_{nullptr, nullptr};
};

TEST_F(AnalyzeTest, PreviewsHeadersAndFiftyRows) {
  // A byte-order mark and CRLF line ends, with a semicolon delimiter and a single-quote quote
  // character.
  std::string bytes = "\xEF\xBB\xBFid;name\r\n";
  for (int i = 0; i < 60; ++i) bytes += std::to_string(i) + ";'n " + std::to_string(i) + "'\r\n";
  // The null token matches row 1's name, yet the preview below still shows the text, since the
  // preview ignores the null token.
  auto result = Analyze(bytes, {{"delimiter", "semicolon"}, {"quote", "'"}, {"nullToken", "n 1"}});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result->headers, (std::vector<std::string>{"id", "name"}));
  // Sixty data rows are written, but the preview stops at kSampleRows.
  ASSERT_EQ(result->rows->size(), 50u);
  EXPECT_EQ((*result->rows)[1], (std::vector<std::string>{"1", "n 1"}));
  EXPECT_EQ(Json(*result).contains("encodingWarning"), false);

  auto empty = Analyze("");
  EXPECT_EQ(Json(*empty), Json::parse(R"({"headers":null,"rows":null})"));
  // Without a header, column names are generated from 1.
  auto plain = Analyze("a,b\n", {{"hasHeader", false}});
  EXPECT_EQ(Json(*plain), Json::parse(R"({"headers":["Column 1","Column 2"],"rows":[["a","b"]]})"));
}

TEST_F(AnalyzeTest, SaysWhenTheFileDoesNotLookLikeTheEncoding) {
  auto cp1252 = Analyze("name\ncaf\xE9 \x80\n");
  EXPECT_EQ(Json(*cp1252)["encodingWarning"], "line 2 is not valid utf-8 — the file may be in windows-1252 or latin1");
  EXPECT_EQ((*cp1252->rows)[0][0], "caf\xEF\xBF\xBD \xEF\xBF\xBD");
  // The same bytes read as windows-1252 decode cleanly and draw no warning.
  auto right = Analyze("name\ncaf\xE9 \x80\n", {{"encoding", "windows-1252"}});
  EXPECT_FALSE(Json(*right).contains("encodingWarning"));
  EXPECT_EQ((*right->rows)[0][0], "caf\xC3\xA9 \xE2\x82\xAC");
  // Valid UTF-8 read as latin1 is flagged the other way round.
  auto utf8 = Analyze("name\ncaf\xC3\xA9\n", {{"encoding", "latin1"}});
  EXPECT_EQ(Json(*utf8)["encodingWarning"], "the file looks like utf-8, not latin1");
}

TEST_F(AnalyzeTest, RefusesWhatItCannotRead) {
  AnalyzeRequest none;
  EXPECT_EQ(service_.AnalyzeCsv(none).error().message(), "no file selected");
  none.path = dir_.path() + "/missing.csv";
  EXPECT_EQ(service_.AnalyzeCsv(none).error().message(), "open file: no such file or directory");
  // Opening a directory fails with a platform-dependent message, so only the prefix is checked.
  none.path = dir_.path();
  EXPECT_TRUE(service_.AnalyzeCsv(none).error().message().starts_with("open file: "));
  EXPECT_EQ(Analyze("a\n", {{"encoding", "utf-16"}}).error().message(),
            "unknown encoding \"utf-16\" — use utf-8, latin1 or windows-1252");
  // An unterminated quote is reported at the line where the quoted field starts.
  EXPECT_EQ(Analyze("h\n\"open\n").error().message(), "parse CSV: unterminated quoted field starting on line 2");
}

}  // namespace
}  // namespace quorvel::services
