// Black-box runs of hybrid-boot where an unpack fails: a damaged packaged
// archive, a packaged archive the Java side cannot copy, a damaged version
// archive. Each ends in its failure box instead of waiting for progress 1,
// and the local version stays where it was.
#include <gtest/gtest.h>

#include <zip.h>

#include "tests/startup/player_test_support.h"

namespace player_test {
namespace {

class PlayerUnpackTest : public PlayerFixture {
 protected:
  // A ZIP archive of `count` files at `path`.
  static void MakeArchive(const std::string& path, int count, const std::string& prefix) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    std::vector<std::string> contents;
    contents.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      contents.push_back(std::string(20000, static_cast<char>('a' + i % 26)) + std::to_string(i));
      zip_source_t* src = zip_source_buffer(z, contents.back().data(), contents.back().size(), 0);
      ASSERT_GE(zip_file_add(z, (prefix + "f" + std::to_string(i) + ".bytes").c_str(), src, 0), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
  }
  static void Truncate(const std::string& path) {
    std::filesystem::resize_file(path, std::filesystem::file_size(path) * 2 / 3);
  }
  std::string LocalVersionFile() const { return Dir("persistent") + "/ab_ad/LocalVersion.txt"; }
  static void ExpectOneBox(const PlayerRun& run, const std::string& text) {
    EXPECT_EQ(run.code, 3) << run.output;
    const auto boxes = run.OfType("msgbox");
    ASSERT_EQ(boxes.size(), 1u) << run.output;
    EXPECT_EQ(boxes[0]["text"], text) << run.output;
  }
};

TEST_F(PlayerUnpackTest, ADamagedPackagedArchiveEndsInTheUnpackFailureBox) {
  MakeArchive(Dir("packaged") + "/ab_ad.zip", 12, "ab_ad/");
  Truncate(Dir("packaged") + "/ab_ad.zip");
  WriteFile(Dir("packaged") + "/StreamVersion.txt", Utf16Text("1.0.0:12"));
  const PlayerRun run = Run({"--answer", "ok"}, true);
  ExpectOneBox(run, "The resources could not be unpacked. Make sure there is enough free storage and restart the game.");
  EXPECT_FALSE(std::filesystem::exists(LocalVersionFile()));
}

TEST_F(PlayerUnpackTest, APackagedArchiveTheJavaSideCannotCopyEndsInTheUnpackFailureBox) {
  WriteFile(Dir("packaged") + "/StreamVersion.txt", Utf16Text("1.0.0:12"));  // and no ab_ad.zip
  const PlayerRun run = Run({"--answer", "ok"}, true);
  ExpectOneBox(run, "The resources could not be unpacked. Make sure there is enough free storage and restart the game.");
  EXPECT_FALSE(std::filesystem::exists(LocalVersionFile()));
}

TEST_F(PlayerUnpackTest, ADamagedVersionArchiveEndsInTheArchiveFailureBox) {
  MakeArchive(Dir("server") + "/ab_ad/Res/1.0.1.zip", 12, "");
  Truncate(Dir("server") + "/ab_ad/Res/1.0.1.zip");
  const auto size = std::filesystem::file_size(Dir("server") + "/ab_ad/Res/1.0.1.zip");
  PutServer("VersionList.txt", "1.0.1|" + std::to_string(size) + "\n");
  PutUpdateIni("[Server]\n1-A-Demo-127.0.0.1-7000-8-http://n\n[ResVer]\n1.0.1-http://${HOST}\n");
  const PlayerRun run = Run({"--answer", "ok"}, true);
  ExpectOneBox(run, "The update failed. Please restart the game.");
  EXPECT_FALSE(std::filesystem::exists(LocalVersionFile()));
  // The damaged archive is not kept in the persistent folder.
  EXPECT_FALSE(std::filesystem::exists(Dir("persistent") + "/1.0.1.zip"));
  EXPECT_FALSE(std::filesystem::exists(Dir("persistent") + "/ab_ad/1.0.1.zip"));
}

}  // namespace
}  // namespace player_test
