/*
 * Builds ZIP archives from directory trees with libzip, where adding a file only registers a
 * source and the bytes are read later, inside zip_close. The walk over the directories therefore
 * records each added entry in a plan, and the read callback marks in that plan the earliest entry
 * whose file failed. CompressFile uses the mark to cut the list and write the archive again from
 * the entries before it. CompressDirectory shares the walk but keeps no plan, so its caller closes
 * the archive and sees read failures there.
 */
#include "hybrid/foundation/files/zip_compress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "host/platform/log.h"
#include "host/time/wall_clock.h"
#include "hybrid/foundation/log/log_file.h"

namespace hybrid::XTFile {

namespace fs = std::filesystem;

namespace {

// One entry as it was added, in order: what a rebuild of the archive needs.
struct PlannedEntry {
  // False marks a directory entry, whose `file` stays empty.
  bool isFile = false;
  // For a directory this is the name before leading slashes are stripped. A rebuild passes it
  // through AddDirectoryEntry again and gets the same result.
  std::string name;
  std::string file;
};

// What one CompressFile call knows about its archive: the entries added so
// far and the first of them whose file could not be read when the archive
// was written.
struct ArchivePlan {
  std::vector<PlannedEntry> entries;
  // -1 means that no file has failed; otherwise an index into entries.
  std::ptrdiff_t firstUnreadable = -1;

