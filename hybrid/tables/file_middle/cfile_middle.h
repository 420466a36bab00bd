// CFileMiddle: the one place that decides where a text or data file of the
// tables and the game code is read from and how it is stored.
//
// Two modes. Resource mode (the default): logical files are the host's
// built-in resources, loaded by path without extension. Asset-bundle mode
// (BuildDictionaries(true), called by the game code): each text file is a
// converted local copy in the local resource tree, named after the MD5 of its
// file name and scrambled (converted_copy.h); the special configuration files
// (XTAppPath::SpecailConfig) come from the merged special-configuration file
// held in memory (merged_config.h). The class also writes and reads the
// serialised record files (".pn": a scrambled protocol-buffers record) and
// the local resource-version file (local_version.h), and owns the byte
// scrambling all of them share (byte_scramble.h).
//
// Path forms ("\" turned into "/"; "/" joins; under the local resource tree
// the whole logical path is lower-cased; a path outside it keeps its letter
// case except for a name that is hashed, which is lower-cased first):
//   converted copy  CalcFileFullPath: directory (under the local resource tree
//                   with bRelativeRoot) + MD5(file name without extension)
//                   + ".proto" with bMD5Name, else the file name
//   record file     CalcPNFilePath: the same directory + MD5(file name with
//                   its extension) + ".pn" with bMD5Name, else name + ".pn"
// A logical path that would leave the local resource tree (an absolute path,
// a drive letter or a ".." part) is refused with a warning and names no file.
//
// Threads: the reads may be called from any thread. Resource-mode reads use
// the host's resource loader only on the main thread while an engine runs;
// elsewhere they read the file below the host's resource folder
// (XTAppPath::Resource()) directly. The binary reads hand out a buffer that
// belongs to the calling thread and is overwritten by its next binary read.
// BuildDictionaries and the merge building run on one thread before other
// threads read.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/message_lite.h>

#include "hybrid/foundation/text_encoding.h"

namespace hybrid {

class CFileMiddle {
 public:
  CFileMiddle() = delete;

  using Bytes = std::vector<std::uint8_t>;

  // Read flags. (NULL cannot be a C++ name; NULL_ stands for it.)
  enum class EM_ReadFlag : unsigned {
    NULL_ = 0,
    MD5Name = 1,       // the stored file name is the MD5 of the logical name
    RelativeRoot = 2,  // the path is relative to the local resource tree
    Decode = 4,        // the bytes are scrambled and carry a header
    _Default = 7,
  };

  static constexpr int nMd5L_UTF8 = 32;
  static constexpr int nMd5L_Unicode = 64;
  static constexpr int conFileKey = 4;

  // Asset-bundle mode (false at start; set by BuildDictionaries).
  static inline std::atomic<bool> m_bAssertBundle{false};

  // --- Reading ----------------------------------------------------------

  // The text of a logical file from the source of the current mode; nullopt
  // when it cannot be found. Resource mode: the extension is dropped and the
  // text asset at that path read ("Faild LoadFromFile:" + path when there is
  // none). Asset-bundle mode: special configuration files from the merged
  // file, every other file from its converted copy (flags _Default).
  static std::optional<std::string> LoadFromFile(std::string_view strFileName);

  // The text of a local file under the given flags; nullopt when the file
  // does not exist ("ReadFileText File Not Exist:" + full path + " Real:" +
  // path). With Decode the bytes are descrambled and the converted-copy
  // header is skipped (68 bytes for table files, 36 for others); a declared
  // length that differs from the file's logs "ret.Length != nLen ret.Length="
  // + file length + " nLen=" + declared + " " + path and the read goes on
  // (never past the end of the file). Without Decode the whole file is
  // UTF-16 LE text, a byte-order mark staying as U+FEFF.
  static std::optional<std::string> LoadTextFromFile(std::string_view strPath, EM_ReadFlag emFlag);

  // The text of a special configuration file from the loaded merged file
  // (looked up by the string hash of the lower-cased resource path: "\"
  // turned into "/", extension dropped); "" when it is not there.
  static std::string LoadTextFromMerge(std::string_view strPath);

  // The UTF-8 bytes of LoadFromFile; nullopt when it has no text.
  static std::optional<Bytes> LoadFromFileByte(std::string_view strFileName);
  // The UTF-8 bytes of LoadTextFromFile with _Default (MD5Name | Decode when
  // not bRelativeRoot); nullopt when the text is missing or empty.
  static std::optional<Bytes> ReadFileTextByte(std::string_view strPath, bool bRelativeRoot);

  // A local binary file in the calling thread's shared buffer: nLength is
  // the file's length and only the buffer's first nLength bytes belong to it;
  // with Decode they are descrambled in place (no header). nullptr when the
  // file does not exist.
  static Bytes* LoadBinFromFile(std::string_view strPath, int& nLength, EM_ReadFlag emFlag);
  // A logical binary file in the shared buffer: in asset-bundle mode
  // LoadBinFromFile(name, _Default); in resource mode the raw bytes of the
  // resource at the path without extension ("Faild LoadFromFile:" + path and
  // nullptr when there is none).
  static Bytes* LoadFromBinFile(std::string_view strFileName, int& nLength);
  // The calling thread's shared buffer (204800 bytes at first), replaced by
  // one of 2 * nLength bytes when shorter than nLength.
  static Bytes& GetLoadByte(int nLength);

  // --- Paths and tests --------------------------------------------------

