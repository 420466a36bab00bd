// What the version-file reader reports beyond the skipped value lines: a
// section of no known kind, lines before the first section, a second record
// of a kind that holds one, and a body that is not UTF-16 little-endian text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/foundation/text_encoding.h"
#include "tests/channel/version_parse_support.h"

namespace version_test {
namespace {

using VersionFileProblemsTest = VersionParseFixture;

TEST_F(VersionFileProblemsTest, UnknownSectionsAndStrayLinesAreReported) {
  data.AnalyticVersion(
      "1-A-Before-h-1-8-n\n"
      "[Sever]\n2-A-Misspelt-h-1-8-n\n"
      "[Server]\n3-A-Kept-h-1-8-n\n");
  EXPECT_EQ(Ids(), (std::vector<int>{3}));
  EXPECT_TRUE(Warned("##AnalyticVersion skipped line \"1-A-Before-h-1-8-n\": before the first section"));
  EXPECT_TRUE(Warned("##AnalyticVersion skipped section [Sever]: not a known section"));
  EXPECT_EQ(warnings.size(), 2u);

  // The public reader ignores the kinds it does not read, without a word.
  warnings.clear();
  data.AnalyticPublicVersion("[apk]\n1.0.0-a-b-c-d-e-f\n[Nonsense]\nx\n");
  EXPECT_EQ(warnings, std::vector<std::string>{"##AnalyticPublicVersion skipped section [Nonsense]: not a known section"});
}

TEST_F(VersionFileProblemsTest, ASecondRecordOfASingleKindIsReported) {
  data.AnalyticVersion(
      "[apk]\n1.3.0-a-b-c-d-e-f\n"
      "[ResVer]\n1.0.1-u1\n"
      "[apk]\n1.4.0-a2-b-c-d-e-f\n"
      "[UpdateRule]\nS-emMainPublic-N-emMainPrivate\nS-emMainPrivate-N-emMainPrivate\n"
      "[Server]\n1-A-S-h-1-8-n\n2-A-S-h-1-8-n\n"
      "[Info]\nTag\nTitle\n[Info]\nTag2\nTitle2\n");
  EXPECT_EQ(data.APKData()->Version, "1.4.0");  // the later record still wins
  EXPECT_TRUE(Warned("##AnalyticVersion duplicate record: line \"1.4.0-a2-b-c-d-e-f\" of [apk] replaces the one of [apk]"));
  EXPECT_TRUE(Warned("line \"S-emMainPrivate-N-emMainPrivate\" of [UpdateRule] replaces"));
  EXPECT_EQ(warnings.size(), 2u) << ::testing::PrintToString(warnings);  // servers and notices accumulate

  // Each text stands alone: the same record in the next file is no duplicate.
  warnings.clear();
  data.AnalyticVersion("[apk]\n1.5.0-a-b-c-d-e-f\n");
  EXPECT_TRUE(warnings.empty());
}

TEST_F(VersionFileProblemsTest, ABodyThatIsNotUtf16LittleEndianIsNamed) {
  auto bytes = [](std::string_view text, hybrid::TextEncoding encoding, bool bom) {
    return hybrid::EncodeText(text, encoding, bom);
  };
  using hybrid::TextEncoding;
  using hybrid::VersionFileEncodingProblem;
  EXPECT_FALSE(VersionFileEncodingProblem(bytes("[Server]\n", TextEncoding::Utf16LE, true)));
  EXPECT_FALSE(VersionFileEncodingProblem(bytes("[Server]\n", TextEncoding::Utf16LE, false)));
  struct Case {
    std::vector<std::uint8_t> body;
    const char* reason;
  };
  const Case cases[] = {
      {{}, "is empty"},
      {bytes("[Server]\n", TextEncoding::Utf8, false), "looks like UTF-8 text"},
      {bytes("[Server]\n", TextEncoding::Utf8, true), "is UTF-8 text (it starts with EF BB BF)"},
      {bytes("[Server]\n", TextEncoding::Utf16BE, true), "is UTF-16 big-endian text"},
      {{0x80, 0xFF, 0xC3, 0x28}, "is not UTF-16 text"},
      {{'[', 0, 'S'}, "has an odd number of bytes"},
      {{'[', 0, 0x00, 0xD8, ']', 0}, "holds a lone surrogate"},
  };
  for (const Case& c : cases) {
    const auto problem = VersionFileEncodingProblem(c.body);
    ASSERT_TRUE(problem) << c.reason;
    EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
  }
}

}  // namespace
}  // namespace version_test
