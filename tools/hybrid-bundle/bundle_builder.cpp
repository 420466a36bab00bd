/*
 * Turns a folder of source assets into bundle files and the index files that describe them, and
 * can read one bundle back as JSON. Build reads each source into a checked record, groups the
 * records into bundles by a description file or by top folder, and derives the dependencies
 * between bundles from the references between sources. Everything is serialised in memory first;
 * then either the plain layout or the one of WriteResLayout goes to disk through
 * WriteFileAtomically. Unusable input is thrown as BuildError with an exit code, while lesser
 * problems are collected as warnings in the result. The name of the file being written is shared
 * state behind a mutex, so that another thread can ask for it.
 */
#include "bundle_builder.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "host/assets/bundle_assets.h"
#include "host/assets/bundle_file.h"
#include "host/assets/image_codec.h"
#include "hybrid/bundles/ab_tools.h"

namespace hybrid_bundle {

namespace fs = std::filesystem;
namespace bf = host::bundle_file;
using nlohmann::json;

namespace {

// Guards g_tempFile, which the writing thread sets and any caller of CurrentTemporaryFile reads.
std::mutex g_tempMutex;
// Empty between writes. There is one slot only, so two writes at the same time would overwrite
// each other's name.
std::string g_tempFile;

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters stay as
// they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool EndsWith(const std::string& s, std::string_view end) {
  // The length test comes first because the subtraction would wrap round for a string shorter than
  // the ending.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw BuildError(kExitIo, "cannot read " + p.generic_string());
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw BuildError(kExitIo, "cannot read " + p.generic_string());
  return bytes;
}

std::string Md5Hex(const std::vector<uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    // High half of the byte first, so 0xa5 gives "a5"; an MD5 digest of 16 bytes gives 32
    // characters.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// Source kinds by extension, longest first.
struct SourceKind {
  // Must be lower case, since Build compares it with the lower-cased path.
  const char* extension;
  const char* type;
};
// The first match wins, so ".json" has to stay behind the compound extensions: "a.mat.json" ends
// with both and would otherwise become a TextAsset.
constexpr SourceKind kKinds[] = {
    {".spriteatlas.json", "SpriteAtlas"}, {".sprite.json", "Sprite"}, {".prefab.json", "Prefab"},
    {".mat.json", "Material"},           {".shader.json", "Shader"}, {".scene.json", "SceneAsset"},
    {".asset.json", "DataAsset"},        {".png", "Texture2D"},      {".txt", "TextAsset"},
    {".bytes", "TextAsset"},             {".json", "TextAsset"},
};

// An entry stored beneath the entry of its source. Only sprite atlases fill these, one for each
// sprite.
struct SubAsset {
  std::string name;
  std::vector<uint8_t> payload;
};

// One source file after its checks, holding what the later steps need, so that a source listed in
// several bundles is read and checked only once.
struct Source {
  std::string path;   // relative to --src, "/" separated
  // The same as path except for scenes, whose ".scene.json" ending becomes ".scene".
  std::string entry;  // entry name in bundles
  std::string type;
  // The bytes that go into the bundle: the file's own content, except for an atlas, whose document
  // is rebuilt.
  std::vector<uint8_t> payload;
  std::vector<SubAsset> subs;
  std::vector<std::string> references;  // entry names or paths it refers to
  std::string shaderName;               // shaders: the name materials use
  // Kept apart from references because a material names its shader by the name inside the shader
  // document, not by a path.
  std::string wantsShader;              // materials
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

json ParseSourceJson(const Source& s, const std::vector<uint8_t>& bytes) {
  // Parsing without exceptions gives a discarded value on a syntax error, which lets the message
  // name the source.
  auto j = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (j.is_discarded()) throw BuildError(kExitBadInput, s.path + ": not valid JSON");
  return j;
}

// Collects the text of every object whose single member is "asset", at any depth: {"asset":
// "a.png"} is a reference, while {"asset": "a.png", "x": 1} is not, though its members are still
// searched. The results come in no useful order and may repeat; ReadSource sorts them and drops
// duplicates.
void CollectAssetReferences(const json& doc, std::vector<std::string>& out) {
  // An explicit stack keeps deeply nested documents off the call stack. The pointers lead into
  // doc, which has to stay unchanged during the walk.
  std::vector<const json*> stack{&doc};
  while (!stack.empty()) {
    const json* j = stack.back();
    stack.pop_back();
    if (j->is_object()) {
      if (j->size() == 1 && j->contains("asset") && (*j)["asset"].is_string()) {
        out.push_back((*j)["asset"].get<std::string>());
        continue;
      }
      for (const auto& [k, v] : j->items()) stack.push_back(&v);
    } else if (j->is_array()) {
      for (const auto& v : *j) stack.push_back(&v);
    }
  }
}

// Reads one file and checks it as its kind demands, so that a malformed source stops the build
// instead of ending up in a bundle. References are only noted here; whether they lead anywhere can
// be told only once all bundles are known.
Source ReadSource(const fs::path& file, const std::string& rel, const SourceKind& kind) {
  Source s;
  s.path = rel;
  s.entry = rel;
  s.type = kind.type;
  auto bytes = ReadAll(file);
  const std::string type = kind.type;
  if (type == "Texture2D") {
    std::string why;
    // Decoded only as a check; the PNG bytes themselves are stored.
    if (!host::DecodePNG(bytes, &why)) throw BuildError(kExitBadInput, rel + ": not a PNG image the player can load (" + why + ")");
    s.payload = std::move(bytes);
  } else if (type == "TextAsset") {
    // Stored unparsed, so a plain ".json" file is not checked for syntax.
    s.payload = std::move(bytes);
  } else {
    json j = ParseSourceJson(s, bytes);
    if (type == "Prefab" || type == "SceneAsset") {
      if (!j.is_object() || !j.contains("objects") || !j["objects"].is_array())
        throw BuildError(kExitBadInput, rel + ": not an object document ({\"objects\": [...]})");
      CollectAssetReferences(j, s.references);
      // "maps/a.scene.json" becomes "maps/a.scene". The path is at least as long as the ending,
      // since the ending is what chose this kind.
      if (type == "SceneAsset") s.entry = rel.substr(0, rel.size() - std::strlen(".scene.json")) + ".scene";
      s.payload = std::move(bytes);
    } else if (type == "Shader") {
      std::string why;
      auto shader = host::Shader::FromJson(j, &why);
      if (!shader) throw BuildError(kExitBadInput, rel + ": " + why);
      s.shaderName = shader->Name();
      s.payload = std::move(bytes);
    } else if (type == "Material") {
      if (!j.is_object()) throw BuildError(kExitBadInput, rel + ": a material is a JSON object");
      // A material without a shader is accepted and simply adds no dependency.
      if (j.contains("shader")) {
        if (!j["shader"].is_string()) throw BuildError(kExitBadInput, rel + ": \"shader\" is a shader name");
        s.wantsShader = j["shader"].get<std::string>();
      }
      s.payload = std::move(bytes);
    } else if (type == "Sprite") {
      if (!j.is_object() || !j.contains("texture") || !j["texture"].is_string())
        throw BuildError(kExitBadInput, rel + ": a sprite names its \"texture\"");
      s.references.push_back(j["texture"].get<std::string>());
      s.payload = std::move(bytes);
    } else if (type == "SpriteAtlas") {
      if (!j.is_object() || !j.contains("texture") || !j["texture"].is_string() || !j.contains("sprites") ||
          !j["sprites"].is_array())
        throw BuildError(kExitBadInput, rel + ": an atlas is {\"texture\": path, \"sprites\": [{\"name\": ...}]}");
      const std::string texture = j["texture"].get<std::string>();
      s.references.push_back(texture);
      std::set<std::string> names;
      for (const auto& sp : j["sprites"]) {
        if (!sp.is_object() || !sp.contains("name") || !sp["name"].is_string() ||
            sp["name"].get_ref<const std::string&>().empty())
          throw BuildError(kExitBadInput, rel + ": every sprite of an atlas has a \"name\"");
        const std::string name = sp["name"].get<std::string>();
        if (!names.insert(name).second) throw BuildError(kExitBadInput, rel + ": sprite \"" + name + "\" twice");
        // Each sprite becomes a payload that stands alone: it repeats the atlas's texture and
        // takes over only "rect" and "pivot", whose contents are not checked here.
        json payload = {{"texture", texture}};
        if (sp.contains("rect")) payload["rect"] = sp["rect"];
        if (sp.contains("pivot")) payload["pivot"] = sp["pivot"];
        s.subs.push_back({name, Bytes(payload.dump())});
      }
      // The atlas entry itself keeps just the texture, as the sprites are stored as sub-assets.
      s.payload = Bytes(json{{"texture", texture}}.dump());
    } else {  // DataAsset
      s.payload = std::move(bytes);
    }
  }
  // std::unique removes neighbouring duplicates only, hence the sort. A reference left in twice
  // would give the same warning twice in Build.
  std::sort(s.references.begin(), s.references.end());
  s.references.erase(std::unique(s.references.begin(), s.references.end()), s.references.end());
  return s;
}

// Glob of "/"-separated paths: "*" and "?" inside a segment, "**" for any
// number of segments; a pattern without wildcards also names everything
// below that folder.
bool SegmentMatch(std::string_view p, std::string_view s) {
  // Only the latest "*" is remembered, and on a mismatch it swallows one more character. With
  // "a*c" on "abcc" the star first covers nothing, then "b", then "bc", after which the last "c"
  // matches and the text is used up.
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++pi, ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The text is used up here, and trailing stars were skipped because they may match nothing;
  // whatever else is left of the pattern means no match.
  return pi == p.size();
}

// Splits at "/" and drops empty parts, so "/a//b/" gives "a" and "b". The views point into the
// caller's string, which must outlive them.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

bool GlobMatch(const std::string& pattern, const std::string& path) {
  if (pattern.find_first_of("*?") == std::string::npos) {
    std::string folder = pattern;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // Comparing with the slash included lets "ui" cover "ui/a.png" but not "ui2/a.png". An empty
    // pattern does not turn into "everything".
    return path == folder || (!folder.empty() && path.compare(0, folder.size() + 1, folder + "/") == 0);
  }
  auto ps = Segments(pattern), ss = Segments(path);
  // Segment-level matching with "**" (iterative backtracking).
  size_t pi = 0, si = 0, star = std::string::npos, mark = 0;
  while (si < ss.size()) {
    if (pi < ps.size() && ps[pi] == "**") {
      star = pi++;
      mark = si;
    } else if (pi < ps.size() && SegmentMatch(ps[pi], ss[si])) {
      ++pi, ++si;
    } else if (star != std::string::npos) {
      // Lets the latest "**" take in one more segment and tries the rest of the pattern again from
      // there.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < ps.size() && ps[pi] == "**") ++pi;
  return pi == ps.size();
}

// The name is used as a path below the output folder, so a leading "/" or a ".." part would lead
// out of it. Names from a description file are checked here; Build makes its default names fit by
// itself.
void CheckBundleName(const std::string& name) {
  // Throws on every call, so the first broken rule ends the check and the later lines can rely on
  // the earlier ones, such as front() on a name that is not empty.
  auto refuse = [&](const char* why) { throw BuildError(kExitBadInput, "bundle name \"" + name + "\": " + why); };
  if (name.empty()) refuse("empty");
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-' || c == '/';
    if (!ok) refuse("only letters, digits, \".\", \"_\", \"-\" and \"/\" may be used");
  }
  if (name.front() == '/' || name.back() == '/' || name.find("//") != std::string::npos)
    refuse("must be a relative path without empty parts");
  for (auto seg : Segments(name))
    if (seg == "." || seg == "..") refuse("must not contain \".\" or \"..\" parts");
  // The build writes files of these two names itself, and a bundle of the same name would collide
  // with them.
  if (Lower(name) == Lower(kManifestBundle) || Lower(name) == kVersionInfoBundle) refuse("is reserved");
}

// Puts the filler in front, so the bundle proper starts at the filler's length; without a filler
// the bytes are unchanged.
std::vector<uint8_t> WithFiller(const std::optional<Filler>& filler, const std::vector<uint8_t>& bundle) {
  std::vector<uint8_t> out;
  if (filler) out.insert(out.end(), filler->begin(), filler->end());
  out.insert(out.end(), bundle.begin(), bundle.end());
  return out;
}

// The version index document: a root "VersionInfo" with the record of the
// same name, below it one node per lower-case folder segment; nodes whose
// folder holds assets carry an AssetFolder record mapping the lower-case
// file name to the bundles that hold it.
json VersionIndexDocument(const std::map<std::string, std::set<std::string>>& assetBundles, const std::string& version,
                          const std::string& info) {
  struct Node {
    std::map<std::string, Node> children;
    std::map<std::string, std::set<std::string>> files;
  };
  Node root;
  for (const auto& [path, bundles] : assetBundles) {
    const std::string lower = Lower(path);
    // The segments are views into this string, so it needs a name and has to live until the end of
    // the loop body.
    auto segs = Segments(lower);
    if (segs.empty()) continue;
    Node* n = &root;
    // Walks or creates one node for each folder: "UI/Login/Panel.prefab.json" leads through "ui"
    // to "login", and the last segment, "panel.prefab.json", is filed there.
    for (size_t i = 0; i + 1 < segs.size(); ++i) n = &n->children[std::string(segs[i])];
    // Paths that differ only in case meet in one record, which then lists the bundles of both.
    n->files[std::string(segs.back())].insert(bundles.begin(), bundles.end());
  }
  json objects = json::array();
  // Objects and components draw from the same counter. It starts at 1 because a parent of 0 stands
  // for "no parent" below.
  int nextId = 1;
  auto folderComponent = [&](const Node& n) {
    json files = json::object();
    for (const auto& [file, bundles] : n.files)
      files[file] = {{"_name", file}, {"FinalFullNames", std::vector<std::string>(bundles.begin(), bundles.end())}};
    return json{{"id", nextId++}, {"type", "AssetFolder"}, {"fields", {{"AssetFiles", files}}}};
  };
  // Parents before children, in name order, without recursion.
  struct Pending {
    // Points into the finished tree, which must not change while the stack is in use.
    const Node* node;
    std::string name;
    int parent;
  };
  std::vector<Pending> stack{{&root, kVersionInfoObject, 0}};
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    // Taken before the ids of the object's components: the root gets 1 and its VersionInfo record
    // 2.
    const int id = nextId++;
    json obj = {{"id", id}, {"name", p.name}};
    if (p.parent) obj["parent"] = p.parent;
    json components = json::array();
    if (p.node == &root)
      components.push_back(
          {{"id", nextId++}, {"type", "VersionInfo"}, {"fields", {{"bundleVerison", version}, {"info", info}}}});
    if (!p.node->files.empty()) components.push_back(folderComponent(*p.node));
    obj["components"] = components;
    objects.push_back(std::move(obj));
    // Pushed in reverse, since the stack hands out the last one first; this way the children come
    // out in name order.
    for (auto it = p.node->children.rbegin(); it != p.node->children.rend(); ++it)
      stack.push_back({&it->second, it->first, id});
  }
  return json{{"objects", objects}};
}


// What a relation names an asset by: its entry name without the extension
// ("ui/login/panel.prefab.json" -> "ui/login/panel"), the way game code
// asks for it.
std::string AssetPathOf(const std::string& entry) {
  const size_t slash = entry.rfind('/');
  // The search starts behind the last slash, so the dot in "v1.2/readme" does not cut the folder
  // name. Taking the first dot, not the last, removes compound extensions whole.
  const size_t dot = entry.find('.', slash == std::string::npos ? 0 : slash + 1);
  return dot == std::string::npos ? entry : entry.substr(0, dot);
}

// Works out all file names and the relation text before the first write, so a clash of names stops
// the build with nothing written. The bundles go out before the manifest and the relations, so a
// failed bundle write is not followed by new index files that name it. No filler is added in this
// layout.
void WriteResLayout(const BuildOptions& options, const host::AssetBundleManifest& manifest,
                    const std::string& manifestText, const std::map<std::string, Source>& sources,
                    const std::map<std::string, std::vector<std::string>>& bundleAssets, BuildResult& result) {
  const fs::path out(options.out);
  // The choice between hashed and plain names goes through a static switch, which is saved here
  // and put back once the names are made.
  const bool wasHash = hybrid::ABTools::IsHash;
  hybrid::ABTools::IsHash = options.hashNames;
  // Holds pointers into result.bundles, so that vector must not grow or move here; only
  // result.written does.
  std::vector<std::pair<std::string, const BuiltBundle*>> files;
  for (const auto& b : result.bundles)
    files.emplace_back(std::string(kResFolder) + "/" + hybrid::ABTools::GetAssetPathHash(b.name), &b);
  hybrid::ABTools::IsHash = wasHash;
  // Starts with the manifest's own file name so that no bundle can take it. Comparing in lower
  // case also catches names that would be one file on a file system that ignores case.
  std::set<std::string> seen{Lower(std::string(kResFolder) + "/" + kResFolder)};
  for (const auto& [file, b] : files)
    if (!seen.insert(Lower(file)).second)
      throw BuildError(kExitBadInput, "bundle \"" + b->name + "\": its file name " + file + " is taken by another bundle");

  json relations = json::array();
  for (const auto& [bundle, paths] : bundleAssets) {
    // Dependencies are kept for whole bundles, so every asset of a bundle carries the same list.
    // An asset held by two bundles gets two records.
    const auto deps = manifest.GetAllDependencies(bundle);
    for (const auto& path : paths) {
      const Source& s = sources.at(path);
      relations.push_back({{"m_szTgtObject", AssetPathOf(s.entry)},
                           {"m_szHostObject", bundle},
                           {"m_szExportDir", kResFolder},
                           {"m_szAssetType", s.type},
                           {"m_arrDepend", deps}});
    }
  }
  const std::string relationText = relations.dump(1) + "\n";

  for (const auto& [file, b] : files) {
    WriteFileAtomically((out / file).string(), b->bytes);
    result.written.push_back(file);
  }
  const std::string manifestFile = std::string(kResFolder) + "/" + kResFolder;
  WriteFileAtomically((out / manifestFile).string(),
                      bf::Write(kResFolder, {{kManifestBundle, "AssetBundleManifest", bf::kNoEntry, Bytes(manifestText)}}, 0));
  result.written.push_back(manifestFile);
  WriteFileAtomically((out / (manifestFile + ".manifest")).string(), Bytes(manifestText));
  result.written.push_back(manifestFile + ".manifest");
  WriteFileAtomically((out / kRelationBundle).string(),
                      bf::Write("relation.pb", {{"relation", "TextAsset", bf::kNoEntry, Bytes(relationText)}}, 0));
  result.written.push_back(kRelationBundle);
  WriteFileAtomically((out / kRelationText).string(), Bytes(relationText));
  result.written.push_back(kRelationText);
}

}  // namespace

// Returns a copy made under the lock, empty when no write is under way. By the time the caller
// uses the name, the file may already have been renamed.
std::string CurrentTemporaryFile() {
  std::lock_guard lock(g_tempMutex);
  return g_tempFile;
}

// Writes a temporary file beside the target and renames it into place, so a reader of the path
// does not meet a half-written file. Missing parent folders are made on the way.
void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (ec) throw BuildError(kExitIo, "cannot make the folder of " + path);
  // It lies in the target's folder because a rename cannot cross file systems. The process id
  // keeps two programs writing the same target apart.
  const std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()))).string();
  {
    std::lock_guard lock(g_tempMutex);
    // Recorded before the file exists, so that there is no moment with a temporary file on disk
    // that CurrentTemporaryFile does not know.
    g_tempFile = temp;
  }
  bool ok;
  {
    // The inner scope closes the stream before the rename. A file that could not be opened needs
    // no test of its own, since the failed state survives the write and shows in ok.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    ok = static_cast<bool>(out);
  }
  if (ok) fs::rename(temp, target, ec);
  if (!ok || ec) fs::remove(temp, ec);
  {
    std::lock_guard lock(g_tempMutex);
    g_tempFile.clear();
  }
  if (!ok || ec) throw BuildError(kExitIo, "cannot write " + path);
}

