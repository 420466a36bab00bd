// Addresses built from what servers and users give: path segments that are
// percent-escaped, and host addresses written without a scheme.
//
// EscapeUrlPath: a path relative to a server folder (an update list's file
// path, a version, an archive name) as it goes into an address. Every byte
// other than the RFC 3986 unreserved characters (letters, digits, "-", ".",
// "_", "~") and the "/" between segments becomes "%XX" (upper-case hex), so
// "a#b.txt" is fetched as "a%23b.txt" instead of "a" with a fragment, "?"
// starts no query, a space is sent as "%20" and UTF-8 names are sent byte by
// byte. A "%" in a name is escaped too: the path is a file name, never an
// address already escaped.
//
// EscapeAddress: a whole address a server gives (the application package's).
// Its scheme, host and query stay as they are; what no address may hold
// (spaces, control bytes, bytes above 0x7F, a "%" that starts no "%XX", and
// "<>\"\\^`{|}") is escaped, and so is "#": a fragment is never sent to the
// server, so in a download address it can only be part of the file name.
//
// WithDefaultScheme: a server address as the layer writes its own, a host
// and path without a scheme ("127.0.0.1:8080/res"), becomes an http address
// ("http://127.0.0.1:8080/res"). An address with a scheme ("http://",
// "https://", "file://"), an empty text and a local path (beginning with
// "/", "." or "~") are returned unchanged.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace hybrid {

std::string EscapeUrlPath(std::string_view path);
std::string EscapeAddress(std::string_view address);
std::string WithDefaultScheme(std::string_view address);

}  // namespace hybrid
