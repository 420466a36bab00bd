/*
 * Expands platform pieces inside text and offers small wrappers for dates and scene objects.
 * TransPlatform looks up the platform's pay rate, lets FindBrackets list the pieces between the
 * platform markers, and swaps each for its computed value. The one-argument overload takes the
 * platform from the channel query.
 */
#include "hybrid/tables/file_middle/tcfe.h"

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_date.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_search.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/tables/drama/tbl_info_e.h"
#include "hybrid/tables/file_middle/path_transforms.h"

namespace hybrid::TCFE {

std::vector<std::string> FindBrackets(std::string_view str, std::string_view s, std::string_view e) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= str.size()) {
    const std::size_t start = str.find(s, pos);
    if (start == std::string_view::npos) break;
    const std::size_t inner = start + s.size();
    const std::size_t end = str.find(e, inner);
    // An opening marker with no closing one ends the scan; pieces already found are kept.
    if (end == std::string_view::npos) break;
    out.emplace_back(str.substr(inner, end - inner));
    pos = end + e.size();
  }
  return out;
}

std::string TransPlatform(std::string_view strRet, int nPlatform) {
  const ST_QayRate_Platform* rate = CTBLInfoE::Inst()->GetQayRate(nPlatform);
  if (!rate) return std::string(strRet);
  std::string result(strRet);
  // The pieces are copies cut from strRet, so rewriting result inside the loop does not disturb
  // them.
  for (const std::string& piece : FindBrackets(strRet, m_strPlatform_Start, m_strPlatform_End)) {
    auto parts = Split(piece, U':');
    TCK::CHECK(parts.size() == 2, "TransPlatform piece must be cmd:value:" + piece);
    std::string replacement;
    if (parts[0] == "L") {
      replacement = std::to_string(rate->TransPTL(ParseInt32(parts[1])));
    } else {
      TCFC::TWARNING("invalid cmd:" + parts[0]);
      replacement = "EOF";
    }
    // The markers are put back around the piece so that the same text outside brackets stays as it
    // is.
    result = ReplaceOrdinal(result, std::string(m_strPlatform_Start) + piece + std::string(m_strPlatform_End),
                            replacement);
  }
  return result;
}

std::string TransPlatform(std::string_view strRet) { return TransPlatform(strRet, TCFC::ChannelPlatform().value_or(-1)); }

bool GetDateValueFromFormatString(std::string_view strSrc, int& nYear, int& nMonth, int& nDay) {
  return DateValueFromFormatString(strSrc, nYear, nMonth, nDay);
}

void SetActive(host::GameObject* go, bool bActive) {
  if (!go) return;
  if (go->activeSelf() != bActive) go->SetActive(bActive);
}

}  // namespace hybrid::TCFE
