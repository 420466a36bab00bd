// DownloadFile: the local file a download streams into, written at 64-bit
// offsets straight from the receive buffer (no stream buffering), flushed
// through to the storage device on request.
//
// Every kWritebackBytes written start their write-out to the device at once
// (without waiting for it, where the system offers that), so the device
// works while the body still arrives and Sync() after a big body waits for
// about the last few MiB instead of the whole body: the frame that flushes
// a finished 1 GiB download is not held for the time the device needs to
// write all of it.
//
// Also the folder helpers of the download units: the parent folders of a
// target are created when missing, and a download that fails removes the
// folders it created again when they stayed empty, so a failed download
// leaves the tree as it found it.
//
// Errors raise std::runtime_error with the operation, the path and the
// system's reason. Main thread (one owner).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hybrid {

class DownloadFile {
 public:
  DownloadFile() = default;
  ~DownloadFile() { Close(); }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  DownloadFile(DownloadFile&& other) noexcept;
  DownloadFile& operator=(DownloadFile&& other) noexcept;

  // Opens for writing, creating the file when missing; keeps its content
  // unless `truncate`. The position is 0.
  void Open(const std::string& path, bool truncate);
  bool IsOpen() const { return m_fd >= 0; }
  const std::string& path() const { return m_path; }

  std::int64_t Size() const;
  std::int64_t Position() const { return m_position; }
  void Seek(std::int64_t offset);
  // Writes all bytes at the position and moves it past them.
  void Write(const std::uint8_t* data, std::size_t length);
  // Cuts the file to `length` bytes (nothing when it is not longer).
  void TruncateTo(std::int64_t length);
  // Forces the written data to the storage device.
  void Sync();
  // Closes without syncing; nothing when not open.
  void Close();

  static constexpr std::int64_t kWritebackBytes = std::int64_t{4} << 20;

 private:
  void StartWriteback();

  int m_fd = -1;
  std::string m_path;
  std::int64_t m_position = 0;
  // Bytes written since the last write-out began: [m_dirtyFrom, m_dirtyTo).
  std::int64_t m_dirtyFrom = 0;
  std::int64_t m_dirtyTo = 0;
};

// Creates the missing parent folders of `file`; returns the folders it
// created, outermost first.
std::vector<std::filesystem::path> CreateParentFolders(const std::filesystem::path& file);
// Removes the given folders (as returned above) that are empty, innermost
// first; errors are ignored.
void RemoveFoldersIfEmpty(const std::vector<std::filesystem::path>& created);

}  // namespace hybrid
