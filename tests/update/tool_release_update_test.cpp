// hybrid-publish release makes a server tree from full builds, and
// hybrid-update, file by file and archive by archive, turns the oldest build
// into the newest through the development server, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tool_publish_support.h"
#include "tool_update_fixture.h"

namespace tool_release_update_test {

namespace fs = std::filesystem;
using host::testing_support::ReadFile;
using host::testing_support::WriteFile;
using tool_publish_support::FilesBelow;
using tool_publish_support::RunPublishTool;
using tool_update_test::Pattern;
using tool_update_test::RunTool;

// Builds three small releases under the test's temporary folder, publishes them into a server tree
// with one tool, and lets the other tool bring an installed copy of 1.0.0 up to 1.0.2. MakeBuilds
// has to run before Publish, and InstallBase before an update. After a successful update
// ExpectTreeIsNewestBuild compares the installed files with the newest build itself, not with the
// server tree, so a mistake made while publishing shows up just as one made while updating does.
class ToolReleaseUpdate : public tool_update_test::ToolUpdateFixture {
 protected:
  std::string Builds() const { return dir_ / "builds"; }
  std::string B(const std::string& version, const std::string& path) const {
    return Builds() + "/" + version + "/" + path;
  }

  // 1.0.0 the base; 1.0.1 adds, modifies (same length too) and brings a
  // module; 1.0.2 deletes a base file and a file 1.0.1 added, changes the
  // module and a file 1.0.1 added, and keeps the rest.
  void MakeBuilds() {
    // These three files are identical in every build. The first two must stay out of the update
    // lists because nothing about them changes, and LocalVersion.txt must stay out because it does
    // not belong to the published content. The exact list comparisons in the first test fail if
    // one of them slips in.
    for (const std::string v : {"1.0.0", "1.0.1", "1.0.2"}) {
      WriteFile(B(v, "config/same.txt"), "unchanged");
      WriteFile(B(v, "MAB/ui/big.ab"), Pattern(300000));
      WriteFile(B(v, "LocalVersion.txt"), "never listed");
    }
    WriteFile(B("1.0.0", "config/a.txt"), "a-0");
    WriteFile(B("1.0.0", "config/gone.txt"), "goes in 1.0.2");
    WriteFile(B("1.0.0", "GameTexture/logo.png"), std::string("\x89PNG\r\n\x1a\n", 8));

    // Both versions of this file are three bytes long, so a comparison by size alone would miss
    // the change. The list for 1.0.1 has to name it as modified with size 3.
    WriteFile(B("1.0.1", "config/a.txt"), "a-1");  // same length, other bytes
    WriteFile(B("1.0.1", "config/gone.txt"), "goes in 1.0.2");
    WriteFile(B("1.0.1", "GameTexture/logo.png"), std::string("\x89PNG\r\n\x1a\nmore", 12));
    WriteFile(B("1.0.1", "config/short-lived.txt"), "added, then deleted");
    WriteFile(B("1.0.1", "config/later.txt"), "v1");
    // The literal is split after \x7f because E is a hexadecimal digit and would otherwise be read
    // as part of the escape. One byte plus the twelve of "ELF module 1" gives the 13 that the list
    // for 1.0.1 shows.
    WriteFile(B("1.0.1", "ABH/Game.dll.bytes"), std::string("\x7f" "ELF module 1", 13));
    // An empty file with a name outside ASCII: it has to be listed with size 0 and still be
    // created by the update, and its UTF-8 name has to survive the list, the URL and the archive.
    WriteFile(B("1.0.1", "config/空.txt"), "");

    // These two files differ from 1.0.0 but equal their 1.0.1 bytes, so they must be missing from
    // the list for 1.0.2: a version is compared with the one before it, not with the base. The two
    // deletions are made simply by not writing config/gone.txt and config/short-lived.txt here.
    WriteFile(B("1.0.2", "config/a.txt"), "a-1");
    WriteFile(B("1.0.2", "GameTexture/logo.png"), std::string("\x89PNG\r\n\x1a\nmore", 12));
    WriteFile(B("1.0.2", "config/later.txt"), "v2, longer");
    WriteFile(B("1.0.2", "ABH/Game.dll.bytes"), std::string("\x7f" "ELF module 2!", 14));
    WriteFile(B("1.0.2", "config/空.txt"), "");
  }

