// hybrid-publish package read back by the update manager's first-start
// unpacking, and hybrid-publish serverini read back by the client's own
// version file reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/platform/log.h"
#include "hybrid/channel/version/base_channel_hybrid_pre.h"
#include "hybrid/channel/version/channel_version_data.h"
#include "hybrid/foundation/text_encoding.h"
#include "tests/update/manager_test_support.h"
#include "tool_publish_support.h"

namespace tool_publish_package_test {

namespace fs = std::filesystem;
using host::testing_support::ReadFile;
using host::testing_support::WriteFile;
using tool_publish_support::FilesBelow;
using tool_publish_support::RunPublishTool;

class ToolPublishPackage : public manager_test::ManagerFixture {
 protected:
  tool_publish_support::PublishResult Publish(std::vector<std::string> args) {
    return RunPublishTool(dir_.path(), std::move(args), dir_.path());
  }
  std::string Build() const { return (dir_ / "build-1.0.0"); }
  void MakeBuild() {
    WriteFile(Build() + "/config/a.txt", "alpha");
    WriteFile(Build() + "/GameTexture/logo.png", std::string("\x89PNG\r\n\x1a\n", 8));
    WriteFile(Build() + "/MAB/loadressetiinitstate.ab", std::string(40, '\x01'));
    WriteFile(Build() + "/ABH/Game.dll.bytes", "module");
    WriteFile(Build() + "/LocalVersion.txt", "not packaged");
  }
};

TEST_F(ToolPublishPackage, PackagedFilesAreUnpackedByTheUpdateManagerOnFirstStart) {
  MakeBuild();
  ASSERT_EQ(Publish({"keygen", "--out", "k"}).exitCode, 0);
  const auto run = Publish({"package", "--build", Build(), "--version", "1.0.0", "--out", Packaged(), "--key", "k"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto summary = nlohmann::json::parse(run.out);
  EXPECT_EQ(summary["files"], 5);
  EXPECT_EQ(summary["signed"], 1);

  // StreamVersion.txt: UTF-16 LE with its mark, "version:files:bytes".
  const std::string stream = ReadFile(Packaged() + "/StreamVersion.txt");
  ASSERT_GE(stream.size(), 2u);
  EXPECT_EQ(stream.substr(0, 2), "\xff\xfe");
  EXPECT_EQ(hybrid::DecodeTextWithByteOrderMark(hybrid::AsBytes(stream)),
            "1.0.0:5:" + std::to_string(fs::file_size(Packaged() + "/ab_ad.zip")));
  // The plain packaged files beside the archive.
  const auto packaged = FilesBelow(Packaged());
  for (const char* name : {"GameTexture/logo.png", "MAB/loadressetiinitstate.ab", "ABH/Game.dll.bytes",
                           "ABH/Game.dll.bytes.sig"})
    EXPECT_TRUE(packaged.contains(name)) << name;
  EXPECT_FALSE(packaged.contains("config/a.txt"));

  manager_->TryUnCompression(Recorder());
  ASSERT_TRUE(RunUntilEnded());
  EXPECT_EQ(progress_.back(), 1.0f);
  EXPECT_EQ(manager_->StreamAssetVer(), "1.0.0");
  EXPECT_EQ(manager_->UnCompressFileCount(), 5);
  auto unpacked = FilesBelow(Tree());
  auto wanted = FilesBelow(Build());
  wanted.erase("LocalVersion.txt");
  wanted["ABH/Game.dll.bytes.sig"] = packaged.at("ABH/Game.dll.bytes.sig");
  EXPECT_EQ(unpacked, wanted);
  EXPECT_EQ(ReadFile(Build() + "/LocalVersion.txt"), "not packaged") << "the build is only read";

  // The signature is that of the module's bytes.
  WriteFile((dir_ / "check/Game.dll.bytes"), "module");
  WriteFile((dir_ / "check/Game.dll.bytes.sig"), packaged.at("ABH/Game.dll.bytes.sig"));
  EXPECT_EQ(Publish({"verify", "--public-key", "k.pub", "check"}).exitCode, 0);
}

TEST_F(ToolPublishPackage, PackageRefusesALinkOutOfTheBuildAndAnOutputInsideIt) {
  MakeBuild();
  fs::create_symlink(dir_ / "outside.txt", fs::path(Build()) / "config/leak.txt");
  WriteFile((dir_ / "outside.txt"), "secret");
  auto run = Publish({"package", "--build", Build(), "--version", "1.0.0", "--out", "pk"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_NE(run.err.find("outside the build folder"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "pk/ab_ad.zip"));
  fs::remove(fs::path(Build()) / "config/leak.txt");
  run = Publish({"package", "--build", Build(), "--version", "1.0.0", "--out", Build() + "/pk"});
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_NE(run.err.find("inside the build"), std::string::npos) << run.err;
  run = Publish({"package", "--build", Build(), "--version", "../1", "--out", "pk"});
  EXPECT_EQ(run.exitCode, 2);
}

// ---- serverini ---------------------------------------------------------------

class ToolServerIni : public ::testing::Test {
 protected:
  tool_publish_support::PublishResult Publish(std::vector<std::string> args) {
    return RunPublishTool(dir_.path(), std::move(args), dir_.path());
  }
  std::string Ini(const std::string& name) const {
    return ReadFile((dir_.path() / "tree/ab_ad/qzthy" / name).string());
  }
  host::testing_support::TempDir dir_;
};

// The client's reader with the versions fixed.
class ServerIniReadBack : public hybrid::ChannelVersionData {
 public:
  std::optional<std::string> CurrentAppVersion() const override { return std::string("1.2.0"); }
  std::string CurrentResVersion() const override { return "1.0.0"; }
};

constexpr const char* kTemplate =
    "==> Update.ini <==\n"
    "-- servers for every version\n"
    "[Server-1.2.0]\n"
    "3-East-Only120-10.0.0.3-7003-8-http://notify.example/3\n"
    "[Server]\n"
    "1-East-Alpha#7-10.0.0.1-7001-9-http://notify.example/1\n"
    "[Translator]\n"
    "7-七区-七區-Seven\n"
    "END\n"
    "[apk]\n"
    "1.0.0-null-game.apk-100-0-0-Android\n"
    "[ResVer]\n"
    "1.0.2-http://${RES}\n"
    "==> Notice.ini <==\n"
    "[Info]\n"
    "{ModalPopup}\n"
    "Event\n"
    "春节\n"
    "Double {b}rewards{/b}.\n";

TEST_F(ToolServerIni, WritesUtf16FilesThatTheClientReadsAsTheTemplateSays) {
  WriteFile((dir_.path() / "servers.txt").string(), kTemplate);
  const auto run = Publish({"serverini", "--template", "servers.txt", "--out", "tree", "--set", "RES=127.0.0.1:8/res"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string update = Ini("Update.ini");
  EXPECT_EQ(update.substr(0, 2), "\xff\xfe");
  ASSERT_FALSE(hybrid::VersionFileEncodingProblem(std::vector<std::uint8_t>(update.begin(), update.end())));
  ServerIniReadBack data;
  std::vector<std::string> warnings;
  const int token = host::Debug::AddHandler([&](const std::string& m, const std::string&, host::LogType t) {
    if (t != host::LogType::Log) warnings.push_back(m);
  });
  data.AnalyticVersion(hybrid::DecodeVersionFileText(std::vector<std::uint8_t>(update.begin(), update.end())));
  const std::string notice = Ini("Notice.ini");
  data.AnalyticVersion(hybrid::DecodeVersionFileText(std::vector<std::uint8_t>(notice.begin(), notice.end())));
  host::Debug::RemoveHandler(token);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  ASSERT_TRUE(data.RESVERSION());
  EXPECT_EQ(data.RESVERSION()->URL, "http://127.0.0.1:8/res");
  EXPECT_EQ(data.GetServerCount(), 1) << "the 1.2.0 section replaces the unrestricted one";
  EXPECT_TRUE(data.GetServerData(3));
  ASSERT_TRUE(data.m_lstServerNotice);
  ASSERT_EQ(data.m_lstServerNotice->size(), 1u);
  EXPECT_TRUE(data.m_lstServerNotice->front().bModalPopup);
  EXPECT_EQ(data.m_lstServerNotice->front().strTitle, "春节");
  EXPECT_NE(notice.find(std::string("\r\0\n\0", 4)), std::string::npos) << "CR LF line ends";
}

TEST_F(ToolServerIni, EveryProblemIsListedAndNothingIsWritten) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases{
      {"a malformed line in a section the versions leave out",
       std::string(kTemplate) + "==> Update_en.ini <==\n[Server-9.9.9]\n9-bad\n[apk]\n1-2\n",
       {"Update_en.ini: ", "9-bad", "no [ResVer] record"}},
      {"a value without its setting", kTemplate, {"${RES} has no value"}},
      {"a missing notice file and an address without its scheme",
       "==> Update.ini <==\n[apk]\n1.0.0-null-g.apk-1-0-0-Android\n[ResVer]\n1.0.2-res.example\n",
       {"no \"==> Notice.ini <==\" part", "does not begin with http://"}},
      {"a restriction that names no version and a bad file name",
       "==> Update.ini <==\n[Server-one]\n[apk]\n1.0.0-null-g.apk-1-0-0-Android\n[ResVer]\n1-http://a\n"
       "==> ../Notice.ini <==\n[Info]\nx\n",
       {"restricts to \"one\"", "not a plain file name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile((dir_.path() / "t.txt").string(), c.text);
    std::vector<std::string> args{"serverini", "--template", "t.txt", "--out", "tree"};
    if (c.name != "a value without its setting") args.insert(args.end(), {"--set", "RES=a.example"});
    const auto run = Publish(args);
    EXPECT_EQ(run.exitCode, 4) << run.err;
    for (const std::string& part : c.parts) EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
    EXPECT_FALSE(fs::exists(dir_.path() / "tree" / "ab_ad"));
  }
}

}  // namespace tool_publish_package_test

namespace tool_publish_text_test {

namespace fs = std::filesystem;

TEST(ToolPublishText, WritesUtf16WithMarkAndCrLfAndRefusesTablesTheLoaderWouldNotRead) {
  host::testing_support::TempDir dir;
  auto publish = [&](std::vector<std::string> args) {
    return tool_publish_support::RunPublishTool(dir.path(), std::move(args), dir.path());
  };
  host::testing_support::WriteFile(dir / "t.tsv", "ID\tString_Simplified\n// note\n1\t你好\n2\tb\n");
  auto run = publish({"text", "--table", "--src", "t.tsv", "--out", "out/T.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string bytes = host::testing_support::ReadFile(dir / "out/T.txt");
  EXPECT_EQ(bytes, [] {
    const auto b = hybrid::EncodeText("ID\tString_Simplified\r\n// note\r\n1\t你好\r\n2\tb\r\n",
                                      hybrid::TextEncoding::Utf16LE, true);
    return std::string(b.begin(), b.end());
  }());

  struct Case {
    std::string text, part;
  };
  const std::vector<Case> cases{{"ID\tA\tA\n1\tx\ty\n", "A"},
                                {"ID\tA\n1\tx\n1\ty\n", "the id 1 comes twice"},
                                {"ID\tA\none\tx\n", "\"one\" is not a number"},
                                {std::string("ID\tA\n1\t\xff\n"), "is not UTF-8"},
                                {"// a comment first\nID\tA\n1\tx\n", "the first line must be the title line"}};
  for (const Case& c : cases) {
    host::testing_support::WriteFile(dir / "bad.tsv", c.text);
    run = publish({"text", "--table", "--src", "bad.tsv", "--out", "out/Bad.txt"});
    EXPECT_EQ(run.exitCode, 4) << c.text;
    EXPECT_NE(run.err.find(c.part), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out/Bad.txt"));
  }
  // Keyed by name instead of "ID": any first column.
  host::testing_support::WriteFile(dir / "langs.tsv", "LanguageType\tNoticePath\nEnglish\tNotice_en.ini\n");
  EXPECT_EQ(publish({"text", "--table", "--src", "langs.tsv", "--out", "out/L.txt"}).exitCode, 0);
}

}  // namespace tool_publish_text_test
