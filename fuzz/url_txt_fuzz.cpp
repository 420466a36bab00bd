// Fuzz target for URL.txt: every input is the file's bytes, decoded the way
// the file is read (by its byte-order mark, UTF-8 otherwise) and parsed.
// The reader must never crash, and an address it names is a trimmed line
// without a line break or a comment marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "hybrid/channel/version/url_txt.h"
#include "hybrid/foundation/text_encoding.h"
#include "hybrid/foundation/text_trim.h"

namespace {

void CheckAddress(const std::optional<std::string>& address) {
  if (!address) return;
  if (address->empty()) std::abort();
  if (address->find_first_of("\r\n") != std::string::npos) std::abort();
  if (address->find("--") != std::string::npos) std::abort();
  if (hybrid::Trim(*address) != *address) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = hybrid::DecodeTextWithByteOrderMark(hybrid::ByteView(data, size));
  const hybrid::UrlTxtOverrides o = hybrid::ParseUrlTxt(text);
  CheckAddress(o.NOTICEURL);
  CheckAddress(o.VERCONFIGURL);
  CheckAddress(o.UPDATEINIURL);
  return 0;
}
