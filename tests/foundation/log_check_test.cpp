// Checks: the exact "[CHECK]" message with the caller's location, and the
// signature parsing behind the location forms and the exception frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "hybrid/foundation/log/stack_frames.h"
#include "log_test_support.h"

namespace log_test {

namespace TCK = hybrid::TCK;
using hybrid::CheckError;

class LogCheckTest : public LogFixture {};

TEST_F(LogCheckTest, HoldingCheckReturnsTrueAndWritesNothing) {
  EXPECT_TRUE(TCK::CHECK(true, "never shown", "file", 1, "member"));
  EXPECT_TRUE(TCK::CHECK(true, "never shown"));
  EXPECT_TRUE(TCK::CHECK(true));
  // Lets the background writer finish first, so a line still in the queue cannot be missed by the
  // check for the folder.
  Flush();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Log"));
}

TEST_F(LogCheckTest, FailedCheckMessageJoinsTextFileLineAndMemberWithoutSeparators) {
  struct Case {
    std::optional<std::string_view> text;
    std::string expected;
  };
  // The parts are joined directly: "[CHECK]", the text, the path, 12 and the member. A missing
  // text and an empty one give the same message.
  const Case cases[] = {
      {std::nullopt, "[CHECK]Plugins/Hybrid/Base/XTFile12ReadFileBin"},
      {"", "[CHECK]Plugins/Hybrid/Base/XTFile12ReadFileBin"},
      {"size mismatch", "[CHECK]size mismatchPlugins/Hybrid/Base/XTFile12ReadFileBin"},
  };
  for (const Case& c : cases) {
    try {
      TCK::CHECK(false, c.text, "Plugins/Hybrid/Base/XTFile", 12, "ReadFileBin");
      // Reached only if the failed check returns instead of raising, which would otherwise let the
      // case pass unnoticed.
      ADD_FAILURE() << "no error raised";
    } catch (const CheckError& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
      // The text alone, for a message to a user.
      EXPECT_EQ(e.reason(), std::string(c.text.value_or("")));
    }
  }
  // A null pointer counts as no text, and the error can be caught as a runtime_error by code that
  // does not know CheckError.
  EXPECT_THROW(TCK::CHECK(false, nullptr, "p", 12, "m"), std::runtime_error);
  try {
    TCK::CHECK(false, nullptr, "path", 12, "member");
  } catch (const CheckError& e) {
    EXPECT_STREQ(e.what(), "[CHECK]path12member");
  }
}

TEST_F(LogCheckTest, LocationFormReportsTheLineItIsWrittenOn) {
  // The check has to stay exactly two lines below this one; a line added between them breaks the
  // expected number.
  const int line = __LINE__ + 2;
  try {
    TCK::CHECK(false, "text");
    ADD_FAILURE() << "no error raised";
  } catch (const CheckError& e) {
    // The path starts at "tests/", without the build machine's folders, and TestBody is the method
    // that the TEST_F macro defines.
    EXPECT_EQ(std::string(e.what()), std::string("[CHECK]texttests/foundation/log_check_test.cpp") + std::to_string(line) + "TestBody");
    EXPECT_EQ(e.reason(), "text");
  }
  Flush();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Log"));
}

TEST(LogSignatureTest, MemberNameIsTheBareFunctionName) {
  // The "::" inside template arguments must not be taken as the last separator, nor the
  // parentheses of operator() as the parameter list. A text without either comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"bool hybrid::XTFile::ReadFileBin(const string&, bool)", "ReadFileBin"},
      {"virtual void log_test::LogCheckTest_X_Test::TestBody()", "TestBody"},
      {"int main()", "main"},
      {"void {anonymous}::Helper()", "Helper"},
      {"void hybrid::(anonymous namespace)::Helper(int)", "Helper"},
      {"std::vector<int> ns::Make<std::pair<int, int> >(int)", "Make<std::pair<int, int> >"},
      {"bool ns::Type::operator()(int) const", "operator()"},
      {"ns::Type::Type()", "Type"},
      {"plain", "plain"},
  };
  for (const auto& [sig, name] : cases) EXPECT_EQ(TCK::MemberName(sig), name) << sig;
}

TEST(LogSignatureTest, FrameTextIsTypeDotMethodAtFileAndLine) {
  const std::pair<hybrid::StackFrame, const char*> cases[] = {
      {{"hybrid::XTFile::ReadFileBin(std::string const&, bool)", "/src/xtfile.cpp", 42},
       "hybrid::XTFile.ReadFileBin() (at /src/xtfile.cpp:42)"},
      {{"main", "/src/main.cpp", 7}, "main() (at /src/main.cpp:7)"},
      {{"??", "/usr/lib/libc.so.6", 0}, "\?\?() (at /usr/lib/libc.so.6:0)"},
      {{"void ns::Run<int>(int)", "", 0}, "ns.Run<int>() (at ??:0)"},
  };
  for (const auto& [frame, text] : cases) EXPECT_EQ(hybrid::FormatStackFrame(frame), text);
}

}  // namespace log_test
