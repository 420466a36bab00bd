/*
 * Drives SimulatedJavaSide through the same proxies the game code uses: a test creates the side,
 * reaches the activity or the tools object by class name and calls methods on it. Results come
 * back in three ways, as return values, as messages to a named scene object that arrive while the
 * engine steps, and as events kept in memory and in a file. Copies and started programs run beside
 * the test, so it steps frames or calls WaitIdle before looking at the disk. The proxies only work
 * while a side is alive.
 */
#include "host/platform/java/simulated_java_side.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/java/android_java_object.h"
#include "host/time/clock.h"
#include "tests/host/java_test_support.h"
#include "tests/host/platform_test_support.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using testing_support::JavaDeployment;
using testing_support::JavaMessageSink;
using testing_support::LogCapture;
using testing_support::ReadFile;
using testing_support::StepUntil;
using testing_support::WriteFile;

constexpr const char* kPlayer = "org.hybrid.host.HostPlayer";
// The default toolsClass is the application identifier set by JavaDeployment followed by
// ".MainActivity", so this has to change together with that identifier.
constexpr const char* kTools = "com.tarvolin.skarnet.MainActivity";

// The activity the layer reaches: the player class's "currentActivity".
AndroidJavaObject Activity() { return AndroidJavaClass(kPlayer).GetStatic<AndroidJavaObject>("currentActivity"); }
AndroidJavaObject Tools() { return AndroidJavaClass(kTools).CallStatic<AndroidJavaObject>("GetIns"); }

// Byte i is (i * 131 + 7) mod 256, which starts 7, 138, 13. As 131 is odd, all 256 values occur
// before the pattern repeats, zero bytes and line breaks included, so a copy that treats the data
// as text would not match.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return s;
}

// The deployment is declared first so that the application's folders are configured before the
// engine exists and are reset only after it is gone. Each test makes its own side as a local,
// which therefore ends before these members do.
class SimulatedJavaSideTest : public ::testing::Test {
 protected:
  JavaDeployment deployment;
  ManualClock clock;
  Engine engine{clock};
};

TEST_F(SimulatedJavaSideTest, DefaultsComeFromTheApplication) {
  SimulatedJavaSide side;
  EXPECT_EQ(side.settings().playerClass, kPlayer);
  EXPECT_EQ(side.settings().packageName, "com.tarvolin.skarnet");
  EXPECT_EQ(side.settings().toolsClass, kTools);
  EXPECT_EQ(side.settings().externalStorageDirectory, deployment.persistent() + "/ExternalStorage");
  EXPECT_EQ(side.EventsFilePath(), deployment.cache() + "/JavaEvents.txt");
  EXPECT_EQ(Activity().className(), "org.hybrid.host.HostPlayerActivity");
}

TEST_F(SimulatedJavaSideTest, TheJavaSideNamesAreSettings) {
  JavaSideSettings settings;
  settings.playerClass = "org.example.Player";
  settings.activityClass = "org.example.PlayerActivity";
  SimulatedJavaSide side(settings);
  LogCapture errors(LogType::Error);
  EXPECT_EQ(AndroidJavaClass("org.example.Player").GetStatic<AndroidJavaObject>("currentActivity").className(),
            "org.example.PlayerActivity");
  EXPECT_TRUE(errors.messages.empty());
}

TEST_F(SimulatedJavaSideTest, InitAnswersTheNamedObjectWithItsResultCode) {
  JavaSideSettings settings;
  settings.initResult = 3;
  SimulatedJavaSide side(settings);
  // The sink has to exist under the name passed to "init" and be listening before the frame is
  // stepped, since the answer is addressed by object name. The result code 3 arrives as the text
  // "3".
  auto* sink = GameObject::Create("ChannelGlobal")->AddComponent<JavaMessageSink>();
  sink->Listen("OnInitCallBack");
  Activity().Call("init", "ChannelGlobal");
  engine.Step();
  EXPECT_EQ(sink->TextsOf("OnInitCallBack"), std::vector<std::string>{"3"});
  EXPECT_EQ(side.EventsOf("init"), std::vector<std::vector<std::string>>{{"ChannelGlobal"}});
}