  // The converted-copy path (see the header comment); with bFileExist a
  // missing file logs "ReadFileText File Not Exist:" + full path + " Real:"
  // + path and gives nullopt.
  static std::optional<std::string> CalcFileFullPath(std::string_view strPath, bool bRelativeRoot, bool bMD5Name,
                                                     bool bFileExist);
  // The record-file path; nullopt only for a refused path.
  static std::optional<std::string> CalcPNFilePath(std::string_view strPath, bool bRelativeRoot, bool bMD5Name);

  // Whether a logical file exists in the current mode, or with isSeriz
  // whether the record file of its brief exists.
  static bool IsFileExit(std::string_view strPathRp, bool isSeriz);

  // Contains "config/tbl" or "config\tbl".
  static bool IsTBL(std::string_view path);
  // Contains "/seriz", "config/replay" or "config\replay".
  static bool IsTBLBin(std::string_view path);
  // Always false.
  static bool IsBuildTBLSeriz(std::string_view path);
  // 64 for UTF-16, 32 for any other encoding.
  static int GetMD5Lenth(TextEncoding enc);

  // --- Serialised record files -------------------------------------------

  // The record of a ".pn" file; nullopt (with "ReadPNFile File Not Exist:" +
  // full path + " Real:" + path) when it does not exist. Bytes that do not
  // decode as T throw std::runtime_error("ReadPNFile decode failed:" + path).
  template <class T>
  static std::optional<T> ReadPNFile(std::string_view strPath, bool bRelativeRoot, bool bMD5Name) {
    auto bytes = ReadPNBytes(strPath, bRelativeRoot, bMD5Name);
    if (!bytes) return std::nullopt;
    T t;
    if (!t.ParseFromArray(bytes->data(), static_cast<int>(bytes->size())))
      throw std::runtime_error("ReadPNFile decode failed:" + std::string(strPath));
    return t;
  }

  // Encodes (deterministically: map entries in key order), scrambles and
  // writes a record under the local resource tree, replacing any earlier
  // file atomically; returns the full path written.
  template <class T>
  static std::string WritePNFile(const T& t, std::string_view strPath, bool bMD5Name) {
    return WritePNBytes(SerializeDeterministic(t), strPath, bMD5Name);
  }

  // The scrambled-on-disk halves of the record files.
  static std::optional<Bytes> ReadPNBytes(std::string_view strPath, bool bRelativeRoot, bool bMD5Name);
  static std::string WritePNBytes(Bytes encoded, std::string_view strPath, bool bMD5Name);
  static Bytes SerializeDeterministic(const google::protobuf::MessageLite& message);

  // --- Merged special-configuration file ------------------------------------

  // Creates or empties the collection of texts to merge.
  static void ResetMerge();
  // Adds the resource text of a file inside the host's resource folder under
  // its resource path (Path2ResourcePath, extension dropped); false when the
  // file does not exist. A path collected twice keeps its first text.
  static bool CollectFileText(std::string_view strPath);
  // Writes the collected texts as one scrambled merged file at strPath
  // (replacing it atomically); false when nothing was collected.
  static bool MergeFileText(std::string_view strPath);
  // The number of collected texts.
  static int MergeCount();

  // Sets the mode and loads the merged file at XTAppPath::SpecailConfigPath()
  // once. False when that file does not exist (in asset-bundle mode with the
  // error "既然是assetbundle版本，就请先打包config文件"); true when it is loaded
  // or was loaded before.
  static bool BuildDictionaries(bool bAssetBundle);
  static bool IsMergeLoaded();

  // --- Converted copies -------------------------------------------------

  // Writes the converted local copy of a text (or binary data) file that
  // lies inside the resource folder; szTransPath receives the copy's path.
  static bool TransFileText(std::string_view strPath, std::string& szTransPath);

  // The resource-folder marker TransFileText looks for in a source file's
  // directory: the name of the host's data folder + "/resources/",
  // lower-cased ("assets/resources/" when the data folder is an "Assets"
  // folder, and when no data folder is configured).
  static std::string ResourceRootMarker();

  // --- Local resource-version file ----------------------------------------

  // Writes the version file, replacing it atomically.
  static void SaveLocalVer(std::string_view strPath, std::string_view szVersion);
  // "0.0.0" when the file does not exist; a file of fewer than two lines is a
  // failed check (CheckError).
  static std::string ParseLocalVer(std::string_view strPath);

  // --- Helpers ----------------------------------------------------------

  // MD5 text (32 lower-case hexadecimal digits) of the UTF-8 bytes of s.
  static std::string getMD5Str(std::string_view s);

  // Scramble the first `length` bytes / descramble `length` bytes from
  // `start`, in place; a range outside the array throws std::out_of_range
  // and changes nothing.
  static Bytes& Code_ShiftByte(Bytes& bytes, int length);
  static Bytes& Decode_ShiftByte(Bytes& bytes, int start, int length);

  // True when bCheck holds; otherwise throws CheckError("[CHECK]" + strErro).
  static bool CHECK(bool bCheck, std::string_view strErro);

  // Resource mode, no merged file, no collection. Tests only.
  static void ResetForTests();
};

constexpr CFileMiddle::EM_ReadFlag operator|(CFileMiddle::EM_ReadFlag a, CFileMiddle::EM_ReadFlag b) {
  return static_cast<CFileMiddle::EM_ReadFlag>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr CFileMiddle::EM_ReadFlag operator&(CFileMiddle::EM_ReadFlag a, CFileMiddle::EM_ReadFlag b) {
  return static_cast<CFileMiddle::EM_ReadFlag>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}

}  // namespace hybrid
