/*
 * Builds the version index from its JSON document and answers lookups on it. FromDocument makes
 * one pass over the objects and hangs each accepted node under its parent; Find then walks that
 * tree one path segment at a time, and the file search, folder test and enumeration all start from
 * the node it gives. Paths are put in lower case with forward slashes before the walk, while node
 * names and file keys are compared as stored, so the document has to hold them in lower case.
 * Lookups hand out pointers or references into the index's own records, which callers must not use
 * after the index is gone.
 */
#include "hybrid/managed_assets/config/version_info.h"

#include <unordered_map>

#include <nlohmann/json.hpp>

#include "host/core/fields.h"
#include "host/platform/log.h"
#include "host/scene/document.h"
#include "hybrid/foundation/text_case.h"

namespace hybrid::ManagedAssets {

void to_json(nlohmann::json& j, const AssetFile& f) { j = {{"_name", f._name}, {"FinalFullNames", f.FinalFullNames}}; }

// Tolerates malformed input: a value of the wrong type leaves its field empty, and list entries
// that are not strings are dropped. One bad file record therefore does not make FromDocument
// throw. The reset first keeps old content of `f` from mixing in.
void from_json(const nlohmann::json& j, AssetFile& f) {
  f = AssetFile{};
  if (!j.is_object()) return;
  if (auto it = j.find("_name"); it != j.end() && it->is_string()) f._name = it->get<std::string>();
  if (auto it = j.find("FinalFullNames"); it != j.end() && it->is_array())
    for (const auto& n : *it)
      if (n.is_string()) f.FinalFullNames.push_back(n.get<std::string>());
}

// The pointer leads into the map, so it stays valid while other entries are added and until this
// one is erased.
AssetFile* AssetFolder::GetFile(const std::string& fileName) {
  auto it = AssetFiles.find(fileName);
  if (it == AssetFiles.end()) return nullptr;
  if (it->second._name.empty()) it->second._name = fileName;
  return &it->second;
}

void AssetFolder::Fields(host::FieldVisitor& f) { f("AssetFiles", AssetFiles); }

// The key spelling "bundleVerison" has to match the one FromDocument reads.
void VersionInfo::Fields(host::FieldVisitor& f) {
  f("bundleVerison", bundleVerison);
  f("info", info);
}

// Among siblings of the same name the first in document order wins.
const VersionInfo::Node* VersionInfo::Node::Child(std::string_view n) const {
  for (const auto& c : children)
    if (c->name == n) return c.get();
  return nullptr;
}

namespace {

// The result points into `object` and lives only as long as that JSON does. The first component of
// the type is taken.
const nlohmann::json* ComponentOfType(const nlohmann::json& object, std::string_view type) {
  auto comps = object.find("components");
  if (comps == object.end() || !comps->is_array()) return nullptr;
  for (const auto& c : *comps)
    if (c.is_object()) {
      // A "type" that is no text names no component (value() would throw).
      const auto t = c.find("type");
      if (t != c.end() && t->is_string() && t->get_ref<const std::string&>() == type) return &c;
    }
  return nullptr;
}

std::string StringOr(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The fallback is static so that the returned reference stays valid; callers can search the result
// without a null test.
const nlohmann::json& FieldsOf(const nlohmann::json& component) {
  static const nlohmann::json empty = nlohmann::json::object();
  auto it = component.find("fields");
  return it != component.end() && it->is_object() ? *it : empty;
}

}  // namespace

// Null also results when no root with an integer id is found, since objects without such an id are
// skipped before they are looked at.
std::shared_ptr<VersionInfo> VersionInfo::FromDocument(const nlohmann::json& document) {
  if (!document.is_object()) return nullptr;
  auto objects = document.find("objects");
  if (objects == document.end() || !objects->is_array() || objects->empty()) return nullptr;

  // Nodes by document id, with their depth; parents come before their
  // children. The index arrives in a bundle: a tree deeper than documents may
  // be is refused rather than walked.
  std::unordered_map<long long, std::pair<Node*, int>> byId;
  std::shared_ptr<VersionInfo> index;
  for (const auto& o : *objects) {
    if (!o.is_object()) continue;
    const auto id = o.find("id");
    if (id == o.end() || !id->is_number_integer()) continue;
    const auto parent = o.find("parent");
    const bool isRoot = parent == o.end() || parent->is_null();
    Node* node = nullptr;
    int depth = 1;
    if (isRoot) {
      // A later root is not entered in byId, so its children find no parent and are dropped as
      // well.
      if (index) continue;  // the first root is the index
      const nlohmann::json* rec = ComponentOfType(o, "VersionInfo");
      // Only the first root is tried: without the record the whole document is refused, even if a
      // later root has one.
      if (rec == nullptr) return nullptr;
      index = std::make_shared<VersionInfo>();
      const auto& fields = FieldsOf(*rec);
      index->bundleVerison = StringOr(fields, "bundleVerison");
      index->info = StringOr(fields, "info");
      node = index->root_.get();
    } else {
      if (!parent->is_number_integer()) continue;
      auto p = byId.find(parent->get<long long>());
      // A child listed before its parent is dropped here, with everything below it.
      if (p == byId.end()) continue;
      // The root has depth 1, a node "ui" under it 2, and "ui/icons" 3.
      depth = p->second.second + 1;
      if (depth > host::kMaxDocumentDepth) {
        host::Debug::LogError("Version index refused: nodes nest deeper than " +
                              std::to_string(host::kMaxDocumentDepth) + " levels");
        return nullptr;
      }
      auto child = std::make_unique<Node>();
      child->name = StringOr(o, "name");
      // The raw pointer is taken before the move. It stays good when the children vector grows,
      // because the nodes live on the heap and only their owning pointers move.
      node = child.get();
      p->second.first->children.push_back(std::move(child));
    }
    // The root may carry an AssetFolder too; its files are those found with an empty directory.
    if (const nlohmann::json* folder = ComponentOfType(o, "AssetFolder")) {
      node->folder = std::make_shared<AssetFolder>();
      const auto& fields = FieldsOf(*folder);
      if (auto files = fields.find("AssetFiles"); files != fields.end() && files->is_object())
        for (const auto& [key, value] : files->items()) node->folder->AssetFiles[key] = value.get<AssetFile>();
    }
    byId[id->get<long long>()] = {node, depth};
  }
  return index;
}

// For "ui/icons" the first slash is at 2, so "ui" is looked up, start becomes 3 and the rest,
// "icons", is the last segment. Empty segments are not skipped: "ui/" looks for a child with an
// empty name below "ui". The empty path is the root.
const VersionInfo::Node* VersionInfo::Find(std::string_view lowerPath) const {
  const Node* node = root_.get();
  if (lowerPath.empty()) return node;
  size_t start = 0;
  while (node != nullptr) {
    const size_t slash = lowerPath.find('/', start);
    const std::string_view segment = lowerPath.substr(start, slash == std::string_view::npos ? slash : slash - start);
    node = node->Child(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return node;
}

// "ui\icons/main.asset" has separators at 2 and 8 and splits at 8 into "ui\icons" and
// "main.asset". "/main.asset" is not split, so its file name keeps the slash.
void VersionInfo::GetFileDirectoryAndName(std::string_view fileFullName, std::string& directory,
                                          std::string& fileName) {
  const size_t a = fileFullName.rfind('/');
  const size_t b = fileFullName.rfind('\\');
  size_t sep = std::string_view::npos;
  if (a != std::string_view::npos) sep = a;
  if (b != std::string_view::npos && (sep == std::string_view::npos || b > sep)) sep = b;
  if (sep != std::string_view::npos && sep > 0) {
    directory = std::string(fileFullName.substr(0, sep));
    fileName = std::string(fileFullName.substr(sep + 1));
  } else {
    directory.clear();
    fileName = std::string(fileFullName);
  }
}

AssetFile* VersionInfo::SearchFile(std::string_view fileFullName) {
  const std::string lower = ToLowerInvariant(fileFullName);
  std::string directory, name;
  GetFileDirectoryAndName(lower, directory, name);
  // The split accepts both separators, but Find knows only "/", so the directory is converted
  // before the walk.
  std::replace(directory.begin(), directory.end(), '\\', '/');
  const Node* node = Find(directory);
  if (node == nullptr || !node->folder) return nullptr;
  if (AssetFile* exact = node->folder->GetFile(name)) return exact;
  // A load path without an extension ("LoadResSetIInitState") names the
  // file of that name up to its first dot, as bundles address their
  // assets; the first such file in name order.
  if (name.find('.') != std::string::npos) return nullptr;
  // The key's part before its first dot must equal the whole name: "main" matches "main.asset" but
  // not "main2.asset". With "main.asset" and "main.prefab" both present, the map's order gives
  // "main.asset".
  for (auto& [key, file] : node->folder->AssetFiles) {
    if (key.compare(0, key.find('.'), name) != 0) continue;
    if (file._name.empty()) file._name = key;
    return &file;
  }
  return nullptr;
}

// A node is enough, with or without an AssetFolder, so folders that hold only subfolders count;
// the empty path is the root and gives true.
bool VersionInfo::IsFolder(std::string_view folderFullName) const {
  std::string lower = ToLowerInvariant(folderFullName);
  std::replace(lower.begin(), lower.end(), '\\', '/');
  return Find(lower) != nullptr;
}

// `visit` must not erase the entry it is given, as the loop still stands on it.
void VersionInfo::AccessFolderFilesEnumerable(AssetFolder& assetFolder, const std::function<void(AssetFile&)>& visit) {
  for (auto& [key, file] : assetFolder.AssetFiles) {
    file._name = key;
    visit(file);
  }
}

void VersionInfo::AccessFilesEnumerable(std::string_view folderFullName, SearchOption searchOption,
                                        const std::function<void(AssetFile&)>& visit) {
  std::string lower = ToLowerInvariant(folderFullName);
  std::replace(lower.begin(), lower.end(), '\\', '/');
  const Node* start = Find(lower);
  if (start == nullptr) return;
  if (searchOption == SearchOption::TopDirectoryOnly) {
    if (start->folder) AccessFolderFilesEnumerable(*start->folder, visit);
    return;
  }
  // Hierarchy order: a node before its children, children in order; an
  // explicit stack keeps deep trees off the call stack.
  std::vector<const Node*> stack{start};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->folder) AccessFolderFilesEnumerable(*n->folder, visit);
    // Pushed in reverse because the stack pops the last one first: for children a and b, b goes in
    // before a, so a and all below it are visited before b.
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
  }
}

}  // namespace hybrid::ManagedAssets
