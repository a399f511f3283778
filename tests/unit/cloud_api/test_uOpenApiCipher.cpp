// The Open API cipher against the known vectors and against OpenSSL's command-line "enc" as an independent
// implementation of AES-CBC.
#include <gtest/gtest.h>

#include <ostream>

#include <fstream>
#include <sstream>

#include "agent/cloud_api/uAES.h"
#include "agent/cloud_api/uBase64.h"
#include "agent/cloud_api/uHttpOpenApi.h"
#include "agent/cloud_api/uOpenApiCipher.h"
#include "agent/base/uSysHelpers.h"
#include "platform/uChildProcess.h"
#include "tests/support/uLogCapture.h"

namespace zel {
namespace {

const std::string kKey = "ZelWinCloud2024K";
const std::string kIV = "ZelWinCloud2024V";

std::string ReadFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// AES-CBC of `plain` (a whole number of blocks) by the openssl program, without padding.
std::string OpensslEncrypt(const std::string& plain, const std::string& key, const std::string& iv,
                           const std::string& cipher = "aes-128-cbc") {
  test::TTempDir dir("zel-enc");
  {
    std::ofstream(dir.Path() + "in", std::ios::binary) << plain;
  }
  auto r = platform::RunConsole("openssl enc -" + cipher + " -nopad -K " + BytesToHex(key) + " -iv " +
                                    BytesToHex(iv) + " -in " + dir.Path() + "in -out " + dir.Path() + "out",
                                std::chrono::seconds(20));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  return ReadFile(dir.Path() + "out");
}

// What EncryptContext must encipher: the text, n characters of code n, zero bytes up to a whole block.
std::string PaddedBytes(const std::string& text, size_t utf16Length) {
  const size_t n = 16 - utf16Length % 16;
  std::string p = text + std::string(n, static_cast<char>(n));
  if (p.size() % 16) p.append(16 - p.size() % 16, '\0');
  return p;
}

TEST(OpenApiCipher, SixCharacterSerialAndTenDigitStampGiveA44CharacterToken) {
  const std::string token = EncryptContext("ZEL0011700000000", kKey, MakeAESBuffer(kIV));
  EXPECT_EQ(token.size(), 44u);
  EXPECT_EQ(token.find('\r'), std::string::npos);
  auto raw = Base64Decode(token);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size(), 32u);  // a whole block of sixteen characters of code 16 was added
  EXPECT_EQ(*raw, OpensslEncrypt("ZEL0011700000000" + std::string(16, '\x10'), kKey, kIV));
}

struct TVector {
  const char* Name;
  std::string Text;
  size_t Utf16Length;
};
// Test names in CTest show the case name, not the bytes of the case.
void PrintTo(const TVector& c, std::ostream* os) { *os << c.Name; }


class CipherVectors : public ::testing::TestWithParam<TVector> {};

TEST_P(CipherVectors, MatchesOpensslAndReadsBack) {
  const TVector& v = GetParam();
  const std::string token = EncryptContext(v.Text, kKey, MakeAESBuffer(kIV));
  auto raw = Base64Decode(token);
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, OpensslEncrypt(PaddedBytes(v.Text, v.Utf16Length), kKey, kIV));
  EXPECT_EQ(DecryptContext(token, kKey, MakeAESBuffer(kIV)), v.Text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CipherVectors,
    ::testing::Values(TVector{"EmptySerialDigitsOnly", "1700000000", 10}, TVector{"OneCharacter", "a", 1},
                      TVector{"FourteenCharacters", "ZEL00117000000", 14},
                      TVector{"WillMessage", R"({"deviceId":"ZEL001","type":"offline_status","data":"1"})", 56},
                      // 7 characters + 9 of padding = 24 UTF-8 bytes: the last block is completed with zeros.
                      TVector{"ChineseText", "称重终端ZEL", 7},
                      // A character beyond U+FFFF counts as two UTF-16 code units.
                      TVector{"SurrogatePair", "\xF0\x9F\x98\x80", 2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(OpenApiCipher, EmptyTextGivesEmptyToken) { EXPECT_EQ(EncryptContext("", kKey, MakeAESBuffer(kIV)), ""); }

TEST(OpenApiCipher, LongCipherTextBreaksAfterEvery76Characters) {
  // 56 characters + 8 of padding = 64 bytes = 88 Base64 characters.
  const std::string will = R"({"deviceId":"ZEL001","type":"offline_status","data":"1"})";
  const std::string token = EncryptContext(will, kKey, MakeAESBuffer(kIV));
  ASSERT_EQ(token.size(), 90u);
  EXPECT_EQ(token.substr(76, 2), "\r\n");
  EXPECT_EQ(token.find('\r', 78), std::string::npos);
}

TEST(Base64, LineBreaksSeparateFullLinesOnly) {
  // 912 bytes give exactly sixteen full lines: fifteen breaks, none at the end.
  const std::string text = Base64Encode(std::string(912, '\x5A'), 76);
  EXPECT_EQ(text.size(), 16u * 76 + 15 * 2);
  EXPECT_NE(text.substr(text.size() - 2), "\r\n");
  for (size_t line = 0; line < 15; ++line) EXPECT_EQ(text.substr(line * 78 + 76, 2), "\r\n");
  EXPECT_EQ(Base64Decode(text), std::string(912, '\x5A'));
}

TEST(Base64, RejectsWhatIsNotBase64) {
  for (const char* bad : {"!!!!", "QUJD=RA==", "Q", "QUJDRA==="})
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  EXPECT_EQ(Base64Decode("QUJD\r\nRA=="), std::string("ABCD"));
  EXPECT_EQ(Base64Decode("QUJDRA"), std::string("ABCD"));
}

TEST(OpenApiCipher, DecryptRefusesWhatItCannotRead) {
  test::TLogCapture log;
  const auto iv = MakeAESBuffer(kIV);
  // Ten bytes: not a whole number of blocks.
  EXPECT_EQ(DecryptContext(Base64Encode("0123456789"), kKey, iv), "");
  EXPECT_EQ(DecryptContext("not base64 at all!", kKey, iv), "");
  EXPECT_EQ(DecryptContext("", kKey, iv), "");
  // A last character whose code (32) is not smaller than the text's length (16).
  EXPECT_EQ(DecryptContext(Base64Encode(OpensslEncrypt(std::string(16, ' '), kKey, kIV)), kKey, iv), "");
  EXPECT_EQ(log.Text(), "");  // nothing is logged here
}

TEST(OpenApiCipher, ReadsTheCloudsStandardPadding) {
  // The cloud pads bytes the standard way and writes Base64 on one line.
  const std::string link = R"({"url":"tcp://broker","port":"1883","username":"u","password":"p"})";
  const size_t n = 16 - link.size() % 16;
  const std::string cipher = OpensslEncrypt(link + std::string(n, static_cast<char>(n)), kKey, kIV);
  EXPECT_EQ(DecryptContext(Base64Encode(cipher, 0), kKey, MakeAESBuffer(kIV)), link);
}

TEST(OpenApiCipher, WillKeyIsTheMiddleOfTheTopicDigest) {
  auto r = platform::RunConsole("printf %s equipment_active_publish_v1 | openssl md5 -r", std::chrono::seconds(20));
  ASSERT_EQ(r.ExitCode, 0);
  EXPECT_EQ(WillKey(), r.Output.substr(8, 16));
  TAgentSettings s;
  s.Key = kKey;
  s.IV = kIV;
  THttpOpenApi api(s);
  const std::string will = R"({"deviceId":"ZEL001","type":"offline_status","data":"1"})";
  EXPECT_EQ(DecryptContext(api.WillEncrypt(will), WillKey(), MakeAESBuffer(kIV)), will);
}

TEST(AES, KeySizesCutOrFillTheKeyText) {
  const auto iv = MakeAESBuffer(kIV);
  const std::string block(32, 'q');
  // A 16-character key for AES-256 is completed with zero bytes.
  EXPECT_EQ(TAES::EncryptAESStreamCBC(block, kKey, TKeyBit::kb256, iv),
            OpensslEncrypt(block, kKey + std::string(16, '\0'), kIV, "aes-256-cbc"));
  // A longer key is cut to the key size.
  EXPECT_EQ(TAES::EncryptAESStreamCBC(block, kKey + "0123456789abcdef", TKeyBit::kb192, iv),
            OpensslEncrypt(block, kKey + "01234567", kIV, "aes-192-cbc"));
  EXPECT_THROW(TAES::DecryptAESStreamCBC(std::string(17, 'x'), kKey, TKeyBit::kb128, iv), std::invalid_argument);
  EXPECT_EQ(TAES::DecryptAESStreamCBC(TAES::EncryptAESStreamCBC(block, kKey, TKeyBit::kb128, iv), kKey,
                                      TKeyBit::kb128, iv),
            block);
}

}  // namespace
}  // namespace zel
