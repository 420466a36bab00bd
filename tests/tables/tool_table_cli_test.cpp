// hybrid-table as its users meet it: the built program on real files, in
// its own working folder and with its own temporary folder, so that what it
// reads, refuses and leaves behind can be seen.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "hybrid/foundation/text_encoding.h"
#include "tests/host/platform_test_support.h"

// The tests run the built hybrid-table program as a child process on real files and judge it by
// its exit code, its two output streams and the folders it leaves behind. Put writes an input, Run
// starts the program and waits for it, and Tree lists what exists afterwards. Start and Wait are
// separate so that a test can act while the program is running. Both streams go to fixed files
// that each start truncates, so a test runs one program at a time and takes its result before the
// next start.
extern char** environ;

namespace tool_table_cli_test {
namespace {

namespace fs = std::filesystem;
using host::testing_support::ReadFile;
using host::testing_support::TempDir;
using host::testing_support::WriteFile;

// A code of -1 means that the program did not exit by itself, for example because a signal ended
// it, so this can't be mistaken for one of its own exit codes.
struct TableRun {
  int code = -1;
  std::string out;
  std::string err;
};

// The string is built from the whole byte range and not from a C string, because UTF-16 text
// contains zero bytes that would cut it short.
std::string Encoded(std::string_view text, hybrid::TextEncoding e, bool bom) {
  const hybrid::Bytes b = hybrid::EncodeText(text, e, bom);
  return std::string(b.begin(), b.end());
}

class ToolTableCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The assertion comes first so that a missing program gives one clear message instead of a
    // failed start in every test.
    ASSERT_TRUE(fs::exists(Tool())) << "build the hybrid-table program first";
    // The captured streams and most inputs lie directly in dir_, outside work and tmp. Those two
    // folders start empty, so anything found in them later came from the program.
    for (const char* d : {"work", "tmp", "dep/data/Resources", "dep/persistent"}) fs::create_directories(dir_.path() / d);
  }

  static std::string Tool() { return std::string(HYBRID_BINARY_DIR) + "/hybrid-table"; }

  // Starts the program in dir_/work with TMPDIR=dir_/tmp.
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{Tool()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // Pointers are taken only after argv is complete, since adding a string could move the others
    // and leave the pointers dangling. The array must end with a null pointer, and the same holds
    // for the environment below.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env{"TMPDIR=" + (dir_ / "tmp")};
    // An inherited TMPDIR is left out, because with two entries of that name it would be open
    // which one the program sees.
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir_ / "stdout.txt";
    const std::string err = dir_ / "stderr.txt";
    // Truncating matters as much as creating: without it, a short output could be followed by the
    // rest of a longer one from the run before.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The folder changes only in the child. The test process keeps its own working folder, so
    // relative paths elsewhere are not affected.
    posix_spawn_file_actions_addchdir_np(&actions, (dir_ / "work").c_str());
    pid_t pid = -1;
    // This is an EXPECT because a gtest ASSERT returns without a value, which does not compile in
    // a function that returns a pid.
    EXPECT_EQ(posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  TableRun Wait(pid_t pid) {
    TableRun r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The files are read only after waitpid has returned, when the program can't write to them any
    // more.
    r.out = ReadFile(dir_ / "stdout.txt");
    r.err = ReadFile(dir_ / "stderr.txt");
    return r;
  }
  TableRun Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ / name;
    WriteFile(path, bytes);
    return path;
  }
  // Every path below a folder, relative to it.
  std::set<std::string> Tree(const std::string& folder) const {
    // Folders are listed as well as files, so an empty set means that not even an empty subfolder
    // was left. The folder itself is not part of the set.
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path() / folder))
      out.insert(fs::relative(e.path(), dir_.path() / folder).generic_string());
    return out;
  }

  TempDir dir_;
};

// The second name is one non-ASCII character, three bytes in UTF-8 and two in UTF-16, so a file
// read with the wrong encoding can't give the same dump by chance.
constexpr std::string_view kTable = "ID\tName\r\n1\tone\r\n2\t\xE5\x90\x8D\r\n";

