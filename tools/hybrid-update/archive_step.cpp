#include "archive_step.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hybrid/foundation/files/fd.h"
#include "hybrid/foundation/files/file_sync.h"
#include "hybrid/update/batch/al_update_utils.h"
#include "hybrid/update/batch/update_path.h"

namespace hybrid_update {

namespace {

namespace fs = std::filesystem;

struct ZipClose {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string Reason(int error) { return std::strerror(error); }

// Writes one entry to a temporary file beside target and renames it over
// target; empty on success.
std::string WriteEntry(zip_t* archive, zip_uint64_t index, const fs::path& target, std::int64_t& bytes) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return "cannot make the folder " + target.parent_path().string() + ": " + ec.message();
  const std::string temp = (target.parent_path() / ("." + target.filename().string() + ".unpack-" +
                                                    std::to_string(::getpid())))
                               .string();
  std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return std::string("cannot read the archive: ") + zip_strerror(archive);
  hybrid::Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return "cannot write " + target.string() + ": " + Reason(errno);
  char buffer[4096];
  std::string error;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
    if (n < 0) {
      error = std::string("cannot read the archive: ") + zip_file_strerror(entry.get());
      break;
    }
    if (n == 0) break;
    for (zip_int64_t done = 0; done < n;) {
      const ssize_t w = ::write(fd.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = "cannot write " + target.string() + ": " + Reason(errno);
        break;
      }
      done += w;
    }
    if (!error.empty()) break;
    bytes += n;
  }
  if (error.empty() && hybrid::FileSync::SyncToDevice(fd.get()) != 0)
    error = "cannot write " + target.string() + ": " + Reason(errno);
  if (::close(fd.release()) != 0 && error.empty()) error = "cannot write " + target.string() + ": " + Reason(errno);
  if (error.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
    error = "cannot write " + target.string() + ": " + Reason(errno);
  if (!error.empty()) ::unlink(temp.c_str());
  return error;
}

}  // namespace

ArchiveStepResult ApplyArchive(const std::string& archivePath, const std::string& treeText,
                               const std::string& version) {
  ArchiveStepResult result;
  const fs::path tree(treeText);
  int code = 0;
  std::unique_ptr<zip_t, ZipClose> archive(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) {
    zip_error_t why;
    zip_error_init_with_code(&why, code);
    result.error = "cannot open the archive " + archivePath + ": " + zip_error_strerror(&why);
    zip_error_fini(&why);
    return result;
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  struct Entry {
    zip_uint64_t index;
    std::string name;
    bool folder;
  };
  std::vector<Entry> entries;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!raw) {
      result.error = "cannot read the archive " + archivePath + ": " + zip_strerror(archive.get());
      return result;
    }
    std::string name = raw;
    const bool folder = !name.empty() && name.back() == '/';
    const std::string path = folder ? name.substr(0, name.size() - 1) : name;
    if (const auto refusal = hybrid::UpdatePathRefusal(path)) {
      result.error = "the archive " + archivePath + " holds the entry \"" + name +
                     "\", which would lie outside the resource tree (" + *refusal + "); nothing was unpacked";
      return result;
    }
    entries.push_back({static_cast<zip_uint64_t>(i), path, folder});
  }
  for (const Entry& entry : entries) {
    const fs::path target = tree / entry.name;
    if (entry.folder) {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) {
        result.error = "cannot make the folder " + target.string() + ": " + ec.message();
        return result;
      }
      continue;
    }
    result.error = WriteEntry(archive.get(), entry.index, target, result.bytes);
    if (!result.error.empty()) return result;
    if (entry.name != version + ".txt") ++result.files;
  }
  archive.reset();

  // The deletions of the version, from the list the archive carried.
  const fs::path list = tree / (version + ".txt");
  std::error_code ec;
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
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          result.error = "cannot read " + list.string() + ": " + Reason(errno);
          return result;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
      }
    }
    fs::remove(list, ec);
    const std::string text = hybrid::ALUpdateUtils::GetFileText(
        hybrid::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    for (const hybrid::UpdateUnit& unit : hybrid::ALUpdateUtils::ParseUpdateFile(text)) {
      if (unit.m_eUpdateMode != hybrid::EUpdateMode::eMode_Delete) continue;
      if (hybrid::UpdatePathRefusal(unit.m_szPath)) continue;  // the list reader has reported it
      const fs::path gone = tree / unit.m_szPath;
      if (fs::is_regular_file(fs::symlink_status(gone, ec)) && fs::remove(gone, ec)) ++result.deleted;
    }
  }
  fs::remove(archivePath, ec);
  return result;
}

}  // namespace hybrid_update
