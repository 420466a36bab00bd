// hybrid-check end to end: the program against a development server, its
// JSON and its exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "devserver/dev_server.h"
#include "hybrid/channel/sdk/channel_imp_hybrid_pre.h"
#include "tests/channel/version_test_support.h"

namespace version_test {
namespace {

// Has no error text, because Run discards standard error.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  nlohmann::json Json() const { return nlohmann::json::parse(out); }
};

class ToolCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp at once, so server_ stays empty; googletest does not run the
    // body of a skipped test.
    if (!std::filesystem::exists(Tool())) GTEST_SKIP() << "build the hybrid-check target first: " << Tool();
    std::filesystem::create_directories(dir_.path() / "server");
    devserver::DevServerOptions o;
    o.root = dir_.path() / "server";
    o.log = [](std::string_view) {};
    server_.emplace(std::move(o));
    server_->Start();
  }

  static std::string Tool() { return std::string(HYBRID_BINARY_DIR) + "/hybrid-check"; }
  // Stores text as UTF-16 below the folder the server publishes, while PutData does the same for
  // the folder passed with --data.
  void Put(const std::string& path, std::string_view text) { WriteFile(dir_ / ("server/" + path), Utf16(text)); }
  void PutData(const std::string& path, std::string_view text) { WriteFile(dir_ / ("data/" + path), Utf16(text)); }

  // The command goes through a shell: args is inserted unquoted and split there, so a path inside
  // it needs its own quotes. The text in before comes directly ahead of the program and can set
  // variables or wrap the call.
  ToolRun Run(const std::string& args, const std::string& before = {}) {
    ToolRun run;
    const std::string command = before + "'" + Tool() + "' " + args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // If the pipe cannot be opened, the result keeps exitCode -1 and an empty out.
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // pclose waits for the shell and returns its wait status, which has to be unpacked to get the
    // exit code.
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  std::string Address() const { return server_->HostAndPort(); }

  TempDir dir_;
  std::optional<devserver::DevServer> server_;
};

// Mixes good and bad records. Server 1 appears twice and server 3 has too few fields, so both
// lines become problems. Server 4 sits in a section for version 1.2.0. The #7 in Alpha#7 refers to
// entry 7 of [Translator], which gives Seven in English.
constexpr const char* kUpdate =
    "[Server]\n"
    "1-East-Alpha#7-10.0.0.1-7001-9-http://n1-Group-2-5-English-2024{0}3{1}7{2}\n"
    "1-East-Dup-10.0.0.1-7001-9-http://n1\n"
    "2-East-Beta-10.0.0.2-7002-8-http://n2\n"
    "3-East-Short-10.0.0.3\n"
    "[Server-1.2.0]\n4-East-OnlyFor120-h-1-8-n\n"
    "[Translator]\n7-七区-七區-Seven\nEND\n"
    "[MaintenanceServer]\n0-Tonight-2\n"
    "[apk]\n1.3.0-http://dl.example/game.apk-game.apk-130-52428800-abc-Android\n"
    "[ResVer]\n1.0.5-http://res.example/cdn\n"
    "[UpdateRule]\nServer-emMainPublic-Notice-emIgnorePublic\n"
    "[UpdateResFileSizeTotalLimit]\n1048576\n"
    "[Info]\nEvent\n{ModalPopup}\nSpring festival\nDouble {b}rewards{/b}.\n";

