// The asset system's small file and JSON utilities.
//
// FileAccessWrappedFunction opens, writes, moves and digests files; I/O
// failures of the platform reach the caller (std::filesystem_error or
// std::runtime_error) after what was opened is closed. JsonSerializationHelper
// saves and reads records derived from BaseJsonSerialization as UTF-8 JSON.
// Main thread only.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hybrid/foundation/containers/base_json_serialization.h"

namespace hybrid::ManagedAssets {

class FileAccessWrappedFunction {
 public:
  FileAccessWrappedFunction() = delete;

  // An existing file opened for reading and writing, else a new file (its
  // folder made when needed); null when the folder cannot be made.
  static std::unique_ptr<std::fstream> OpenOrCreateFile(const std::string& filePath);
  // `info` and a line end, appended or replacing the content. The default
  // encoding of this platform is UTF-8, so both choices write UTF-8.
  static void WriteStringToFile(const std::string& filePath, const std::string& info, bool append,
                                bool useDefaultEncoding);
  // Moves the file into `moveTo` under `reName` (a file of that name there
  // goes first) and answers the moved file's path; `srcFile` unchanged when
  // the file or the folder is missing.
  static std::string ReNameFile(const std::string& srcFile, const std::string& moveTo, const std::string& reName);
  // 32 lower-case hexadecimal digits of the file's MD5.
  static std::string GetMD5(const std::string& filePath);
};

class JsonSerializationHelper {
 public:
  JsonSerializationHelper() = delete;

  // data.ToJson() as UTF-8, replacing the file (temporary file and rename).
  static void SaveJsonSerialization(BaseJsonSerialization& data, const std::string& savePath);
  // The record of the text; empty for empty text.
  template <class T>
  static std::shared_ptr<T> CreateFromJson(const std::string& jsonStr) {
    if (jsonStr.empty()) return nullptr;
    auto record = std::make_shared<T>();
    record->FromJsonOverwrite(jsonStr);
    return record;
  }
  // The record of the file's text; empty when the file is missing.
  template <class T>
  static std::shared_ptr<T> CreateFromJsonFile(const std::string& filePath) {
    std::optional<std::string> text = ReadText(filePath);
    if (!text) return nullptr;
    return CreateFromJson<T>(*text);
  }

 private:
  static std::optional<std::string> ReadText(const std::string& filePath);
};

// One bundle update as the build describes it; nothing at run time reads or
// writes it.
class UpdateInfo : public BaseJsonSerialization {
 public:
  std::string buildTime;
  std::string from;
  std::string to;
  std::vector<std::string> updateList;
  std::vector<std::string> deleteList;

 protected:
  void WriteFields(nlohmann::json& out) const override;
  void ReadFields(const nlohmann::json& in) override;
};

}  // namespace hybrid::ManagedAssets
