/*
 * Formats numbers as text in the managed runtime's standard ("F2", "X8") and custom ("#,##0.00")
 * formats, independent of locale. FormatReal and FormatIntegerInvariant first let
 * ParseStandardFormat decide which kind of format they have. Except for hexadecimal and plain
 * integer output, the value then becomes a NumberBuffer of decimal digits and a scale. The Append
 * functions or FormatCustom lay those digits out without further arithmetic on the value. Rounding
 * has to happen before layout: std::to_chars does it for real numbers in standard formats,
 * RoundDigits for integers and custom formats.
 */
#include "hybrid/foundation/text_number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace hybrid {

namespace {

// The largest precision accepted. It also bounds the buffers that RealFixed and RealSignificant
// allocate.
constexpr int kMaxPrecision = 999;

[[noreturn]] void ThrowBadFormat() { throw std::invalid_argument("Format specifier was invalid."); }

// A number as decimal digits: value = 0.digits x 10^scale. `digits` has no
// leading and no trailing zeros; zero is the empty digit text with scale 0.
struct NumberBuffer {
  // 1234.5 is held as digits "12345" with scale 4, and 0.05 as "5" with scale -1. Multiplying by a
  // power of ten therefore only changes the scale.
  bool negative = false;
  std::string digits;
  int scale = 0;
  bool isFloat = false;  // floating point keeps the sign of zero

  bool HasDigit(std::size_t i) const { return i < digits.size(); }
};

// Restores the buffer's form after digits were collected. Dropping a leading zero lowers the scale
// by one, while trailing zeros carry no value: "00120" with scale 5 becomes "12" with scale 3,
// still 120.
void Normalize(NumberBuffer& b) {
  std::size_t lead = 0;
  while (lead < b.digits.size() && b.digits[lead] == '0') ++lead;
  b.digits.erase(0, lead);
  b.scale -= static_cast<int>(lead);
  while (!b.digits.empty() && b.digits.back() == '0') b.digits.pop_back();
  if (b.digits.empty()) b.scale = 0;
}

// Reads the output of std::to_chars for a non-negative value, in fixed or
// scientific form.
NumberBuffer BufferFromChars(std::string_view text, bool negative) {
  NumberBuffer b;
  b.negative = negative;
  b.isFloat = true;
  int pointPos = -1;
  int exponent = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      b.digits.push_back(c);
    } else if (c == '.') {
      pointPos = static_cast<int>(b.digits.size());
    } else if (c == 'e') {
      std::string_view e = text.substr(i + 1);
      // std::from_chars does not accept a leading "+", which std::to_chars writes for exponents
      // that are not negative.
      if (!e.empty() && e.front() == '+') e.remove_prefix(1);
      std::from_chars(e.data(), e.data() + e.size(), exponent);
      break;
    }
  }
  // The scale is the count of digits before the point plus the exponent. "1.5e+02" gives digits
  // "15" and scale 1 + 2 = 3, which is 150. "0.05" gives "005" with scale 1, which Normalize turns
  // into "5" with scale -1.
  b.scale = (pointPos < 0 ? static_cast<int>(b.digits.size()) : pointPos) + exponent;
  Normalize(b);
  return b;
}

template <typename T>
NumberBuffer RealFixed(T magnitude, bool negative, int decimals) {
  // The largest double has 309 digits before the point, so 400 plus the decimals holds any finite
  // value.
  std::string buf(400 + static_cast<std::size_t>(decimals), '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::fixed, decimals);
  return BufferFromChars(std::string_view(buf.data(), static_cast<std::size_t>(r.ptr - buf.data())), negative);
}

template <typename T>
NumberBuffer RealSignificant(T magnitude, bool negative, int significantDigits) {
  std::string buf(32 + static_cast<std::size_t>(significantDigits), '\0');
  // The precision of the scientific form counts only the digits behind the point, hence one less
  // than the significant digits wanted.
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::scientific,
                         significantDigits - 1);
  return BufferFromChars(std::string_view(buf.data(), static_cast<std::size_t>(r.ptr - buf.data())), negative);
}

