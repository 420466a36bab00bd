// Response heads come from any server the layer talks to (and from whatever
// sits between): the input is the head's lines as libcurl hands them over,
// one at a time. Reading them never crashes or overflows; a status line
// starts the head over, the status read is a number of at most three digits,
// and every header kept is trimmed. The length and range headers read as
// the downloads read them: a length is the number the header's digits
// spell, a range runs forwards.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/net/transfer.h"
#include "hybrid/update/download/single_uwr_download_unit.h"

namespace {

bool Trimmed(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return s.empty() || (!blank(s.front()) && !blank(s.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  host::ResponseHead head;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;  // the line end stays, as libcurl gives it
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    const std::size_t before = head.headers.size();
    const host::HeadLine kind = host::ReadHeadLine(head, line);
    switch (kind) {
      case host::HeadLine::Status:
        if (!head.headers.empty() || head.status < 0 || head.status > 999) __builtin_trap();
        break;
      case host::HeadLine::Header:
        if (head.headers.size() != before && head.headers.size() != before + 1) __builtin_trap();
        if (head.headers.empty() || !Trimmed(head.headers.back().first)) __builtin_trap();
        break;
      case host::HeadLine::End:
      case host::HeadLine::Ignored:
        if (head.headers.size() != before) __builtin_trap();
        break;
    }
  }
  for (const auto& [name, value] : head.headers) {
    if (name == "Content-Length") {
      if (const auto length = host::ReadContentLength(value)) {
        const std::size_t digit = value.find_first_not_of('0');
        if (std::to_string(*length) != (digit == std::string::npos ? "0" : value.substr(digit))) __builtin_trap();
      }
    }
    if (name == "Content-Range") {
      const auto range = hybrid::ParseContentRange(value);
      if (range && (range->first < 0 || range->last < range->first || (range->total && *range->total < 0)))
        __builtin_trap();
    }
  }
  return 0;
}
