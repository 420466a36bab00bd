// BodyFileHandler: streams the body of one single download into a temporary
// file beside its target, so a body of any size never sits in memory; the
// target itself only appears, whole, when Commit() renames the temporary
// file over it.
//
// The temporary file is "<target>.<tag>.part" with a random tag, created
// (with any missing parent folders) when the response's body begins; before
// that, the partial files of the same target that an earlier, killed run
// left ("<target>.<tag>.part" not written by this process; the folder is
// listed on its first use in the process) are removed. A block that cannot
// be written is refused, which stops the request, and so is every later
// block; writeError() keeps the reason. Discard() (and the destructor, unless committed) removes the
// temporary file and the folders it created that stayed empty. Main thread,
// called by the web request in the network phase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/net/download_handler.h"
#include "hybrid/update/download/download_file.h"

namespace hybrid {

class BodyFileHandler final : public host::DownloadHandlerScript {
 public:
  explicit BodyFileHandler(std::string target);
  ~BodyFileHandler() override;

  void ReceiveContentLength(std::uint64_t contentLength) override;
  bool ReceiveData(const std::uint8_t* data, std::size_t length) override;
  void CompleteContent() override;

  const std::string& target() const { return m_target; }
  const std::string& tempPath() const { return m_tempPath; }
  // The reason the body could not be written, if it could not.
  const std::optional<std::string>& writeError() const { return m_writeError; }
  std::int64_t bytesWritten() const { return m_written; }

  // Closes the body and renames it over the target (creating the target's
  // folder when missing, replacing an existing file), so the target is
  // always whole or absent. It does not wait for the storage device: a
  // caller that needs the file durable flushes it (an update batch flushes
  // all of its files at once). Raises with the reason on failure, after
  // discarding the temporary file.
  void Commit();
  void Discard();

  // Puts a body held in memory in place the same way: a temporary file
  // beside `target`, renamed over it, no device flush (the owner of a set of
  // downloaded files flushes them together). Raises with the reason.
  static void WriteWhole(const std::string& target, std::span<const std::uint8_t> body);

  // Removes the temporary files of `target` that no handler of this process
  // is writing; returns how many were removed. Errors are ignored.
  static std::size_t RemoveStalePartFiles(const std::string& target);

 private:
  bool EnsureOpen();

  std::string m_target;
  std::string m_tempPath;
  DownloadFile m_file;
  std::vector<std::filesystem::path> m_createdFolders;
  std::optional<std::string> m_writeError;
  std::int64_t m_written = 0;
  bool m_committed = false;
};

}  // namespace hybrid
