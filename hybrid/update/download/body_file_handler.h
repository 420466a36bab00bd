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
//
// Written in the background (WriteInBackground(), for small bodies of a
// known length): the calls only hand the blocks to one writer thread of the
// process (BodyFileWriter), which opens, writes and digests the temporary
// file, and at the end of the body checks its length and digest and renames
// it over the target, so thousands of small files cost the main thread no
// file-system calls. Settled() says when the writer has done everything
// handed to it; only then are writeError(), sha256(), bytesWritten(),
// rejection(), committed() and commitError() final. A block handed over
// after a write failed is refused, as in the calls. Blocks waiting for the
// writer are bounded (kBackgroundQueueBytes for all handlers together: a
// call waits for room). Discard() and the destructor wait for the writer to
// finish with this body first, so they leave nothing behind either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/net/download_handler.h"
#include "hybrid/update/download/download_file.h"
#include "hybrid/update/integrity/sha256_digest.h"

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
  std::optional<std::string> writeError() const;
  std::int64_t bytesWritten() const;

  // Digests the body while it is written (SHA-256); set before the body
  // begins. sha256() is the digest of the bytes written so far, nullopt
  // without it.
  void ComputeSha256();
  std::optional<std::string> sha256() const;

  // Closes the body and renames it over the target (creating the target's
  // folder when missing, replacing an existing file), so the target is
  // always whole or absent. It does not wait for the storage device: a
  // caller that needs the file durable flushes it (an update batch flushes
  // all of its files at once). Raises with the reason on failure, after
  // discarding the temporary file. In the background the writer has put the
  // body in place already: this waits for it and raises its commitError()
  // or rejection(), if any.
  void Commit();
  void Discard();

  // Puts a body held in memory in place the same way: a temporary file
  // beside `target`, renamed over it, no device flush (the owner of a set of
  // downloaded files flushes them together). Raises with the reason.
  static void WriteWhole(const std::string& target, std::span<const std::uint8_t> body);

  // Removes the temporary files of `target` that no handler of this process
  // is writing; returns how many were removed. Errors are ignored.
  static std::size_t RemoveStalePartFiles(const std::string& target);

  // Hands the writing to the writer thread (see above); set before the body
  // begins. At the end of the body the writer compares it with
  // `expectedLength` and `expectedSha256` (lower case; either may be absent)
  // and renames it over the target only when both match, else discards it
  // and keeps the reason in rejection().
  void WriteInBackground(std::optional<std::int64_t> expectedLength, std::optional<std::string> expectedSha256);
  bool background() const { return m_background; }
  // Whether the writer has done all it was handed (always true in the
  // calls' own mode).
  bool Settled() const;
  // Blocks until Settled().
  void WaitSettled() const;
  // Background only, once settled: why the finished body was not put in
  // place (its length or digest), the error of putting it in place, and
  // whether it is in place.
  std::optional<std::string> rejection() const;
  std::optional<std::string> commitError() const;
  bool committed() const;

  // Bodies of at most this many bytes may be written in the background.
  static constexpr std::int64_t kBackgroundMaxBytes = std::int64_t{1} << 20;
  // Bytes handed to the writer and not yet written, of all handlers.
  static constexpr std::size_t kBackgroundQueueBytes = std::size_t{8} << 20;

  struct Body;  // the file and its state; the writer thread's while it runs

 private:
  void Post(std::size_t bytes, std::function<void(Body&)> job);

  std::string m_target;
  std::string m_tempPath;
  std::shared_ptr<Body> m_body;
  bool m_background = false;
};

}  // namespace hybrid