TEST_F(SimulatedJavaSideTest, PackageNameAndEventsAreRecordedInTheEventsFile) {
  JavaSideSettings settings;
  settings.packageName = "org.example.game";
  SimulatedJavaSide side(settings);
  {
    AndroidJavaObject activity = Activity();
    EXPECT_EQ(activity.Call<std::string>("GetPackageName"), "org.example.game");
    activity.Call("LogPlayerDataWithType", "UPDATEINI_BEGIN");
    activity.Call("LogPlayerDataWithType", "odd\tname\nwith\\breaks");
    activity.Call("OpenUrl", "https://example.com/a?b=c d");
  }
  // The file is read while the side is still alive, so events must reach it as they happen and not
  // when the side ends. Tabs separate the fields and line breaks the events, which is why those
  // characters and the backslash are escaped inside an argument.
  EXPECT_EQ(ReadFile(side.EventsFilePath()),
            "GetPackageName\n"
            "LogPlayerDataWithType\tUPDATEINI_BEGIN\n"
            "LogPlayerDataWithType\todd\\tname\\nwith\\\\breaks\n"
            "OpenUrl\thttps://example.com/a?b=c d\n");
  EXPECT_EQ(side.Events().size(), 4u);
  // The in-memory event keeps the argument as it was passed; only the file holds the escaped form.
  EXPECT_EQ(side.EventsOf("LogPlayerDataWithType")[1], std::vector<std::string>{"odd\tname\nwith\\breaks"});
}

TEST_F(SimulatedJavaSideTest, OpenUrlIsRecordedButNotOpenedByDefault) {
  JavaSideSettings settings;
  // Would leave a trace if it ran: the opener must not run while openUrls is off.
  std::string marker = deployment.dir / "opened";
  settings.urlOpener = {"mkdir", marker};
  SimulatedJavaSide side(settings);
  Activity().Call("OpenUrl", "https://example.com/");
  // Without this wait the check for the marker could pass merely because a started program had not
  // run yet.
  side.WaitIdle();
  EXPECT_EQ(side.EventsOf("OpenUrl"), std::vector<std::vector<std::string>>{{"https://example.com/"}});
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SimulatedJavaSideTest, OpenUrlRefusesAddressesThatAreNotWebAddresses) {
  LogCapture warnings(LogType::Warning);
  JavaSideSettings settings;
  settings.openUrls = true;
  std::string marker = deployment.dir / "opened";
  settings.urlOpener = {"mkdir", marker};
  SimulatedJavaSide side(settings);
  // Opening is switched on here, so only the check of the address keeps the opener from running.
  // The second value would look like an option to a program that gets it as an argument. Each
  // refused call is still recorded and logs one warning.
  for (const char* url : {"file:///etc/passwd", "--help", "javascript:alert(1)"}) Activity().Call("OpenUrl", url);
  side.WaitIdle();
  EXPECT_EQ(side.EventsOf("OpenUrl").size(), 3u);
  EXPECT_EQ(warnings.messages.size(), 3u);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SimulatedJavaSideTest, CopyAssetsReportsProgressToTheSceneObjectUntilOne) {
  // The size is no multiple of 64 KiB: sixteen full steps leave a rest of 123 bytes, so the short
  // last read is covered too.
  std::string content = Bytes(1024 * 1024 + 123);
  WriteFile(deployment.packaged() + "/ab_ad.zip", content);
  SimulatedJavaSide side;
  auto* sink = GameObject::Create("ABUpdateManager")->AddComponent<JavaMessageSink>();
  sink->Listen("CopyFileProgress");
  std::string target = deployment.persistent() + "//ab_ad.zip";  // composed paths hold doubled separators

  Tools().Call("CopyAssets", "ab_ad.zip", target, "ABUpdateManager");
  ASSERT_TRUE(StepUntil(engine, [&] {
    auto texts = sink->TextsOf("CopyFileProgress");
    // "-1" ends the wait as well, so a failed copy is reported by the next check at once and not
    // after the full time limit.
    return !texts.empty() && (texts.back() == "1" || texts.back() == "-1");
  }));
  auto texts = sink->TextsOf("CopyFileProgress");
  EXPECT_EQ(texts.back(), "1");
  ASSERT_GE(texts.size(), 3u);  // a megabyte in 64 KiB steps reports on the way
  float last = 0;
  // The loop leaves out the final "1". Starting from 0, the reports before it must rise strictly
  // and stay below 1, so neither a repeated value nor an early 1 passes; a listener can take "1"
  // as the end.
  for (size_t i = 0; i + 1 < texts.size(); ++i) {
    float v = std::stof(texts[i]);
    EXPECT_GT(v, last) << texts[i];
    EXPECT_LT(v, 1.0f) << texts[i];
    last = v;
  }
  // The target was passed with a doubled separator but the file is found under the plain path,
  // while the event below keeps the target exactly as it was given.
  EXPECT_EQ(ReadFile(deployment.persistent() + "/ab_ad.zip"), content);
  EXPECT_FALSE(fs::exists(deployment.persistent() + "/ab_ad.zip.copying"));
  EXPECT_EQ(side.EventsOf("CopyAssets"),
            (std::vector<std::vector<std::string>>{{"ab_ad.zip", target, "ABUpdateManager"}}));
}

