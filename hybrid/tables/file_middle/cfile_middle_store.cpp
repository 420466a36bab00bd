// CFileMiddle: the stored files it writes and reads besides plain texts:
// serialised record files, the merged special-configuration file, converted
// local copies and the local resource-version file.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "host/platform/application.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/log_file.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_case.h"
#include "hybrid/foundation/text_number_format.h"
#include "hybrid/foundation/settings/deployment_settings.h"
#include "hybrid/tables/file_middle/byte_scramble.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/file_middle/converted_copy.h"
#include "hybrid/tables/file_middle/file_middle_detail.h"
#include "hybrid/tables/file_middle/local_version.h"
#include "hybrid/tables/file_middle/merged_config.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/path_join.h"
#include "hybrid/update/paths/string_hash.h"
#include "hybrid/update/paths/xt_app_path.h"

namespace hybrid {

using namespace file_middle_detail;

namespace {

using MergeMap = std::unordered_map<std::int32_t, std::string>;

struct MergeState {
  // The one lock guards both halves, the texts being collected and the loaded map; neither half
  // fills the other.
  std::mutex mutex;
  // dicMerge: texts collected for building a merged file, in order.
  std::vector<MergedConfigEntry> collected;
  // Mirrors the keys in collected, so a repeat is refused without searching the vector. Clear both
  // together, or a key left here would keep its text from being collected again.
  std::set<std::string> collectedKeys;
  // dicMerge2: the loaded merged file, set once.
  std::shared_ptr<const MergeMap> loaded;
};

MergeState& Merge() {
  static MergeState* s = new MergeState;  // never destroyed: usable during process exit
  return *s;
}

// Copies the shared pointer under the lock. The map behind it is const, so callers search it
// unlocked, and it stays alive for them even if ResetForTests drops it meanwhile.
std::shared_ptr<const MergeMap> LoadedMerge() {
  auto& s = Merge();
  std::lock_guard lock(s.mutex);
  return s.loaded;
}

// Lookups drop the extension and ignore letter case, so "Config/A.txt" and "config/a" give the
// same hash. BuildDictionaries must hash stored keys the same way; those already lost their
// extension in CollectFileText.
std::int32_t MergeKeyHash(std::string_view strPath) { return StringHash(ToLowerInvariant(DropExtension(strPath))); }

}  // namespace

namespace file_middle_detail {

// False both before a merged file is loaded and for an unknown key. Unlike LoadTextFromMerge, it
// tells a stored empty text from a missing one.
bool HasMergeKey(std::string_view strPath) {
  auto map = LoadedMerge();
  return map && map->count(MergeKeyHash(strPath)) != 0;
}

std::string BriefSerizPath(std::string_view strFilePath) {
  SplitPath parts = SplitAtLastSlash(Slashes(XTAppPath::Path2ResourcePath(strFilePath)));
  return PathJoin(parts.directory, WithoutExtension(parts.fileName) + ".brf");
}

}  // namespace file_middle_detail

// --- Serialised record files -------------------------------------------------

std::optional<CFileMiddle::Bytes> CFileMiddle::ReadPNBytes(std::string_view strPath, bool bRelativeRoot,
                                                           bool bMD5Name) {
  auto full = CalcPNFilePath(strPath, bRelativeRoot, bMD5Name);
  if (!full) return std::nullopt;
  if (!XTFile::ExistFile(*full)) {
    TCFC::TWARNING("ReadPNFile File Not Exist:" + *full + " Real:" + std::string(strPath));
    return std::nullopt;
  }
  auto bytes = XTFile::ReadFileBin(*full);
  if (!bytes) return std::nullopt;
  ShiftBytes(*bytes);
  return bytes;
}

// Takes the bytes by value because they are scrambled in place. The file goes under the local
// resource tree, so it is read back with bRelativeRoot true and the same bMD5Name; a path that
// leaves the tree throws.
std::string CFileMiddle::WritePNBytes(Bytes encoded, std::string_view strPath, bool bMD5Name) {
  auto full = CalcPNFilePath(strPath, /*bRelativeRoot=*/true, bMD5Name);
  if (!full) throw std::invalid_argument("WritePNFile path leaves the local resource tree:" + std::string(strPath));
  ShiftBytes(encoded);
  XTFile::WriteFileBin(*full, encoded);
  return *full;
}

CFileMiddle::Bytes CFileMiddle::SerializeDeterministic(const google::protobuf::MessageLite& message) {
  std::string out;
  {
    // The block ends before out is read: the coded stream hands back its unused buffer space in
    // its destructor, and until then out may be longer than the message.
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    if (!message.SerializeToCodedStream(&coded)) throw std::runtime_error("record could not be encoded");
  }
  return Bytes(out.begin(), out.end());
}

// --- Merged special-configuration file ---------------------------------------

void CFileMiddle::ResetMerge() {
  auto& s = Merge();
  std::lock_guard lock(s.mutex);
  s.collected.clear();
  s.collectedKeys.clear();
}

// The file must exist under the given name, else the result is false, and must also load as a
// resource under its key, else the check fails. Without the extension, a.txt and a.json in one
// folder share a key.
bool CFileMiddle::CollectFileText(std::string_view strPath) {
  std::string path = Slashes(strPath);
  if (!XTFile::ExistFile(path)) return false;
  std::string key = DropExtension(XTAppPath::Path2ResourcePath(path));
  auto asset = LoadResourceTextAsset(key);
  TCK::CHECK(asset.has_value(), "CollectFileText resource not found:" + key);
  auto& s = Merge();
  std::lock_guard lock(s.mutex);
  // The text is moved in only when the key is new; a repeat keeps the first text, and the method
  // still returns true.
  if (s.collectedKeys.insert(key).second) s.collected.push_back({key, std::move(asset->text)});
  return true;
}

int CFileMiddle::MergeCount() {
  auto& s = Merge();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(s.collected.size());
}

bool CFileMiddle::MergeFileText(std::string_view strPath) {
  std::vector<MergedConfigEntry> entries;
  {
    auto& s = Merge();
    std::lock_guard lock(s.mutex);
    // The list is copied so that encoding and the disk write run without the lock.
    entries = s.collected;
  }
  TCFC::TDEBUG("MergeFileText:" + std::to_string(entries.size()));
  if (entries.empty()) return false;
  // A key the format cannot describe throws here, before the write, so an earlier file at strPath
  // stays as it was.
  Bytes bytes = EncodeMergedConfig(entries);
  ShiftBytes(bytes);
  XTFile::WriteFileBin(strPath, bytes);
  return true;
}

bool CFileMiddle::IsMergeLoaded() { return LoadedMerge() != nullptr; }

std::string CFileMiddle::LoadTextFromMerge(std::string_view strPath) {
  auto map = LoadedMerge();
  if (!map) return {};
  auto it = map->find(MergeKeyHash(strPath));
  return it == map->end() ? std::string() : it->second;
}

bool CFileMiddle::BuildDictionaries(bool bAssetBundle) {
  m_bAssertBundle = bAssetBundle;
  const std::string path = XTAppPath::SpecailConfigPath();
  if (!XTFile::ExistFile(path)) {
    if (bAssetBundle) TCFC::TERRO("既然是assetbundle版本，就请先打包config文件");
    return false;
  }
  // A loaded map is not replaced here: a later call returns true without reading the file again,
  // though the file must still exist.
  if (IsMergeLoaded()) return true;
  const auto started = std::chrono::steady_clock::now();
  auto bytes = XTFile::ReadFileBin(path);
  if (!bytes) return false;
  ShiftBytes(*bytes);
  MergedConfigParse parsed = DecodeMergedConfig(*bytes);
  for (const auto& problem : parsed.problems) TCFC::TWARNING("BuildDictionaries skipped " + problem + " " + path);
  auto map = std::make_shared<MergeMap>();
  for (auto& e : parsed.entries) {
    // Only the hash is kept as the key, and the first entry with a given hash wins, so keys that
    // differ just in letter case end up as one entry.
    const std::int32_t hash = StringHash(ToLowerInvariant(e.key));
    if (!map->emplace(hash, std::move(e.text)).second)
      TCFC::TDEBUG("An item with the same key has already been added. Key: " + std::to_string(hash));
  }
  {
    auto& s = Merge();
    std::lock_guard lock(s.mutex);
    // Two threads may both get here after parsing; the first map published stays and the second is
    // dropped, so later lookups share one map.
    if (!s.loaded) s.loaded = std::move(map);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  XTFile::Log("解析完成 耗时: " + ToInvariantString(seconds, "F2") + "秒");
  return true;
}

// --- Converted copies --------------------------------------------------------

std::string CFileMiddle::ResourceRootMarker() {
  std::string data = host::Application::dataPath();
  std::string folder = "assets";
  if (!data.empty()) {
    // A data path ending in "/Game_Data" gives "game_data/resources/"; an empty path, or one that
    // ends in a slash, keeps the default "assets/resources/".
    SplitPath parts = SplitAtLastSlash(Slashes(data));
    if (!parts.fileName.empty()) folder = ToLowerInvariant(parts.fileName);
  }
  return folder + "/resources/";
}

bool CFileMiddle::TransFileText(std::string_view strPath, std::string& szTransPath) {
  // The file is looked for as given (a case-sensitive file system would not
  // find the lower-cased name); names and paths of the copy are lower-cased.
  const std::string given = Slashes(strPath);
  const std::string lowered = ToLowerInvariant(given);
  if (!XTFile::ExistFile(given)) return false;
  const SplitPath low = SplitAtLastSlash(lowered);
  const SplitPath orig = SplitAtLastSlash(given);
  const std::string marker = ResourceRootMarker();
  // For "Assets/Resources/Config/Foo.txt" and the marker "assets/resources/", at is 0 and the
  // marker is 17 characters long, so dirPart becomes "config".
  const auto at = low.directory.find(marker);
  if (at == std::string::npos) {
    TCFC::TWARNING("TransFileText File Not Resources File:" + lowered + " PathName:" + low.directory +
                   " strParthRoot:" + marker);
    return false;
  }
  const std::string dirPart = low.directory.substr(at + marker.size());
  // The resource loader is case-sensitive: it is asked with the file's own
  // letter case where the lower-cased text lines up with it.
  const bool sameShape = orig.directory.size() == low.directory.size() && orig.fileName.size() == low.fileName.size();
  // Lower-casing can change the byte length of some non-ASCII letters. The offset found in the
  // lowered text would then cut the original in the wrong place, so the lowered path is used
  // instead.
  const std::string resourcePath =
      sameShape ? PathJoin(orig.directory.substr(at + marker.size()), WithoutExtension(orig.fileName))
                : PathJoin(dirPart, WithoutExtension(low.fileName));
  auto asset = LoadResourceTextAsset(resourcePath);
  if (!asset) {
    TCFC::TWARNING("TransFileText File Not Exist:" + resourcePath);
    return false;
  }
  const std::string outDir = PathJoin(CResPath::GetLocalPath(""), dirPart);
  XTFile::CreateDirectory(outDir);
  const std::string out = PathJoin(outDir, getMD5Str(WithoutExtension(low.fileName)) + ".proto");
  // Set before the write, so the caller has the path even if a check below throws; the false
  // returns above leave szTransPath untouched.
  szTransPath = out;
  if (IsTBLBin(lowered)) {
    Bytes bytes = asset->bytes;
    ShiftBytes(bytes);
    XTFile::WriteFileBin(out, bytes);
    return true;
  }
  const bool unicode = IsTBL(lowered);
  const std::string suffix = DeploymentSettings::DigestSuffix();
  Bytes bytes = EncodeConvertedCopy(asset->text, unicode, suffix);
  // The 32 hexadecimal digits take 64 bytes in UTF-16 LE and 32 in UTF-8. Readers skip a header of
  // fixed size, so another length would move the start of the text.
  const int digestLength = static_cast<int>(EncodeText(getMD5Str(asset->text + suffix),
                                                       unicode ? TextEncoding::Utf16LE : TextEncoding::Utf8)
                                                .size());
  CHECK(digestLength == nMd5L_Unicode || digestLength == nMd5L_UTF8,
        "digest length " + std::to_string(digestLength) + " " + lowered);
  // Taken before scrambling; the comparison below relies on ShiftBytes keeping the length.
  const std::size_t expected = bytes.size();
  ShiftBytes(bytes);
  XTFile::WriteFileBin(out, bytes);
  std::error_code ec;
  const auto written = std::filesystem::file_size(out, ec);
  CHECK(!ec && written == expected, "ret.Length=" + std::to_string(ec ? 0 : written) +
                                        " nLen=" + std::to_string(expected) + " " + lowered);
  return true;
}

// --- Local resource-version file -------------------------------------------------

void CFileMiddle::SaveLocalVer(std::string_view strPath, std::string_view szVersion) {
  Bytes bytes = EncodeLocalVersion(szVersion);
  ShiftBytes(bytes);
  XTFile::WriteFileBin(strPath, bytes);
}

std::string CFileMiddle::ParseLocalVer(std::string_view strPath) {
  auto bytes = XTFile::ReadFileBin(strPath);
  // A file that is missing or cannot be read counts as version 0.0.0, while one that is read but
  // has fewer than two lines fails the check in DecodeLocalVersion.
  if (!bytes) return "0.0.0";
  ShiftBytes(*bytes);
  return DecodeLocalVersion(*bytes);
}

// Unlike ResetMerge, this also drops the loaded map, so the next BuildDictionaries reads the file
// again.
void CFileMiddle::ResetForTests() {
  m_bAssertBundle = false;
  auto& s = Merge();
  std::lock_guard lock(s.mutex);
  s.collected.clear();
  s.collectedKeys.clear();
  s.loaded.reset();
}

}  // namespace hybrid
