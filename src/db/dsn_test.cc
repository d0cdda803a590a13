/*
 * Pins the exact strings BuildDSN produces and EscapeDSNValue's quoting for each kind of
 * character, and checks ValidateTLSFiles against a temporary directory holding one empty file.
 */
#include "db/dsn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testing/temp_dir.h"

namespace quorvel::db {
namespace {

// No ssl_mode, password or TLS paths, so only the five mandatory pairs appear.
config::ConnectionProfile Plain() {
  config::ConnectionProfile p;
  p.host = "db.example";
  p.port = 5432;
  p.database = "app";
  p.username = "bob";
  return p;
}

TEST(BuildDSN, PlainProfileHasSslmodeDisableFirstThenTheFourPairs) {
  EXPECT_EQ(BuildDSN(Plain()), "sslmode=disable host=db.example port=5432 dbname=app user=bob");
}

TEST(BuildDSN, EveryOptionalPairInItsPlace) {
  config::ConnectionProfile p = Plain();
  p.password = "it's secret";
  p.ssl_mode = "verify-full";
  p.ssl_root_cert = "/etc/ca.crt";
  p.ssl_cert = "/home/bob/client.crt";
  p.ssl_key = "/home/bob/my key.pem";
  p.ssl_password = "k=1";
  // The password has a quote and a blank and the key path has a blank, so both are quoted; "k=1"
  // is quoted only for its "="; /etc/ca.crt needs no quotes.
  EXPECT_EQ(BuildDSN(p),
            "sslmode=verify-full host=db.example port=5432 dbname=app user=bob password='it\\'s secret' "
            "sslrootcert=/etc/ca.crt sslcert=/home/bob/client.crt "
            "sslkey='/home/bob/my key.pem' sslpassword='k=1'");
}

// The root certificate pair is the last optional pair that is set, so it ends the string.
TEST(BuildDSN, VerifyFullWithCaHasTheModeFirstAndEndsWithTheRootCertPair) {
  config::ConnectionProfile p = Plain();
  p.ssl_mode = "verify-full";
  p.ssl_root_cert = "/tmp/ca.crt";
  EXPECT_TRUE(BuildDSN(p).starts_with("sslmode=verify-full "));
  EXPECT_TRUE(BuildDSN(p).ends_with(" sslrootcert=/tmp/ca.crt"));
}

// A value cut short at a NUL byte (as the C string libpq reads is) still carries the mode.
TEST(BuildDSN, AStringCutAtANulInAnyValueStillHasTheMode) {
  // "db\0.example" holds no character that needs quoting, so the value stays bare. Read as a C
  // string, the result is cut at the NUL to "sslmode=verify-full host=db", and the mode is still
  // in front of the cut.
  config::ConnectionProfile p = Plain();
  p.ssl_mode = "verify-full";
  p.host = std::string("db\0.example", 11);
  std::string dsn = BuildDSN(p);
  EXPECT_EQ(std::string(dsn.c_str()), "sslmode=verify-full host=db");
}

// An empty password is the same as an unset one: no pair and no ''.
TEST(BuildDSN, EmptyPasswordIsLeftOut) {
  config::ConnectionProfile p = Plain();
  p.password = "";
  EXPECT_EQ(BuildDSN(p).find("password"), std::string::npos);
}

struct Escape {
  const char* name;
  std::string in;
  std::string out;
};

class EscapeDSNValueTest : public ::testing::TestWithParam<Escape> {};

// Each case compares the whole output string.
TEST_P(EscapeDSNValueTest, QuotesOnlyWhenNeeded) {
  EXPECT_EQ(EscapeDSNValue(GetParam().in), GetParam().out);
}

// Covers both sides of the white-space rule: U+200B and invalid or overlong UTF-8 stay bare, while
// U+0085, U+00A0, U+2000 and U+3000 force quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeDSNValueTest,
    ::testing::Values(
        Escape{"plain", "sales_2024", "sales_2024"}, Escape{"empty", "", "''"},
        Escape{"blank_and_quote", "a b'c", "'a b\\'c'"}, Escape{"equals", "a=b", "'a=b'"},
        Escape{"backslash", "a\\b", "'a\\\\b'"}, Escape{"tab", "a\tb", "'a\tb'"},
        Escape{"no_break_space_alone", "\u00a0", "'\u00a0'"},
        Escape{"ideographic_space", "a\u3000b", "'a\u3000b'"},
        Escape{"en_quad", "a\u2000b", "'a\u2000b'"}, Escape{"next_line", "a\u0085b", "'a\u0085b'"},
        Escape{"non_space_unicode", "datenbank_\u00fc\u20ac", "datenbank_\u00fc\u20ac"},
        Escape{"zero_width_space_is_not_white_space", "a\u200bb", "a\u200bb"},
        Escape{"invalid_utf8_is_ordinary", "a\xc2", "a\xc2"},
        Escape{"overlong_blank_is_not_a_blank", "a\xc0\xa0", "a\xc0\xa0"}),
    [](const auto& info) { return std::string(info.param.name); });

class ValidateTLSFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty file is enough because ValidateTLSFiles only opens and closes it.
    std::FILE* f = std::fopen(existing_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }

  // Members are initialised in declaration order, so tmp_ exists before dir_ reads its path and
  // dir_ before existing_ is built from it.
  testing::TempDir tmp_;
  const std::string dir_ = tmp_.path();
  const std::string existing_ = dir_ + "/present.pem";
};

// Empty paths are skipped, and the same existing file may stand for all three.
TEST_F(ValidateTLSFilesTest, ReadableOrEmptyPathsPass) {
  config::ConnectionProfile p = Plain();
  EXPECT_TRUE(ValidateTLSFiles(p));
  p.ssl_root_cert = existing_;
  p.ssl_cert = existing_;
  p.ssl_key = existing_;
  EXPECT_TRUE(ValidateTLSFiles(p));
}

// With only the key missing, the key is named; once the CA file is missing too, the CA is named
// instead, because it is checked first.
TEST_F(ValidateTLSFilesTest, FirstUnreadableFileIsNamedWithItsLabel) {
  config::ConnectionProfile p = Plain();
  p.ssl_cert = existing_;
  p.ssl_key = dir_ + "/missing.key";
  auto status = ValidateTLSFiles(p);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "SSL client key (sslkey) not readable: " + dir_ +
                                          "/missing.key: No such file or directory");

  p.ssl_root_cert = dir_ + "/missing-ca.crt";
  status = ValidateTLSFiles(p);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "SSL CA certificate (sslrootcert) not readable: " + dir_ +
                                          "/missing-ca.crt: No such file or directory");
}

}  // namespace
}  // namespace quorvel::db
