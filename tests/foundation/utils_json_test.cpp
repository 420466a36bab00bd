/*
 * Exercises the JSON helpers that save an object to a file and load one from a file or a string.
 * Record is the sample type, and the fixture collects log lines so that a test can match each
 * failure to its message. Failures are expected as an empty optional or false plus one log line,
 * not as an exception.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/utils/al_json.h"
#include "tests/foundation/log_test_support.h"

namespace {

namespace AL = hybrid::ALCommonUtility;

// The defaulted comparison lets a loaded optional be checked against a whole Record at once.
struct Record {
  std::string name;
  int count = 0;
  std::vector<float> values;
  bool operator==(const Record&) const = default;
};
// Generates the conversions both ways. Reading requires the listed keys with fitting types and
// throws inside the library otherwise.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Record, name, count, values)

class JsonHelpersTest : public log_test::LogFixture {
 protected:
  void SetUp() override {
    LogFixture::SetUp();
    hybrid::TCFC::m_dgOnLog = [this](const std::string& s) { lines.push_back(s); };
  }
  std::vector<std::string> lines;
};

TEST_F(JsonHelpersTest, SaveThenLoadRoundTripsPrettyPrinted) {
  // 1.5 and -2 are exact in binary, so the floats can be compared for equality after the trip
  // through text.
  const Record r{"中文 name", 3, {1.5f, -2.0f}};
  // The test does not create the cfg folder, so an absent parent must not stop the save.
  const std::string path = dir_ / "cfg/record.json";
  ASSERT_TRUE(AL::saveObjectToJsonFile(r, path));
  EXPECT_EQ(AL::loadObjectFromJsonFile<Record>(path), r);
  EXPECT_TRUE(lines.empty());

  const std::string bytes = log_test::ReadFile(path);
  EXPECT_EQ(bytes.substr(0, 2), log_test::kBom);  // the layer's text files: UTF-16 LE
  const std::string text = hybrid::DecodeTextWithByteOrderMark(hybrid::AsBytes(bytes));
  EXPECT_EQ(text, nlohmann::json(r).dump(2));
  // Besides matching dump(2), the text is checked for a literal line break and two-space indent.
  EXPECT_NE(text.find("\n  \"count\": 3"), std::string::npos);
}

TEST_F(JsonHelpersTest, LoadsUtf8FilesWrittenElsewhere) {
  // The UTF-8 byte order mark in front must be skipped, as it is not part of the JSON.
  log_test::WriteFile(dir_ / "plain.json", "\xEF\xBB\xBF{\"name\":\"x\",\"count\":1,\"values\":[]}");
  EXPECT_EQ(AL::loadObjectFromJsonFile<Record>(dir_ / "plain.json"), (Record{"x", 1, {}}));
}

TEST_F(JsonHelpersTest, ReadFailuresLogAndGiveNothing) {
  const std::string missing = dir_ / "missing.json";
  EXPECT_EQ(AL::loadObjectFromJsonFile<Record>(missing), std::nullopt);
  log_test::WriteFile(dir_ / "broken.json", "{\"name\": ");
  EXPECT_EQ(AL::loadObjectFromJsonFile<Record>(dir_ / "broken.json"), std::nullopt);
  // "null" is valid JSON but holds no object, so it is reported exactly like a broken file.
  log_test::WriteFile(dir_ / "null.json", "null");
  EXPECT_EQ(AL::loadObjectFromJsonFile<Record>(dir_ / "null.json"), std::nullopt);
  // An absent file has its own message, apart from the one for unreadable content, and the lines
  // follow the order of the loads.
  EXPECT_EQ(lines, (std::vector<std::string>{"Cannot find " + missing, "Cannot read data from " + (dir_ / "broken.json"),
                                             "Cannot read data from " + (dir_ / "null.json")}));
}

TEST_F(JsonHelpersTest, StringForm) {
  EXPECT_EQ(AL::loadObjectFromJsonString<Record>(R"({"name":"a","count":2,"values":[0.5]})"), (Record{"a", 2, {0.5f}}));
  EXPECT_EQ(AL::loadObjectFromJsonString<std::vector<int>>("[1,2]"), (std::vector<int>{1, 2}));
  EXPECT_EQ(AL::loadObjectFromJsonString<Record>("null"), std::nullopt);
  EXPECT_EQ(AL::loadObjectFromJsonString<Record>(""), std::nullopt);
  EXPECT_EQ(AL::loadObjectFromJsonString<Record>(R"({"name":5})"), std::nullopt);  // does not fit the type
  // The string form puts the input itself into the message. The successful loads above add no
  // line.
  EXPECT_EQ(lines, (std::vector<std::string>{"Cannot read data null", "Cannot read data ",
                                             "Cannot read data {\"name\":5}"}));
}

TEST_F(JsonHelpersTest, UnwritablePathLogsAndLeavesNoFile) {
  std::filesystem::create_directories(dir_ / "taken.json");  // a folder where the file should go
  EXPECT_FALSE(AL::saveObjectToJsonFile(Record{"a", 1, {}}, dir_ / "taken.json"));
  EXPECT_EQ(lines, (std::vector<std::string>{"Cannot write to " + (dir_ / "taken.json")}));
  // The failed save must leave the folder in place and not replace it.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "taken.json"));
}

}  // namespace
