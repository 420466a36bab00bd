#include "hybrid/update/download/body_file_handler.h"

#include <unistd.h>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace hybrid {

namespace fs = std::filesystem;

namespace {

std::string TempPathFor(const std::string& target) {
  static std::atomic<std::uint64_t> s_next{1};
  return target + "." + std::to_string(::getpid()) + "-" + std::to_string(s_next.fetch_add(1)) + ".part";
}

}  // namespace

BodyFileHandler::BodyFileHandler(std::string target) : m_target(std::move(target)), m_tempPath(TempPathFor(m_target)) {}

BodyFileHandler::~BodyFileHandler() {
  if (!m_committed) Discard();
}

bool BodyFileHandler::EnsureOpen() {
  if (m_file.IsOpen()) return true;
  if (m_writeError) return false;
  try {
    m_createdFolders = CreateParentFolders(fs::path(m_tempPath));
    m_file.Open(m_tempPath, true);
    return true;
  } catch (const std::exception& e) {
    m_writeError = e.what();
    return false;
  }
}

void BodyFileHandler::ReceiveContentLength(std::uint64_t) { EnsureOpen(); }

bool BodyFileHandler::ReceiveData(const std::uint8_t* data, std::size_t length) {
  if (!EnsureOpen()) return false;
  try {
    m_file.Write(data, length);
    m_written += static_cast<std::int64_t>(length);
    return true;
  } catch (const std::exception& e) {
    m_writeError = e.what();
    return false;
  }
}

void BodyFileHandler::CompleteContent() { EnsureOpen(); }

void BodyFileHandler::Commit() {
  try {
    if (m_writeError) throw std::runtime_error(*m_writeError);
    if (!EnsureOpen()) throw std::runtime_error(*m_writeError);
    // No device flush per file: the owner of a set of files flushes them
    // together (an update batch does before it records them).
    m_file.Close();
    CreateParentFolders(fs::path(m_target));
    fs::rename(fs::path(m_tempPath), fs::path(m_target));
    m_committed = true;
    m_createdFolders.clear();  // they hold the target now
  } catch (...) {
    Discard();
    throw;
  }
}

void BodyFileHandler::Discard() {
  m_file.Close();
  std::error_code ec;
  fs::remove(fs::path(m_tempPath), ec);
  RemoveFoldersIfEmpty(m_createdFolders);
  m_createdFolders.clear();
}

}  // namespace hybrid