  // The tool works from dir_, so relative arguments such as builds, server and release.key name
  // the same places that Builds() and Tree() reach by full path.
  tool_publish_support::PublishResult Publish(std::vector<std::string> args) {
    return RunPublishTool(dir_.path(), std::move(args), dir_.path());
  }

  // The persistent folder holding the base build as its resource tree.
  void InstallBase() {
    // Starts from nothing, so a second update in the same test cannot profit from what the first
    // one left behind.
    fs::remove_all(Data());
    fs::create_directories(Data() + "/ab_ad");
    fs::copy(Builds() + "/1.0.0", Data() + "/ab_ad", fs::copy_options::recursive);
    // The installed copy begins without a version record; the starting version comes from --from
    // in UpdateArgs. ExpectTreeIsNewestBuild later demands this file, which shows that the update
    // wrote it.
    fs::remove(Data() + "/ab_ad/LocalVersion.txt");
  }

  // Every file of the newest build, and nothing else but the layer's own
  // bookkeeping and, when signed, the signatures.
  void ExpectTreeIsNewestBuild(bool signedModules) {
    // FilesBelow maps relative paths to contents, so the one comparison at the end finds missing
    // files, extra files and wrong bytes together. Whatever is legitimately extra is taken out of
    // these copies first; the files on disk stay as they are.
    auto local = FilesBelow(Data() + "/ab_ad");
    auto wanted = FilesBelow(Builds() + "/1.0.2");
    wanted.erase("LocalVersion.txt");
    EXPECT_TRUE(local.contains("LocalVersion.txt"));
    local.erase("LocalVersion.txt");
    for (auto it = local.begin(); it != local.end();) {
      // Erasing returns the next valid iterator, so the loop advances by itself only when it keeps
      // an entry.
      if (it->first.starts_with("TempCache/")) {
        it = local.erase(it);
      } else {
        ++it;
      }
    }
    // The builds hold no signatures, so the installed one is checked against the server's copy and
    // then removed before the comparison. With signedModules false nothing is removed, and a stray
    // signature makes the comparison fail.
    if (signedModules) {
      ASSERT_TRUE(local.contains("ABH/Game.dll.bytes.sig"));
      EXPECT_EQ(local["ABH/Game.dll.bytes.sig"], ReadFile(Tree() + "/ab_ad/Res/1.0.2/ABH/Game.dll.bytes.sig"));
      local.erase("ABH/Game.dll.bytes.sig");
    }
    EXPECT_EQ(local, wanted);
  }

