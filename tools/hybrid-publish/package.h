// hybrid-publish package: the files an installation package carries, made
// from one full build (the content of the local resource tree of version V):
//
//   PACKAGED/ab_ad.zip          every file of the build as "ab_ad/<path>",
//                               entries relative to the persistent data
//                               folder, into which the first start unpacks it
//   PACKAGED/StreamVersion.txt  UTF-16 LE with byte-order mark:
//                               "V:<entries of ab_ad.zip>:<bytes of ab_ad.zip>"
//   PACKAGED/ABH/...            the build's hot-code files (read from the
//                               package until an update brings newer ones)
//   PACKAGED/MAB/...            the build's bundles
//   PACKAGED/GameTexture/...    the build's splash images
//
// With a signing key every hot-code file gets "<file>.sig" beside it, in the
// archive and in PACKAGED/ABH/. Everything is written inside PACKAGED, each
// file through a temporary file renamed into place, StreamVersion.txt last.
// Throws PublishError.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace hybrid_publish {

struct PackageOptions {
  std::string build;
  std::string version;
  std::string out;
  std::string key;  // empty: unsigned
};

nlohmann::json Package(const PackageOptions& options);

}  // namespace hybrid_publish