TEST_F(ToolCheckTest, PrintsWhatTheClientWouldSee) {
  Put("ab_ad/qzthy/Update.ini", kUpdate);
  Put("ab_ad/qzthy/Notice.ini", "[Info]\nNews\nPatch notes\n");
  const ToolRun run = Run("--update-url " + Address() + " --app-version 1.2.0 --language English");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const nlohmann::json j = run.Json();
  EXPECT_EQ(j["result"], nullptr);
  // The shipped channel itself ran the check.
  ASSERT_TRUE(j.contains("channel")) << run.out;
  // The expected name comes from the type itself, so renaming the class does not break the test.
  EXPECT_EQ(j["channel"]["class"], hybrid::ChannelImp_HybridPre::StaticType().name);
  EXPECT_EQ(j["channel"]["GetPlatfrom"], hybrid::ChannelImp_HybridPre::kPlatform);
  EXPECT_EQ(j["channel"]["GetUpdateDir"], "ab_ad/qzthy/");
  EXPECT_EQ(j["UpdateIni"], "Succeeded");
  EXPECT_EQ(j["NoticeIni"], "Succeeded");
  EXPECT_EQ(j["events"], nlohmann::json::array({"UPDATEINI_BEGIN", "UPDATEINI_SUC"}));

  // Servers 1, 2 and 4 remain: the second record with ID 1 and the short record are dropped, and
  // the 1.2.0 section matches --app-version.
  ASSERT_EQ(j["servers"].size(), 3u);
  const nlohmann::json& first = j["servers"][0];
  EXPECT_EQ(first["nServerID"], 1);
  EXPECT_EQ(first["strServerName"], "Alpha#7");
  EXPECT_EQ(first["ServerName"], "Seven");
  EXPECT_EQ(first["m_language"], "English");
  EXPECT_EQ(first["nServerWeight"], 5);
  EXPECT_EQ(first["m_strStartTime"], "2024{0}3{1}7{2}");
  // The trailing 2 of 0-Tonight-2 selects server 2, which is at index 1.
  EXPECT_EQ(j["servers"][1]["IsMaintenance"], true);
  EXPECT_EQ(j["servers"][2]["nServerID"], 4);
  EXPECT_EQ(j["m_sServerMaintenance"]["m_strServerMaintenanceTitle"], "Tonight");

  EXPECT_EQ(j["m_apkVersion"]["Version"], "1.3.0");
  // The package record offers 1.3.0 while the program was told it is 1.2.0.
  EXPECT_EQ(j["NeedUpdateApp"], true);
  EXPECT_EQ(j["m_resVersion"]["SupportMaxVer"], "1.0.5");
  EXPECT_EQ(j["m_eServerRule"], "emMainPublic");
  EXPECT_EQ(j["m_eNoticeRule"], "emIgnorePublic");
  EXPECT_EQ(j["m_nUpdateResFileSizeTotalLimit"], 1048576);
  EXPECT_EQ(j["m_Version"]["Server"], true);

  // One notice comes from [Info] in Update.ini and one from Notice.ini, in that order.
  ASSERT_EQ(j["m_lstServerNotice"].size(), 2u);
  EXPECT_EQ(j["m_lstServerNotice"][0]["bModalPopup"], true);
  // Braces around markup become square brackets, and the content line ends in CRLF although the
  // source has a bare newline.
  EXPECT_EQ(j["m_lstServerNotice"][0]["strContent"], "Double [b]rewards[/b].\r\n");
  EXPECT_EQ(j["m_lstServerNotice"][1]["strTitle"], "Patch notes");

  const std::string problems = j["problems"].dump();
  EXPECT_NE(problems.find("Same SeverID ::1"), std::string::npos) << problems;
  EXPECT_NE(problems.find("3-East-Short-10.0.0.3"), std::string::npos) << problems;
}

TEST_F(ToolCheckTest, TheVersionDecidesSectionsAndTheUpdate) {
  Put("ab_ad/qzthy/Update.ini", kUpdate);
  const ToolRun run = Run("--update-url http://" + Address() + " --app-version 1.3.0");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const nlohmann::json j = run.Json();
  // An offered version equal to the current one, 1.3.0, needs no update.
  EXPECT_EQ(j["NeedUpdateApp"], false);
  EXPECT_EQ(j["servers"].size(), 2u);  // not the 1.2.0 section
  EXPECT_EQ(j["servers"][0]["ServerName"], "七区");
  EXPECT_EQ(j["NoticeIni"], "Failed");  // no Notice.ini: logged only
}

