// The "GB2312" text encoding of the game servers' byte messages, through the
// C library's iconv.
//
// The managed runtime's "GB2312" encoding is code page 936 (GBK, a superset
// of GB2312), so that is the table used here ("CP936"): every GB2312 text
// converts the same, GBK-only characters convert instead of turning into
// "?", and the few GB2312 punctuation marks that code page 936 maps
// differently (A1A4 -> U+00B7, A1AA -> U+2014) come out as the runtime has
// them.
//
// Encoding writes "?" for every character the code page cannot hold (one per
// character, a surrogate pair included). Decoding writes "?" for every byte
// sequence it cannot read: a lead byte (0x81..0xFE) with a byte in the trail
// range (0x40..0x7E, 0x80..0xFE) counts as one unreadable pair, anything else
// as one byte. Thread-safe: every call opens its own converter.
#pragma once

#include <string>
#include <string_view>

#include "hybrid/foundation/text_encoding.h"

namespace hybrid {

Bytes EncodeGb2312(std::string_view text);
std::string DecodeGb2312(ByteView bytes);

}  // namespace hybrid