// Holds all sources and all finished bundles in memory and writes files only at the end, so bad
// input is reported before the output folder is touched.
BuildResult Build(const BuildOptions& options) {
  BuildResult result;
  std::error_code ec;
  if (!fs::is_directory(options.src, ec)) throw BuildError(kExitIo, "no such source folder: " + options.src);
  const fs::path src = fs::path(options.src);

  // Every source asset, by relative path.
  std::map<std::string, Source> sources;
  std::vector<std::string> files;
  for (fs::recursive_directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // The generic form uses "/" on every platform, which the glob patterns and the split at the
    // top folder depend on.
    files.push_back(it->path().lexically_relative(src).generic_string());
  }
  if (ec) throw BuildError(kExitIo, "cannot list " + options.src);
  // A directory listing has no fixed order; sorting makes the warnings come out in the same order
  // on each run.
  std::sort(files.begin(), files.end());
  for (const auto& rel : files) {
    const SourceKind* kind = nullptr;
    for (const auto& k : kKinds)
      if (EndsWith(Lower(rel), k.extension)) {
        kind = &k;
        break;
      }
    if (!kind) {
      // ".meta" files are passed over silently; other unknown extensions leave a warning.
      if (!EndsWith(Lower(rel), ".meta")) result.warnings.push_back("skipped " + rel + ": no asset kind for its extension");
      continue;
    }
    sources.emplace(rel, ReadSource(src / rel, rel, *kind));
  }

  // Bundles: from the build description, else one per top folder (files at
  // the top are bundles of their own).
  std::map<std::string, std::vector<std::string>> bundleAssets;  // bundle -> source paths
  std::string version = "1.0.0", info;
  if (options.descriptionFile) {
    json description;
    {
      auto bytes = ReadAll(*options.descriptionFile);
      description = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    }
    if (description.is_discarded() || !description.is_object())
      throw BuildError(kExitBadInput, *options.descriptionFile + ": not a JSON object");
    // Two forms are accepted: the whole document maps bundle names to patterns, or that map sits
    // under "bundles" next to "version" and "info". Without "bundles", a "version" key would
    // itself be read as a bundle name.
    const json* groups = &description;
    if (description.contains("bundles")) {
      groups = &description["bundles"];
      if (description.contains("version")) {
        if (!description["version"].is_string()) throw BuildError(kExitBadInput, *options.descriptionFile + ": \"version\" is a text");
        version = description["version"].get<std::string>();
      }
      if (description.contains("info")) {
        if (!description["info"].is_string()) throw BuildError(kExitBadInput, *options.descriptionFile + ": \"info\" is a text");
        info = description["info"].get<std::string>();
      }
    }
    if (!groups->is_object())
      throw BuildError(kExitBadInput, *options.descriptionFile + ": bundles are an object of bundle name -> asset paths");
    // An asset may go into several bundles. One that no pattern names is left out, without a
    // warning of its own.
    for (const auto& [bundle, patterns] : groups->items()) {
      CheckBundleName(bundle);
      if (!patterns.is_array())
        throw BuildError(kExitBadInput, *options.descriptionFile + ": \"" + bundle + "\" is not a list of asset paths");
      // Creates the bundle even if no pattern matches, so it is still built, only empty.
      auto& list = bundleAssets[bundle];
      for (const auto& p : patterns) {
        if (!p.is_string()) throw BuildError(kExitBadInput, *options.descriptionFile + ": asset paths are texts");
        bool any = false;
        for (const auto& [path, s] : sources)
          if (GlobMatch(p.get<std::string>(), path)) {
            list.push_back(path);
            any = true;
          }
        if (!any) result.warnings.push_back("\"" + p.get<std::string>() + "\" of " + bundle + " matches no asset");
      }
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
  } else {
    for (const auto& [path, s] : sources) {
      auto slash = path.find('/');
      // "UI/Login/a.png" goes to "ui.ab", and a top-level "Readme.txt" to "readme.txt.ab".
      // Characters outside the allowed set become "_", so the folders "a b" and "a_b" share the
      // bundle "a_b.ab".
      std::string bundle = Lower(slash == std::string::npos ? path : path.substr(0, slash)) + ".ab";
      for (char& c : bundle)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) c = '_';
      // Steps aside from the names the build needs for its own files.
      if (bundle == kVersionInfoBundle || bundle == Lower(kManifestBundle)) bundle = "_" + bundle;
      bundleAssets[bundle].push_back(path);
    }
  }

  // Where each asset lives, for references between bundles.
  std::map<std::string, std::set<std::string>> bundlesOfEntry;  // entry name -> bundles
  // Fallback for references written in another case. If several entries differ only in case, the
  // first one met is kept.
  std::map<std::string, std::string> entryOfLower;               // lower-case entry name -> entry name
  std::map<std::string, std::set<std::string>> bundlesOfShader;  // shader name -> bundles
  // These maps must be complete before the next loop, because a bundle may refer to assets of one
  // that comes later in the order.
  for (const auto& [bundle, paths] : bundleAssets)
    for (const auto& path : paths) {
      const Source& s = sources.at(path);
      bundlesOfEntry[s.entry].insert(bundle);
      entryOfLower.emplace(Lower(s.entry), s.entry);
      if (!s.shaderName.empty()) bundlesOfShader[s.shaderName].insert(bundle);
    }

  json manifestBundles = json::object();
  for (const auto& [bundle, paths] : bundleAssets) {
    BuiltBundle built;
    built.name = bundle;
    std::set<std::string> deps;
    // Nothing is needed when the bundle holds the asset itself; otherwise the first holder by name
    // is chosen. For an asset in "a.ab" and "c.ab", "b.ab" comes to depend on "a.ab" and "c.ab" on
    // nothing.
    auto dependOn = [&](const std::set<std::string>& holders) {
      if (holders.empty() || holders.count(bundle)) return;
      deps.insert(*holders.begin());
    };
    std::vector<const Source*> ordered;
    for (const auto& path : paths) ordered.push_back(&sources.at(path));
    // Sorted again by entry name, since bundleAssets is ordered by source path and a scene's entry
    // differs from its path.
    std::sort(ordered.begin(), ordered.end(), [](const Source* a, const Source* b) { return a->entry < b->entry; });
    std::vector<bf::SourceEntry> entries;
    for (const Source* s : ordered) {
      for (const auto& ref : s->references) {
        auto it = bundlesOfEntry.find(ref);
        if (it == bundlesOfEntry.end()) {
          auto lower = entryOfLower.find(Lower(ref));
          if (lower != entryOfLower.end()) it = bundlesOfEntry.find(lower->second);
        }
        if (it == bundlesOfEntry.end()) {
          // A reference that leads nowhere does not stop the build; it just adds no dependency.
          result.warnings.push_back(s->path + ": \"" + ref + "\" is in no bundle");
          continue;
        }
        dependOn(it->second);
      }
      if (!s->wantsShader.empty()) {
        auto it = bundlesOfShader.find(s->wantsShader);
        if (it == bundlesOfShader.end())
          result.warnings.push_back(s->path + ": shader \"" + s->wantsShader + "\" is in no bundle");
        else
          dependOn(it->second);
      }
      // The index the asset is about to get. Its sprites follow it and point back: an atlas at 3
      // with two sprites puts them at 4 and 5, both with parent 3.
      const auto parent = static_cast<uint32_t>(entries.size());
      entries.push_back({s->entry, s->type, bf::kNoEntry, s->payload});
      for (const auto& sub : s->subs) entries.push_back({sub.name, "Sprite", parent, sub.payload});
      // Only the asset itself is listed, so the version index does not know the sprites of an
      // atlas by name.
      built.assets.push_back(s->entry);
    }
    built.dependencies.assign(deps.begin(), deps.end());
    built.bytes = bf::Write(bundle, entries);
    // Taken before any filler is added, so the hash is the same with and without one.
    built.hash = Md5Hex(built.bytes);
    manifestBundles[bundle] = {{"dependencies", built.dependencies}, {"hash", built.hash}};
    result.bundles.push_back(std::move(built));
  }

  // The manifest bundle, checked by the reader the player uses.
  const std::string manifestText = json{{"bundles", manifestBundles}}.dump(2) + "\n";
  std::shared_ptr<host::AssetBundleManifest> manifest;
  {
    std::string why;
    // Reading the text back checks it in both layouts; the resulting object then serves
    // WriteResLayout for its dependency lists.
    manifest = host::AssetBundleManifest::FromJson(kManifestBundle, manifestText, &why);
    if (!manifest) throw BuildError(kExitBadInput, "the manifest does not hold together: " + why);
  }
  // This layout ends here: the version index is not written, so the description's version and info
  // do not appear in it.
  if (options.layoutRes) {
    WriteResLayout(options, *manifest, manifestText, sources, bundleAssets, result);
    return result;
  }
  const auto manifestBytes =
      bf::Write(kManifestBundle, {{kManifestBundle, "AssetBundleManifest", bf::kNoEntry, Bytes(manifestText)}}, 0);

  // The version index.
  std::map<std::string, std::set<std::string>> assetBundles;
  // Turns bundle -> assets into asset -> bundles, by entry name, so a scene is indexed under its
  // ".scene" name.
  for (const auto& b : result.bundles)
    for (const auto& a : b.assets) assetBundles[a].insert(b.name);
  const std::string index = VersionIndexDocument(assetBundles, version, info).dump(1) + "\n";
  const auto indexBytes = bf::Write(kVersionInfoBundle, {{kVersionInfoObject, "Prefab", bf::kNoEntry, Bytes(index)}}, 0);

  const fs::path out(options.out);
  // The bundles are written before the manifest and the index, so a failed bundle write leaves no
  // new index that points at it.
  for (const auto& b : result.bundles) {
    WriteFileAtomically((out / b.name).string(), WithFiller(options.filler, b.bytes));
    result.written.push_back(b.name);
  }
  WriteFileAtomically((out / kManifestBundle).string(), WithFiller(options.filler, manifestBytes));
  result.written.push_back(kManifestBundle);
  WriteFileAtomically((out / kVersionInfoBundle).string(), WithFiller(options.filler, indexBytes));
  result.written.push_back(kVersionInfoBundle);
  return result;
}

