// The single byte range of a request's "Range" header, resolved against the
// size of the file being served.
//
// Understood forms: "bytes=a-b", "bytes=a-" and the suffix "bytes=-n" (spaces
// around the numbers are tolerated). A last position past the end is clamped
// to the end; a suffix longer than the file selects the whole file. A range
// that starts at or past the end, or an empty suffix ("bytes=-0"), cannot be
// satisfied (416); so "bytes=0-" of an empty file is 416, while a suffix
// "bytes=-n" (n > 0) of an empty file selects the whole, empty file (200, as
// a 206 cannot carry zero bytes). Anything else (other units, several ranges, text that does
// not parse, a < b reversed) is ignored and the whole file is served, as HTTP
// allows a server to ignore a Range header it does not serve. Pure function.
#pragma once

#include <cstdint>
#include <string_view>

namespace devserver {

struct ByteRange {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::int64_t first = 0;   // Partial: first byte served
  std::int64_t length = 0;  // Partial: bytes served; Whole: the file size
};

ByteRange ResolveByteRange(std::string_view rangeHeader, std::int64_t fileSize);

}  // namespace devserver
