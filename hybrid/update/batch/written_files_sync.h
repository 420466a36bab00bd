// WrittenFilesSync: makes the files an update batch has written durable in
// one step instead of one device flush per file.
//
// The downloads write each file and rename it into place without waiting
// for the storage device; Note() remembers every such file, Sync() then
// forces all of them (and their renames) to the device at once before the
// batch records them as finished. On Linux that is one syncfs() per file
// system the noted files lie on; elsewhere every noted file and each of its
// folders is flushed once.
//
// Sync() raises std::runtime_error with the path and the system's reason;
// the noted files stay noted then, so a later Sync() tries again. Main
// thread (one owner).
#pragma once

#include <string>
#include <vector>

namespace hybrid {

class WrittenFilesSync {
 public:
  WrittenFilesSync() = default;
  WrittenFilesSync(const WrittenFilesSync&) = delete;
  WrittenFilesSync& operator=(const WrittenFilesSync&) = delete;

  // `path`: a file that was written and put in place since the last Sync().
  void Note(const std::string& path);
  bool Pending() const { return !m_files.empty(); }
  void Sync();
  // Forgets the noted files without flushing them.
  void Clear();

 private:
  std::vector<std::string> m_files;
};

}  // namespace hybrid
