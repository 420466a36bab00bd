// The server tree page (docs/SERVER_TREE.md) and the README's exit codes,
// checked by running what they show: the page's example script builds,
// serves and checks a tree; its example Update.ini and Notice.ini pass
// hybrid-check without a problem; the README's exit-code columns of
// hybrid-table and hybrid-check name the codes their --help texts give.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "devserver/dev_server.h"
#include "tests/channel/version_test_support.h"

namespace docs_server_tree_test {
namespace {

using version_test::ReadFile;
using version_test::TempDir;
using version_test::Utf16;
using version_test::WriteFile;

// Treats the documentation as test input: Source reads a page, BlockAfter cuts an example out of
// it, and RunShell runs that example or a built program and hands back its exit code and output.
// Examples are written to a fresh temporary folder first, so an edited page is tested without a
// change here. This ties the code to the layout of the pages: the markers searched for, the fences
// after them and the table that ReadmeCodes splits must stay in step with it.
std::string Source(const std::string& path) { return ReadFile(std::string(HYBRID_SOURCE_DIR) + "/" + path); }

// The fenced block that follows the first line holding `marker`.
std::string BlockAfter(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t open = text.find("```", at);
  // The body begins on the line after the opening fence, so a language name behind the backticks
  // is left out.
  const std::size_t body = text.find('\n', open) + 1;
  const std::size_t close = text.find("\n```", body);
  // The + 1 keeps the newline that ends the last body line. With "```\nab\n```", body is 4 and
  // close is 6, which gives "ab\n".
  return text.substr(body, close + 1 - body);
}

// The code stays -1 when the command could not be started or did not exit normally, so no real
// exit status can be mistaken for it.
struct Shell {
  int code = -1;
  std::string out;
};

Shell RunShell(const std::string& command) {
  Shell s;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return s;
  char buf[4096];
  // Reads to the end of the output before pclose, since a child that writes more than the pipe
  // holds would otherwise be stuck.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) s.out.append(buf, n);
  const int status = ::pclose(p);
  s.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return s;
}

TEST(DocsServerTreeTest, TheExampleScriptBuildsServesAndChecksATree) {
  TempDir dir;
  const std::string script = BlockAfter(Source("docs/SERVER_TREE.md"), "<!-- example:server-tree -->");
  // BlockAfter returns an empty text when the marker is gone; this stops the test before an empty
  // script could pass as a success.
  ASSERT_NE(script.find("hybrid-check"), std::string::npos) << script;
  WriteFile(dir / "example.sh", script);
  // With -e a failing step ends the script and shows in the exit code. A run stopped by timeout
  // gives 124, and 2>&1 puts error texts into the failure message.
  const Shell run = RunShell("cd '" + dir.path().string() + "' && BIN='" + HYBRID_BINARY_DIR +
                             "' timeout 120 bash -e example.sh 2>&1");
  ASSERT_EQ(run.code, 0) << run.out;

  const nlohmann::json check = nlohmann::json::parse(ReadFile(dir / "check.json"));
  EXPECT_EQ(check["problems"], nlohmann::json::array());
  EXPECT_EQ(check["m_resVersion"]["SupportMaxVer"], "1.0.2");
  EXPECT_EQ(check["servers"].size(), 1u);
  EXPECT_EQ(check["m_lstServerNotice"][0]["strTitle"], "Patch 1.0.2");
  // The lists came over HTTP as they lie in the tree.
  EXPECT_EQ(ReadFile(dir / "VersionList.txt"), ReadFile(dir / "server-tree/res/VersionList.txt"));
  EXPECT_EQ(ReadFile(dir / "1.0.2.txt"), "config/a.txt\t7\t1\nconfig/b.txt\t0\t2\n");
  // The size is taken from the zip just built, so the expected first line holds whatever size it
  // came out at.
  const auto zipSize = std::filesystem::file_size(dir.path() / "server-tree/res/ab_ad/Res/1.0.1.zip");
  EXPECT_EQ(ReadFile(dir / "VersionList.txt").rfind("1.0.1|" + std::to_string(zipSize) + "\n", 0), 0u);
}

TEST(DocsServerTreeTest, TheExampleVersionFilesHaveNoProblem) {
  TempDir dir;
  const std::string page = Source("docs/SERVER_TREE.md");
  const std::string update = BlockAfter(page, "Example `Update.ini`");
  const std::string notice = BlockAfter(page, "`Notice.ini` has the same grammar");
  ASSERT_NE(update.find("[ResVer]"), std::string::npos) << update;
  ASSERT_NE(notice.find("[Info]"), std::string::npos) << notice;
  std::filesystem::create_directories(dir.path() / "server/ab_ad/qzthy");
  WriteFile(dir / "server/ab_ad/qzthy/Update.ini", Utf16(update));
  WriteFile(dir / "server/ab_ad/qzthy/Notice.ini", Utf16(notice));
  devserver::DevServerOptions o;
  o.root = dir.path() / "server";
  o.log = [](std::string_view) {};
  devserver::DevServer server(std::move(o));
  server.Start();
  // Only standard output is parsed as JSON below, so error output is kept out of it.
  const Shell run = RunShell(std::string("'") + HYBRID_BINARY_DIR + "/hybrid-check' --update-url " +
                             server.HostAndPort() + " --app-version 1.2.0 --language English 2>/dev/null");
  ASSERT_EQ(run.code, 0) << run.out;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["problems"], nlohmann::json::array());
  EXPECT_EQ(j["servers"].size(), 3u);  // the 1.2.0 section applies
  EXPECT_EQ(j["servers"][0]["ServerName"], "Seven");
  EXPECT_EQ(j["servers"][0]["strStartTime"], "Mar 7, 2024");
  EXPECT_EQ(j["m_lstServerNotice"][0]["bModalPopup"], true);
  EXPECT_EQ(j["m_lstServerNotice"][0]["strContent"], "Double [b]rewards[/b] all week.\r\n");
}

// The codes a README column lists ("–" for none), by program.
std::vector<int> ReadmeCodes(const std::string& readme, const std::string& program) {
  // Without the marker, find gives npos and substr throws, which fails the test.
  std::istringstream in(readme.substr(readme.find("<!-- exit-codes -->")));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);  // header
  std::vector<std::string> header;
  // Each bar starts a cell that runs to the next bar, and the last bar adds an empty one. Rows are
  // split the same way, so a header index fits them.
  for (std::size_t p = 0; (p = line.find('|', p)) != std::string::npos; ++p) header.push_back(line.substr(p + 1, line.find('|', p + 1) - p - 1));
  // If no header names the program, this ends at header.size(). Rows of the same width then yield
  // nothing, and the caller's check for an empty list fails.
  std::size_t column = 0;
  while (column < header.size() && header[column].find("`" + program + "`") == std::string::npos) ++column;
  std::vector<int> codes;
  std::getline(in, line);  // separator
  while (std::getline(in, line) && line.rfind("|", 0) == 0) {
    std::vector<std::string> cells;
    for (std::size_t p = 0; (p = line.find('|', p)) != std::string::npos; ++p) cells.push_back(line.substr(p + 1, line.find('|', p + 1) - p - 1));
    if (column < cells.size() && cells[column].find("–") == std::string::npos) codes.push_back(std::stoi(cells[0]));
  }
  return codes;
}

TEST(DocsServerTreeTest, TheReadmeExitCodesAreTheOnesTheProgramsGive) {
  const std::string readme = Source("README.md");
  for (const char* program : {"hybrid-table", "hybrid-check"}) {
    const std::vector<int> listed = ReadmeCodes(readme, program);
    ASSERT_FALSE(listed.empty()) << program;
    const Shell help = RunShell(std::string("'") + HYBRID_BINARY_DIR + "/" + program + "' --help");
    const std::size_t at = help.out.find("Exit codes:");
    ASSERT_NE(at, std::string::npos) << help.out;
    std::vector<int> given;
    const std::string codes = help.out.substr(at);
    // A code counts only after ": " or ", " and before a space: "Exit codes: 0 ok, 1 bad" gives 0
    // and 1.
    const std::regex number(R"((?:: |, )(\d+) )");
    for (std::sregex_iterator it(codes.begin(), codes.end(), number), end; it != end; ++it)
      given.push_back(std::stoi((*it)[1]));
    EXPECT_EQ(listed, given) << program;
  }
}

}  // namespace
}  // namespace docs_server_tree_test
