/*
 * Expands a composite format in one left-to-right scan. FormatComposite copies literal text, folds
 * doubled braces, and reads an item's index, alignment and format before asking the chosen
 * argument for its text through ToText, which switches on the kind fixed when the argument was
 * captured. Padding is worked out last, once that text exists. Malformed input throws where the
 * scan meets it, so no partial result is returned.
 */
#include "hybrid/foundation/text_composite_format.h"

#include <stdexcept>

#include "hybrid/foundation/text_unicode.h"
#include "hybrid/foundation/text_utf16.h"

namespace hybrid {

namespace {

[[noreturn]] void ThrowInvalidFormat() { throw std::invalid_argument("Input string was not in a correct format."); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipSpaces(std::string_view f, std::size_t i) {
  while (i < f.size() && f[i] == ' ') ++i;
  return i;
}

}  // namespace

std::string FormatArg::ToText(std::string_view format) const {
  switch (kind_) {
    case Kind::Null:
      return {};
    case Kind::Bool:
      return bool_ ? "True" : "False";
    case Kind::Char: {
      std::string out;
      AppendUtf8(out, char_);
      return out;
    }
    case Kind::Double:
      return ToInvariantString(double_, format);
    case Kind::Float:
      return ToInvariantString(float_, format);
    case Kind::Text:
      return std::string(text_);
    // Integers and enumerations end up here: their constructors stored the raw bits and a function
    // instantiated for the type, which turns the bits back into the value.
    case Kind::Preformatted:
      return format_(bits_, format);
  }
  return {};
}

std::string FormatComposite(std::string_view f, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(f.size() + 16);
  std::size_t i = 0;
  const std::size_t n = f.size();
  while (i < n) {
    const char c = f[i];
    if (c == '}') {
      if (i + 1 < n && f[i + 1] == '}') {
        out.push_back('}');
        i += 2;
        continue;
      }
      ThrowInvalidFormat();
    }
    if (c != '{') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < n && f[i + 1] == '{') {
      out.push_back('{');
      i += 2;
      continue;
    }

    // A format item.
    ++i;
    if (i >= n || !IsDigit(f[i])) ThrowInvalidFormat();
    std::size_t index = 0;
    while (i < n && IsDigit(f[i])) {
      index = index * 10 + static_cast<std::size_t>(f[i] - '0');
      // Tested after each digit, so a long run of digits cannot overflow: the largest value
      // reached before the throw is 999999 * 10 + 9.
      if (index >= 1000000) ThrowInvalidFormat();
      ++i;
    }
    if (index >= args.size()) {
      throw std::invalid_argument(
          "Index (zero based) must be greater than or equal to zero and less than the size of the argument list.");
    }
    i = SkipSpaces(f, i);

    long long width = 0;
    bool leftAlign = false;
    if (i < n && f[i] == ',') {
      i = SkipSpaces(f, i + 1);
      if (i < n && f[i] == '-') {
        leftAlign = true;
        ++i;
      }
      if (i >= n || !IsDigit(f[i])) ThrowInvalidFormat();
      while (i < n && IsDigit(f[i])) {
        width = width * 10 + (f[i] - '0');
        if (width >= 1000000) ThrowInvalidFormat();
        ++i;
      }
      i = SkipSpaces(f, i);
    }

    std::string itemFormat;
    if (i < n && f[i] == ':') {
      ++i;
      while (true) {
        if (i >= n) ThrowInvalidFormat();
        const char ch = f[i];
        if (ch == '}') {
          // In "{0:F2}}}" the first two closing braces add one literal brace, making the format
          // "F2}", and the third ends the item.
          if (i + 1 < n && f[i + 1] == '}') {
            itemFormat.push_back('}');
            i += 2;
            continue;
          }
          break;
        }
        if (ch == '{') {
          if (i + 1 < n && f[i + 1] == '{') {
            itemFormat.push_back('{');
            i += 2;
            continue;
          }
          ThrowInvalidFormat();
        }
        itemFormat.push_back(ch);
        ++i;
      }
    }
    if (i >= n || f[i] != '}') ThrowInvalidFormat();
    ++i;

    std::string text = args[index].ToText(itemFormat);
    const std::size_t units = width > 0 ? Utf16Length(text) : 0;
    // Compared before subtracting because the values are unsigned. With "{0,5}" and 42 the text
    // has 2 units and gets 3 spaces; text longer than the width gets none and is not cut.
    const std::size_t pad = static_cast<std::size_t>(width) > units ? static_cast<std::size_t>(width) - units : 0;
    if (!leftAlign) out.append(pad, ' ');
    out += text;
    if (leftAlign) out.append(pad, ' ');
  }
  return out;
}

}  // namespace hybrid
