#include "hybrid/tables/file_middle/tcfe.h"

#include "hybrid/foundation/log/tcfc.h"
#include "hybrid/foundation/log/tck.h"
#include "hybrid/foundation/text_number_parse.h"
#include "hybrid/foundation/text_search.h"
#include "hybrid/foundation/text_split.h"
#include "hybrid/foundation/text_utf16.h"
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
    result = ReplaceOrdinal(result, std::string(m_strPlatform_Start) + piece + std::string(m_strPlatform_End),
                            replacement);
  }
  return result;
}

std::string TransPlatform(std::string_view strRet) { return TransPlatform(strRet, TCFC::ChannelPlatform().value_or(-1)); }

bool GetDateValueFromFormatString(std::string_view strSrc, int& nYear, int& nMonth, int& nDay) {
  nYear = nMonth = nDay = 0;
  if (Utf16Length(strSrc) <= 14) return false;
  const std::size_t m0 = strSrc.find("{0}");
  if (m0 == std::string_view::npos) return false;
  const std::size_t m1 = strSrc.find("{1}", m0 + 3);
  if (m1 == std::string_view::npos) return false;
  const std::size_t m2 = strSrc.find("{2}", m1 + 3);
  if (m2 == std::string_view::npos) return false;
  auto year = TryParseInt32(strSrc.substr(0, m0));
  auto month = TryParseInt32(strSrc.substr(m0 + 3, m1 - m0 - 3));
  auto day = TryParseInt32(strSrc.substr(m1 + 3, m2 - m1 - 3));
  nYear = year.value_or(0);
  nMonth = month.value_or(0);
  nDay = day.value_or(0);
  return year && month && day;
}

void SetActive(host::GameObject* go, bool bActive) {
  if (!go) return;
  if (go->activeSelf() != bActive) go->SetActive(bActive);
}

}  // namespace hybrid::TCFE
