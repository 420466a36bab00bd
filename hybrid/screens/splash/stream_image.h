// Fetching an image of the package's streamed files for the start-up screens.
//
// FetchStreamImage is a routine step: it builds the address with
// CResPath::GetStream_LocalPath, fetches it with a host web request and
// decodes the PNG into a texture. It always ends: a missing file, a refused
// or broken image and a fetch that takes longer than
// kStreamImageTimeoutSeconds (engine real time) all end it with `error` set
// and no texture. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "host/assets/asset.h"
#include "host/routine/routine.h"

namespace hybrid {

inline constexpr int kStreamImageTimeoutSeconds = 10;

struct StreamImageResult {
  std::string url;
  std::shared_ptr<host::Texture2D> texture;
  // The fetch's error text; empty when the fetch succeeded.
  std::string fetchError;
  // Why the fetched bytes gave no image; empty when they did.
  std::string decodeError;
  bool ok() const { return texture != nullptr; }
  // Logs why no image came (" : " and the fetch's or else the decoding's
  // error); false, logging nothing, when it came.
  bool LogFailure() const;
};

host::Routine FetchStreamImage(std::string strPathFile, std::shared_ptr<StreamImageResult> out);

}  // namespace hybrid
