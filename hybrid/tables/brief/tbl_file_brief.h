// CTBLFileBrief: the stored index (brief) of one table file: the byte
// position and length of every line that is neither a comment nor begins
// with a tab, and optionally a dictionary from (record id, level) to line.
//
// A brief is built once from the plain source table (UTF-16 LE with a
// byte-order mark; LoadFromFile scans it, the loader's BuildBriefFromFile
// fills the dictionary), saved as a record file ("<table>.brf" through
// CFileMiddle::WritePNFile, Seriz) and read back at run time (Parse). A
// brief-backed CTBLLoader then reads only the title line and fetches each
// record from the table's converted local copy by byte offset (LoadFileLine).
//
// Line ordinals: 0 is the title line, 1.. the records; empty lines take an
// ordinal here (unlike in the loader). FLine.offset is a byte offset into the
// source file, FLine.size runs to just after the line's LF (the CR LF and,
// for line 0, the byte-order mark included).
//
// States: empty, lines scanned (Line bit), dictionary finished (Dict bit); a
// brief read back has the bits it was saved with.
//
// Record reads: the brief keeps the converted copy's path (worked out again
// when the brief's path or the local resource tree changes) and one open
// descriptor on the copy, opened on the first read and opened again when the
// file at that path is no longer the one open (replaced or removed and
// written anew). Copies and moves of a brief start without them.
//
// Threads: LoadFileLine may run on several threads at once for one brief;
// everything else is not thread-safe (no change of a brief while it is read).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hybrid {

namespace pb {
class CTBLFileBrief;
}

class CTBLFileBrief {
 public:
  // What the brief holds (bits). (NULL cannot be a C++ name; NULL_ stands
  // for it.)
  enum class EM_Flag : int { NULL_ = 0, Line = 1, Dict = 2, FULL = 3 };

  // One line of the source file.
  struct FLine {
    int idx = 0;     // never set
    int offset = 0;  // byte offset of the line's first byte in the source file
    int size = 0;    // bytes up to just after the line's LF
  };

  CTBLFileBrief() = default;
  CTBLFileBrief(const CTBLFileBrief&) = default;
  CTBLFileBrief& operator=(const CTBLFileBrief&) = default;
  CTBLFileBrief(CTBLFileBrief&&) = default;
  CTBLFileBrief& operator=(CTBLFileBrief&&) = default;

  const std::string& FilePath() const { return m_strPath; }
  void SetFilePath(std::string_view path) { m_strPath = std::string(path); }
  const std::string& MD5() const { return m_strMD5; }
  void SetMD5(std::string_view md5) { m_strMD5 = std::string(md5); }
  EM_Flag Flag() const { return m_flag; }
  void SetFlag(EM_Flag flag) { m_flag = flag; }
  bool HasFlag(EM_Flag bit) const { return (static_cast<int>(m_flag) & static_cast<int>(bit)) == static_cast<int>(bit); }

  // Number of line entries.
  int LineCount() const { return static_cast<int>(m_mLine.size()); }
  // The line with that ordinal, or null.
  const FLine* GetLineByIdx(int idx) const;
  const std::map<int, FLine>& Lines() const { return m_mLine; }

  // The level list of an id (per level the line ordinal, 0 for none), or
  // null; its length or 0.
  const std::vector<int>* GetVLevByID(int id) const;
  int GetVLevCountByID(int id) const;
  // The line ordinal of (id, lev) (which may be 0), or -1 when the id has no
  // list or lev is outside it.
  int GetIdxByID(int id, int lev) const;
  const std::map<int, std::vector<int>>& Dict() const { return m_mDict; }

  // Records line idx for (id, lev): a second record for the same id and
  // level fails a check ("id:" + id + " Lev:" + lev + " idx:" + idx +
  // " Count:" + list length); a negative level fails a check as well.
  void AddDict(int id, int lev, int idx);
  // Sets the Dict bit.
  void FinishAddDict();

