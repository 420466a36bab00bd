/*
 * Checks form encoding at two levels: a parameterised suite compares single strings with their
 * encoded text, and a separate test joins whole fields.
 */
#include <gtest/gtest.h>

#include "host/net/www_form.h"

namespace {

struct EncodeCase {
  const char* text;
  const char* encoded;
};

class WWWFormEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(WWWFormEncodeTest, EncodesLikeAnHtmlForm) {
  EXPECT_EQ(host::WWWForm::Encode(GetParam().text), GetParam().encoded);
}

// Escapes work byte by byte in upper-case hex, so one character of three UTF-8 bytes gives
// "%E4%B8%AD". Space becomes "+", hence a literal plus must become "%2B".
INSTANTIATE_TEST_SUITE_P(Texts, WWWFormEncodeTest,
                         ::testing::Values(EncodeCase{"", ""}, EncodeCase{"AZaz09*-._", "AZaz09*-._"},
                                           EncodeCase{"a b", "a+b"}, EncodeCase{"a+b", "a%2Bb"},
                                           EncodeCase{"&=?/%#~", "%26%3D%3F%2F%25%23%7E"},
                                           EncodeCase{"\xE4\xB8\xAD", "%E4%B8%AD"}, EncodeCase{"\r\n", "%0D%0A"}));

TEST(WWWFormTest, FieldsKeepTheirOrderAndMayRepeat) {
  host::WWWForm form{{"b", "2"}, {"a", "1"}};
  form.AddField("b", 3);
  form.AddField("empty", "");
  EXPECT_EQ(form.data(), "b=2&a=1&b=3&empty=");
  EXPECT_EQ(host::WWWForm().data(), "");
}

}  // namespace