TEST_F(SimulatedJavaSideTest, AnEmptyPackagedFileEndsWithOneAtOnce) {
  WriteFile(deployment.packaged() + "/empty.zip", "");
  SimulatedJavaSide side;
  auto* sink = GameObject::Create("Copier")->AddComponent<JavaMessageSink>();
  sink->Listen("CopyFileProgress");
  // With no bytes to copy there is no fraction to report, so the single message is the final "1".
  // The "sub" folder does not exist beforehand; the copy has to create it.
  Tools().Call("CopyAssets", "empty.zip", deployment.persistent() + "/sub/empty.zip", "Copier");
  ASSERT_TRUE(StepUntil(engine, [&] { return !sink->received.empty(); }));
  EXPECT_EQ(sink->TextsOf("CopyFileProgress"), std::vector<std::string>{"1"});
  EXPECT_TRUE(fs::is_regular_file(deployment.persistent() + "/sub/empty.zip"));
}

TEST_F(SimulatedJavaSideTest, CopyAssetsRefusesPathsOutsideItsFoldersWithMinusOne) {
  WriteFile(deployment.packaged() + "/ab_ad.zip", "zip");
  WriteFile(deployment.dir / "outside.txt", "private");
  SimulatedJavaSide side;
  auto* sink = GameObject::Create("Copier")->AddComponent<JavaMessageSink>();
  sink->Listen("CopyFileProgress");
  LogCapture errors(LogType::Error);
  struct Case {
    std::string asset, target;
  };
  std::string p = deployment.persistent();
  std::vector<Case> cases = {
      {"../outside.txt", p + "/copy.txt"},                     // leaves the packaged folder
      {deployment.dir / "outside.txt", p + "/copy.txt"},        // absolute asset path
      {"missing.zip", p + "/copy.zip"},                         // no such packaged file
      {"ab_ad.zip", deployment.dir / "stolen.zip"},             // target outside the persistent folder
      {"ab_ad.zip", p + "/../stolen.zip"},                      // climbs out of it
      {"ab_ad.zip", p},                                         // the folder itself
      {"", p + "/copy.zip"},
  };
  for (const auto& c : cases) Tools().Call("CopyAssets", c.asset, c.target, "Copier");
  // One frame is enough for all seven answers, because a refusal does not have to wait for any
  // copying. Each case must give exactly one "-1" and one logged error.
  engine.Step();
  EXPECT_EQ(sink->TextsOf("CopyFileProgress"), std::vector<std::string>(cases.size(), "-1"));
  EXPECT_EQ(errors.messages.size(), cases.size());
  side.WaitIdle();
  EXPECT_FALSE(fs::exists(deployment.dir / "stolen.zip"));
  EXPECT_FALSE(fs::exists(p + "/copy.txt"));
  // The case that names the persistent folder itself as target must not replace or remove that
  // folder.
  EXPECT_TRUE(fs::is_directory(p));
}

