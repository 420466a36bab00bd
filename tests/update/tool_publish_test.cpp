// The hybrid-publish program run on real folders: version diffs, the batch
// over a comparison table, keys, signatures and their check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/host/platform_test_support.h"

extern char** environ;

namespace tool_publish_test {

namespace fs = std::filesystem;
using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

const fs::path kPublishProgram = fs::path(HYBRID_BINARY_DIR) / "hybrid-publish";

struct PublishRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs hybrid-publish in `cwd` with its output in files of `scratch`.
PublishRun RunPublish(const fs::path& scratch, std::vector<std::string> args, const fs::path& cwd = {}) {
  const std::string outFile = (scratch / "stdout.txt").string();
  const std::string errFile = (scratch / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  args.insert(args.begin(), kPublishProgram.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  PublishRun run;
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, kPublishProgram.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << kPublishProgram << " (build the hybrid-publish target)";
    return run;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(outFile);
  run.err = ReadFile(errFile);
  fs::remove(outFile);
  fs::remove(errFile);
  return run;
}

std::map<std::string, std::string> PublishTree(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(root).generic_string()] = ReadFile(entry.path().string());
  return files;
}

// One line on stderr, naming the program.
void ExpectOneErrorLine(const PublishRun& run, const std::string& part) {
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.err.starts_with("hybrid-publish: ")) << run.err;
  EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
}

class ToolPublish : public ::testing::Test {
 protected:
  PublishRun Run(std::vector<std::string> args) { return RunPublish(dir.path(), std::move(args), dir.path()); }
  std::string P(const std::string& child) { return dir / child; }