// Reads the bundle's table into JSON. Top-level entries are listed with their sub-assets inside
// them, and scenes separately by name alone.
json ListBundle(const std::vector<uint8_t>& bytes, std::optional<uint64_t> offset) {
  if (!offset) {
    // Without a given offset, the magic bytes at the start mean a bare bundle; otherwise a filler
    // of the standard length is assumed in front.
    const bool atStart = bytes.size() >= sizeof bf::kMagic && std::memcmp(bytes.data(), bf::kMagic, sizeof bf::kMagic) == 0;
    offset = atStart ? 0 : kFillerLength;
  }
  // Has to come before the subtraction below, which would wrap round. An offset equal to the size
  // passes and leaves an empty body for ReadLayout to judge.
  if (*offset > bytes.size())
    throw BuildError(kExitBadInput, "offset " + std::to_string(*offset) + " is beyond the file's " +
                                        std::to_string(bytes.size()) + " bytes");
  std::span<const uint8_t> body(bytes.data() + *offset, bytes.size() - static_cast<size_t>(*offset));
  std::string why;
  auto layout = bf::ReadLayout(body, &why);
  if (!layout) throw BuildError(kExitBadInput, "not a bundle at offset " + std::to_string(*offset) + ": " + why);
  json entries = json::array(), scenes = json::array();
  json manifest;
  for (uint32_t i = 0; i < layout->entries.size(); ++i) {
    const auto& e = layout->entries[i];
    // Sub-assets are skipped here because the inner loop lists them under their parent, found by
    // its index i.
    if (e.parent != bf::kNoEntry) continue;
    if (e.type == bf::kSceneType) {
      scenes.push_back(e.name);
      continue;
    }
    json entry = {{"name", e.name}, {"type", e.type}, {"size", e.size}};
    json subs = json::array();
    for (const auto& s : layout->entries)
      if (s.parent == i) subs.push_back({{"name", s.name}, {"type", s.type}, {"size", s.size}});
    if (!subs.empty()) entry["subAssets"] = subs;
    entries.push_back(std::move(entry));
    if (e.type == "AssetBundleManifest") {
      // The entry's offset counts from the start of the bundle, not of the file, so it is applied
      // to body and the filler needs no correction.
      auto payload = body.subspan(static_cast<size_t>(e.offset), static_cast<size_t>(e.size));
      auto m = host::AssetBundleManifest::FromJson(
          e.name, std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()), &why);
      if (!m) throw BuildError(kExitBadInput, "manifest \"" + e.name + "\" cannot be read: " + why);
      json list = json::object();
      for (const auto& name : m->GetAllAssetBundles())
        list[name] = {{"hash", m->GetAssetBundleHash(name).ToString()},
                      {"dependencies", m->GetDirectDependencies(name)},
                      {"allDependencies", m->GetAllDependencies(name)}};
      manifest = std::move(list);
    }
  }
  json out = {{"name", layout->name},
              {"offset", *offset},
              {"size", layout->bundleSize},
              {"mainAsset", layout->mainEntry == bf::kNoEntry ? json(nullptr) : json(layout->entries[layout->mainEntry].name)},
              {"entries", entries},
              {"scenes", scenes}};
  // The key is present only if the bundle holds a manifest entry; with several of them the last
  // one would be shown.
  if (!manifest.is_null()) out["manifest"] = manifest;
  return out;
}

}  // namespace hybrid_bundle