TEST_F(SimulatedJavaSideTest, CopyAssetsDoesNotFollowALinkOutOfThePersistentFolder) {
  WriteFile(deployment.packaged() + "/ab_ad.zip", "zip");
  fs::create_directories(deployment.dir / "elsewhere");
  // As text, the target below lies inside the persistent folder; only resolving the link shows
  // that it leads to "elsewhere". A comparison of path prefixes alone would let this copy through.
  fs::create_directory_symlink(deployment.dir / "elsewhere", deployment.persistent() + "/link");
  SimulatedJavaSide side;
  auto* sink = GameObject::Create("Copier")->AddComponent<JavaMessageSink>();
  sink->Listen("CopyFileProgress");
  LogCapture errors(LogType::Error);
  Tools().Call("CopyAssets", "ab_ad.zip", deployment.persistent() + "/link/ab_ad.zip", "Copier");
  engine.Step();
  EXPECT_EQ(sink->TextsOf("CopyFileProgress"), std::vector<std::string>{"-1"});
  EXPECT_FALSE(fs::exists(deployment.dir / "elsewhere/ab_ad.zip"));
}

TEST_F(SimulatedJavaSideTest, InstallIsRecordedAndHandedToTheInstallerAsAnArgumentVector) {
  // Shell characters in the name must arrive as they are: no shell runs.
  std::string package = deployment.cache() + "/Apk/game $(touch pwned); v2.apk";
  WriteFile(package, "apk bytes");
  std::string installed = deployment.dir / "installed.apk";
  JavaSideSettings settings;
  // "{path}" is replaced by the package path as one argument, so cp receives exactly a source and
  // a destination despite the spaces in the name.
  settings.installer = {"cp", "{path}", installed};
  SimulatedJavaSide side(settings);
  Tools().CallStatic("Install", package, SimulatedJavaSide::kPackageType);
  side.WaitIdle();
  EXPECT_EQ(side.EventsOf("Install"),
            (std::vector<std::vector<std::string>>{{package, "application/vnd.android.package-archive"}}));
  EXPECT_EQ(ReadFile(installed), "apk bytes");
  // A shell would have run the touch command inside the name and left this file in the working
  // directory.
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(SimulatedJavaSideTest, InstallWithoutAnInstallerOnlyRecords) {
  SimulatedJavaSide side;
  AndroidJavaObject tools = Tools();
  // The package is never created, yet the call is recorded: with an empty installer list there is
  // nothing to start. The tab at the end of the text searched for below shows that a further
  // field, the package type, follows the path.
  tools.CallStatic("Install", deployment.cache() + "/Apk/a.apk", SimulatedJavaSide::kPackageType);
  EXPECT_EQ(side.EventsOf("Install").size(), 1u);
  EXPECT_NE(ReadFile(side.EventsFilePath()).find("Install\t" + deployment.cache() + "/Apk/a.apk\t"),
            std::string::npos);
}

TEST_F(SimulatedJavaSideTest, InstallRefusesFilesOutsideTheApplicationsFolders) {
  std::string outside = deployment.dir / "outside.apk";
  WriteFile(outside, "x");
  std::string installed = deployment.dir / "installed.apk";
  JavaSideSettings settings;
  settings.installer = {"cp", "{path}", installed};
  SimulatedJavaSide side(settings);
  LogCapture errors(LogType::Error);
  // The three paths are an existing file outside the folders, a missing file inside the cache
  // folder and the cache folder itself, so being in the right place is not enough: the path must
  // also name an existing file.
  for (const std::string& path : {outside, deployment.cache() + "/Apk/missing.apk", deployment.cache()})
    Tools().CallStatic("Install", path, SimulatedJavaSide::kPackageType);
  side.WaitIdle();
  EXPECT_EQ(side.EventsOf("Install").size(), 3u);
  EXPECT_EQ(errors.messages.size(), 3u);
  EXPECT_FALSE(fs::exists(installed));
}

TEST_F(SimulatedJavaSideTest, EnvironmentAnswersTheExternalStorage) {
  JavaSideSettings settings;
  settings.externalStorageDirectory = "/storage/emulated/0";
  settings.externalStorageState = "mounted";
  SimulatedJavaSide side(settings);
  AndroidJavaClass environment("android.os.Environment");
  EXPECT_EQ(environment.CallStatic<std::string>("getExternalStorageState"), "mounted");
  // The directory is not answered as a string but as a java.io.File object, and callers need a
  // second call, getPath, to get the text.
  AndroidJavaObject dir = environment.CallStatic<AndroidJavaObject>("getExternalStorageDirectory");
  EXPECT_EQ(dir.className(), "java.io.File");
  EXPECT_EQ(dir.Call<std::string>("getPath"), "/storage/emulated/0");
}

TEST_F(SimulatedJavaSideTest, UnknownActivityMethodsLogAnErrorAndAnswerEmpty) {
  SimulatedJavaSide side;
  LogCapture errors(LogType::Error);
  AndroidJavaObject activity = Activity();
  // A call the activity cannot match logs an error, gives an empty result and leaves no event. A
  // known name with the wrong arguments, as in the next call, is treated the same way.
  EXPECT_EQ(activity.Call<std::string>("GetDeviceToken"), "");
  activity.Call("init");  // "init" takes the object name
  EXPECT_EQ(errors.messages.size(), 2u);
  EXPECT_TRUE(side.Events().empty());
}

TEST_F(SimulatedJavaSideTest, AfterTheSideEndsItsClassesAreGoneAndHeldProxiesGetJavaErrors) {
  // Declared outside the block so that the proxy outlives the side it came from. Afterwards a new
  // class lookup gives a null proxy, while a call on the held one throws.
  AndroidJavaObject held;
  {
    SimulatedJavaSide side;
    held = Activity();
  }
  LogCapture errors(LogType::Error);
  EXPECT_TRUE(AndroidJavaClass(kPlayer).IsNull());
  EXPECT_THROW(held.Call<std::string>("GetPackageName"), AndroidJavaException);
}

TEST_F(SimulatedJavaSideTest, EndingTheSideStopsARunningCopyWithoutFurtherMessages) {
  // 8 MiB are 128 steps of 64 KiB, which makes it likely, but not certain, that the side ends in
  // the middle of the copy. The checks below therefore accept both outcomes.
  WriteFile(deployment.packaged() + "/big.zip", Bytes(8 * 1024 * 1024));
  auto* sink = GameObject::Create("Copier")->AddComponent<JavaMessageSink>();
  sink->Listen("CopyFileProgress");
  {
    SimulatedJavaSide side;
    Tools().Call("CopyAssets", "big.zip", deployment.persistent() + "/big.zip", "Copier");
  }
  // This gives messages still waiting a chance to arrive, so that a "-1" sent while the side was
  // ending would be seen.
  engine.Step();
  auto texts = sink->TextsOf("CopyFileProgress");
  // Either the copy finished before the side ended, or it stopped silently.
  if (!texts.empty() && texts.back() == "1") {
    EXPECT_TRUE(fs::exists(deployment.persistent() + "/big.zip"));
  } else {
    // A stopped copy leaves nothing under the target name, so a file found there can be taken as
    // complete.
    EXPECT_FALSE(fs::exists(deployment.persistent() + "/big.zip"));
    for (const auto& t : texts) EXPECT_NE(t, "-1");
  }
  EXPECT_FALSE(fs::exists(deployment.persistent() + "/big.zip.copying"));
}

}  // namespace
}  // namespace host
