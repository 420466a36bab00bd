/*
 * Unpacks one version's archive into the resource tree in two passes: first the reader's entries,
 * then the deletions named by the list those entries brought. The list is an ordinary archive
 * entry, so it can be read only once the unpacking loop has reached its end. Counts gather in the
 * returned result, and each early return sets its error text, on which the caller stops before
 * recording the version.
 */
#include "archive_step.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hybrid/foundation/files/fd.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/batch/update_path.h"
#include "hybrid/update/manager/archive_reader.h"

namespace hybrid_update {

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

ArchiveStepResult ApplyArchive(const std::string& archivePath, const std::string& treeText,
                               const std::string& version) {
  ArchiveStepResult result;
  const fs::path tree(treeText);
  hybrid::ArchiveReader reader;
  // An archive that does not unpack is of no further use (a rerun fetches
  // it again): it does not stay in the persistent folder.
  std::error_code removeError;
  if (!reader.Open(archivePath, treeText)) {
    result.error = reader.Error();
    // The removal has its own error code, which is ignored, so the reader's message is what the
    // caller sees.
    fs::remove(archivePath, removeError);
    return result;
  }
  std::vector<std::uint8_t> buffer(4096);
  for (;;) {
    const hybrid::ArchiveReader::Step step = reader.Next(buffer, result.bytes);
    if (step == hybrid::ArchiveReader::Step::End) break;
    if (step == hybrid::ArchiveReader::Step::Failed) {
      result.error = reader.Error();
      reader.Close();
      fs::remove(archivePath, removeError);
      return result;
    }
    // The update list is not counted as a resource: a.bin, b.bin and 1.0.2.txt for version 1.0.2
    // give files = 2.
    if (step == hybrid::ArchiveReader::Step::File && reader.LastName() != version + ".txt") ++result.files;
  }
  result.refused = reader.Refused();
  reader.Close();

  // The deletions of the version, from the list the archive carried.
  const fs::path list = tree / (version + ".txt");
  std::error_code ec;
  // An archive without a list is no error; it just has nothing to delete.
  if (fs::exists(list, ec)) {
    std::string bytes;
    {
      hybrid::Fd fd(::open(list.c_str(), O_RDONLY | O_CLOEXEC));
      if (fd.get() < 0) {
        result.error = "cannot read " + list.string() + ": " + Reason(errno);
        return result;
      }
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
        // An interrupted read is repeated by the loop condition, before n could reach the append
        // as -1.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          result.error = "cannot read " + list.string() + ": " + Reason(errno);
          return result;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
      }
    }
    // The text is already in memory, so the list can go before its deletions are applied.
    fs::remove(list, ec);
    const std::string text = hybrid::ALUpdateUtils::GetFileText(
        hybrid::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    for (const hybrid::UpdateUnit& unit : hybrid::ALUpdateUtils::ParseUpdateFile(text)) {
      if (unit.m_eUpdateMode != hybrid::EUpdateMode::eMode_Delete) continue;
      if (hybrid::UpdatePathRefusal(unit.m_szPath)) continue;  // the list reader has reported it
      const fs::path gone = tree / unit.m_szPath;
      // The status is that of the path itself, not of a link's target, so a listed link or folder
      // stays. A missing file is not counted, and one listed twice counts once.
      if (fs::is_regular_file(fs::symlink_status(gone, ec)) && fs::remove(gone, ec)) ++result.deleted;
    }
  }
  fs::remove(archivePath, ec);
  return result;
}

}  // namespace hybrid_update
