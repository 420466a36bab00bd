// The version index: which bundles hold an asset, and which load paths are
// folders. It arrives as the object template "VersionInfo" in the bundle
// "versioninfo.ab":
//
//   {"objects": [
//     {"id": 1, "name": "VersionInfo", "components": [{"type": "VersionInfo",
//        "fields": {"bundleVerison": "1.0.7", "info": "nightly"}}]},
//     {"id": 2, "name": "ui", "parent": 1, "components": [{"type": "AssetFolder",
//        "fields": {"AssetFiles": {"main.asset": {"_name": "", "FinalFullNames": ["ui.ab"]}}}}]}
//   ]}
//
// Below the root one node per path segment, named in lower case; a node
// whose folder holds assets carries an AssetFolder. Lookups lower-case the
// load path. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "host/core/component.h"

namespace hybrid::ManagedAssets {

struct AssetFile {
  std::string _name;                        // filled with the map key when empty
  std::vector<std::string> FinalFullNames;  // the bundles that hold the asset
  const std::string& FileName() const { return _name; }
};
void to_json(nlohmann::json& j, const AssetFile& f);
void from_json(const nlohmann::json& j, AssetFile& f);

using AssetFileDictionary = std::map<std::string, AssetFile>;

// The record of a folder node: its files by lower-case name with extension.
class AssetFolder : public host::Component {
  HOST_COMPONENT(AssetFolder, host::Component)

 public:
  AssetFileDictionary AssetFiles;

  // Exact lookup; a found entry with an empty name gets `fileName`.
  AssetFile* GetFile(const std::string& fileName);
  void Fields(host::FieldVisitor& f) override;
};

enum class SearchOption { TopDirectoryOnly, AllDirectories };

// The index root's record and the node tree below it.
class VersionInfo : public host::Component {
  HOST_COMPONENT(VersionInfo, host::Component)

 public:
  std::string bundleVerison;
  std::string info;

  const std::string& BundleVerison() const { return bundleVerison; }

  // The index of an object document as shown above; null when the document
  // has no root carrying a VersionInfo record.
  static std::shared_ptr<VersionInfo> FromDocument(const nlohmann::json& document);

  AssetFile* SearchFile(std::string_view fileFullName);
  bool IsFolder(std::string_view folderFullName) const;
  // The files of the folder node at the path: its own (TopDirectoryOnly) or
  // those of every folder on and below it in hierarchy order. Each file's
  // name is set to its key before it is handed out.
  void AccessFilesEnumerable(std::string_view folderFullName, SearchOption searchOption,
                             const std::function<void(AssetFile&)>& visit);
  static void AccessFolderFilesEnumerable(AssetFolder& assetFolder, const std::function<void(AssetFile&)>& visit);
  // Splits at the later of the last "/" and "\"; a separator at index 0 or
  // none gives an empty directory.
  static void GetFileDirectoryAndName(std::string_view fileFullName, std::string& directory, std::string& fileName);

  void Fields(host::FieldVisitor& f) override;

 private:
  struct Node {
    std::string name;
    std::shared_ptr<AssetFolder> folder;
    std::vector<std::unique_ptr<Node>> children;
    const Node* Child(std::string_view n) const;
  };
  const Node* Find(std::string_view lowerPath) const;

  std::unique_ptr<Node> root_ = std::make_unique<Node>();
};

}  // namespace hybrid::ManagedAssets
