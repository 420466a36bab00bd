// ArchiveReader: one ZIP archive unpacked entry by entry into a target
// folder, for the update manager's Extract routine (libzip).
//
// The archive's entries are taken in their stored order. Each step unpacks
// one entry: a folder entry ("a/b/") creates the folder; a file entry
// creates its folder, writes the file (replacing an existing one, never
// through a symbolic link) by copying the entry's bytes through the
// caller's buffer and checks its CRC-32 (libzip compares it when the last
// byte is read).
//
// Outside input: entry names come from the archive, so a name that is
// absolute, carries a drive letter, climbs out with ".." or holds control
// characters (UpdatePathRefusal, backslashes read as "/") is refused with an
// error log line and skipped, and so is an entry that is a symbolic link
// (its Unix mode in the external attributes): no link is ever created.
// Skipped entries are not counted as files.
//
// Failures end the archive: an archive that does not open (missing,
// truncated, damaged directory), an entry that does not read to its end or
// whose bytes do not match its CRC-32, a file that cannot be written. The
// step then answers Failed and Error() says why (the file being written is
// removed). Main thread of its owner; any thread works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct zip;

namespace hybrid {

class ArchiveReader {
 public:
  enum class Step {
    File,     // a file was written: LastPath() names it
    Folder,   // a folder entry, or a refused entry: nothing counted
    End,      // no more entries
    Failed,   // see Error()
  };

  ArchiveReader() = default;
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens the archive for unpacking below `targetFolder` (which must exist;
  // "/" separators, a trailing "/" optional). False with Error() set when
  // the archive cannot be opened.
  bool Open(const std::string& archivePath, const std::string& targetFolder);
  void Close();

  // The sum of the uncompressed sizes of all entries (the archive's
  // directory); 0 before Open.
  std::int64_t TotalUncompressedSize() const;
  std::int64_t EntryCount() const { return m_nEntries; }

  // Unpacks the next entry through `buffer`; `bytesRead` grows by the
  // entry's bytes.
  Step Next(std::span<std::uint8_t> buffer, std::int64_t& bytesRead);

  // The file just written (target folder + entry name) and its entry name.
  const std::string& LastPath() const { return m_lastPath; }
  const std::string& LastName() const { return m_lastName; }
  const std::string& Error() const { return m_error; }
  // Entries refused as unsafe so far.
  std::int64_t Refused() const { return m_nRefused; }

 private:
  Step Fail(std::string why);

  ::zip* m_zip = nullptr;
  std::string m_archive;
  std::string m_target;
  std::int64_t m_nEntries = 0;
  std::int64_t m_nNext = 0;
  std::int64_t m_nRefused = 0;
  std::string m_lastPath;
  std::string m_lastName;
  std::string m_lastFolder;  // made last, so a run of entries in it costs one
  std::string m_error;
};

// Why an archive entry name may not be unpacked (nullopt: it may). The name
// is read with "\" as "/"; a trailing "/" marks a folder.
std::optional<std::string> ArchiveEntryRefusal(std::string_view name);

}  // namespace hybrid
