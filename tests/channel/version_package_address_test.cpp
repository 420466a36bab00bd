// The application package's address as the server file gives it goes to the
// update manager escaped where it holds what no address may hold.
#include <gtest/gtest.h>

#include <string>

#include "tests/channel/version_test_support.h"

namespace version_test {
namespace package_address_test {

class VersionPackageAddress : public VersionFixture {};

TEST_F(VersionPackageAddress, NameWithAHashOrASpaceIsEscapedAndTheLocalNameKept) {
  channel_->AnalyticVersion("[apk]\n1.3.0-http://dl.example/path/game#1 \xe5\x9b\xbe.apk-game.apk-130-1000-abc-Android\n");
  ASSERT_TRUE(channel_->TryToDownLoadApp(nullptr, nullptr, nullptr));
  ASSERT_EQ(manager_.started.size(), 1u);
  EXPECT_EQ(manager_.started[0].first, "http://dl.example/path/game%231%20%E5%9B%BE.apk");
  EXPECT_EQ(manager_.started[0].second, hybrid::AppPath::APKPath() + "game#1 \xe5\x9b\xbe.apk");
}

TEST_F(VersionPackageAddress, AnAddressAlreadyEscapedWithAQueryIsKept) {
  channel_->AnalyticVersion("[apk]\n1.3.0-http://dl.example/game%20130.apk?sig=a%2Fb&t=1-game.apk-130-1000-abc-Android\n");
  ASSERT_TRUE(channel_->TryToDownLoadApp(nullptr, nullptr, nullptr));
  ASSERT_EQ(manager_.started.size(), 1u);
  EXPECT_EQ(manager_.started[0].first, "http://dl.example/game%20130.apk?sig=a%2Fb&t=1");
}

}  // namespace package_address_test
}  // namespace version_test