  TempDir dir;
};

TEST_F(ToolPublish, DiffWritesListFolderAndCheckListAndPrintsASummary) {
  WriteFile(P("b100/same.txt"), "same");
  WriteFile(P("b100/ui/main.ab"), "old main");
  WriteFile(P("b100/gone.txt"), "12345");
  WriteFile(P("b100/LocalVersion.txt"), "1.0.0");
  WriteFile(P("b101/same.txt"), "same");
  WriteFile(P("b101/ui/main.ab"), "new main");
  WriteFile(P("b101/ui/new.ab"), "n");
  WriteFile(P("b101/.svn/entries"), "svn");
  WriteFile(P("b101/LocalVersion.txt"), "1.0.1");
  WriteFile(P("names.txt"), "// check-list names\nui/main.ab\tMain window\n\n");
  const PublishRun run = Run({"diff", "--old", "b100", "--new", "b101", "--out", "server", "--version", "1.0.1",
                              "--checklist-map", "names.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto summary = nlohmann::json::parse(run.out);
  EXPECT_EQ(summary["added"], 1);
  EXPECT_EQ(summary["modified"], 1);
  EXPECT_EQ(summary["deleted"], 1);
  EXPECT_EQ(summary["update_list"], "server/Version/1.0.1.txt");
  EXPECT_EQ(PublishTree(dir.path() / "server"),
            (std::map<std::string, std::string>{
                {"Version/1.0.1.txt", "ui/new.ab\t1\t0\nui/main.ab\t8\t1\ngone.txt\t5\t2\n"},
                {"1.0.1/ui/new.ab", "n"},
                {"1.0.1/ui/main.ab", "new main"},
                {"CheckList.txt", "ui/new.ab   ui/new.ab\nui/main.ab   Main window\ngone.txt   gone.txt\n"}}));
}

TEST_F(ToolPublish, UsageErrorsExitTwoWithOneLine) {
  fs::create_directories(dir.path() / "a");
  struct Case {
    std::vector<std::string> args;
    std::string part;
  };
  const std::vector<Case> cases{
      {{}, "A subcommand is required"},
      {{"diff", "--old", "a", "--new", "a", "--version", "1.0.1"}, "--out is required"},
      {{"diff", "--old", "a", "--new", "a", "--out", "o", "--version", "../up"}, "must be a plain name"},
      {{"diff", "--old", "missing", "--new", "a", "--out", "o", "--version", "1"}, "missing"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"sign", "--key", "k"}, "FILE is required"},
  };
  for (const Case& c : cases) {
    const PublishRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.part;
    ExpectOneErrorLine(run, c.part);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "o"));
}

TEST_F(ToolPublish, HelpListsOptionsDefaultsAndExitCodesAndVersionPrintsIt) {
  const PublishRun help = Run({"diff", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* part : {"--old", "--new", "--out", "--version", "--checklist-map", "default: none", "Exit codes"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  const PublishRun top = Run({"-h"});
  EXPECT_EQ(top.exitCode, 0);
  for (const char* part : {"diff", "batch", "keygen", "sign", "verify", "130 interrupted"})
    EXPECT_NE(top.out.find(part), std::string::npos) << part;
  const PublishRun version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("hybrid-publish ") + HYBRID_VERSION + "\n");
}

TEST_F(ToolPublish, BuildFolderLinkingOutsideIsRefusedAndNothingIsWritten) {
  WriteFile(P("secret.txt"), "secret");
  WriteFile(P("b101/a.txt"), "a");
  fs::create_directories(dir.path() / "b100");
  fs::create_symlink(dir.path() / "secret.txt", dir.path() / "b101" / "leak.txt");
  const PublishRun run = Run({"diff", "--old", "b100", "--new", "b101", "--out", "server", "--version", "1.0.1"});
  EXPECT_EQ(run.exitCode, 4);
  ExpectOneErrorLine(run, "outside the build folder");
  EXPECT_TRUE(PublishTree(dir.path() / "server").empty());
}

TEST_F(ToolPublish, MalformedCheckListMapIsRefused) {
  fs::create_directories(dir.path() / "b100");
  WriteFile(P("b101/a.txt"), "a");
  WriteFile(P("names.txt"), "a.txt\tA\nno tab here\n");
  const PublishRun run = Run({"diff", "--old", "b100", "--new", "b101", "--out", "server", "--version", "1.0.1",
                              "--checklist-map", "names.txt"});
  EXPECT_EQ(run.exitCode, 4);
  ExpectOneErrorLine(run, "names.txt:2:");
  EXPECT_FALSE(fs::exists(dir.path() / "server"));
}

TEST_F(ToolPublish, BatchRunsTheTableAndStopsAtTheFailingLine) {
  WriteFile(P("b100/a.txt"), "a");
  WriteFile(P("b101/a.txt"), "a1");
  WriteFile(P("b102/a.txt"), "a1");
  WriteFile(P("b102/b.txt"), "b");
  const std::string title = "OldVersionDir\tNewVersionDir\tPackageName\tExportDir\tTargetVersion\n";
  WriteFile(P("good.txt"), title + "b100\tb101\tpkg\tserver\t1.0.1\nb101\tb102\tpkg\tserver\t1.0.2\n");
  PublishRun run = Run({"batch", "good.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto done = nlohmann::json::parse(run.out);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[1]["version"], "1.0.2");
  EXPECT_EQ(ReadFile(P("server/Version/1.0.1.txt")), "a.txt\t2\t1\n");
  EXPECT_EQ(ReadFile(P("server/Version/1.0.2.txt")), "b.txt\t1\t0\n");

  WriteFile(P("bad.txt"), title +
                              "b100\tb101\tpkg\tout2\t1.0.1\nb101\tmissing\tpkg\tout2\t1.0.2\n"
                              "b101\tb102\tpkg\tout2\t1.0.3\n");
  run = Run({"batch", "bad.txt"});
  EXPECT_EQ(run.exitCode, 3);
  ExpectOneErrorLine(run, "comparison 2 of the table (1.0.2) failed");
  done = nlohmann::json::parse(run.out);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["version"], "1.0.1");
  EXPECT_TRUE(fs::exists(dir.path() / "out2/Version/1.0.1.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "out2/Version/1.0.2.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "out2/Version/1.0.3.txt"));

  WriteFile(P("empty.txt"), title);
  run = Run({"batch", "empty.txt"});
  EXPECT_EQ(run.exitCode, 4);
  ExpectOneErrorLine(run, "holds no comparison");
  run = Run({"batch", "none.txt"});
  EXPECT_EQ(run.exitCode, 3);
  ExpectOneErrorLine(run, "none.txt");
}

// ---- Keys and signatures ------------------------------------------------------

TEST_F(ToolPublish, KeygenWritesAnOwnerOnlyKeyNeverPrintsItAndNeverReplacesIt) {
  PublishRun run = Run({"keygen", "--out", "release.key"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(::stat(P("release.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string key = ReadFile(P("release.key"));
  EXPECT_TRUE(key.starts_with("-----BEGIN PRIVATE KEY-----")) << "a PEM private key";
  const auto printed = nlohmann::json::parse(run.out);
  EXPECT_EQ(printed["public_key_file"], "release.key.pub");
  EXPECT_EQ(printed["public_key"].get<std::string>().size(), 64u);
  // The base64 body of the private key appears nowhere in the output.
  const std::string body = key.substr(key.find('\n') + 1, 40);
  EXPECT_EQ(run.out.find(body), std::string::npos);
  EXPECT_EQ(run.err.find(body), std::string::npos);

  run = Run({"keygen", "--out", "release.key"});
  EXPECT_EQ(run.exitCode, 4);
  ExpectOneErrorLine(run, "already exists");
  EXPECT_EQ(ReadFile(P("release.key")), key);
}

TEST_F(ToolPublish, SignThenVerifyCatchesTamperedMissingAndForeignSignatures) {
  ASSERT_EQ(Run({"keygen", "--out", "k"}).exitCode, 0);
  ASSERT_EQ(Run({"keygen", "--out", "other"}).exitCode, 0);
  WriteFile(P("tree/ABH/Game.dll.bytes"), std::string("\x4d\x5a\x00\x01", 4));
  WriteFile(P("tree/ABH/meta.dll.bytes"), "metadata");
  PublishRun run = Run({"sign", "--key", "k", "tree/ABH/Game.dll.bytes", "tree/ABH/meta.dll.bytes"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out),
            nlohmann::json::parse(R"(["tree/ABH/Game.dll.bytes.sig","tree/ABH/meta.dll.bytes.sig"])"));
  EXPECT_EQ(fs::file_size(dir.path() / "tree/ABH/Game.dll.bytes.sig"), 64u);

  run = Run({"verify", "--public-key", "k.pub", "tree"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["checked"], 2);
  // A key that did not sign them.
  run = Run({"verify", "--public-key", "other.pub", "tree/ABH/Game.dll.bytes"});
  EXPECT_EQ(run.exitCode, 5);
  ExpectOneErrorLine(run, "bad signature");

  // One byte changed, one signature without its file, one file without its signature.
  WriteFile(P("tree/ABH/meta.dll.bytes"), "metadatA");
  WriteFile(P("tree/ABH/orphan.sig"), std::string(64, 'x'));
  WriteFile(P("tree/ABH/new.dll.bytes"), "new");
  run = Run({"verify", "--public-key", "k.pub", "tree", "tree/ABH/new.dll.bytes"});
  EXPECT_EQ(run.exitCode, 5);
  const auto report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["checked"], 2);
  ASSERT_EQ(report["problems"].size(), 3u) << run.out;
  EXPECT_NE(run.err.find("meta.dll.bytes: bad signature"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("orphan.sig has no file"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("new.dll.bytes has no signature"), std::string::npos) << run.err;
}

TEST_F(ToolPublish, SignaturesArePlainEd25519ThatOpenSslVerifies) {
  if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no openssl command on this machine";
  ASSERT_EQ(Run({"keygen", "--out", "k"}).exitCode, 0);
  WriteFile(P("f.bin"), std::string("\x00\x01stored bytes\xff", 15));
  ASSERT_EQ(Run({"sign", "--key", "k", "f.bin"}).exitCode, 0);
  const std::string command = "cd '" + dir.path().string() +
                              "' && /usr/bin/openssl pkeyutl -verify -pubin -inkey k.pub -rawin -in f.bin "
                              "-sigfile f.bin.sig >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  WriteFile(P("f.bin"), "other bytes");
  EXPECT_NE(std::system(command.c_str()), 0);
}

TEST_F(ToolPublish, SigningKeyThatOthersCanReadIsRefusedBeforeUse) {
  ASSERT_EQ(Run({"keygen", "--out", "k"}).exitCode, 0);
  WriteFile(P("f.bin"), "data");
  for (const mode_t mode : {0640, 0604, 0660}) {
    ::chmod(P("k").c_str(), mode);
    const PublishRun run = Run({"sign", "--key", "k", "f.bin"});
    EXPECT_EQ(run.exitCode, 4) << std::oct << mode;
    ExpectOneErrorLine(run, "chmod 600");
    EXPECT_FALSE(fs::exists(dir.path() / "f.bin.sig"));
  }
  // A link to the key is refused too: the file's own permissions are what count.
  ::chmod(P("k").c_str(), 0600);
  fs::create_symlink(dir.path() / "k", dir.path() / "link.key");
  PublishRun run = Run({"sign", "--key", "link.key", "f.bin"});
  EXPECT_EQ(run.exitCode, 4);
  ExpectOneErrorLine(run, "symbolic link");
  // Not a key at all.
  WriteFile(P("notakey"), "hello");
  ::chmod(P("notakey").c_str(), 0600);
  run = Run({"sign", "--key", "notakey", "f.bin"});
  EXPECT_EQ(run.exitCode, 4);
  ExpectOneErrorLine(run, "not an Ed25519 private key");
  EXPECT_EQ(run.err.find("hello"), std::string::npos);
  run = Run({"sign", "--key", "k", "f.bin"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace tool_publish_test
