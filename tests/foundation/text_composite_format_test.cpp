/*
 * Checks composite formatting, where items such as {0,5:F2} name an argument by index, with an
 * optional width and format, and malformed patterns throw. Numbers, booleans, characters, null
 * pointers, optionals and enumerations all go through the same call. One sample enumeration has a
 * name table and the other has none, which shows both ways an enumeration can print.
 */
#include "hybrid/foundation/text_composite_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace text_format_sample {
enum class Mode { Off = 0, On = 1 };
enum class Unnamed { A = 3 };
}  // namespace text_format_sample

namespace hybrid {

// Must be visible before the first StringFormat call that takes a Mode, because a template cannot
// be specialised after it has been implicitly instantiated.
template <>
struct EnumNames<text_format_sample::Mode> {
  static constexpr EnumEntry<text_format_sample::Mode> entries[] = {{text_format_sample::Mode::Off, "Off"}, {text_format_sample::Mode::On, "On"}};
};

namespace {

TEST(StringFormatTest, NumbersTakeTheItemFormat) {
  EXPECT_EQ(StringFormat("{0:F2} KB", 1536.0 / 1024), "1.50 KB");
  // The double nearest to 2.675 lies slightly below it, so correct rounding gives 2.67 and not
  // 2.68.
  EXPECT_EQ(StringFormat("{0:F2} MB", 2.675), "2.67 MB");
  EXPECT_EQ(StringFormat("{0:N1}M/S", 3), "3.0M/S");
  EXPECT_EQ(StringFormat("{0:N1}KB/S", 1234.0), "1,234.0KB/S");
  EXPECT_EQ(StringFormat("{0:X2}", std::uint8_t{0xAB}), "AB");
  // 0.125 is exact in binary and therefore a true tie, which rounds away from zero to 0.13.
  EXPECT_EQ(StringFormat("{0:0.00}s", 0.125), "0.13s");
  // The shortest text is chosen for a float; formatting the value as a double would expose the
  // extra digits of 0.1f.
  EXPECT_EQ(StringFormat("{0}", 0.1f), "0.1");
  EXPECT_EQ(StringFormat("{0}", 1e20), "1E+20");
  EXPECT_EQ(StringFormat("{0}", -42LL), "-42");
}

TEST(StringFormatTest, ArgumentsInAnyOrderAndRepeated) {
  EXPECT_EQ(StringFormat("{0}/{1}{2}", "dir", "en", "/F.txt"), "dir/en/F.txt");
  EXPECT_EQ(StringFormat("{1}-{0}-{1}", 1, 2), "2-1-2");
  EXPECT_EQ(StringFormat("no items"), "no items");
  EXPECT_EQ(StringFormat("{0}:{1}", std::string("1.0.2"), 17), "1.0.2:17");
}

TEST(StringFormatTest, OtherArgumentKinds) {
  EXPECT_EQ(StringFormat("{0}|{1}", true, false), "True|False");
  EXPECT_EQ(StringFormat("[{0}]", nullptr), "[]");
  EXPECT_EQ(StringFormat("[{0}]", std::optional<std::string>()), "[]");
  EXPECT_EQ(StringFormat("[{0}]", std::optional<std::string>("x")), "[x]");
  EXPECT_EQ(StringFormat("[{0}]", static_cast<const char*>(nullptr)), "[]");
  EXPECT_EQ(StringFormat("{0}{1}", 'x', u'\u4E2D'), "x\xE4\xB8\xAD");
  EXPECT_EQ(StringFormat("{0}/{0:D}", text_format_sample::Mode::On), "On/1");
  EXPECT_EQ(StringFormat("{0}", text_format_sample::Unnamed::A), "3");
  // X pads an enumeration to the full width of its underlying type: eight digits for a 32-bit int.
  EXPECT_EQ(StringFormat("{0:X}", text_format_sample::Mode::On), "00000001");
}

TEST(StringFormatTest, AlignmentPadsToUtf16Units) {
  EXPECT_EQ(StringFormat("{0,5}|{1,-4}|", 42, "ab"), "   42|ab  |");
  // Two characters take six UTF-8 bytes but two UTF-16 units, so two blanks fill the width of 4.
  // Counting bytes would add none.
  EXPECT_EQ(StringFormat("{0,4}", "\xE4\xB8\xAD\xE6\x96\x87"), "  \xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(StringFormat("{0,3}", "\xF0\x9F\x98\x80"), " \xF0\x9F\x98\x80");  // a pair counts 2
  EXPECT_EQ(StringFormat("{0,2}", "long"), "long");
  // Blanks around the width are skipped. D2 is applied first and gives 05, then the negative width
  // pads on the right to three.
  EXPECT_EQ(StringFormat("{0, -3 :D2}|", 5), "05 |");
}

TEST(StringFormatTest, BracesAreEscapedByDoubling) {
  EXPECT_EQ(StringFormat("{{0}}"), "{0}");
  // Read from the left: the first two braces give one literal brace, {0} is the item, and the last
  // two give the closing brace.
  EXPECT_EQ(StringFormat("{{{0}}}", 1), "{1}");
  EXPECT_EQ(StringFormat("[[={0}=]]", "L:5"), "[[=L:5=]]");
}

TEST(StringFormatTest, TextKeepsNonAsciiLiterals) {
  EXPECT_EQ(StringFormat("\xE8\xA7\xA3\xE5\x8E\x8B:{0}  \xE8\x80\x97\xE6\x97\xB6:{1}\xE7\xA7\x92", "Config",
                         ToInvariantString(1.5, "0.00")),
            "\xE8\xA7\xA3\xE5\x8E\x8B:Config  \xE8\x80\x97\xE6\x97\xB6:1.50\xE7\xA7\x92");
}

TEST(StringFormatTest, MalformedFormatsThrow) {
  EXPECT_THROW(StringFormat("{1}", 0), std::invalid_argument);
  EXPECT_THROW(StringFormat("{0}"), std::invalid_argument);
  EXPECT_THROW(StringFormat("{0", 0), std::invalid_argument);
  EXPECT_THROW(StringFormat("}", 0), std::invalid_argument);
  EXPECT_THROW(StringFormat("{", 0), std::invalid_argument);
  // A blank before the index is an error, whereas the last check of this test accepts one after
  // it.
  EXPECT_THROW(StringFormat("{ 0}", 0), std::invalid_argument);
  EXPECT_THROW(StringFormat("{0:F2", 0), std::invalid_argument);
  EXPECT_THROW(StringFormat("{-1}", 0), std::invalid_argument);
  EXPECT_THROW(StringFormat("{x}", 0), std::invalid_argument);
  EXPECT_THROW(StringFormat("{0,}", 0), std::invalid_argument);
  EXPECT_THROW(StringFormat("{0:X2}", 1.5), std::invalid_argument);
  EXPECT_EQ(StringFormat("{0 }", 7), "7");
}

}  // namespace
}  // namespace hybrid