  // The two ways of updating differ only in the --zip flag at the end, so a test can run both from
  // the same starting point.
  std::vector<std::string> UpdateArgs(bool zip) const {
    std::vector<std::string> args{"files",   "--server", Base(),       "--persistent", Data(), "--from",
                                  "1.0.0",   "--cache",  Cache(),      "--settings",   Settings()};
    if (zip) args.push_back("--zip");
    return args;
  }
};

TEST_F(ToolReleaseUpdate, ReleasedTreeUpdatesTheBaseToTheNewestBuildFileByFileAndByArchives) {
  MakeBuilds();
  ASSERT_EQ(Publish({"keygen", "--out", "release.key"}).exitCode, 0);
  const auto run = Publish({"release", "--builds", "builds", "--out", "server", "--zip", "--key", "release.key"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto summary = nlohmann::json::parse(run.out);
  EXPECT_EQ(summary["base"], "1.0.0");
  ASSERT_EQ(summary["released"].size(), 2u);

  // The lists: added, modified, deleted; signatures follow their module.
  EXPECT_EQ(ReadFile(Tree() + "/ab_ad/Res/Version/1.0.1.txt"),
            "ABH/Game.dll.bytes\t13\t0\nABH/Game.dll.bytes.sig\t64\t0\nconfig/later.txt\t2\t0\n"
            "config/short-lived.txt\t19\t0\nconfig/空.txt\t0\t0\nGameTexture/logo.png\t12\t1\n"
            "config/a.txt\t3\t1\n");
  // A deleted file keeps the size it had in the build before: config/gone.txt has 13 bytes in
  // 1.0.1 and is listed with 13 and kind 2. The signature counts as modified along with its
  // module.
  EXPECT_EQ(ReadFile(Tree() + "/ab_ad/Res/Version/1.0.2.txt"),
            "ABH/Game.dll.bytes\t14\t1\nABH/Game.dll.bytes.sig\t64\t1\nconfig/later.txt\t10\t1\n"
            "config/gone.txt\t13\t2\nconfig/short-lived.txt\t19\t2\n");
  // Sizes are the archives'; digests name every file and the archive.
  const auto zip101 = fs::file_size(Tree() + "/ab_ad/Res/1.0.1.zip");
  const auto zip102 = fs::file_size(Tree() + "/ab_ad/Res/1.0.2.zip");
  EXPECT_EQ(ReadFile(Tree() + "/VersionList.txt"),
            "1.0.1|" + std::to_string(zip101) + "\n1.0.2|" + std::to_string(zip102) + "\n");
  const std::string digests = ReadFile(Tree() + "/ab_ad/Res/Version/1.0.2.sha256");
  EXPECT_NE(digests.find("config/later.txt\t"), std::string::npos) << digests;
  // The leading newline ties the archive's name to the start of a line.
  EXPECT_NE(digests.find("\n1.0.2.zip\t"), std::string::npos) << digests;
  // Four lines are the module, its signature, config/later.txt and the archive. The two deleted
  // files have no bytes to digest and so no line.
  EXPECT_EQ(std::count(digests.begin(), digests.end(), '\n'), 4);
  EXPECT_TRUE(fs::exists(Tree() + "/ab_ad/Res/Version/1.0.2.sha256.sig"));
  EXPECT_FALSE(fs::exists(Tree() + "/ab_ad/Res/1.0.2/config/a.txt")) << "unchanged files are not in the folder";

  InstallBase();
  auto update = RunTool(UpdateArgs(false));
  ASSERT_EQ(update.exitCode, 0) << update.err;
  ExpectTreeIsNewestBuild(true);

  // The first update already brought the tree to 1.0.2, so the base is put back before the
  // archives get their turn.
  InstallBase();
  update = RunTool(UpdateArgs(true));
  ASSERT_EQ(update.exitCode, 0) << update.err;
  // The finished tree looks the same either way; only these messages prove that the files came out
  // of the archives and were not fetched one by one.
  EXPECT_NE(update.out.find("unpacked 1.0.1:"), std::string::npos) << update.out;
  EXPECT_NE(update.out.find("unpacked 1.0.2:"), std::string::npos) << update.out;
  ExpectTreeIsNewestBuild(true);
  EXPECT_FALSE(fs::exists(Data() + "/1.0.2.zip")) << "the archive goes once unpacked";
  EXPECT_FALSE(fs::exists(Data() + "/ab_ad/1.0.2.txt")) << "the carried list goes once applied";
}

// Releases twice with 1.0.2 moved out of sight and once with it back, so the last run meets a tree
// that already holds 1.0.1 and has to add to it without touching what is there.
TEST_F(ToolReleaseUpdate, AnExistingTreeGainsOnlyTheNewVersions) {
  MakeBuilds();
  const fs::path later = fs::path(Builds()) / "1.0.2";
  const fs::path aside = dir_ / "aside-1.0.2";
  fs::rename(later, aside);
  auto run = Publish({"release", "--builds", "builds", "--out", "server"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string list101 = ReadFile(Tree() + "/ab_ad/Res/Version/1.0.1.txt");
  // Equal contents would not reveal a file that was rewritten with the same bytes, so the
  // modification time is kept as well and compared after the last release.
  const auto stamp = fs::last_write_time(Tree() + "/ab_ad/Res/Version/1.0.1.txt");
  EXPECT_EQ(ReadFile(Tree() + "/VersionList.txt").substr(0, 6), "1.0.1|");

  // Nothing new: nothing written.
  run = Publish({"release", "--builds", "builds", "--out", "server"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(nlohmann::json::parse(run.out)["released"].empty());

  fs::rename(aside, later);
  run = Publish({"release", "--builds", "builds", "--out", "server"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto summary = nlohmann::json::parse(run.out);
  ASSERT_EQ(summary["released"].size(), 1u);
  EXPECT_EQ(summary["released"][0]["version"], "1.0.2");
  // The new version is compared with 1.0.1, the newest one the tree already holds, while
  // "published" names what was there before this run and so leaves 1.0.2 out.
  EXPECT_EQ(summary["released"][0]["against"], "1.0.1");
  EXPECT_EQ(summary["published"], nlohmann::json::parse(R"(["1.0.1"])"));
  EXPECT_EQ(ReadFile(Tree() + "/ab_ad/Res/Version/1.0.1.txt"), list101);
  EXPECT_EQ(fs::last_write_time(Tree() + "/ab_ad/Res/Version/1.0.1.txt"), stamp);
  const std::string versions = ReadFile(Tree() + "/VersionList.txt");
  EXPECT_EQ(std::count(versions.begin(), versions.end(), '\n'), 2) << versions;
  // Without archives the size is what the files of the version weigh.
  EXPECT_NE(versions.find("\n1.0.2|" + std::to_string(14 + 10) + "\n"), std::string::npos) << versions;

  InstallBase();
  const auto update = RunTool(UpdateArgs(false));
  ASSERT_EQ(update.exitCode, 0) << update.err;
  ExpectTreeIsNewestBuild(false);
}

// Each case prepares one situation that release has to refuse with exit code 4 and a single line
// of explanation, leaving the server tree as it was.
TEST_F(ToolReleaseUpdate, RefusedInputsWriteNothing) {
  MakeBuilds();
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::vector<std::string> args;
    int exitCode;
    std::string part;
  };
  const std::vector<Case> cases{
      {"a link out of a build",
       [&] { fs::create_symlink(dir_ / "settings.json", fs::path(B("1.0.2", "config/leak.txt"))); },
       {"release", "--builds", "builds", "--out", "server"},
       4,
       "outside the build folder"},
      {"a folder not named by a version",
       [&] { fs::create_directories(Builds() + "/latest"); },
       {"release", "--builds", "builds", "--out", "server"},
       4,
       "not a build folder named by its version"},
      {"a tree inside a build",
       [] {},
       {"release", "--builds", "builds", "--out", "builds/1.0.1/server"},
       4,
       "lies inside the build"},
      {"a tree whose newest version has no build",
       [&] { WriteFile(Tree() + "/VersionList.txt", "1.0.1|5\n1.0.1.5|7\n"); },
       {"release", "--builds", "builds", "--out", "server"},
       4,
       "holds no build of it"},
      {"a file where the archive carries the update list",
       [&] { WriteFile(B("1.0.2", "1.0.2.txt"), "not a list"); },
       {"release", "--builds", "builds", "--out", "server", "--zip"},
       4,
       "where the archive carries the version's update list"},
      {"a key others can read",
       [&] {
         // The key lies directly in dir_, outside the folders the loop resets. Mode 0644 then lets
         // group and others read it, which is what the tool has to object to.
         ASSERT_EQ(Publish({"keygen", "--out", "k"}).exitCode, 0);
         ::chmod((dir_ / "k").c_str(), 0644);
       },
       {"release", "--builds", "builds", "--out", "server", "--key", "k"},
       4,
       "chmod 600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Builds());
    fs::remove_all(Tree());
    fs::create_directories(Tree());
    MakeBuilds();
    c.arrange();
    // Taken after arrange, because a case may itself write into the tree; what is compared is only
    // what the tool did.
    const auto before = FilesBelow(Tree());
    const auto run = Publish(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.part), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(FilesBelow(Tree()), before);
    // In the case whose output lies inside a build, the snapshot of the usual tree would not
    // notice a write, so that place is looked at separately.
    EXPECT_FALSE(fs::exists(Builds() + "/1.0.1/server"));
  }
}

TEST_F(ToolReleaseUpdate, ArchiveShorterThanListedIsRetriedAndThenRefusedWithTheTreeUntouched) {
  MakeBuilds();
  ASSERT_EQ(Publish({"release", "--builds", "builds", "--out", "server", "--zip"}).exitCode, 0);
  const std::string list = ReadFile(Tree() + "/VersionList.txt");
  // Cuts the first size out of the list. For a first line "1.0.1|812" the bar is at 5 and the
  // newline at 9, so three characters from position 6 give 812.
  const auto bar = list.find('|');
  const auto end = list.find('\n');
  const long listed = std::stol(list.substr(bar + 1, end - bar - 1));
  // Claims one byte more than the archive has. The rest of the list, from the first newline on,
  // stays as published, so 1.0.2 is still on offer but must not be applied once 1.0.1 has failed.
  WriteFile(Tree() + "/VersionList.txt", "1.0.1|" + std::to_string(listed + 1) + list.substr(end));
  InstallBase();
  const auto before = FilesBelow(Data() + "/ab_ad");
  auto args = UpdateArgs(true);
  args.insert(args.end(), {"--tries", "2"});
  const auto update = RunTool(args);
  EXPECT_EQ(update.exitCode, 1);
  EXPECT_NE(update.err.find(std::to_string(listed) + " bytes where " + std::to_string(listed + 1) + " were expected"),
            std::string::npos)
      << update.err;
  EXPECT_NE(update.err.find("the tree is at 1.0.0"), std::string::npos) << update.err;
  EXPECT_EQ(FilesBelow(Data() + "/ab_ad"), before);
}

TEST_F(ToolReleaseUpdate, VerifyCatchesATamperedFileAWrongSizeAndABadSignature) {
  MakeBuilds();
  ASSERT_EQ(Publish({"keygen", "--out", "k"}).exitCode, 0);
  ASSERT_EQ(Publish({"keygen", "--out", "other"}).exitCode, 0);
  ASSERT_EQ(Publish({"release", "--builds", "builds", "--out", "server", "--zip", "--key", "k"}).exitCode, 0);
  // keygen writes the public half next to the private key, with .pub added to the name. The
  // untouched tree is verified first, so that the problems found below come from the changes made
  // to it.
  auto run = Publish({"verify", "server", "--public-key", "k.pub"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto clean = nlohmann::json::parse(run.out);
  EXPECT_EQ(clean["versions"], 2);
  EXPECT_EQ(clean["signatures"], 4) << "the two modules and the two digest lists";
  EXPECT_TRUE(clean["problems"].empty());

  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::vector<std::string> parts;
  };
  const std::string res = Tree() + "/ab_ad/Res/";
  // Each case spoils a freshly released tree in one way and names the texts that verify has to
  // print. "v2, LONGER" has the same ten bytes as the original, so only the digest can tell them
  // apart, whereas the shortened file has to be reported for both its size and its digest.
  const std::vector<Case> cases{
      {"a tampered file of the same length",
       [&] { WriteFile(res + "1.0.2/config/later.txt", "v2, LONGER"); },
       {"1.0.2: config/later.txt does not match its SHA-256 digest"}},
      {"a file cut short",
       [&] { WriteFile(res + "1.0.1/config/later.txt", "v"); },
       {"1.0.1: config/later.txt is listed with 2 bytes but has 1", "does not match its SHA-256"}},
      {"a listed size that is not the archive's",
       [&] {
         const std::string list = ReadFile(Tree() + "/VersionList.txt");
         // Puts a 0 behind the first size, turning 812 into 8120 for example, and keeps the other
         // lines.
         WriteFile(Tree() + "/VersionList.txt", list.substr(0, list.find('\n')) + "0\n" +
                                                    list.substr(list.find('\n') + 1));
       },
       {"VersionList.txt: 1.0.1 is listed with", "but its archive has"}},
      {"a missing file", [&] { fs::remove(res + "1.0.1/config/short-lived.txt"); }, {"missing from"}},
      {"a module signed by another key",
       [&] {
         // The new signature is well formed but made with a different key, and it replaces the one
         // in the tree. The case has to stay last, because the check after the loop reads its
         // output.
         ASSERT_EQ(Publish({"sign", "--key", "other", "server/ab_ad/Res/1.0.2/ABH/Game.dll.bytes"}).exitCode, 0);
       },
       {"1.0.2: ABH/Game.dll.bytes: bad signature"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Tree());
    ASSERT_EQ(Publish({"release", "--builds", "builds", "--out", "server", "--zip", "--key", "k"}).exitCode, 0);
    c.spoil();
    run = Publish({"verify", "server", "--public-key", "k.pub"});
    EXPECT_EQ(run.exitCode, 5);
    for (const std::string& part : c.parts) EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
  }
  // Without the key the signatures are not looked at (the digest list still
  // names the signature files' bytes).
  EXPECT_NE(run.err.find("ABH/Game.dll.bytes.sig does not match its SHA-256 digest"), std::string::npos) << run.err;
  fs::remove_all(Tree());
  ASSERT_EQ(Publish({"release", "--builds", "builds", "--out", "server", "--zip", "--key", "k"}).exitCode, 0);
  // A freshly released tree passes without the key too, but the signatures field then holds a text
  // instead of a count, so the skipped check cannot be mistaken for a passed one.
  run = Publish({"verify", "server"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["signatures"], "not checked (no --public-key)");
}

}  // namespace tool_release_update_test

namespace tool_release_readme_test {

namespace fs = std::filesystem;

// The README's example of the whole release step runs as it stands.
TEST(ToolReleaseReadme, TheReleaseExampleRunsAndItsTreeChecksOut) {
  const std::string readme = host::testing_support::ReadFile(std::string(HYBRID_SOURCE_DIR) + "/README.md");
  const auto marker = readme.find("<!-- example:release -->");
  ASSERT_NE(marker, std::string::npos);
  // The opening fence with its newline is six characters long, so adding 6 lands on the first line
  // of the script, which ends just before the next closing fence.
  const auto start = readme.find("```sh\n", marker) + 6;
  const std::string script = readme.substr(start, readme.find("```\n", start) - start);
  host::testing_support::TempDir dir;
  host::testing_support::WriteFile(dir / "example.sh", script);
  // The script finds the built programs through BIN and runs in an empty temporary folder. With -e
  // it stops at the first failing command instead of letting a later one hide it, timeout ends it
  // after 120 seconds, and its output goes to out.txt to be shown on failure.
  const std::string command = "cd '" + dir.path().string() + "' && BIN='" + HYBRID_BINARY_DIR +
                              "' timeout 120 bash -e example.sh > out.txt 2>&1";
  const int rc = std::system(command.c_str());
  EXPECT_EQ(rc, 0) << host::testing_support::ReadFile(dir / "out.txt");
  for (const char* file : {"packaged/ab_ad.zip", "packaged/StreamVersion.txt", "server-tree/res/VersionList.txt",
                           "server-tree/res/ab_ad/Res/1.0.2.zip", "server-tree/res/ab_ad/Res/1.0.2/ABH/Game.dll.bytes.sig",
                           "server-tree/ab_ad/qzthy/Update.ini", "server-tree/ab_ad/qzthy/Notice.ini"})
    EXPECT_TRUE(fs::exists(fs::path(dir.path()) / file)) << file;
}

}  // namespace tool_release_readme_test
