// Fuzz target for the INI line parsers: every input is a file of lines, read
// the way the configuration readers read it (comment, then section header,
// then key-value line), with the other parsers and value ranges exercised on
// every line as well. The parsers must never crash, read out of bounds or
// leave a cut line longer than it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "hybrid/channel/ini/ini_comment_component.h"
#include "hybrid/channel/ini/ini_exp_component.h"
#include "hybrid/channel/ini/ini_session_component.h"
#include "hybrid/channel/ini/ini_value_component.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hybrid::IniCommentComponent comment;
  hybrid::IniCommentComponent2 comment2;
  hybrid::IniSessionComponent session;
  hybrid::IniSessionComponent collected;

  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string raw(text.substr(start, end - start));
    start = end + 1;

    std::string first = raw;
    comment.Parse(first, true);
    if (first.size() > raw.size()) std::abort();

    std::string line = raw;
    if (comment2.Parse(line, true)) continue;
    if (line.size() > raw.size()) std::abort();
    if (session.Parse(line, true)) {
      if (session.GetName().size() + 2 > line.size()) std::abort();
      continue;
    }

    auto exp = std::make_shared<hybrid::IniExpComponent>();
    if (exp->Parse(line, false)) {
      collected.AddExp(exp, (raw.size() & 1) != 0);
      const int pieces = static_cast<int>(exp->Value().GetPieces().size());
      for (int lower = -1; lower <= pieces; ++lower) {
        for (int upper = -2; upper <= pieces; ++upper) {
          exp->GetValue(exp->GetKey(), lower, upper);
        }
      }
      collected.GetExp(exp->GetKey());
      exp->GetHashCode();
    }

    hybrid::IniValueComponent value(U':');
    std::string piece = raw;
    value.Parse(piece, (raw.size() & 2) != 0);
    value.GetValue(0, -1);
    value.GetValue(1, -1);
  }
  collected.GetExp(collected.GetExpSize() - 1);
  return 0;
}