  // Scans the source table at exactly strPath for line positions and sets
  // the Line bit (replacing earlier lines). A missing or unreadable file
  // throws std::runtime_error; an odd byte count fails a check.
  void LoadFromFile(std::string_view strPath);
  // The same over bytes already read (the whole source file).
  void ScanLines(std::span<const std::uint8_t> file);

  // Line idx read from the table's converted local copy
  // (CFileMiddle::CalcFileFullPath of Path2ResourcePath(FilePath()), MD5
  // name, local resource tree): the copy holds the source text without its
  // byte-order mark behind a 68-byte header, scrambled. The line at source
  // offset 0 (which carries the mark) is read from byte 68 for size - 2
  // bytes, any other line from offset - 2 + 68 for size bytes; the bytes are
  // descrambled and read with ReadLine. nullopt when the brief has no line
  // idx or the copy does not exist ("ReadFileText File Not Exist:" + full
  // path + " Real:" + resource path). A line whose bytes lie outside the
  // copy, or which does not end exactly at the end of its bytes, fails a
  // check; nothing is read outside the copy. A copy that exists but cannot
  // be opened throws std::runtime_error.
  std::optional<std::string> LoadFileLine(int idx) const;

  // One UTF-16 LE line of buff from byte idx: str is the text up to the next
  // LF (0A 00 at an even distance from idx) without a CR (0D 00) right
  // before it, or to the end of the buffer; the result is the index just
  // past the LF (the buffer's length without one). idx at or beyond the end
  // gives -1 and nullopt. An odd number of bytes from idx to the end fails a
  // check.
  static int ReadLine(std::span<const std::uint8_t> buff, int idx, std::optional<std::string>& str);

  // The brief path of a table path: XTAppPath::Path2ResourcePath, then its
  // directory joined with the file name without extension + ".brf".
  static std::string _GetSerizPath(std::string_view strFilePath);
  // Writes the brief as a record file (MD5 name, local resource tree) at
  // _GetSerizPath(FilePath()); returns the full path written.
  std::string Seriz() const;
  // The brief saved for a brief path, or null when its file does not exist.
  // A record that does not decode throws std::runtime_error.
  static std::shared_ptr<CTBLFileBrief> Parse(std::string_view strSerizPath);

  // The stored record and back.
  void ToRecord(pb::CTBLFileBrief& record) const;
  static CTBLFileBrief FromRecord(const pb::CTBLFileBrief& record);
  // The unscrambled record bytes and back (fuzzing, tools); FromBytes throws
  // std::runtime_error for bytes that do not decode.
  std::vector<std::uint8_t> ToBytes() const;
  static CTBLFileBrief FromBytes(std::span<const std::uint8_t> bytes);

 private:
  // One open descriptor on a converted copy (with its path and identity),
  // closed when the last reader lets go of it.
  struct OpenCopy;

  // What LoadFileLine keeps between reads. Not part of the brief's value: a
  // copied or moved brief starts empty and fills it on its first read.
  struct CopyCache {
    CopyCache() = default;
    CopyCache(const CopyCache&) noexcept {}
    CopyCache& operator=(const CopyCache&) noexcept { return *this; }

    std::mutex mutex;
    std::string source;    // m_strPath the path below was worked out for
    std::string root;      // local resource tree it was worked out under
    std::string resource;  // Path2ResourcePath(source)
    std::string full;      // the copy's full path; empty: not worked out
    std::shared_ptr<const OpenCopy> file;
  };

  // The brief's converted copy, open, and its current length; null (after
  // the missing-file warning) when there is none.
  std::shared_ptr<const OpenCopy> OpenConvertedCopy(std::int64_t& length) const;

  std::string m_strPath;
  std::string m_strMD5;
  EM_Flag m_flag = EM_Flag::NULL_;
  std::map<int, FLine> m_mLine;
  std::map<int, std::vector<int>> m_mDict;
  mutable CopyCache m_copy;
};

}  // namespace hybrid
