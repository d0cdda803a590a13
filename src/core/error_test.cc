/*
 * Checks the core helpers through their results: error chains, codes and payloads, the Result
 * helpers, Quote, JSON parsing and printing, random identifiers and log line formatting.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/log.h"
#include "core/random.h"

namespace quorvel {
namespace {

TEST(Error, WrappingKeepsTheChainTheCodeAndThePayload) {
  Error root("connection \"x\" not found", Error::Code::kNotFound);
  root.set_payload({{"code", "42P01"}});
  // Each Wrap adds its prefix in front, so the outermost context comes first in the message.
  Error wrapped = Error::Wrap("load profile", root);
  Error outer = Error::Wrap("connect", wrapped);

  EXPECT_EQ(outer.message(), "connect: load profile: connection \"x\" not found");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "load profile: connection \"x\" not found");
  EXPECT_TRUE(outer.IsNotFound());
  EXPECT_FALSE(outer.IsCancelled());
  // Neither outer nor wrapped has a payload, so payload() walks two causes down to the root's.
  EXPECT_EQ(outer.payload().at("code"), "42P01");
}

TEST(Error, PlainErrorsHaveNoCauseNoPayloadNoCode) {
  Error e("boom");
  EXPECT_EQ(e.cause(), nullptr);
  EXPECT_TRUE(e.payload().is_null());
  EXPECT_FALSE(e.IsNotFound());
  // WithCause keeps the message exactly as given, without the cause's text, yet Is still sees the
  // cause's code.
  EXPECT_EQ(Error::WithCause("query cancelled", Error("x", Error::Code::kCancelled)).message(),
            "query cancelled");
  EXPECT_TRUE(
      Error::WithCause("query cancelled", Error("x", Error::Code::kCancelled)).IsCancelled());
}

TEST(Error, AnOuterCodeWinsOverTheCausesAndNamesTheEnvelopeCode) {
  Error unknown =
      Error::WithCause("commit outcome unknown", Error("timeout expired", Error::Code::kTimeout),
                       Error::Code::kOutcomeUnknown);
  // FirstCode stops at the outermost error that carries a code other than kOther, while Is keeps
  // finding kTimeout further down.
  EXPECT_EQ(unknown.FirstCode(), Error::Code::kOutcomeUnknown);
  EXPECT_TRUE(unknown.Is(Error::Code::kTimeout));
  EXPECT_EQ(CodeName(unknown.FirstCode()), "outcome_unknown");
  EXPECT_EQ(CodeName(Error::Code::kLockTimeout), "lock_timeout");
  EXPECT_EQ(CodeName(Error::Code::kOther), "");
}

TEST(Error, ResultHelpersFormat) {
  // Fail's unexpected<Error> converts into the error state of any Result type.
  Result<int> r = Fail("bad value {}", 7);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "bad value 7");
  Status s = WrapFail("ping database", Error("timeout"));
  EXPECT_EQ(s.error().message(), "ping database: timeout");
}

TEST(Quote, EscapesLikeAGoQuotedString) {
  EXPECT_EQ(Quote("plain"), "\"plain\"");
  // Quote and backslash are doubled, newline and tab get their letter escapes, and 0x01 gets the
  // hex form.
  EXPECT_EQ(Quote("a\"b\\c\nd\te\x01"), "\"a\\\"b\\\\c\\nd\\te\\x01\"");
}

TEST(Json, ParseReportsErrorsAndPrettyUsesTwoBlanks) {
  EXPECT_FALSE(ParseJson("{bad"));
  EXPECT_TRUE(ParseJson("{bad").error().message().starts_with("parse json: "));
  Result<Json> doc = ParseJson(R"({"a":[1,2],"b":9223372036854775807})");
  ASSERT_TRUE(doc);
  // The largest int64 value comes back exact, as an integer rather than a double.
  EXPECT_EQ(doc->at("b").get<std::int64_t>(), 9223372036854775807LL);
  EXPECT_EQ(PrettyJson(Json{{"a", 1}}), "{\n  \"a\": 1\n}");
  // Invalid UTF-8 never throws on output.
  EXPECT_NO_THROW(CompactJson(Json(std::string("\xff\xfe"))));
}

TEST(Random, UuidsAreVersion4AndDistinct) {
  std::string a = NewUuid();
  std::string b = NewUuid();
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[8], '-');
  // A version 4 UUID has the digit 4 at index 14 and one of 8, 9, a or b at index 19.
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_EQ(RandomHex(16).size(), 32u);
}

TEST(Log, FieldsAreKeyValueWithQuotingWhereNeeded) {
  // A value with a blank is quoted, numbers are written bare, and an empty value becomes "" so the
  // field still shows.
  EXPECT_EQ(log::FormatLine("quorvel: shutdown", {{"elapsed", "12ms"}, {"note", "a b"}, {"n", 3}}),
            "quorvel: shutdown elapsed=12ms note=\"a b\" n=3");
  EXPECT_EQ(log::FormatLine("quorvel: x", {{"empty", ""}}), "quorvel: x empty=\"\"");
}

}  // namespace
}  // namespace quorvel