TEST_F(ToolCheckTest, ADataFolderSuppliesTheTables) {
  // The UpdatePath column sends English to Update_en.ini, which is why the server file below has
  // that name.
  PutData("Resources/Static/Config/MultilingualUpdateFile.txt",
          "LanguageType\tSystemLanguageList\tNoticePath\tUpdatePath\n"
          "English\tEnglish\tNotice_en.ini\tUpdate_en.ini\n");
  std::string strings = "ID\tID_Transfer";
  for (const char* l : {"Simplified", "Traditional", "English"}) strings += std::string("\tString_") + l;
  // Empty columns are kept by consecutive tabs, so the last value of a row belongs to English.
  // Filling {0} {1}, {2} with Mar, 7 and 2024 gives the date expected below.
  strings += "\n10025\t0\t{0}-{1}-{2}\t\t{0}/{1}/{2}\n10026\t0\t\t\t{0} {1}, {2}\n10029\t0\t\t\tMar\n";
  PutData("Resources/Static/Config/StaticString.txt", strings);
  // Server 50 is not on the server, so seeing it later proves that the list came from this stored
  // file.
  PutData("Resources/Static/Config/QZTHY/Config.txt", "[Server]\n50-Stored-Fallback-f-1-8-n\n");
  Put("ab_ad/qzthy/Update_en.ini",
      "[Server]\n1-A-S-h-1-8-n-G-1-1-English-2024{0}3{1}7{2}\n"
      "[apk]\n1.0.0-u-f-v-s-m-p\n[ResVer]\n1.0.0-u\n");
  const ToolRun run =
      Run("--update-url " + Address() + " --language English --data '" + (dir_ / "data") + "'");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const nlohmann::json j = run.Json();
  ASSERT_EQ(j["servers"].size(), 1u);
  EXPECT_EQ(j["servers"][0]["strStartTime"], "Mar 7, 2024");

  // With the file missing, the stored servers of the data folder stand in.
  std::filesystem::remove(dir_ / "server/ab_ad/qzthy/Update_en.ini");
  const ToolRun failed =
      Run("--update-url " + Address() + " --language English --data '" + (dir_ / "data") + "'");
  // A failed download still prints JSON, with the HTTP status line as its result and the stored
  // server in the list.
  EXPECT_EQ(failed.exitCode, 3);
  const nlohmann::json f = failed.Json();
  EXPECT_EQ(f["result"], "HTTP/1.1 404 Not Found");
  ASSERT_EQ(f["servers"].size(), 1u);
  EXPECT_EQ(f["servers"][0]["nServerID"], 50);
  EXPECT_EQ(f["events"], nlohmann::json::array({"UPDATEINI_BEGIN", "UPDATEINI_ERROR"}));
}

TEST_F(ToolCheckTest, TheTemporaryDeploymentNeverTouchesAnotherFolder) {
  Put("ab_ad/qzthy/Update.ini", kUpdate);
  const std::filesystem::path tmp = dir_ / "tmp";
  std::filesystem::create_directories(tmp);
  // A folder already holding the name the tool's process id would give,
  // made by the very process just before it becomes the tool.
  const std::string before = "export TMPDIR='" + tmp.string() +
                             "'; sh -c 'mkdir \"$TMPDIR/hybrid-check-$$\" && echo kept > \"$TMPDIR/hybrid-check-$$/other\""
                             " && exec \"$0\" \"$@\"' ";
  // Run appends the quoted program and its arguments to before, where they become $0 and $@ of the
  // inner shell. exec keeps the process id, so the tool starts with the folder for its own id
  // already taken. The && chain means a failed mkdir would show as a nonzero exit code.
  const ToolRun run = Run("--update-url " + Address(), before);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  std::vector<std::filesystem::path> left;
  for (const auto& e : std::filesystem::directory_iterator(tmp)) left.push_back(e.path());
  ASSERT_EQ(left.size(), 1u);  // the tool's own folder is gone
  // The folder that was there first survives with its content; echo supplies the newline.
  EXPECT_EQ(ReadFile(left[0] / "other"), "kept\n");
}

TEST_F(ToolCheckTest, ExitCodes) {
  EXPECT_EQ(Run("").exitCode, 2);                                   // --update-url is required
  EXPECT_EQ(Run("--update-url x --language Klingon").exitCode, 2);
  // Nothing is stored below /missing, so the download itself fails, which is code 3.
  EXPECT_EQ(Run("--update-url " + Address() + "/missing").exitCode, 3);
  Put("ab_ad/qzthy/Update.ini", "[Server]\n1-A-S-h-1-8-n\n");  // no package, no resources
  const ToolRun run = Run("--update-url " + Address());
  EXPECT_EQ(run.exitCode, 4);
  // The JSON is printed for code 4 too, with null where no package record was found.
  EXPECT_EQ(run.Json()["m_apkVersion"], nullptr);
}

}  // namespace
}  // namespace version_test