TEST_F(ToolTableCliTest, TablesAreReadByTheirByteOrderMarkLikeTheLayersResourceLoader) {
  using hybrid::TextEncoding;
  const std::string reference = Run({"dump", Put("le.txt", Encoded(kTable, TextEncoding::Utf16LE, true))}).out;
  // The title line is not counted among the records, so [1][1] is the Name of id 2. Checking it
  // here makes sure that the comparisons below don't agree on a wrong reference.
  ASSERT_EQ(nlohmann::json::parse(reference)["records"][1][1], "\xE5\x90\x8D");
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case same[] = {
      {"utf8.txt", Encoded(kTable, TextEncoding::Utf8, false)},
      {"utf8bom.txt", Encoded(kTable, TextEncoding::Utf8, true)},
      {"be.txt", Encoded(kTable, TextEncoding::Utf16BE, true)},
  };
  for (const Case& c : same) {
    const TableRun r = Run({"dump", Put(c.name, c.bytes)});
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, reference) << c.name;
    // The file was written by Put just above, so only its path is needed. The value is printed as
    // UTF-8 with one line break, whatever the file's own encoding is.
    const TableRun g = Run({"get", dir_ / c.name, "--id", "2", "--col", "Name"});
    EXPECT_EQ(g.out, "\xE5\x90\x8D\n") << c.name << ": " << g.err;
  }
}