template <typename T>
NumberBuffer RealShortest(T magnitude, bool negative) {
  char buf[64];
  // Without a precision, std::to_chars writes the fewest digits that read back as the same value
  // of type T.
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  return BufferFromChars(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), negative);
}

NumberBuffer IntegerBuffer(bool negative, std::uint64_t magnitude) {
  NumberBuffer b;
  b.negative = negative;
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
  b.digits.assign(buf, r.ptr);
  b.scale = static_cast<int>(b.digits.size());
  Normalize(b);
  // An integer zero has no sign, whatever the caller passed. BufferFromChars, in contrast, keeps
  // the sign of a floating-point zero.
  if (b.digits.empty()) b.negative = false;
  return b;
}

// Keeps `pos` digits, rounding the digit text half away from zero.
void RoundDigits(NumberBuffer& b, int pos) {
  // `pos` may be negative or beyond the last digit. A negative one means the value lies below the
  // last place kept, so every digit goes and the result is zero.
  int i = 0;
  const int size = static_cast<int>(b.digits.size());
  while (i < pos && i < size) ++i;
  // Only the first dropped digit decides. Rounding up passes back over nines, which would become
  // zeros and are cut off: "1299" kept to 3 digits becomes "13".
  if (i == pos && i < size && b.digits[static_cast<std::size_t>(i)] >= '5') {
    while (i > 0 && b.digits[static_cast<std::size_t>(i - 1)] == '9') --i;
    if (i > 0) {
      b.digits[static_cast<std::size_t>(i - 1)]++;
    } else {
      // All kept digits were nines, or none were kept, so the carry makes a new leading digit.
      // "996" with scale 3 kept to 2 digits becomes "1" with scale 4, which is 1000; "6" with
      // scale 0 kept to 0 digits becomes "1" with scale 1.
      ++b.scale;
      b.digits[0] = '1';
      i = 1;
    }
    b.digits.resize(static_cast<std::size_t>(i));
  } else {
    b.digits.resize(static_cast<std::size_t>(i));
    while (!b.digits.empty() && b.digits.back() == '0') b.digits.pop_back();
  }
  if (b.digits.empty()) {
    if (!b.isFloat) b.negative = false;
    b.scale = 0;
  }
}

void AppendExponent(std::string& out, int value, char expChar, int minDigits, bool positiveSign) {
  out.push_back(expChar);
  if (value < 0) {
    out.push_back('-');
    value = -value;
  } else if (positiveSign) {
    out.push_back('+');
  }
  std::string digits = std::to_string(value);
  // Padding goes between the sign and the digits: 5 with three digits at least and a positive sign
  // gives "E+005".
  if (static_cast<int>(digits.size()) < minDigits) out.append(static_cast<std::size_t>(minDigits) - digits.size(), '0');
  out += digits;
}

// Integer part, optionally grouped by three, then `decimals` fraction digits.
void AppendFixed(std::string& out, const NumberBuffer& b, int decimals, bool grouped) {
  // Copies digits without rounding, so the caller must already have rounded to `decimals`. Places
  // beyond the stored digits are filled with "0": "12" with scale 5 is written as "12000".
  std::size_t cur = 0;
  int digPos = b.scale;
  if (digPos > 0) {
    std::string whole;
    for (int i = 0; i < digPos; ++i) {
      whole.push_back(b.HasDigit(cur) ? b.digits[cur++] : '0');
    }
    if (grouped) {
      // Working from the right keeps the positions still to come valid, as an insertion shifts
      // only what follows it: "1234567" becomes "1234,567", then "1,234,567".
      for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<std::size_t>(at), 1, ',');
    }
    out += whole;
  } else {
    out.push_back('0');
  }
  if (decimals > 0) {
    out.push_back('.');
    // A negative scale stands for zeros between the point and the first digit. "5" with scale -2
    // and three decimals writes two zeros and then the digit, giving "0.005".
    if (digPos < 0) {
      const int zeros = std::min(-digPos, decimals);
      out.append(static_cast<std::size_t>(zeros), '0');
      decimals -= zeros;
    }
    for (; decimals > 0; --decimals) out.push_back(b.HasDigit(cur) ? b.digits[cur++] : '0');
  }
}

