// The brief-backed side of CTBLLoader: attaching a stored index and reading
// single records through it. (The brief-building members are defined with
// the brief, hybrid/tables/brief/tbl_loader_brief.cpp.)
#include <string>

#include "hybrid/foundation/log/tck.h"
#include "hybrid/tables/brief/tbl_file_brief.h"
#include "hybrid/tables/loader/tbl_line_scan.h"
#include "hybrid/tables/loader/tbl_loader.h"

namespace hybrid {

namespace {

bool IsRecordLine(std::string_view line) {
  return !line.empty() && !tbl_scan::IsComment(line) && !tbl_scan::BeginsWithTab(line);
}

}  // namespace

void CTBLLoader::SetBrief(std::shared_ptr<CTBLFileBrief> brf) {
  if (brf == m_brf) return;
  if (!brf) {
    m_brf.reset();
    return;
  }
  // Must run before the name and columns are taken from the new brief, because it forgets both.
  Clear();
  m_brf = std::move(brf);
  // Without line positions the loader stays cleared, and BriefLine returns null.
  if (!m_brf->HasFlag(CTBLFileBrief::EM_Flag::Line)) return;
  m_strFileName = m_brf->FilePath();
  const std::optional<std::string> title = m_brf->LoadFileLine(0);
  TCK::CHECK(title && IsRecordLine(*title), "Brief title line is empty or a comment:" + m_strFileName);
  tbl_scan::SplitTabsNonEmpty(*title, m_vSplit);
  SetColumns(m_vSplit);
  TCK::CHECK(ColCount() > 0, "Brief has no column:" + m_strFileName);
}

// Builds a new record from one stored line, cut or padded to the title's column count as in a full
// load. An absent or empty line gives null, while a comment or tab-led line fails the check.
CTBLLoader::LinePtr CTBLLoader::BriefLine(int idx) const {
  if (!m_brf || !m_brf->HasFlag(CTBLFileBrief::EM_Flag::Line) || idx < 0) return nullptr;
  const std::optional<std::string> text = m_brf->LoadFileLine(idx + 1);
  if (!text || text->empty()) return nullptr;
  TCK::CHECK(IsRecordLine(*text), "Brief record line is not a record:" + m_strFileName);
  std::vector<std::string_view> pieces;
  tbl_scan::SplitTabs(*text, pieces);
  auto line = std::make_shared<SLine>();
  const auto count = static_cast<std::size_t>(ColCount());
  line->vCells.reserve(count);
  // The pieces are views into text, so they are copied before it goes out of scope.
  for (std::size_t i = 0; i < pieces.size() && i < count; ++i) line->vCells.emplace_back(pieces[i]);
  line->vCells.resize(count);
  return line;
}

}  // namespace hybrid
