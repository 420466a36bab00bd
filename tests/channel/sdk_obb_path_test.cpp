/*
 * Follows AppPath::ObbPath on Android through the installed bridge to the Java class
 * android.os.Environment and back. The bridge reads the storage state and, when it is mounted,
 * takes the directory's path and appends the obb folder. Tests need both a Java side, simulated or
 * defined by hand, and an installed bridge before they ask for a path. Proxy counts are compared
 * with the fixture's baseline to show that Java objects are released.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/platform/java/java_runtime.h"
#include "hybrid/channel/sdk/channel_global_split.h"
#include "hybrid/channel/sdk/obb_storage_java.h"
#include "hybrid/update/paths/app_path.h"
#include "tests/channel/sdk_test_support.h"

namespace sdk_test {
namespace {

using hybrid::AppPath;

class SdkObbPathTest : public SdkFixture {
 protected:
  // The platform is set after the base SetUp because that one resets host::Application.
  void SetUp() override {
    SdkFixture::SetUp();
    host::Application::SetPlatform(host::RuntimePlatform::Android);
  }
};

TEST_F(SdkObbPathTest, MountedStorageGivesItsObbFolder) {
  host::JavaSideSettings settings;
  settings.externalStorageDirectory = "/storage/emulated/0";
  StartJavaSide(settings);
  hybrid::InstallObbStorageJavaBridge();
  EXPECT_EQ(AppPath::ObbPath(), "/storage/emulated/0/Android/obb/");
  EXPECT_EQ(host::JavaRuntime::LiveProxyCount(), proxyBaseline_);
}

TEST_F(SdkObbPathTest, TheChannelObjectInstallsTheJavaCalls) {
  StartJavaSide();
  // Creating the channel object is enough here; the test makes no install call of its own.
  hybrid::CChannelGlobal_Split::Inst();
  EXPECT_EQ(AppPath::ObbPath(), Persistent() + "/ExternalStorage/Android/obb/");
}

TEST_F(SdkObbPathTest, StorageThatIsNotMountedGivesNothing) {
  // The state has to match exactly: "Mounted" differs in case and "mounted_ro" merely begins with
  // the accepted word.
  for (const char* state : {"removed", "unmounted", "Mounted", "mounted_ro", ""}) {
    host::JavaSideSettings settings;
    settings.externalStorageState = state;
    StartJavaSide(settings);
    hybrid::InstallObbStorageJavaBridge();
    EXPECT_EQ(AppPath::ObbPath(), "") << state;
  }
}

TEST_F(SdkObbPathTest, OnlyAndroidAsksTheJavaSide) {
  StartJavaSide();
  hybrid::InstallObbStorageJavaBridge();
  // With the Java side running and the bridge in place, the platform alone accounts for the empty
  // path.
  host::Application::SetPlatform(host::RuntimePlatform::WindowsPlayer);
  EXPECT_EQ(AppPath::ObbPath(), "");
}

TEST_F(SdkObbPathTest, AJavaErrorOfGetPathPassesOnAfterTheDirectoryIsReleased) {
  // An environment whose directory object fails when asked for its path.
  auto file = std::make_shared<host::JavaClassDef>("java.io.File");
  file->Method("getPath", 0, host::JavaType::String, [](host::JavaInstance&, const host::JavaArgs&) -> host::JavaValue {
    throw host::AndroidJavaException("java.lang.SecurityException", "no access");
  });
  auto environment = std::make_shared<host::JavaClassDef>("android.os.Environment");
  // The lambda below captures this pointer, so the class definition lives as long as the method
  // that creates instances of it.
  std::shared_ptr<const host::JavaClassDef> fileClass = file;
  environment
      ->StaticMethod("getExternalStorageState", 0, host::JavaType::String,
                     [](const host::JavaArgs&) { return host::JavaValue{std::string("mounted")}; })
      .StaticMethod("getExternalStorageDirectory", 0, host::JavaType::Object, [fileClass](const host::JavaArgs&) {
        return host::JavaValue{host::JavaRuntime::NewInstance(fileClass)};
      });
  host::JavaRuntime::DefineClass(file);
  host::JavaRuntime::DefineClass(environment);
  hybrid::InstallObbStorageJavaBridge();
  try {
    AppPath::ObbPath();
    FAIL() << "no error";
  } catch (const host::AndroidJavaException& e) {
    EXPECT_EQ(e.javaClass(), "java.lang.SecurityException");
  }
  // Back at the baseline although getPath threw, so the proxies are released while the exception
  // unwinds.
  EXPECT_EQ(host::JavaRuntime::LiveProxyCount(), proxyBaseline_);
}

TEST_F(SdkObbPathTest, WithoutAJavaSideTheBridgeLogsAndGivesNothing) {
  LogCapture errors(host::LogType::Error);
  hybrid::InstallObbStorageJavaBridge();
  EXPECT_EQ(AppPath::ObbPath(), "");
  ASSERT_EQ(errors.messages.size(), 2u);  // the class, then the call on its null proxy
  EXPECT_NE(errors.messages[0].find("ClassNotFoundException: android.os.Environment"), std::string::npos);
}

}  // namespace
}  // namespace sdk_test