void AppendScientific(std::string& out, const NumberBuffer& b, int significantDigits, char expChar) {
  std::size_t cur = 0;
  out.push_back(b.HasDigit(cur) ? b.digits[cur++] : '0');
  if (significantDigits != 1) out.push_back('.');
  while (--significantDigits > 0) out.push_back(b.HasDigit(cur) ? b.digits[cur++] : '0');
  // The exponent is scale - 1 because one digit stands before the point, while the buffer has none
  // there. Zero has scale 0 and would otherwise show an exponent of -1.
  AppendExponent(out, b.digits.empty() ? 0 : b.scale - 1, expChar, 3, true);
}

void AppendGeneral(std::string& out, const NumberBuffer& b, int maxDigits, char expChar) {
  int digPos = b.scale;
  bool scientific = false;
  // Scientific form is taken when the integer part needs more than maxDigits places or more than
  // three zeros follow the point. 0.0001 has scale -3 and stays as it is; 0.00001 has scale -4 and
  // becomes "1E-05".
  if (digPos > maxDigits || digPos < -3) {
    digPos = 1;
    scientific = true;
  }
  std::size_t cur = 0;
  if (digPos > 0) {
    do {
      out.push_back(b.HasDigit(cur) ? b.digits[cur++] : '0');
    } while (--digPos > 0);
  } else {
    out.push_back('0');
  }
  // The point appears only when digits are left, so whole numbers end without one. In scientific
  // form digPos was set to 1, which puts one digit before the point.
  if (b.HasDigit(cur) || digPos < 0) {
    out.push_back('.');
    for (; digPos < 0; ++digPos) out.push_back('0');
    while (b.HasDigit(cur)) out.push_back(b.digits[cur++]);
  }
  if (scientific) AppendExponent(out, b.scale - 1, expChar, 2, true);
}

std::string Fixed(const NumberBuffer& b, int decimals, bool grouped) {
  std::string out;
  // A floating-point value that rounded to zero keeps its sign here: -0.001 with two decimals
  // gives "-0.00".
  if (b.negative) out.push_back('-');
  AppendFixed(out, b, decimals, grouped);
  return out;
}

std::string Percent(const NumberBuffer& b, int decimals) {
  std::string out = Fixed(b, decimals, true);
  out += " %";
  return out;
}

// Start of the format section for positive (0), negative (1) or zero (2)
// values; 0 when the format has no such section.
std::size_t FindSection(std::string_view format, int section) {
  if (section == 0) return 0;
  std::size_t src = 0;
  const std::size_t n = format.size();
  while (true) {
    if (src >= n) return 0;
    const char ch = format[src++];
    switch (ch) {
      case '\'':
      case '"':
        // Quoted text and escaped characters are stepped over, so a ";" inside them does not end a
        // section.
        while (src < n && format[src] != '\0' && format[src++] != ch) {
        }
        break;
      case '\\':
        if (src < n && format[src] != '\0') ++src;
        break;
      case ';':
        if (--section != 0) break;
        // An empty section counts as absent. In "0;;none" negative values use the first section
        // and zero uses "none".
        if (src < n && format[src] != '\0' && format[src] != ';') return src;
        return 0;
      case '\0':
        return 0;
      default:
        break;
    }
  }
}

bool IsPerMilleAt(std::string_view format, std::size_t src) {
  // U+2030 follows its lead byte at src - 1.
  return src + 1 < format.size() && format[src] == '\x80' && format[src + 1] == '\xB0';
}

