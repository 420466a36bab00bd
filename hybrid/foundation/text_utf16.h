// UTF-16 views of UTF-8 text: conversion, and the rules the managed runtime
// states over UTF-16 code units (Length, Substring, IndexOf).
//
// Text lives as UTF-8; where a rule counts characters it counts UTF-16 code
// units, so a character outside the Basic Multilingual Plane (an emoji, a
// rare CJK ideograph) counts 2. Ill-formed UTF-8 counts as one U+FFFD per
// maximal ill-formed subpart (text_unicode.h). A cut that splits a surrogate
// pair leaves a lone surrogate, which UTF-8 cannot hold: it becomes U+FFFD,
// as it would when the managed runtime writes that text out.
//
// Searches are ordinal (code unit by code unit), not culture-sensitive.
// Positions and lengths out of range throw std::out_of_range, as Substring
// and IndexOf throw ArgumentOutOfRangeException. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hybrid {

std::u16string Utf8ToUtf16(std::string_view utf8);
// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Number of UTF-16 code units of the text (String.Length).
std::size_t Utf16Length(std::string_view utf8);

// String.Substring(start) and String.Substring(start, length) in code units.
std::string Utf16Substring(std::string_view utf8, std::size_t start);
std::string Utf16Substring(std::string_view utf8, std::size_t start, std::size_t length);

// String.IndexOf / LastIndexOf in code units; -1 when not found. An empty
// `value` is found at `startIndex` (IndexOf) or at the length (LastIndexOf).
std::ptrdiff_t Utf16IndexOf(std::string_view text, std::string_view value, std::size_t startIndex = 0);
std::ptrdiff_t Utf16IndexOf(std::string_view text, char32_t value, std::size_t startIndex = 0);
std::ptrdiff_t Utf16LastIndexOf(std::string_view text, std::string_view value);
std::ptrdiff_t Utf16LastIndexOf(std::string_view text, char32_t value);

}  // namespace hybrid
