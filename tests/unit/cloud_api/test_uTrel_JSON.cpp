// The JSON helper layer: set-or-replace keeps order, getters never throw, the writer's escaping rules.
#include <gtest/gtest.h>

#include <ostream>

#include "agent/cloud_api/uTrel_JSON.h"

namespace zel {
namespace {

TEST(TrelJson, SettingAnExistingKeyMovesItToTheEnd) {
  TJson o = TJson::object();
  JsonSetStr(o, "a", "1");
  JsonSetInt(o, "b", 2);
  JsonSetInt64(o, "c", 5000000000LL);
  JsonSetStr(o, "a", "x");
  JsonSetObj(o, "d", TJson::object());
  JsonSetArr(o, "e", TJson::array());
  EXPECT_EQ(JsonToText(o), R"({"b":2,"c":5000000000,"a":"x","d":{},"e":[]})");
  EXPECT_THROW(JsonSetObj(o, "f", TJson::array()), std::invalid_argument);
  TJson arr = TJson::array();
  EXPECT_THROW(JsonSetStr(arr, "k", "v"), std::invalid_argument);
}

TEST(TrelJson, WriterIsCompactEscapesTheSolidusAndKeepsNonAscii) {
  TJson o = TJson::object();
  JsonSetStr(o, "file", "https://host/a/b.zip");
  JsonSetStr(o, "name", "称重 \"终端\"\n");
  EXPECT_EQ(JsonToText(o), "{\"file\":\"https:\\/\\/host\\/a\\/b.zip\",\"name\":\"称重 \\\"终端\\\"\\n\"}");
  // Broken UTF-8 from a collector must not stop the report.
  TJson bad = TJson::object();
  JsonSetStr(bad, "v", std::string("a\xFF") + "b");
  EXPECT_EQ(JsonToText(bad), "{\"v\":\"a\xEF\xBF\xBD" "b\"}");
}

struct TGetCase {
  const char* Name;
  const char* Json;
  std::string Str;
  int32_t Int;
  bool IsObj;
  bool IsArr;
};
// Test names in CTest show the case name, not the bytes of the case.
void PrintTo(const TGetCase& c, std::ostream* os) { *os << c.Name; }


class TrelJsonGet : public ::testing::TestWithParam<TGetCase> {};

TEST_P(TrelJsonGet, ReadsByTypeAtAPath) {
  const TGetCase& c = GetParam();
  TJson doc;
  ASSERT_TRUE(JsonTryParse(std::string(R"({"data":{"v":)") + c.Json + "}}", doc));
  EXPECT_EQ(JsonGetStr(doc, {"data", "v"}), c.Str);
  EXPECT_EQ(JsonGetInt(doc, {"data", "v"}), c.Int);
  EXPECT_EQ(JsonGetObj(doc, {"data", "v"}) != nullptr, c.IsObj);
  EXPECT_EQ(JsonGetArr(doc, {"data", "v"}) != nullptr, c.IsArr);
}

INSTANTIATE_TEST_SUITE_P(Values, TrelJsonGet,
                         ::testing::Values(TGetCase{"String", R"("text")", "text", 0, false, false},
                                           TGetCase{"Integer", "1883", "1883", 1883, false, false},
                                           TGetCase{"Negative", "-7", "-7", -7, false, false},
                                           TGetCase{"IntegralFloat", "200.0", "200.0", 200, false, false},
                                           TGetCase{"Fraction", "1.5", "1.5", 0, false, false},
                                           TGetCase{"BeyondInt32", "3000000000", "3000000000", 0, false, false},
                                           TGetCase{"LargestUnsigned", "18446744073709551615", "18446744073709551615", 0, false, false},
                                           TGetCase{"NumericString", R"("200")", "200", 0, false, false},
                                           TGetCase{"Bool", "true", "", 0, false, false},
                                           TGetCase{"Null", "null", "", 0, false, false},
                                           TGetCase{"Object", "{}", "", 0, true, false},
                                           TGetCase{"Array", "[1]", "", 0, false, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(TrelJson, MissingMembersAndStepsThroughNonObjects) {
  TJson doc;
  ASSERT_TRUE(JsonTryParse(R"({"data":[{"time":5}],"code":200})", doc));
  EXPECT_EQ(JsonGetInt(doc, {"data", "time"}), 0);
  EXPECT_EQ(JsonGetStr(doc, {"nothing"}), "");
  EXPECT_EQ(JsonGetInt(doc, {"code", "deeper"}), 0);
  EXPECT_EQ(JsonGetInt(doc, {"code"}), 200);
  EXPECT_EQ(JsonGetObj(doc, {}), &doc);
}

TEST(TrelJson, ParserRefusesInvalidTextAndDeepNesting) {
  TJson v;
  EXPECT_FALSE(JsonTryParse("", v));
  EXPECT_FALSE(JsonTryParse("<html>", v));
  EXPECT_FALSE(JsonTryParse(R"({"a":1} trailing)", v));
  EXPECT_FALSE(JsonTryParse("\"\xFF\"", v));
  EXPECT_FALSE(JsonTryParse(std::string(100000, '['), v));
  EXPECT_TRUE(JsonTryParse(std::string(200, '[') + std::string(200, ']'), v));
  // Brackets inside strings do not count as nesting.
  EXPECT_TRUE(JsonTryParse("\"" + std::string(1000, '[') + "\"", v));
  EXPECT_TRUE(JsonTryParse("\xEF\xBB\xBF{\"code\":200}", v));
  EXPECT_EQ(JsonGetInt(v, {"code"}), 200);
}

}  // namespace
}  // namespace zel