// Works in two passes over the chosen section. The first counts digit places, scaling marks and
// grouping, which settles where to round; the second writes the output, taking digits from the
// buffer place by place. Both passes must skip quotes, escapes and exponents alike, or the counts
// no longer match the places written.
std::string FormatCustom(NumberBuffer number, std::string_view format) {
  const std::size_t n = format.size();
  // The section is picked from the value before rounding. A negative value with a section of its
  // own gets no automatic sign: -5 in "0;(0)" gives "(5)".
  std::size_t section = FindSection(format, number.digits.empty() ? 2 : (number.negative ? 1 : 0));

  int digitCount, decimalPos, firstDigit, lastDigit, thousandPos, thousandCount, scaleAdjust;
  bool scientific, thousandSeps;
  while (true) {
    digitCount = 0;
    decimalPos = -1;
    firstDigit = 0x7FFFFFFF;
    lastDigit = 0;
    scientific = false;
    thousandPos = -1;
    thousandCount = 0;
    thousandSeps = false;
    scaleAdjust = 0;
    std::size_t src = section;
    while (src < n) {
      const char ch = format[src++];
      if (ch == '\0' || ch == ';') break;
      switch (ch) {
        case '#':
          ++digitCount;
          break;
        case '0':
          // firstDigit and lastDigit mark the outermost "0" places. Between them a digit is always
          // written, while a "#" outside may stay empty.
          if (firstDigit == 0x7FFFFFFF) firstDigit = digitCount;
          ++digitCount;
          lastDigit = digitCount;
          break;
        case '.':
          if (decimalPos < 0) decimalPos = digitCount;
          break;
        case ',':
          // A comma counts only after a digit place and before the point. Commas in a row at the
          // same position are counted together; if digit places came after an earlier comma, that
          // one meant grouping.
          if (digitCount > 0 && decimalPos < 0) {
            if (thousandPos >= 0) {
              if (thousandPos == digitCount) {
                ++thousandCount;
                break;
              }
              thousandSeps = true;
            }
            thousandPos = digitCount;
            thousandCount = 1;
          }
          break;
        case '%':
          // A percent sign multiplies by 100, done by raising the scale by 2. The per-mille sign
          // raises it by 3.
          scaleAdjust += 2;
          break;
        case '\'':
        case '"':
          while (src < n && format[src] != '\0' && format[src++] != ch) {
          }
          break;
        case '\\':
          if (src < n && format[src] != '\0') ++src;
          break;
        case 'E':
        case 'e':
          // "E" begins an exponent only when a "0" follows, directly or after a sign. Its zeros
          // are consumed here so that they are not counted as digit places.
          if ((src < n && format[src] == '0') ||
              (src + 1 < n && (format[src] == '+' || format[src] == '-') && format[src + 1] == '0')) {
            while (++src < n && format[src] == '0') {
            }
            scientific = true;
          }
          break;
        case '\xE2':
          if (IsPerMilleAt(format, src)) {
            scaleAdjust += 3;
            src += 2;
          }
          break;
        default:
          break;
      }
    }
    if (decimalPos < 0) decimalPos = digitCount;
    if (thousandPos >= 0) {
      // Commas directly before the point, or at the end of the places, divide by 1000 each. "0,,"
      // lowers the scale by 6, so 1234567890 prints as "1235".
      if (thousandPos == decimalPos) {
        scaleAdjust -= thousandCount * 3;
      } else {
        thousandSeps = true;
      }
    }
    if (!number.digits.empty()) {
      number.scale += scaleAdjust;
      // Keeps the integer digits plus the places behind the point. For 12.345 in "0.00" that is 2
      // + 3 - 1 = 4 digits, giving "1235", or 12.35. A scientific format keeps as many digits as
      // it has places.
      const int pos = scientific ? digitCount : number.scale + digitCount - decimalPos;
      RoundDigits(number, pos);
      if (number.digits.empty()) {
        const std::size_t zeroSection = FindSection(format, 2);
        if (zeroSection != section) {
          section = zeroSection;
          // The value rounded to zero, so the zero section takes over and its places must be
          // counted anew. The digits are empty now, so the next turn neither scales again nor
          // comes back here.
          continue;
        }
      }
    } else {
      if (!number.isFloat) number.negative = false;
      number.scale = 0;
    }
    break;
  }

  // From here on places are numbered from the point: 1 is the units place, 0 the first decimal, -1
  // the second. "#00.0#" gives firstDigit 2 and lastDigit -1, so 5 prints as "05.0".
  firstDigit = firstDigit < decimalPos ? decimalPos - firstDigit : 0;
  lastDigit = lastDigit > decimalPos ? decimalPos - lastDigit : 0;
  int digPos, adjust;
  if (scientific) {
    digPos = decimalPos;
    adjust = 0;
  } else {
    digPos = std::max(number.scale, decimalPos);
    // A positive adjust counts integer digits that have no place of their own; a negative one
    // counts leading places without a digit. 1234 in "0" has adjust 3, so "123" is written before
    // the only place takes the "4".
    adjust = number.scale - decimalPos;
  }

  // The sign is written for the first section only, and not at all when the
  // format has a negative section of its own: a negative value that rounds to
  // zero and falls back to the first section must not gain a second sign
  // ("+0.00;-0.00" gives "+0.00", not "-+0.00").
  const bool autoSign = number.negative && section == 0 && FindSection(format, 1) == 0;
  std::string out;
  // With scale 0 the sign waits until the output is known. Negative zero in "#" writes nothing and
  // then gets no lone "-".
  if (autoSign && number.scale != 0) out.push_back('-');

  std::size_t cur = 0;
  bool decimalWritten = false;
  // A group separator follows the digit written at place digPos when the
  // places still to come are a non-zero multiple of three.
  auto appendGroupSeparator = [&] {
    if (thousandSeps && digPos > 1 && (digPos - 1) % 3 == 0) out.push_back(',');
  };

  std::size_t src = section;
  while (src < n) {
    const char ch = format[src++];
    if (ch == '\0' || ch == ';') break;
    // The point is included because a format may start with it: 12.5 in ".00" must write "12"
    // first.
    if (adjust > 0 && (ch == '#' || ch == '0' || ch == '.')) {
      // More integer digits than places: they all go before the first place.
      while (adjust > 0) {
        out.push_back(number.HasDigit(cur) ? number.digits[cur++] : '0');
        appendGroupSeparator();
        --digPos;
        --adjust;
      }
    }
    switch (ch) {
      case '#':
      case '0': {
        char c = 0;
        // Leading places without a digit write "0" only from the first "0" place on.
        if (adjust < 0) {
          ++adjust;
          c = digPos <= firstDigit ? '0' : 0;
        } else {
          c = number.HasDigit(cur) ? number.digits[cur++] : (digPos > lastDigit ? '0' : 0);
        }
        if (c != 0) {
          out.push_back(c);
          appendGroupSeparator();
        }
        --digPos;
        break;
      }
      case '.':
        if (digPos != 0 || decimalWritten) break;  // a repeated point is not echoed
        // The point is dropped when nothing would follow it: in "0.##" 5 gives "5", while 5.25
        // gives "5.25".
        if (lastDigit < 0 || (decimalPos < digitCount && number.HasDigit(cur))) {
          out.push_back('.');
          decimalWritten = true;
        }
        break;
      case '%':
        out.push_back('%');
        break;
      case ',':
        break;
      case '\'':
      case '"':
        while (src < n && format[src] != '\0' && format[src] != ch) out.push_back(format[src++]);
        if (src < n && format[src] != '\0') ++src;
        break;
      case '\\':
        if (src < n && format[src] != '\0') out.push_back(format[src++]);
        break;
      case 'E':
      case 'e': {
        // An "E" that is no exponent, or that follows one already written, is copied with its sign
        // and zeros, so those zeros do not act as digit places.
        if (!scientific) {
          out.push_back(ch);
          if (src < n) {
            if (format[src] == '+' || format[src] == '-') out.push_back(format[src++]);
            while (src < n && format[src] == '0') out.push_back(format[src++]);
          }
          break;
        }
        bool positiveSign = false;
        int minDigits = 0;
        if (src < n && format[src] == '0') {
          ++minDigits;
        } else if (src + 1 < n && format[src] == '+' && format[src + 1] == '0') {
          positiveSign = true;
        } else if (src + 1 < n && format[src] == '-' && format[src + 1] == '0') {
          // "E-0": sign only for negative exponents
        } else {
          out.push_back(ch);
          break;
        }
        while (++src < n && format[src] == '0') ++minDigits;
        minDigits = std::min(minDigits, 10);
        // decimalPos digits stand before the point, so they come off the exponent: 1234 in
        // "0.00E+00" has scale 4 and gives "1.23E+03".
        AppendExponent(out, number.digits.empty() ? 0 : number.scale - decimalPos, ch, minDigits, positiveSign);
        scientific = false;
        break;
      }
      case '\xE2':
        if (IsPerMilleAt(format, src)) {
          out += "\xE2\x80\xB0";
          src += 2;
        } else {
          out.push_back(ch);
        }
        break;
      default:
        out.push_back(ch);
        break;
    }
  }
  if (autoSign && number.scale == 0 && !out.empty()) out.insert(0, 1, '-');
  return out;
}