  // Keeps the smallest index whatever the order of the reports: 5, then 3, then 7 leaves 3.
  // Everything before the kept index can then go into a rebuild.
  void Unreadable(std::size_t at) {
    if (firstUnreadable < 0 || static_cast<std::ptrdiff_t>(at) < firstUnreadable)
      firstUnreadable = static_cast<std::ptrdiff_t>(at);
  }
};

// A libzip source that reads a file in chunks of a fixed size when the
// archive is written (at zip_close).
struct ChunkedFile {
  std::string path;
  // Upper bound for one read, taken from the caller's bufferSize.
  std::size_t chunk = 0;
  std::time_t mtime = 0;
  std::FILE* file = nullptr;
  zip_error_t error;
  ArchivePlan* plan = nullptr;  // told when the file cannot be read
  // The position this entry takes in plan->entries, which can differ from its index in the
  // archive.
  std::size_t planIndex = 0;
};

// Stores the error for a later ZIP_SOURCE_ERROR query, marks the entry in the plan and returns the
// -1 that libzip takes as failure.
zip_int64_t ChunkedFileFailed(ChunkedFile* f, int zipError, int systemError) {
  zip_error_set(&f->error, zipError, systemError);
  if (f->plan) f->plan->Unreadable(f->planIndex);
  return -1;
}

// libzip drives this through one file's life. The FILE is open only between OPEN and CLOSE, so a
// large tree does not hold a descriptor for every entry while it waits to be written.
zip_int64_t ChunkedFileCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* f = static_cast<ChunkedFile*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      f->file = std::fopen(f->path.c_str(), "rb");
      if (!f->file) return ChunkedFileFailed(f, ZIP_ER_OPEN, errno);
      return 0;
    case ZIP_SOURCE_READ: {
      // Returning less than libzip asked for is allowed; it calls again until it gets 0. With len
      // 8192 and chunk 1024, each call delivers at most 1024 bytes.
      std::size_t want = std::min<std::size_t>(len, f->chunk);
      std::size_t n = std::fread(data, 1, want, f->file);
      // A short count is also the normal end of the file, so only ferror tells a failure apart.
      if (n < want && std::ferror(f->file)) return ChunkedFileFailed(f, ZIP_ER_READ, errno);
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      if (f->file) std::fclose(f->file);
      f->file = nullptr;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      std::error_code ec;
      auto size = fs::file_size(f->path, ec);
      if (ec) return ChunkedFileFailed(f, ZIP_ER_READ, ec.value());
      st->size = size;
      st->mtime = f->mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&f->error, data, len);
    // The last command for this source: f is deleted here, and nothing may touch it afterwards.
    case ZIP_SOURCE_FREE:
      if (f->file) std::fclose(f->file);
      zip_error_fini(&f->error);
      delete f;
      return 0;
    // No seek command is offered, so libzip reads the source from start to end. The -1 ends the
    // argument list.
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::string ZipError(zip_t* s) { return zip_error_strerror(zip_get_error(s)); }

// A ZIP entry name is relative: no leading "/".
std::string EntryName(std::string name) {
  // Strips every leading slash: "//a/b" gives "a/b", and a name of slashes alone gives an empty
  // string.
  std::size_t n = name.find_first_not_of('/');
  return n == std::string::npos ? std::string() : name.substr(n);
}

// Throws when the flag is missing, which ends the whole walk, not just this directory.
std::string CutAtFlag(std::string_view path, std::string_view flag) {
  std::size_t at = path.find(flag);
  if (at == std::string_view::npos)
    throw std::runtime_error("CompressDirectory: \"" + std::string(flag) + "\" is not in " + std::string(path));
  return std::string(path.substr(at));
}

// The search resumes behind the inserted text, so a replacement is not scanned again: "a///b" with
// "//" to "/" gives "a//b". `from` must not be empty.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::time_t NowForEntries() { return std::chrono::system_clock::to_time_t(host::WallClock::Now()); }

// Registers the file without opening it, so a missing file is noticed only at zip_close. Ownership
// moves in steps: `data` belongs to this function until the source exists, then to the source, and
// the source belongs to the archive once zip_file_add succeeds.
void AddFile(zip_t* s, const std::string& entry, const std::string& file, std::size_t chunk, int level,
             ArchivePlan* plan) {
  auto* data = new ChunkedFile;
  data->path = file;
  data->chunk = chunk;
  data->mtime = NowForEntries();
  data->plan = plan;
  // Must be taken before the push_back at the end, when the size equals the position this entry
  // will get.
  data->planIndex = plan ? plan->entries.size() : 0;
  zip_error_init(&data->error);
  zip_source_t* src = zip_source_function(s, &ChunkedFileCallback, data);
  // Without a source no ZIP_SOURCE_FREE will come, so `data` is released by hand.
  if (!src) {
    zip_error_fini(&data->error);
    delete data;
    throw std::runtime_error("cannot add " + file + ": " + ZipError(s));
  }
  // With ZIP_FL_OVERWRITE a second file of the same name replaces the first instead of failing.
  zip_int64_t index = zip_file_add(s, entry.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    // Freeing the source runs ZIP_SOURCE_FREE, which deletes `data`; deleting it here too would
    // free it twice.
    zip_source_free(src);
    throw std::runtime_error("cannot add " + entry + ": " + ZipError(s));
  }
  auto i = static_cast<zip_uint64_t>(index);
  int method = level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  if (zip_set_file_compression(s, i, method, static_cast<zip_uint32_t>(level)) != 0 ||
      zip_file_set_mtime(s, i, NowForEntries(), 0) != 0)
    throw std::runtime_error("cannot set up " + entry + ": " + ZipError(s));
  if (plan) plan->entries.push_back({true, entry, file});
}

void AddDirectoryEntry(zip_t* s, const std::string& entry, ArchivePlan* plan) {
  std::string name = EntryName(entry);
  // A path made only of slashes leaves no name to store.
  if (name.empty()) return;
  // An existing entry is accepted, since overlapping input directories can reach the same folder
  // twice.
  if (zip_dir_add(s, name.c_str(), ZIP_FL_ENC_UTF_8) < 0 && zip_error_code_zip(zip_get_error(s)) != ZIP_ER_EXISTS)
    throw std::runtime_error("cannot add " + name + ": " + ZipError(s));
  if (plan) plan->entries.push_back({false, entry, std::string()});
}

// Puts exactly one separator between the two when parent has at most one at its end: "a" and "a/"
// with "b" both give "a/b". An empty parent gives the bare name.
std::string ChildPath(std::string_view parent, const std::string& name) {
  std::string p(parent);
  if (!p.empty() && p.back() != '/') p += '/';
  return p + name;
}

void CompressDirectoryInto(std::string_view root, std::string_view path, zip_t* s, std::size_t bufferSize, int level,
                           std::string_view szAssetFlag, int& nFileCount, ArchivePlan* plan) {
  std::vector<std::string> files, dirs;
  // Names are collected first because directory_iterator has no defined order; sorting makes the
  // entry order repeatable.
  for (const auto& item : fs::directory_iterator(fs::path(std::string(path)))) {
    std::string name = item.path().filename().string();
    if (item.is_directory())
      dirs.push_back(name);
    else
      files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());

  std::string prefix(path);
  if (!szAssetFlag.empty()) {
    prefix = CutAtFlag(path, szAssetFlag);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  }
  for (const std::string& name : files) {
    // Counted before AddFile, so a file that fails to be added is included in the count.
    ++nFileCount;
    AddFile(s, EntryName(prefix + "/" + name), ChildPath(path, name), bufferSize, level, plan);
  }
  for (const std::string& name : dirs) {
    std::string sub = ChildPath(path, name);
    // The test covers the whole path, so nothing below such a folder is visited either. Files are
    // not tested.
    if (sub.find(".svn") != std::string::npos) continue;
    std::string entry = ReplaceAll(sub, "//", "/");
    if (!szAssetFlag.empty()) entry = CutAtFlag(entry, szAssetFlag) + "/";
    AddDirectoryEntry(s, entry, plan);
    // The recursion gets the path on disk, not the cut entry name, because it has to open the
    // directory.
    CompressDirectoryInto(root, sub, s, bufferSize, level, szAssetFlag, nFileCount, plan);
  }
}

void CompressInto(zip_t* s, std::span<const std::string> dirPaths, int level, int bufferSize,
                  std::string_view szAssetFlag, int& nFileCount, ArchivePlan& plan) {
  // Both checks run before anything is added. A negative bufferSize would otherwise become a huge
  // size_t in the cast below.
  if (level < 0 || level > 9) throw std::out_of_range("compression level " + std::to_string(level) + " not in 0-9");
  if (bufferSize <= 0) throw std::out_of_range("buffer size " + std::to_string(bufferSize) + " not positive");
  for (const std::string& dir : dirPaths)
    CompressDirectoryInto(dir, dir, s, static_cast<std::size_t>(bufferSize), level, szAssetFlag, nFileCount, &plan);
}

zip_t* OpenArchive(const std::string& archive) {
  int err = 0;
  zip_t* s = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!s) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    // The text is copied before zip_error_fini, because the returned pointer belongs to `e`.
    const std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw std::runtime_error(text);
  }
  return s;
}

