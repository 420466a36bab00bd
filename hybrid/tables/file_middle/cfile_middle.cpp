// CFileMiddle: reads of logical and local files, path forms, binary reads and
// the helpers. (Records, merged file, conversions and the version file are in
// cfile_middle_store.cpp.)
#include "hybrid/tables/file_middle/cfile_middle.h"

#include <stdexcept>

#include "host/assets/asset.h"
#include "host/assets/resources.h"
#include "host/core/engine.h"
#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tcfc_helpers.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_case.h"
#include "hybrid/foundation/text_search.h"
#include "hybrid/foundation/text_utf16.h"
#include "hybrid/tables/file_middle/byte_scramble.h"
#include "hybrid/tables/file_middle/converted_copy.h"
#include "hybrid/tables/file_middle/file_middle_detail.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/path_join.h"
#include "hybrid/update/paths/xt_app_path.h"

namespace hybrid {

namespace file_middle_detail {

std::string Slashes(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Cuts at "/" alone, so callers run Slashes first. "config/tbl/Hero.txt" gives "config/tbl" and
// "Hero.txt"; a leading slash is kept as the directory, so "/a.txt" gives "/" and "a.txt".
SplitPath SplitAtLastSlash(std::string_view path) {
  SplitPath r;
  auto at = path.rfind('/');
  if (at == std::string_view::npos) {
    r.fileName = std::string(path);
  } else {
    r.directory = std::string(path.substr(0, at == 0 ? 1 : at));
    r.fileName = std::string(path.substr(at + 1));
  }
  return r;
}

// Cuts at the last dot: "a.b.txt" gives "a.b", and a name without a dot is returned whole.
std::string WithoutExtension(std::string_view fileName) {
  auto dot = fileName.rfind('.');
  return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

// The path is split first so that a dot in a folder name is not taken for an extension: in
// "v1.2/Hero" nothing is dropped.
std::string DropExtension(std::string_view path) {
  SplitPath p = SplitAtLastSlash(Slashes(path));
  return PathJoin(p.directory, WithoutExtension(p.fileName));
}

// A test on the text alone, without touching the disk. Any ".." part counts, so "a/../b" is
// refused even though it would end up inside the folder.
bool LeavesItsFolder(std::string_view path) {
  std::string s = Slashes(path);
  if (!s.empty() && s[0] == '/') return true;
  if (s.size() >= 2 && s[1] == ':') return true;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    std::size_t next = s.find('/', pos);
    if (next == std::string::npos) next = s.size();
    // Compares the whole part between two slashes, so a name such as "a..b" passes. After the last
    // part, next equals the size and pos moves past it, which ends the loop.
    if (s.compare(pos, next - pos, "..") == 0) return true;
    pos = next + 1;
  }
  return false;
}

bool UseResourceLoader() { return TCFC::_IsMainThread() && host::Engine::CurrentOrNull() != nullptr; }

std::optional<Bytes> ReadResourceFile(std::string_view resourcePath, std::string_view extension) {
  if (LeavesItsFolder(resourcePath)) return std::nullopt;
  return XTFile::ReadFileBin(XTAppPath::Resource() + std::string(resourcePath) + std::string(extension));
}

std::optional<ResourceText> LoadResourceTextAsset(std::string_view resourcePath) {
  if (UseResourceLoader()) {
    auto asset = host::Resources::Load<host::TextAsset>(resourcePath);
    if (!asset) return std::nullopt;
    // Text and bytes are taken before the asset is unloaded.
    ResourceText r{asset->text(), asset->bytes()};
    host::Resources::UnloadAsset(asset);
    return r;
  }
  // Off the main thread (or without an engine) the project file is read
  // directly, decoded like the engine's text assets.
  auto bytes = ReadResourceFile(resourcePath, ".txt");
  if (!bytes) bytes = ReadResourceFile(resourcePath, ".bytes");
  if (!bytes) return std::nullopt;
  // Braced initialisers are evaluated left to right, so the text is decoded before the bytes are
  // moved away; swapping the two fields would break this.
  return ResourceText{host::DecodeTextBytes(*bytes), std::move(*bytes)};
}

std::string LocalTreeRoot() { return CResPath::GetLocalPath(""); }

// Returns the directory to read or write in and leaves the file name in parts.fileName for the
// caller to hash or extend. The check for leaving the tree applies to relative paths alone, since
// a path outside the tree may well be absolute.
std::optional<std::string> LocalDirectory(std::string_view strPath, bool bRelativeRoot, SplitPath& parts) {
  if (bRelativeRoot && LeavesItsFolder(strPath)) {
    TCFC::TWARNING("CFileMiddle path leaves the local resource tree:" + std::string(strPath));
    return std::nullopt;
  }
  parts = SplitAtLastSlash(Slashes(strPath));
  // Names in the local resource tree are all lower case. A path outside it
  // names an existing file and keeps its letter case (file systems may tell
  // case apart); callers lower-case the name only where they hash it.
  if (!bRelativeRoot) return parts.directory;
  parts.directory = ToLowerInvariant(parts.directory);
  parts.fileName = ToLowerInvariant(parts.fileName);
  return PathJoin(LocalTreeRoot(), parts.directory);
}

}  // namespace file_middle_detail

using namespace file_middle_detail;

namespace {

bool Has(CFileMiddle::EM_ReadFlag flags, CFileMiddle::EM_ReadFlag bit) {
  return (static_cast<unsigned>(flags) & static_cast<unsigned>(bit)) != 0;
}

}  // namespace

// --- Paths and tests -------------------------------------------------------

std::optional<std::string> CFileMiddle::CalcFileFullPath(std::string_view strPath, bool bRelativeRoot, bool bMD5Name,
                                                         bool bFileExist) {
  SplitPath parts;
  auto dir = LocalDirectory(strPath, bRelativeRoot, parts);
  if (!dir) return std::nullopt;
  // The extension is dropped before hashing, so "Hero.txt" and "hero.bytes" in one folder map to
  // the same copy. CalcPNFilePath hashes the name with its extension, so the two forms are not
  // interchangeable.
  std::string name =
      bMD5Name ? getMD5Str(WithoutExtension(ToLowerInvariant(parts.fileName))) + ".proto" : parts.fileName;
  std::string full = PathJoin(*dir, name);
  // Without bFileExist the path is returned whether or not the file is there, and no warning is
  // logged; IsFileExit relies on this.
  if (bFileExist && !XTFile::ExistFile(full)) {
    TCFC::TWARNING("ReadFileText File Not Exist:" + full + " Real:" + std::string(strPath));
    return std::nullopt;
  }
  return full;
}

std::optional<std::string> CFileMiddle::CalcPNFilePath(std::string_view strPath, bool bRelativeRoot, bool bMD5Name) {
  SplitPath parts;
  auto dir = LocalDirectory(strPath, bRelativeRoot, parts);
  if (!dir) return std::nullopt;
  std::string name = (bMD5Name ? getMD5Str(ToLowerInvariant(parts.fileName)) : parts.fileName) + ".pn";
  return PathJoin(*dir, name);
}

bool CFileMiddle::IsTBL(std::string_view path) {
  return path.find("config/tbl") != std::string_view::npos || path.find("config\\tbl") != std::string_view::npos;
}

bool CFileMiddle::IsTBLBin(std::string_view path) {
  return path.find("/seriz") != std::string_view::npos || path.find("config/replay") != std::string_view::npos ||
         path.find("config\\replay") != std::string_view::npos;
}

bool CFileMiddle::IsBuildTBLSeriz(std::string_view) { return false; }

// The length is in bytes: an MD5 text has 32 digits, which take 32 bytes in UTF-8 and 2 x 32 = 64
// in UTF-16.
int CFileMiddle::GetMD5Lenth(TextEncoding enc) {
  return enc == TextEncoding::Utf16LE || enc == TextEncoding::Utf16BE ? nMd5L_Unicode : nMd5L_UTF8;
}

// --- Reading ---------------------------------------------------------------

std::optional<std::string> CFileMiddle::LoadFromFile(std::string_view strFileName) {
  if (m_bAssertBundle.load()) {
    // LoadTextFromMerge returns a plain string, so a special configuration file never yields
    // nullopt here; a caller has to test for empty text as well.
    if (XTAppPath::SpecailConfig(strFileName)) return LoadTextFromMerge(strFileName);
    return LoadTextFromFile(strFileName, EM_ReadFlag::_Default);
  }
  std::string path = DropExtension(strFileName);
  if (UseResourceLoader()) {
    auto asset = host::Resources::Load<host::TextAsset>(path);
    if (!asset) {
      TCFC::TWARNING("Faild LoadFromFile:" + path);
      return std::nullopt;
    }
    std::string text = asset->text();
    host::Resources::UnloadAsset(asset);
    return text;
  }
  auto bytes = ReadResourceFile(path, ".txt");
  if (!bytes) {
    TCFC::TWARNING("Faild LoadFromFile:" + path);
    return std::nullopt;
  }
  std::string text = DecodeTextWithByteOrderMark(*bytes, TextEncoding::Utf8, /*detectUtf32=*/false);
  TCFC::LOG(std::to_string(Utf16Length(text)));
  return text;
}

// Finds the path, reads the whole file, descrambles it and then decodes it. The order matters
// because the header is scrambled together with the text.
std::optional<std::string> CFileMiddle::LoadTextFromFile(std::string_view strPath, EM_ReadFlag emFlag) {
  auto full = CalcFileFullPath(strPath, Has(emFlag, EM_ReadFlag::RelativeRoot), Has(emFlag, EM_ReadFlag::MD5Name),
                               /*bFileExist=*/true);
  if (!full) return std::nullopt;
  auto bytes = XTFile::ReadFileBin(*full);
  if (!bytes) return std::nullopt;
  const bool decode = Has(emFlag, EM_ReadFlag::Decode);
  if (decode) ShiftBytes(*bytes);
  // Table files, and files read without Decode, are taken as UTF-16. The test uses the full path,
  // which is lower-cased under the local tree, so a logical path written "Config/Tbl/Hero.txt" is
  // still recognised as a table.
  const bool unicode = IsTBL(*full) || !decode;
  ConvertedCopyText r = DecodeConvertedCopy(*bytes, decode, unicode);
  if (r.lengthMismatch)
    TCFC::TWARNING("ret.Length != nLen ret.Length=" + std::to_string(r.fileLength) +
                   " nLen=" + std::to_string(r.declaredLength) + " " + std::string(strPath));
  return std::move(r.text);
}

std::optional<CFileMiddle::Bytes> CFileMiddle::LoadFromFileByte(std::string_view strFileName) {
  auto text = LoadFromFile(strFileName);
  if (!text) return std::nullopt;
  // An empty text gives an empty array here, whereas ReadFileTextByte treats it as missing.
  return Bytes(text->begin(), text->end());
}

std::optional<CFileMiddle::Bytes> CFileMiddle::ReadFileTextByte(std::string_view strPath, bool bRelativeRoot) {
  // The two flag sets differ in RelativeRoot alone: 7 with it, 1 + 4 = 5 without.
  auto flags = bRelativeRoot ? EM_ReadFlag::_Default : (EM_ReadFlag::MD5Name | EM_ReadFlag::Decode);
  auto text = LoadTextFromFile(strPath, flags);
  if (!text || text->empty()) return std::nullopt;
  return Bytes(text->begin(), text->end());
}

CFileMiddle::Bytes& CFileMiddle::GetLoadByte(int nLength) {
  // One buffer per thread: worker threads may read binary files too, and a
  // buffer shared between threads would be written by two at once.
  thread_local Bytes s_ByteToLoad(204800);
  // A request for 204800 bytes keeps the first buffer, and one for 300000 replaces it with 600000
  // bytes. Replacing drops the old contents and invalidates pointers into them; a zero or negative
  // length leaves the buffer as it is.
  if (nLength > 0 && s_ByteToLoad.size() < static_cast<std::size_t>(nLength))
    s_ByteToLoad = Bytes(2 * static_cast<std::size_t>(nLength));
  return s_ByteToLoad;
}

namespace {

CFileMiddle::Bytes* IntoSharedBuffer(const CFileMiddle::Bytes& file, int& nLength) {
  // The limit is 1073741823 bytes, so both the length and the doubled buffer size made by
  // GetLoadByte fit in a 32-bit int. The check comes before nLength is set, which therefore stays
  // 0 when this throws.
  if (file.size() > static_cast<std::size_t>(INT32_MAX / 2)) throw std::length_error("binary file too large");
  nLength = static_cast<int>(file.size());
  auto& buffer = CFileMiddle::GetLoadByte(nLength);
  std::copy(file.begin(), file.end(), buffer.begin());
  return &buffer;
}

}  // namespace

// Returns the thread's buffer, not a buffer of the file's size: callers must go by nLength,
// because bytes of an earlier, longer file may still follow.
CFileMiddle::Bytes* CFileMiddle::LoadBinFromFile(std::string_view strPath, int& nLength, EM_ReadFlag emFlag) {
  nLength = 0;
  auto full = CalcFileFullPath(strPath, Has(emFlag, EM_ReadFlag::RelativeRoot), Has(emFlag, EM_ReadFlag::MD5Name),
                               /*bFileExist=*/true);
  if (!full) return nullptr;
  auto file = XTFile::ReadFileBin(*full);
  if (!file) return nullptr;
  Bytes* buffer = IntoSharedBuffer(*file, nLength);
  // Descrambling is limited to the file's own length, not the whole buffer. It works on the copy
  // in the buffer, with no header to skip.
  if (Has(emFlag, EM_ReadFlag::Decode)) ShiftBytes(std::span<std::uint8_t>(buffer->data(), file->size()));
  return buffer;
}

CFileMiddle::Bytes* CFileMiddle::LoadFromBinFile(std::string_view strFileName, int& nLength) {
  // Cleared first, so every path that returns null leaves a length of 0. An empty file instead
  // returns the buffer with length 0, so the pointer alone tells failure from emptiness.
  nLength = 0;
  if (m_bAssertBundle.load()) return LoadBinFromFile(strFileName, nLength, EM_ReadFlag::_Default);
  std::string path = DropExtension(strFileName);
  std::optional<Bytes> bytes;
  if (UseResourceLoader()) {
    if (auto asset = host::Resources::Load<host::TextAsset>(path)) {
      bytes = asset->bytes();
      host::Resources::UnloadAsset(asset);
    }
  } else {
    bytes = ReadResourceFile(path, ".bytes");
  }
  if (!bytes) {
    TCFC::TWARNING("Faild LoadFromFile:" + path);
    return nullptr;
  }
  return IntoSharedBuffer(*bytes, nLength);
}

bool CFileMiddle::IsFileExit(std::string_view strPathRp, bool isSeriz) {
  // Tested before the mode, because record files are looked up in the local tree in both modes.
  if (isSeriz) {
    auto pn = CalcPNFilePath(ToLowerInvariant(BriefSerizPath(strPathRp)), /*bRelativeRoot=*/true, /*bMD5Name=*/true);
    return pn && XTFile::ExistFile(*pn);
  }
  if (m_bAssertBundle.load()) {
    if (XTAppPath::SpecailConfig(strPathRp)) return HasMergeKey(strPathRp);
    // Passes false for bFileExist so that a missing file is a plain "no" without the warning a
    // failed read logs.
    auto full = CalcFileFullPath(strPathRp, true, true, false);
    return full && XTFile::ExistFile(*full);
  }
  std::string path = DropExtension(strPathRp);
  if (UseResourceLoader()) {
    // On the main thread the test loads the asset and unloads it again, so it costs about as much
    // as a read.
    auto asset = host::Resources::Load<host::TextAsset>(path);
    if (!asset) return false;
    host::Resources::UnloadAsset(asset);
    return true;
  }
  return !LeavesItsFolder(path) && XTFile::ExistFile(XTAppPath::Resource() + path + ".txt");
}

// --- Helpers ---------------------------------------------------------------

std::string CFileMiddle::getMD5Str(std::string_view s) { return TCFC::getMD5Str(s); }

// Scrambling and descrambling are the same operation, so this is the descrambler started at byte
// 0.
CFileMiddle::Bytes& CFileMiddle::Code_ShiftByte(Bytes& bytes, int length) { return Decode_ShiftByte(bytes, 0, length); }

CFileMiddle::Bytes& CFileMiddle::Decode_ShiftByte(Bytes& bytes, int start, int length) {
  // The signs are tested before the casts, since a negative int would turn into a huge size. With
  // start 4 and length 8 an array of 12 bytes passes and one of 11 throws, before any byte is
  // changed.
  if (start < 0 || length < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(length) > bytes.size())
    throw std::out_of_range("Decode_ShiftByte range outside the array");
  ShiftBytes(std::span<std::uint8_t>(bytes.data() + start, static_cast<std::size_t>(length)));
  return bytes;
}

// Failure leaves by exception, so the result is true whenever the call returns. The error carries
// the message twice, with the "[CHECK]" prefix and without it.
bool CFileMiddle::CHECK(bool bCheck, std::string_view strErro) {
  if (!bCheck) throw CheckError("[CHECK]" + std::string(strErro), std::string(strErro));
  return true;
}

}  // namespace hybrid