// A standard format is a letter with an optional precision; anything else is
// a custom format. An empty format is "G".
bool ParseStandardFormat(std::string_view format, char& kind, int& precision) {
  // -1 means no precision was given, which callers tell apart from an explicit 0. A character
  // after the letter and digits makes the whole text a custom format.
  precision = -1;
  if (format.empty() || format[0] == '\0') {
    kind = 'G';
    return true;
  }
  const char c = format[0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  std::size_t i = 1;
  long long p = 0;
  for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
    p = p * 10 + (format[i] - '0');
    // Checked after each digit, so `p` cannot overflow however long the digit run is.
    if (p > kMaxPrecision) ThrowBadFormat();
  }
  if (i < format.size() && format[i] != '\0') return false;
  kind = c;
  precision = i > 1 ? static_cast<int>(p) : -1;
  return true;
}

char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

template <typename T>
std::string FormatReal(T value, std::string_view format) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  const bool negative = std::signbit(value);
  const T magnitude = std::fabs(value);
  constexpr bool kIsFloat = std::is_same_v<T, float>;
  constexpr int kRoundTripDigits = kIsFloat ? 9 : 17;
  constexpr int kCustomDigits = kIsFloat ? 7 : 15;

  char kind = 0;
  int precision = -1;
  if (!ParseStandardFormat(format, kind, precision)) {
    // Custom formats see only 7 significant digits of a float or 15 of a double, which hides
    // binary noise: 0.30000000000000004 is laid out as 0.3.
    return FormatCustom(RealSignificant(magnitude, negative, kCustomDigits), format);
  }
  std::string out;
  switch (ToUpperAscii(kind)) {
    case 'R':
      // "R" ignores its precision and takes the shortest text that reads back as the same value,
      // as "G" and "G0" do.
      precision = -1;
      [[fallthrough]];
    case 'G': {
      const char expChar = (kind == 'g' || kind == 'r') ? 'e' : 'E';
      NumberBuffer b;
      int maxDigits;
      if (precision <= 0) {
        b = RealShortest(magnitude, negative);
        // The shortest digits may be few, so the limit is raised to 9 or 17. The double 1e16 has
        // scale 17 and is written out in full; 1e17 has scale 18 and becomes "1E+17".
        maxDigits = std::max(static_cast<int>(b.digits.size()), kRoundTripDigits);
      } else {
        b = RealSignificant(magnitude, negative, precision);
        maxDigits = precision;
      }
      if (b.negative) out.push_back('-');
      AppendGeneral(out, b, maxDigits, expChar);
      return out;
    }
    case 'F':
      return Fixed(RealFixed(magnitude, negative, precision < 0 ? 2 : precision), precision < 0 ? 2 : precision,
                   false);
    case 'N':
      return Fixed(RealFixed(magnitude, negative, precision < 0 ? 2 : precision), precision < 0 ? 2 : precision,
                   true);
    case 'P': {
      const int decimals = precision < 0 ? 2 : precision;
      // Two more decimals are kept because the scale then rises by 2. 0.1267 in "P1" is rounded to
      // 0.127 and printed as "12.7 %". Zero must keep scale 0, or it would get two integer digits.
      NumberBuffer b = RealFixed(magnitude, negative, decimals + 2);
      if (!b.digits.empty()) b.scale += 2;
      return Percent(b, decimals);
    }
    case 'E': {
      const int decimals = precision < 0 ? 6 : precision;
      NumberBuffer b = RealSignificant(magnitude, negative, decimals + 1);
      if (b.negative) out.push_back('-');
      AppendScientific(out, b, decimals + 1, kind == 'e' ? 'e' : 'E');
      return out;
    }
    default:
      ThrowBadFormat();
  }
}

