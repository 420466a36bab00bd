/*
 * Builds the request body; data() encodes each name and value separately, so a literal "&" or "="
 * inside one becomes "%26" or "%3D" and cannot be taken for a separator.
 */
#include "host/net/www_form.h"

namespace host {

std::string WWWForm::Encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so byte 0xC3 indexes kHex with 12 and 3.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string WWWForm::data() const {
  std::string out;
  for (const auto& [name, value] : fields_) {
    if (!out.empty()) out += '&';
    out += Encode(name);
    out += '=';
    out += Encode(value);
  }
  return out;
}

}  // namespace host
