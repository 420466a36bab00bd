// Archives handed to the unpacker come from the update server and the
// package: any bytes must unpack entry by entry or stop with a reason,
// every file written must lie inside the target folder, and nothing may
// crash. Archives that announce more than a few MB are not unpacked here
// (they would only fill the disk).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/platform/log.h"
#include "hybrid/update/manager/archive_reader.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Work() {
  static const fs::path work = fs::current_path() / ("archive-reader-" + std::to_string(::getpid()));
  return work;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Debug::SetConsoleEnabled(false);
  std::error_code ec;
  fs::remove_all(Work(), ec);
  const fs::path target = Work() / "tree";
  fs::create_directories(target);
  const fs::path archive = Work() / "in.zip";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  hybrid::ArchiveReader reader;
  if (reader.Open(archive.string(), target.generic_string())) {
    if (reader.TotalUncompressedSize() <= (8 << 20)) {
      std::vector<std::uint8_t> buffer(4096);
      std::int64_t bytes = 0;
      for (int steps = 0; steps < 10000; ++steps) {
        const hybrid::ArchiveReader::Step step = reader.Next(buffer, bytes);
        if (step == hybrid::ArchiveReader::Step::End || step == hybrid::ArchiveReader::Step::Failed) break;
        if (step == hybrid::ArchiveReader::Step::File) {
          const fs::path written = fs::weakly_canonical(reader.LastPath());
          const fs::path inside = fs::weakly_canonical(target);
          const std::string w = written.generic_string(), t = inside.generic_string() + "/";
          if (w.compare(0, t.size(), t) != 0) __builtin_trap();  // a file outside the target folder
        }
      }
    }
    reader.Close();
  }
  hybrid::ArchiveEntryRefusal(std::string_view(reinterpret_cast<const char*>(data), size < 256 ? size : 256));
  fs::remove_all(Work(), ec);
  return 0;
}