std::string HexDigits(std::uint64_t bits, bool upper, int minDigits) {
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // Digits come out lowest first and the padding is added behind them, so the final reversal puts
  // both in order. The loop runs at least once, which makes 0 print as "0".
  do {
    out.push_back(alphabet[bits & 0xF]);
    bits >>= 4;
  } while (bits != 0);
  if (static_cast<int>(out.size()) < minDigits) out.append(static_cast<std::size_t>(minDigits) - out.size(), '0');
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

namespace detail {

// Takes the integer in two forms: sign and magnitude for the decimal formats, and the raw `bits`
// for hexadecimal.
std::string FormatIntegerInvariant(bool negative, std::uint64_t magnitude, std::uint64_t bits, int byteWidth,
                                   std::string_view format) {
  char kind = 0;
  int precision = -1;
  if (!ParseStandardFormat(format, kind, precision)) {
    return FormatCustom(IntegerBuffer(negative, magnitude), format);
  }
  std::string out;
  switch (ToUpperAscii(kind)) {
    case 'G':
      if (precision > 0) {
        NumberBuffer b = IntegerBuffer(negative, magnitude);
        // When rounding leaves fewer digits than the integer has places, AppendGeneral turns to
        // scientific form: 1234 in "G2" gives "1.2E+03".
        RoundDigits(b, precision);
        if (b.negative) out.push_back('-');
        AppendGeneral(out, b, precision, kind == 'g' ? 'e' : 'E');
        return out;
      }
      [[fallthrough]];
    case 'D': {
      std::string digits = std::to_string(magnitude);
      if (negative) out.push_back('-');
      // The precision counts digits only, not the sign: -42 in "D5" gives "-00042".
      if (static_cast<int>(digits.size()) < precision) out.append(static_cast<std::size_t>(precision) - digits.size(), '0');
      out += digits;
      return out;
    }
    case 'X': {
      // Keeps the low byteWidth bytes, so a two-byte value with every bit set prints as "FFFF".
      // Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined.
      const std::uint64_t mask = byteWidth >= 8 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (8 * byteWidth)) - 1);
      return HexDigits(bits & mask, kind == 'X', precision);
    }
    case 'F':
      return Fixed(IntegerBuffer(negative, magnitude), precision < 0 ? 2 : precision, false);
    case 'N':
      return Fixed(IntegerBuffer(negative, magnitude), precision < 0 ? 2 : precision, true);
    case 'P': {
      NumberBuffer b = IntegerBuffer(negative, magnitude);
      if (!b.digits.empty()) b.scale += 2;
      return Percent(b, precision < 0 ? 2 : precision);
    }
    case 'E': {
      const int decimals = precision < 0 ? 6 : precision;
      NumberBuffer b = IntegerBuffer(negative, magnitude);
      // An IntegerBuffer holds all digits of the number, so they must be rounded here;
      // AppendScientific would merely cut them off.
      RoundDigits(b, decimals + 1);
      if (b.negative) out.push_back('-');
      AppendScientific(out, b, decimals + 1, kind == 'e' ? 'e' : 'E');
      return out;
    }
    default:
      ThrowBadFormat();
  }
}

}  // namespace detail

std::string ToInvariantString(double value) { return FormatReal(value, {}); }
std::string ToInvariantString(double value, std::string_view format) { return FormatReal(value, format); }
std::string ToInvariantString(float value) { return FormatReal(value, {}); }
std::string ToInvariantString(float value, std::string_view format) { return FormatReal(value, format); }

}  // namespace hybrid
