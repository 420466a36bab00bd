/*
 * Queues each entry, from memory or from a file on disk, in a new libzip archive whose contents
 * are written out only on closing; a failure after opening discards it and throws.
 */
#include "archive_writer.h"

#include <zip.h>

#include <ctime>

#include "signing.h"

namespace hybrid_publish {

namespace {

// 2000-01-01 00:00 UTC.
constexpr std::time_t kArchiveTime = 946684800;

}  // namespace

void WriteArchive(const std::string& path, const std::vector<ArchiveEntry>& entries, const std::string& shownName) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!archive) {
    zip_error_t why;
    zip_error_init_with_code(&why, error);
    const std::string text = zip_error_strerror(&why);
    zip_error_fini(&why);
    throw PublishError(kExitIo, "cannot write the archive " + shownName + ": " + text);
  }
  // The message is copied first, because zip_discard frees the archive that holds it.
  auto fail = [&](const std::string& what) {
    const std::string text = zip_strerror(archive);
    zip_discard(archive);
    throw PublishError(kExitIo, "cannot write the archive " + shownName + " (" + what + "): " + text);
  };
  for (const ArchiveEntry& entry : entries) {
    // Neither kind of source is read here: libzip takes the data at zip_close, so it must stay
    // unchanged until then.
    zip_source_t* source = entry.bytes ? zip_source_buffer(archive, entry.bytes->data(), entry.bytes->size(), 0)
                                       : zip_source_file(archive, entry.source.c_str(), 0, -1);
    if (!source) fail(entry.name);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes ownership only when the add succeeds, so a refused source is freed here.
      zip_source_free(source);
      fail(entry.name);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive, at, kArchiveTime, 0) != 0)
      fail(entry.name);
  }
  // A failed close leaves the archive open, so fail still has to discard it.
  if (zip_close(archive) != 0) fail("closing it");
}

}  // namespace hybrid_publish
