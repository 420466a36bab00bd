// Server-given paths and addresses as they go into requests, and host
// addresses written without a scheme.
#include <gtest/gtest.h>

#include <string>

#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/url_escape.h"

namespace url_escape_test {

struct EscapeCase {
  const char* in;
  const char* out;
};

class UrlPathEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(UrlPathEscape, EverySegmentIsEscapedAndTheSlashesKept) {
  EXPECT_EQ(hybrid::EscapeUrlPath(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlPathEscape,
    ::testing::Values(EscapeCase{"1.0.1/MAB/ui_main-2~.ab", "1.0.1/MAB/ui_main-2~.ab"},
                      EscapeCase{"a#b.txt", "a%23b.txt"}, EscapeCase{"q?x=1.txt", "q%3Fx%3D1.txt"},
                      EscapeCase{"sp ace/x y.txt", "sp%20ace/x%20y.txt"},
                      EscapeCase{"100%.txt", "100%25.txt"}, EscapeCase{"a+b&c;d.txt", "a%2Bb%26c%3Bd.txt"},
                      EscapeCase{"\xe5\x9b\xbe.txt", "%E5%9B%BE.txt"}, EscapeCase{"", ""}));

class AddressEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(AddressEscape, OnlyWhatNoAddressMayHoldIsEscaped) {
  EXPECT_EQ(hybrid::EscapeAddress(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressEscape,
    ::testing::Values(EscapeCase{"http://h:80/p/game.apk", "http://h:80/p/game.apk"},
                      EscapeCase{"http://h/a b#c.apk", "http://h/a%20b%23c.apk"},
                      EscapeCase{"http://h/a%20b.apk?s=x%2F&t=1", "http://h/a%20b.apk?s=x%2F&t=1"},
                      EscapeCase{"http://h/100%.apk", "http://h/100%25.apk"},
                      EscapeCase{"http://h/x%2", "http://h/x%252"},
                      EscapeCase{"http://h/\xe5\x9b\xbe{1}.apk", "http://h/%E5%9B%BE%7B1%7D.apk"}));

TEST(DefaultScheme, HostAddressWithoutASchemeIsHttp) {
  EXPECT_EQ(hybrid::WithDefaultScheme("127.0.0.1:8080/res"), "http://127.0.0.1:8080/res");
  EXPECT_EQ(hybrid::WithDefaultScheme("res.example.com"), "http://res.example.com");
  EXPECT_EQ(hybrid::WithDefaultScheme("http://h/res"), "http://h/res");
  EXPECT_EQ(hybrid::WithDefaultScheme("https://h/res"), "https://h/res");
  EXPECT_EQ(hybrid::WithDefaultScheme("file:///srv/tree"), "file:///srv/tree");
  EXPECT_EQ(hybrid::WithDefaultScheme("/srv/tree"), "/srv/tree");
  EXPECT_EQ(hybrid::WithDefaultScheme("./tree"), "./tree");
  EXPECT_EQ(hybrid::WithDefaultScheme(""), "");
}

TEST(RemoteAddresses, ServerGivenPathsAreEscapedButTheBaseIsNot) {
  hybrid::CResPath::ResetForTests();
  hybrid::CResPath::InitRemoteUrl("http://h:81/res root%20x");
  EXPECT_EQ(hybrid::CResPath::GetResources_RemoteUrl("1.0.1/a#b c.txt"),
            "http://h:81/res root%20x/ab_ad/Res/1.0.1/a%23b%20c.txt");
  EXPECT_EQ(hybrid::CResPath::GetResources_RemoteUrl("1.0.1\\dir\\q?.txt"),
            "http://h:81/res root%20x/ab_ad/Res/1.0.1/dir/q%3F.txt");
  EXPECT_EQ(hybrid::CResPath::GetUpdateList_RemoteUrl("1.0 beta"),
            "http://h:81/res root%20x/ab_ad/Res/Version/1.0%20beta.txt");
  EXPECT_EQ(hybrid::CResPath::GetConfig_RemoteUrl("Version List#.txt"),
            "http://h:81/res root%20x/Version%20List%23.txt");
  hybrid::CResPath::ResetForTests();
}

}  // namespace url_escape_test
