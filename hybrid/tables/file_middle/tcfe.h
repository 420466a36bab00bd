// TCFE: small text utilities of the file layer and scene-object
// conveniences for the game code.
//
//   FindBrackets("a[x]b[y]", "[", "]")        -> {"x", "y"}
//   TransPlatform("cost [[=L:100=]]", p)      -> "cost 600" for a "Default"
//                                                pay rate of 6 per point
//   GetDateValueFromFormatString("2024{0}3{1}7{2}...", y, m, d)
//
// The text functions are pure apart from the pay-rate lookup and the log
// line of TransPlatform (main thread, like the pay-rate records). SetActive
// and GoFind are main thread only. (TCFE is a namespace of static
// utilities.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "hybrid/foundation/log/tcfc_helpers.h"

namespace hybrid::TCFE {

inline constexpr std::string_view m_strPlatform_Start = "[[=";
inline constexpr std::string_view m_strPlatform_End = "=]]";
inline bool m_bSoftNotReachable = false;

// From the start: find s, then e after it; collect the text between them and
// go on after e; stop when either is missing.
std::vector<std::string> FindBrackets(std::string_view str, std::string_view s, std::string_view e);

// Replaces every "[[=" cmd ":" value "=]]" piece by the platform's value:
// "L" gives value x the integer part of the "Default" pay rate's rate /
// point rate; any other command logs "invalid cmd:" + cmd and gives "EOF". A
// piece that is not exactly two parts around ":" fails a check (CheckError).
// Without a "Default" pay rate for the platform the text is returned as is.
std::string TransPlatform(std::string_view strRet, int nPlatform);
// With the channel object's platform, or -1 without a channel object.
std::string TransPlatform(std::string_view strRet);

// Year before "{0}", month between "{0}" and "{1}", day between "{1}" and
// "{2}", each a decimal integer (0 when it does not parse). False for a text
// of 14 UTF-16 units or fewer, a missing marker, or any part that does not
// parse. The foundation's DateValueFromFormatString (text_date.h), which the
// server list's opening dates read with too.
bool GetDateValueFromFormatString(std::string_view strSrc, int& nYear, int& nMonth, int& nDay);

// Changes the object's active state only when it differs; null is ignored.
void SetActive(host::GameObject* go, bool bActive);

// The first active component of type T in the loaded scenes, or null (also
// without an engine).
template <class T>
T* GoFind() {
  host::Engine* engine = host::Engine::CurrentOrNull();
  return engine ? engine->FindObjectOfType<T>() : nullptr;
}

// True when every bit of b is set in a.
template <TCFC::FlagValue T>
constexpr bool HasFlag(T a, T b) {
  return TCFC::HasFlag(a, b);
}

}  // namespace hybrid::TCFE