TEST_F(ToolTableCliTest, WhatDoesNotDecodeIsRefusedWithTheExpectedEncoding) {
  using hybrid::TextEncoding;
  struct Case {
    std::vector<std::string> args;  // FILE is replaced by the fixture's path
    std::string bytes;
    const char* reason;
  };
  const std::string garbage("\x80\xFF\xC3\x28\x01\x02\x03\x9F", 8);
  // Dump and get accept several encodings, but brief takes only UTF-16 little-endian with its
  // mark, so two tables that dump reads without trouble are refused there. In the --base case
  // three bytes follow the mark, which is not a whole number of two-byte units.
  const Case cases[] = {
      {{"dump", "FILE"}, garbage, "not UTF-8 and without a byte-order mark; table files are UTF-16 little-endian"},
      {{"get", "FILE", "--id", "1", "--col", "Name"}, garbage, "not UTF-8 and without a byte-order mark"},
      {{"dump", "FILE"}, Encoded(kTable, TextEncoding::Utf16LE, false), "looks like UTF-16 without a byte-order mark"},
      {{"dump", "FILE", "--base"}, "\xFF\xFE" + garbage.substr(0, 3), "not valid UTF-16 little-endian text"},
      {{"brief", "FILE", "--id-col", "ID", "--persistent", dir_ / "dep/persistent"},
       Encoded(kTable, TextEncoding::Utf8, false),
       "a brief is built from UTF-16 little-endian text starting with FF FE; it has no byte-order mark"},
      {{"brief", "FILE", "--id-col", "ID", "--persistent", dir_ / "dep/persistent"},
       Encoded(kTable, TextEncoding::Utf16BE, true), "it is UTF-16 big-endian text"},
      {{"localver", "get", "FILE"}, garbage, "not a local version file"},
  };
  for (const Case& c : cases) {
    // The arguments are copied because FILE is replaced by the real path, and the cases are const.
    std::vector<std::string> args = c.args;
    for (auto& a : args)
      if (a == "FILE") a = Put("in.txt", c.bytes);
    const TableRun r = Run(args);
    EXPECT_EQ(r.code, 4) << args[0] << " " << c.reason << ": " << r.err;
    // Nothing may reach stdout on a refusal, so a caller that pipes the output never gets half a
    // table.
    EXPECT_EQ(r.out, "") << c.reason;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  // convert reads through the same loader: garbage inside the resources too.
  const std::string inside = Put("dep/data/Resources/config/tbl/Bad.txt", garbage);
  const TableRun r =
      Run({"convert", inside, "--data", dir_ / "dep/data", "--persistent", dir_ / "dep/persistent"});
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_NE(r.err.find("table files are UTF-16 little-endian"), std::string::npos) << r.err;
  // The refusal comes before anything is written, so no partly converted table stays in the
  // persistent folder.
  EXPECT_TRUE(Tree("dep/persistent").empty());
}

TEST_F(ToolTableCliTest, ItWritesOnlyIntoTheFoldersItIsGiven) {
  const std::string src = Put("dep/data/Resources/config/tbl/Hero.txt",
                              Encoded("ID\tV\r\n1\ta\r\n2\tb\r\n", hybrid::TextEncoding::Utf16LE, true));
  // A brief with --data: nothing beside the data folder, nothing in the
  // working folder, the temporary folder removed.
  TableRun r = Run({"brief", src, "--id-col", "ID", "--data", dir_ / "dep/data", "--persistent", dir_ / "dep/persistent"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(Tree("dep/persistent").empty());
  // Tree("dep") would also show anything created beside the two named folders, so each entry has
  // to start with one of their names.
  for (const auto& p : Tree("dep")) {
    EXPECT_TRUE(p.rfind("data", 0) == 0 || p.rfind("persistent", 0) == 0) << p;
  }
  EXPECT_TRUE(Tree("work").empty());
  EXPECT_TRUE(Tree("tmp").empty());

  // dump and localver without any folder: nothing anywhere.
  EXPECT_EQ(Run({"dump", src}).code, 0);
  // The target is given as a full path, so this write does not count against the check that the
  // working folder stays empty.
  EXPECT_EQ(Run({"localver", "set", dir_ / "lv.txt", "1.2.3"}).code, 0);
  EXPECT_EQ(Run({"localver", "get", dir_ / "lv.txt"}).out, "1.2.3\n");
  EXPECT_TRUE(Tree("work").empty());
  EXPECT_TRUE(Tree("tmp").empty());

  // A data folder that does not exist is an error, and nothing is made.
  r = Run({"brief", src, "--id-col", "ID", "--data", dir_ / "none/data", "--persistent", dir_ / "dep/persistent"});
  // A wrong --data folder is a usage error with code 2, the same code that a missing option gives
  // below. The folder must not be created on the way.
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--data"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_.path() / "none"));

  // A subcommand that writes into a folder needs it named.
  r = Run({"brief", src, "--id-col", "ID", "--data", dir_ / "dep/data"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("brief: --persistent is required"), std::string::npos) << r.err;
  r = Run({"convert", src, "--data", dir_ / "dep/data"});
  EXPECT_EQ(r.code, 2);
  r = Run({"merge", "--data", dir_ / "dep/data"});
  EXPECT_EQ(r.code, 2);
  // Merge accepts either of two targets, so its message names both, while brief insists on
  // --persistent.
  EXPECT_NE(r.err.find("give --out PATH or --persistent DIR"), std::string::npos) << r.err;
  EXPECT_TRUE(Tree("work").empty());
  EXPECT_TRUE(Tree("tmp").empty());
}

TEST_F(ToolTableCliTest, ALocalVersionThatIsNoVersionIsRefused) {
  const std::string path = dir_ / "LocalVersion.txt";
  ASSERT_EQ(Run({"localver", "set", path, "1.0.2"}).code, 0);
  const std::string before = ReadFile(path);
  // The cases cover no number at all, an empty text, too few and too many parts, a negative part
  // and an empty part. The empty text arrives as a real argument because no shell is involved.
  for (const char* bad : {"notaversion", "", "1", "1.2.3.4.5", "1.-2", "1..2"}) {
    const TableRun r = Run({"localver", "set", path, bad});
    EXPECT_EQ(r.code, 2) << "\"" << bad << "\"";
    EXPECT_NE(r.err.find("localver set: not a version: \"" + std::string(bad) + "\""), std::string::npos) << r.err;
    // Comparing the bytes shows that the version is checked before the file is opened for writing,
    // so a refused value can't damage the stored one.
    EXPECT_EQ(ReadFile(path), before) << bad;
  }
  EXPECT_EQ(Run({"localver", "get", path}).out, "1.0.2\n");
}

TEST_F(ToolTableCliTest, EverySubcommandHasHelpWithDefaultsAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    std::vector<const char*> parts;
  };
  // The first case has no subcommand and asks for the program's own help. The parts are searched
  // separately, so the layout of the help may change as long as each text is still there.
  const Case cases[] = {
      {{}, {"dump", "get", "brief", "convert", "merge", "localver", "--version", "Exit codes: 0 done", "130 interrupted"}},
      {{"dump"}, {"FILE", "--base", "--format", "(default: json)", "Exit codes:"}},
      {{"get"}, {"--id", "--col", "--base", "1 no such column or record", "Exit codes:"}},
      {{"brief"}, {"--id-col", "--lev-col", "--behavior", "--data", "--persistent", "--cache", "(default: none)",
                   "Exit codes:"}},
      {{"convert"}, {"--data", "--persistent", "--packaged", "--settings", "Exit codes:"}},
      {{"merge"}, {"--out", "--data", "Exit codes:"}},
      {{"localver"}, {"get", "set", "Exit codes:"}},
      {{"localver", "set"}, {"PATH", "VERSION", "Exit codes:", "VERSION is not a version"}},
  };
  for (const Case& c : cases) {
    for (const char* flag : {"--help", "-h"}) {
      std::vector<std::string> args = c.args;
      args.emplace_back(flag);
      const TableRun r = Run(args);
      EXPECT_EQ(r.code, 0) << flag;
      for (const char* part : c.parts)
        EXPECT_NE(r.out.find(part), std::string::npos) << ::testing::PrintToString(args) << " lacks " << part;
    }
  }
  const TableRun v = Run({"--version"});
  EXPECT_EQ(v.code, 0);
  // Finding the prefix at position 0 fixes the start of the line and leaves the version number
  // itself open.
  EXPECT_EQ(v.out.rfind("hybrid-table ", 0), 0u) << v.out;
}

TEST_F(ToolTableCliTest, UsageErrorsAreOneLineOnStderr) {
  // No file named x exists in the working folder, yet these cases expect code 2, so bad arguments
  // are reported before the file is looked at.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"dump"}, {"frobnicate"}, {"get", "x", "--id", "notanumber", "--col", "V"}, {"dump", "x", "--format", "xml"}}) {
    const TableRun r = Run(args);
    EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("hybrid-table: ", 0), 0u) << r.err;
    // Exactly one line break means that the message is a single, finished line with no usage text
    // after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(ToolTableCliTest, MessagesCarryNoSourcePathsOrInternalTexts) {
  // The results are collected so that one sweep at the end can check all the messages. Each call
  // first checks its own exit code here.
  std::vector<TableRun> runs;
  const std::string onlyComment = Put("c.txt", Encoded("//only a comment\r\n", hybrid::TextEncoding::Utf16LE, true));
  runs.push_back(Run({"dump", onlyComment}));
  EXPECT_EQ(runs.back().code, 4);
  // A file with only a comment line has content but no titles, and the message says so in the
  // user's terms.
  EXPECT_NE(runs.back().err.find("no title line"), std::string::npos) << runs.back().err;
  const std::string src = Put("s.txt", Encoded("ID\tV\r\n1\ta\r\n", hybrid::TextEncoding::Utf16LE, true));
  runs.push_back(Run({"brief", src, "--id-col", "Nope", "--persistent", dir_ / "dep/persistent"}));
  EXPECT_EQ(runs.back().code, 4);
  EXPECT_NE(runs.back().err.find("has no column \"Nope\" (columns: ID, V)"), std::string::npos) << runs.back().err;
  runs.push_back(Run({"get", src, "--id", "9", "--col", "V"}));
  // A missing record is an ordinary answer with code 1, kept apart from a path that can't be read
  // as a file (3) and from contents that are not usable (4).
  EXPECT_EQ(runs.back().code, 1);
  runs.push_back(Run({"dump", dir_ / "dep"}));
  EXPECT_EQ(runs.back().code, 3);
  runs.push_back(Run({"localver", "get", Put("short.txt", "x")}));
  EXPECT_EQ(runs.back().code, 4);
  for (const TableRun& each : runs) {
    EXPECT_EQ(std::count(each.err.begin(), each.err.end(), '\n'), 1) << each.err;
    // These are traces of source files, check macros and internal names. An exception text passed
    // on unchanged would show up here, even when the exit code is right.
    for (const char* internal : {".cpp", ".h:", "Index was out of range", "[CHECK]", "hybrid::", "GoToLine"})
      EXPECT_EQ(each.err.find(internal), std::string::npos) << each.err;
  }
}

TEST_F(ToolTableCliTest, CtrlCRemovesTheTemporaryFolder) {
  // A reader that never comes: dump waits on a named pipe until interrupted.
  const std::string fifo = dir_ / "fifo.txt";
  // Opening a named pipe for reading blocks until someone opens it for writing. Nobody does, so
  // the program is certain to be still at work when the signal comes.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = Start({"dump", fifo});
  // The wait lasts at most 500 times 10 ms, about 5 seconds, and ends as soon as the folder
  // appears. A signal sent earlier could arrive before there is anything to remove.
  for (int i = 0; i < 500 && Tree("tmp").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(Tree("tmp").empty());  // its private folder exists while it runs
  ::kill(pid, SIGINT);
  const TableRun r = Wait(pid);
  // 130 is 128 plus 2, the number of SIGINT. Wait reports it only if the program exited by itself
  // after cleaning up; a death by the signal would have given -1.
  EXPECT_EQ(r.code, 130);
  EXPECT_NE(r.err.find("interrupted"), std::string::npos);
  EXPECT_TRUE(Tree("tmp").empty());
}

}  // namespace
}  // namespace tool_table_cli_test
