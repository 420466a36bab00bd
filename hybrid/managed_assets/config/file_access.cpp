/*
 * Opens, writes, moves and digests files, and carries JSON records to and from disk. Failures
 * surface in different ways: OpenOrCreateFile answers null, ReNameFile hands back the source path
 * when its file or folder is missing, while WriteStringToFile and GetMD5 throw. A record is turned
 * into text first and then written; UpdateInfo supplies its own fields to the JSON object and
 * takes them back from a parsed one.
 */
#include "hybrid/managed_assets/config/file_access.h"

#include <filesystem>
#include <iterator>
#include <span>

#include "hybrid/foundation/files/xtfile.h"

namespace hybrid::ManagedAssets {

namespace fs = std::filesystem;

std::unique_ptr<std::fstream> FileAccessWrappedFunction::OpenOrCreateFile(const std::string& filePath) {
  std::error_code ec;
  if (fs::exists(filePath, ec)) {
    // Opening with in and out keeps the content; a file that exists but cannot be opened also
    // gives null.
    auto f = std::make_unique<std::fstream>(filePath, std::ios::in | std::ios::out | std::ios::binary);
    return f->is_open() ? std::move(f) : nullptr;
  }
  const fs::path parent = fs::path(filePath).parent_path();
  if (!parent.empty() && !fs::exists(parent, ec)) {
    fs::create_directories(parent, ec);
    if (ec) return nullptr;
  }
  // The trunc flag is what creates the file: in and out alone fail on a path that does not exist.
  auto f = std::make_unique<std::fstream>(filePath, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  return f->is_open() ? std::move(f) : nullptr;
}

void FileAccessWrappedFunction::WriteStringToFile(const std::string& filePath, const std::string& info, bool append,
                                                  bool) {
  const fs::path parent = fs::path(filePath).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  std::ofstream out(filePath, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  if (!out) throw std::runtime_error("cannot open " + filePath);
  out << info << '\n';
  // Closing flushes the buffer, so a write that fails only then, as on a full disk, still reaches
  // the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + filePath);
}

std::string FileAccessWrappedFunction::ReNameFile(const std::string& srcFile, const std::string& moveTo,
                                                  const std::string& reName) {
  std::error_code ec;
  if (!fs::is_regular_file(srcFile, ec) || !fs::is_directory(moveTo, ec)) return srcFile;
  const fs::path target = fs::path(moveTo) / reName;
  // A missing target is no error here, so the error code is not looked at; the rename after it
  // throws on failure.
  fs::remove(target, ec);
  fs::rename(srcFile, target);
  return target.string();
}

std::string FileAccessWrappedFunction::GetMD5(const std::string& filePath) {
  std::optional<std::string> md5 = XTFile::GetMD5(filePath);
  if (!md5) throw std::runtime_error("cannot read " + filePath);
  return *md5;
}

void JsonSerializationHelper::SaveJsonSerialization(BaseJsonSerialization& data, const std::string& savePath) {
  // Serialised before the disk is touched, so a record that fails to convert leaves the old file
  // as it was.
  const std::string text = data.ToJson();
  const fs::path parent = fs::path(savePath).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  XTFile::WriteFileBin(savePath, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<std::string> JsonSerializationHelper::ReadText(const std::string& filePath) {
  std::ifstream in(filePath, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void UpdateInfo::WriteFields(nlohmann::json& out) const {
  out["buildTime"] = buildTime;
  out["from"] = from;
  out["to"] = to;
  out["updateList"] = detail::ToJsonArray(updateList);
  out["deleteList"] = detail::ToJsonArray(deleteList);
}

void UpdateInfo::ReadFields(const nlohmann::json& in) {
  for (auto [key, field] : {std::pair{"buildTime", &buildTime}, std::pair{"from", &from}, std::pair{"to", &to}}) {
    auto it = in.find(key);
    // A missing or null member keeps the field's present value; another type throws, with the
    // fields before it already replaced.
    if (it == in.end() || it->is_null()) continue;
    if (!it->is_string()) throw std::invalid_argument(std::string("JSON parse error: field \"") + key + "\" is not a string");
    *field = it->get<std::string>();
  }
  detail::ReadJsonArray(in, "updateList", updateList);
  detail::ReadJsonArray(in, "deleteList", deleteList);
}

}  // namespace hybrid::ManagedAssets
