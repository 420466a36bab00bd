/*
 * Scans a UTF-16 table source for the byte range of each kept line, stores the ranges with an
 * id-and-level dictionary as a protobuf record, and later fetches single lines from the converted
 * copy through them. LoadFromFile feeds ScanLines, which cuts the bytes with ReadLine; AddDict and
 * FinishAddDict fill the dictionary, and Seriz and Parse carry the result through ToRecord and
 * FromRecord. LoadFileLine maps a stored offset to a place in the copy, gets the descriptor from
 * OpenConvertedCopy and runs ReadLine again on the descrambled bytes. Seriz and LoadFileLine
 * derive their file from the path, so it must be set first.
 */
#include "hybrid/tables/brief/tbl_file_brief.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>

#include "hybrid/foundation/files/xtfile.h"
#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/tables/brief/tbl_file_brief.pb.h"
#include "hybrid/tables/file_middle/byte_scramble.h"
#include "hybrid/tables/file_middle/cfile_middle.h"
#include "hybrid/tables/file_middle/converted_copy.h"
#include "hybrid/tables/file_middle/file_middle_detail.h"
#include "hybrid/update/paths/cres_path.h"
#include "hybrid/update/paths/xt_app_path.h"

namespace hybrid {

namespace {

// The comment and tab tests of the table rules, on a line's text; the
// byte-order mark that starts the file does not hide a comment behind it.
bool IsSkippedLine(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text.starts_with("//") || text.starts_with("\t");
}

}  // namespace

const CTBLFileBrief::FLine* CTBLFileBrief::GetLineByIdx(int idx) const {
  auto it = m_mLine.find(idx);
  return it == m_mLine.end() ? nullptr : &it->second;
}

const std::vector<int>* CTBLFileBrief::GetVLevByID(int id) const {
  auto it = m_mDict.find(id);
  return it == m_mDict.end() ? nullptr : &it->second;
}

int CTBLFileBrief::GetVLevCountByID(int id) const {
  const auto* list = GetVLevByID(id);
  return list ? static_cast<int>(list->size()) : 0;
}

int CTBLFileBrief::GetIdxByID(int id, int lev) const {
  const auto* list = GetVLevByID(id);
  if (!list || lev < 0 || lev >= static_cast<int>(list->size())) return -1;
  return (*list)[static_cast<std::size_t>(lev)];
}

// The list grows to lev + 1 entries with 0 in the gaps, and 0 also marks a free slot in the check.
// For a new id, lev 2 with idx 5 gives {0, 0, 5}; lev 1 can still be filled later, but another lev
// 2 fails.
void CTBLFileBrief::AddDict(int id, int lev, int idx) {
  auto& list = m_mDict[id];
  const std::string what = "id:" + std::to_string(id) + " Lev:" + std::to_string(lev) + " idx:" + std::to_string(idx) +
                           " Count:" + std::to_string(list.size());
  TCK::CHECK(lev >= 0, what);
  TCK::CHECK(static_cast<std::size_t>(lev) >= list.size() || list[static_cast<std::size_t>(lev)] == 0, what);
  if (list.size() < static_cast<std::size_t>(lev) + 1) list.resize(static_cast<std::size_t>(lev) + 1, 0);
  list[static_cast<std::size_t>(lev)] = idx;
}

void CTBLFileBrief::FinishAddDict() {
  m_flag = static_cast<EM_Flag>(static_cast<int>(m_flag) | static_cast<int>(EM_Flag::Dict));
}

// Bytes 41 00 0D 00 0A 00 read from 0 give "A" and 6: the LF is found at 4, the CR before it moves
// the end back to 2, and 4 + 2 is returned as the start of the next line.
int CTBLFileBrief::ReadLine(std::span<const std::uint8_t> buff, int idx, std::optional<std::string>& str) {
  str.reset();
  const std::size_t length = buff.size();
  if (idx < 0 || static_cast<std::size_t>(idx) >= length) return -1;
  const std::size_t from = static_cast<std::size_t>(idx);
  if ((length - from) % 2 != 0) TCK::CHECK(false, "ReadLine odd length:" + std::to_string(length - from));
  // LF is searched unit by unit, so a byte pair that straddles two
  // characters is never taken for a line end.
  for (std::size_t i = from; i + 1 < length; i += 2) {
    if (buff[i] != 0x0A || buff[i + 1] != 0x00) continue;
    std::size_t end = i;
    if (end >= from + 2 && buff[end - 2] == 0x0D && buff[end - 1] == 0x00) end -= 2;
    str = DecodeText(buff.subspan(from, end - from), TextEncoding::Utf16LE);
    return static_cast<int>(i + 2);
  }
  str = DecodeText(buff.subspan(from), TextEncoding::Utf16LE);
  return static_cast<int>(length);
}

void CTBLFileBrief::ScanLines(std::span<const std::uint8_t> file) {
  // Offsets, sizes and ReadLine's result are int, so positions past that range could not be
  // stored.
  TCK::CHECK(file.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()),
             "brief source too large:" + m_strPath);
  m_mLine.clear();
  int pos = 0;
  int ordinal = 0;
  for (;;) {
    std::optional<std::string> text;
    const int next = ReadLine(file, pos, text);
    if (next < 0) break;
    // A skipped line takes no ordinal, yet pos still moves past it. With a 24-byte title, a
    // 10-byte comment and then a record, the record is ordinal 1 at offset 34.
    if (!IsSkippedLine(*text)) m_mLine[ordinal++] = FLine{0, pos, next - pos};
    pos = next;
  }
  m_flag = static_cast<EM_Flag>(static_cast<int>(m_flag) | static_cast<int>(EM_Flag::Line));
}