void ReportError(const std::string& text) {
  host::Debug::LogWarning(text);
  XTFile::Log(text);
}

}  // namespace

void CompressDirectory(std::string_view root, std::string_view path, zip_t* s, std::size_t bufferSize, int level,
                       std::string_view szAssetFlag, int& nFileCount) {
  CompressDirectoryInto(root, path, s, bufferSize, level, szAssetFlag, nFileCount, nullptr);
}

void CompressFile(std::span<const std::string> dirPaths, std::string_view zipPath, int level, int bufferSize,
                  std::string_view szAssetFlag, int& nFileCount) {
  const std::string archive(zipPath);
  const int countBefore = nFileCount;
  // Must outlive the archive handle: the sources keep a pointer to it and report into it during
  // zip_close.
  ArchivePlan plan;
  zip_t* s = nullptr;
  try {
    s = OpenArchive(archive);
  } catch (const std::exception& e) {
    ReportError("CompressFile " + archive + ": " + e.what());
    return;
  }
  try {
    CompressInto(s, dirPaths, level, bufferSize, szAssetFlag, nFileCount, plan);
  } catch (const std::exception& e) {
    // The archive stays open on purpose, so the entries added before the error are still written
    // below.
    ReportError("CompressFile " + archive + ": " + e.what());
  }
  // The files are read when the archive is written. When one of them cannot
  // be read, the archive is written again with the entries before it, so
  // that the caller finds those and never an older archive at the path.
  plan.firstUnreadable = -1;  // only what fails while writing counts here
  bool written = false;
  while (s != nullptr) {
    // Success frees the handle; after a failure it is still valid and has to be discarded, but
    // only once its error text has been read.
    if (zip_close(s) == 0) {
      written = true;
      break;
    }
    ReportError("CompressFile " + archive + ": " + ZipError(s));
    zip_discard(s);
    s = nullptr;
    const std::ptrdiff_t keep = plan.firstUnreadable;
    // Without a planned entry to cut at, a retry would fail the same way. Each retry keeps fewer
    // entries than the last, so the loop ends.
    if (keep < 0 || static_cast<std::size_t>(keep) >= plan.entries.size()) break;
    plan.entries.resize(static_cast<std::size_t>(keep));
    plan.firstUnreadable = -1;
    // The unreadable file was counted; the files after it were not reached.
    nFileCount = countBefore + 1;
    // With a count of 10 before the call and entries file a, folder d, file b, file c, an
    // unreadable b keeps two entries and gives 10 + 1 + 1 = 12.
    for (const PlannedEntry& e : plan.entries) nFileCount += e.isFile ? 1 : 0;
    try {
      s = OpenArchive(archive);
      std::vector<PlannedEntry> again;
      // The list has to be empty before the replay, because AddFile takes each new planIndex from
      // its size and appends to it.
      again.swap(plan.entries);
      for (const PlannedEntry& e : again) {
        if (e.isFile)
          AddFile(s, e.name, e.file, static_cast<std::size_t>(bufferSize), level, &plan);
        else
          AddDirectoryEntry(s, e.name, &plan);
      }
    } catch (const std::exception& e) {
      ReportError("CompressFile " + archive + ": " + e.what());
      // `s` is null when opening failed and set when adding an entry failed.
      if (s) zip_discard(s);
      s = nullptr;
      break;
    }
  }
  std::error_code ec;
  if (!written) {
    // Nothing sound could be written: no archive rather than an older one.
    fs::remove(archive, ec);
    return;
  }
  // libzip writes no file for an archive without entries; the caller still
  // gets an (empty) archive.
  if (!fs::exists(archive, ec)) {
    // Only four bytes are listed; the language sets the other 18 to zero.
    static constexpr unsigned char kEmptyZip[22] = {0x50, 0x4B, 0x05, 0x06};
    if (std::FILE* f = std::fopen(archive.c_str(), "wb")) {
      std::fwrite(kEmptyZip, 1, sizeof kEmptyZip, f);
      std::fclose(f);
    }
  }
}

void CompressFile(std::string_view dirPath, std::string_view zipPath, int level, int bufferSize,
                  std::string_view szAssetFlag, int& nFileCount) {
  std::string dir(dirPath);
  CompressFile(std::span<const std::string>(&dir, 1), zipPath, level, bufferSize, szAssetFlag, nFileCount);
}

}  // namespace hybrid::XTFile
