/*
 * Converts text between UTF-8 and the CP936 byte encoding, with one iconv loop serving both
 * directions. Each call opens a Converter and passes Run a lambda for input that iconv rejects.
 * The lambda appends "?" and answers how many input bytes to pass over, and the loop resumes
 * behind them.
 */
#include "hybrid/foundation/text_gb2312.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "hybrid/foundation/text_unicode.h"

namespace hybrid {

namespace {

constexpr const char* kCodePage = "CP936";

// One iconv conversion descriptor; not shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // Throwing here means the destructor never runs, so iconv_close is not given the invalid
    // descriptor.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in` into `out`, calling onInvalid(rest) at every sequence it
  // cannot convert; onInvalid appends its stand-in and answers how many
  // input bytes to skip.
  template <typename OnInvalid>
  void Run(std::string_view in, std::string& out, OnInvalid onInvalid) {
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t used = out.size();
    out.resize(used + in.size() * 2 + 16);
    while (srcLeft > 0) {
      char* dst = out.data() + used;
      std::size_t dstLeft = out.size() - used;
      // iconv moves src and dst and lowers both counts, so a full output (E2BIG) only needs more
      // room and another turn. dst is taken afresh each turn because resize may move the buffer.
      const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      used = static_cast<std::size_t>(dst - out.data());
      if (r != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2 + 16);
        continue;
      }
      // EILSEQ (cannot convert) or EINVAL (cut short at the end).
      out.resize(used);
      const std::size_t skip = onInvalid(std::string_view(src, srcLeft), out);
      used = out.size();
      out.resize(used + srcLeft * 2 + 16);
      src += skip;
      srcLeft -= skip;
    }
    out.resize(used);
  }

 private:
  iconv_t cd_;
};

bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

}  // namespace

Bytes EncodeGb2312(std::string_view text) {
  const std::string clean = SanitizeUtf8(text);
  std::string out;
  Converter(kCodePage, "UTF-8").Run(clean, out, [](std::string_view rest, std::string& o) {
    o.push_back('?');
    // Skipping the whole character, not one byte, gives a four-byte character a single "?".
    return DecodeUtf8(rest, 0).length;
  });
  return Bytes(out.begin(), out.end());
}

std::string DecodeGb2312(ByteView bytes) {
  std::string out;
  const std::string_view in(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Converter("UTF-8", kCodePage).Run(in, out, [](std::string_view rest, std::string& o) -> std::size_t {
    o.push_back('?');
    const auto lead = static_cast<unsigned char>(rest[0]);
    // 0x81 0x20 gives "?" for the lead byte alone, and the space is then converted normally.
    if (lead >= 0x81 && lead <= 0xFE && rest.size() >= 2 && IsTrailByte(static_cast<unsigned char>(rest[1]))) {
      return 2;
    }
    return 1;
  });
  return out;
}

}  // namespace hybrid