void CTBLFileBrief::LoadFromFile(std::string_view strPath) {
  auto bytes = XTFile::ReadFileBin(strPath);
  if (!bytes) throw std::runtime_error("brief source not found: " + std::string(strPath));
  m_strPath = std::string(strPath);
  ScanLines(*bytes);
}

// Owns the descriptor, so copying is deleted: two owners would close the same number twice. The -1
// default lets an object whose open failed be destroyed without a close.
struct CTBLFileBrief::OpenCopy {
  OpenCopy() = default;
  OpenCopy(const OpenCopy&) = delete;
  OpenCopy& operator=(const OpenCopy&) = delete;
  ~OpenCopy() {
    if (fd >= 0) ::close(fd);
  }

  std::string full;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};

// The mutex guards m_copy for the whole call, while the caller reads outside it; the returned
// shared pointer keeps the descriptor open even if another thread swaps m_copy.file meanwhile.
std::shared_ptr<const CTBLFileBrief::OpenCopy> CTBLFileBrief::OpenConvertedCopy(std::int64_t& length) const {
  const std::string root = CResPath::GetLocalPath("");
  std::lock_guard lock(m_copy.mutex);
  if (m_copy.full.empty() || m_copy.source != m_strPath || m_copy.root != root) {
    // An empty full marks the cache as unset, so it is cleared first and assigned last; a refused
    // path is then worked out again on the next read.
    m_copy.full.clear();
    m_copy.file.reset();
    std::string resource = XTAppPath::Path2ResourcePath(m_strPath);
    // Existence is tested below on every read; a path that leaves the local
    // resource tree is refused here (with its warning) and not remembered.
    auto full = CFileMiddle::CalcFileFullPath(resource, /*bRelativeRoot=*/true, /*bMD5Name=*/true,
                                              /*bFileExist=*/false);
    if (!full) return nullptr;
    m_copy.source = m_strPath;
    m_copy.root = root;
    m_copy.resource = std::move(resource);
    m_copy.full = std::move(*full);
  }
  struct stat st {};
  if (::stat(m_copy.full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    m_copy.file.reset();
    TCFC::TWARNING("ReadFileText File Not Exist:" + m_copy.full + " Real:" + m_copy.resource);
    return nullptr;
  }
  // Device and inode together identify the file. The open descriptor holds the old inode, so a
  // replacement shows a different pair, whereas a rewrite in place keeps the descriptor and only
  // the length from stat changes.
  if (!m_copy.file || m_copy.file->dev != st.st_dev || m_copy.file->ino != st.st_ino) {
    // First read, or the file at the path was replaced: readers still
    // holding the old descriptor finish on it.
    m_copy.file.reset();
    auto file = std::make_shared<OpenCopy>();
    file->full = m_copy.full;
    file->fd = ::open(m_copy.full.c_str(), O_RDONLY | O_CLOEXEC);
    // fstat overwrites st with the facts of the file really opened, as the path may have been
    // replaced since stat; the identity and length below must belong to this descriptor.
    if (file->fd < 0 || ::fstat(file->fd, &st) != 0) throw std::runtime_error("cannot open " + m_copy.full);
    file->dev = st.st_dev;
    file->ino = st.st_ino;
    m_copy.file = std::move(file);
  }
  length = static_cast<std::int64_t>(st.st_size);
  return m_copy.file;
}

std::optional<std::string> CTBLFileBrief::LoadFileLine(int idx) const {
  const FLine* line = GetLineByIdx(idx);
  if (!line) return std::nullopt;
  std::int64_t fileLength = 0;
  const std::shared_ptr<const OpenCopy> copy = OpenConvertedCopy(fileLength);
  if (!copy) return std::nullopt;
  // The copy lacks the source's two-byte mark, which belongs to the line at
  // offset 0.
  const std::int64_t start =
      kConvertedHeaderUnicode + (line->offset == 0 ? 0 : static_cast<std::int64_t>(line->offset) - 2);
  const std::int64_t count = line->offset == 0 ? static_cast<std::int64_t>(line->size) - 2 : line->size;
  // The diagnostic text is built only when a check fails.
  const auto where = [&] {
    return " line:" + std::to_string(idx) + " offset:" + std::to_string(line->offset) +
           " size:" + std::to_string(line->size) + " file:" + copy->full;
  };
  if (!(line->offset >= 0 && count >= 0 && start >= kConvertedHeaderUnicode && start + count <= fileLength))
    TCK::CHECK(false, "LoadFileLine outside the converted copy" + where());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  std::int64_t got = 0;
  while (got < count) {
    // pread takes its position as an argument and leaves the shared file position alone, so
    // threads can use one descriptor together. It may return fewer bytes than asked, hence the
    // loop.
    const ssize_t n = ::pread(copy->fd, bytes.data() + got, static_cast<std::size_t>(count - got),
                              static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // an error, or the file was cut short since its length was taken
    got += n;
  }
  if (got != count) TCK::CHECK(false, "LoadFileLine read short" + where());
  ShiftBytes(bytes);
  std::optional<std::string> text;
  const int end = ReadLine(bytes, 0, text);
  // An LF before the last pair makes ReadLine stop early, which shows that the range does not hold
  // exactly one line; a last line without an LF still returns count.
  if (end != count) TCK::CHECK(false, "LoadFileLine length mismatch:" + std::to_string(end) + where());
  return text;
}

std::string CTBLFileBrief::_GetSerizPath(std::string_view strFilePath) {
  return file_middle_detail::BriefSerizPath(strFilePath);
}

void CTBLFileBrief::ToRecord(pb::CTBLFileBrief& record) const {
  record.Clear();
  record.set_m_strpath(m_strPath);
  record.set_m_strmd5(m_strMD5);
  record.set_m_flag(static_cast<int>(m_flag));
  auto& lines = *record.mutable_m_mline();
  for (const auto& [key, line] : m_mLine) {
    pb::FLine& out = lines[key];
    out.set_idx(line.idx);
    out.set_offset(line.offset);
    out.set_size(line.size);
  }
  auto& dict = *record.mutable_m_mdict();
  for (const auto& [id, levels] : m_mDict) {
    pb::LevList& out = dict[id];
    // The zeros of unused levels are written too, because a value's place in the list is its
    // level.
    for (int v : levels) out.add_values(v);
  }
}

CTBLFileBrief CTBLFileBrief::FromRecord(const pb::CTBLFileBrief& record) {
  CTBLFileBrief brief;
  brief.m_strPath = record.m_strpath();
  brief.m_strMD5 = record.m_strmd5();
  brief.m_flag = static_cast<EM_Flag>(record.m_flag());
  for (const auto& [key, line] : record.m_mline()) brief.m_mLine[key] = FLine{line.idx(), line.offset(), line.size()};
  for (const auto& [id, levels] : record.m_mdict())
    brief.m_mDict[id] = std::vector<int>(levels.values().begin(), levels.values().end());
  return brief;
}

std::vector<std::uint8_t> CTBLFileBrief::ToBytes() const {
  pb::CTBLFileBrief record;
  ToRecord(record);
  // Protobuf does not fix the order in which map entries are written, so equal briefs need the
  // deterministic writer to come out as equal bytes.
  return CFileMiddle::SerializeDeterministic(record);
}

CTBLFileBrief CTBLFileBrief::FromBytes(std::span<const std::uint8_t> bytes) {
  pb::CTBLFileBrief record;
  if (!record.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
    throw std::runtime_error("brief record does not decode");
  return FromRecord(record);
}

std::string CTBLFileBrief::Seriz() const {
  pb::CTBLFileBrief record;
  ToRecord(record);
  return CFileMiddle::WritePNFile(record, _GetSerizPath(m_strPath), /*bMD5Name=*/true);
}

std::shared_ptr<CTBLFileBrief> CTBLFileBrief::Parse(std::string_view strSerizPath) {
  auto record = CFileMiddle::ReadPNFile<pb::CTBLFileBrief>(strSerizPath, /*bRelativeRoot=*/true, /*bMD5Name=*/true);
  if (!record) return nullptr;
  return std::make_shared<CTBLFileBrief>(FromRecord(*record));
}

}  // namespace hybrid
