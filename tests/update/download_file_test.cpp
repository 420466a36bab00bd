// DownloadFile: what lands in the file when writes cross the write-out
// threshold, in order and after seeks back (a resumed download rewrites
// what it already had), with flushes in between.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hybrid/update/download/download_file.h"

namespace {

namespace fs = std::filesystem;
using hybrid::DownloadFile;

// The byte depends on the offset and on the pass, so data written to the wrong place or left over
// from an earlier pass shows up in the comparison. The shift by 12 keeps successive 4096-byte
// blocks from being equal: ByteAt(0, 0) is 0, ByteAt(4096, 0) is 1 and ByteAt(0, 1) is 17.
std::uint8_t ByteAt(std::int64_t at, int pass) {
  return static_cast<std::uint8_t>((at * 131 + (at >> 12) + pass * 17) & 0xFF);
}

struct WriteStep {
  std::int64_t offset;
  std::int64_t length;
  int pass;  // which content the step writes
  bool syncAfter;
};

struct Plan {
  const char* name;
  std::vector<WriteStep> steps;
};

class DownloadFileTest : public ::testing::TestWithParam<Plan> {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // The names of a parameterized test contain slashes, which would turn the folder name into a
    // nested path.
    for (char& c : name)
      if (c == '/') c = '_';
    dir = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kOut = DownloadFile::kWritebackBytes;

TEST_P(DownloadFileTest, HoldsExactlyTheBytesLastWrittenAtEachOffset) {
  const Plan& plan = GetParam();
  const std::string path = (dir / "body.bin").string();
  std::vector<std::uint8_t> expected;
  {
    // The inner scope destroys the file object before the content is read back through a separate
    // stream.
    DownloadFile file;
    file.Open(path, true);
    for (const WriteStep& step : plan.steps) {
      std::vector<std::uint8_t> block(static_cast<std::size_t>(step.length));
      for (std::int64_t i = 0; i < step.length; ++i)
        block[static_cast<std::size_t>(i)] = ByteAt(step.offset + i, step.pass);
      file.Seek(step.offset);
      // In pieces like a receive buffer's, so the threshold falls inside one.
      for (std::int64_t at = 0; at < step.length; at += 300 * 1024) {
        const std::int64_t n = std::min<std::int64_t>(300 * 1024, step.length - at);
        file.Write(block.data() + at, static_cast<std::size_t>(n));
      }
      EXPECT_EQ(file.Position(), step.offset + step.length);
      if (step.syncAfter) file.Sync();
      // The expected content only grows, since a step that ends below the end must leave the tail
      // alone. resize fills a gap with zeros, which is also what a hole in a file reads as.
      if (expected.size() < static_cast<std::size_t>(step.offset + step.length))
        expected.resize(static_cast<std::size_t>(step.offset + step.length));
      std::copy(block.begin(), block.end(), expected.begin() + step.offset);
    }
    file.Sync();
    EXPECT_EQ(file.Size(), static_cast<std::int64_t>(expected.size()));
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// ResumedBelowTheEnd writes kOut + 5000 bytes and goes on from kOut + 3976, so 1024 bytes are
// written twice and must hold pass 1. RewrittenFromTheStartAfterAFlush replaces just the first MiB
// and must keep pass 0 behind it.
INSTANTIATE_TEST_SUITE_P(
    Plans, DownloadFileTest,
    ::testing::Values(
        Plan{"InOrderAcrossSeveralWriteOuts", {{0, 2 * kOut + kMiB + 7, 0, false}}},
        Plan{"ResumedBelowTheEnd", {{0, kOut + 5000, 0, false}, {kOut + 5000 - 1024, kOut, 1, false}}},
        Plan{"RewrittenFromTheStartAfterAFlush", {{0, kOut + kMiB, 0, true}, {0, kMiB, 2, false}}},
        Plan{"HoleThenFill", {{kOut, kMiB, 0, false}, {0, kOut, 1, false}}}),
    [](const ::testing::TestParamInfo<Plan>& info) { return std::string(info.param.name); });

}  // namespace
