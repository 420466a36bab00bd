/*
 * Fetches a streamed PNG and decodes it, leaving texture or error text in a result shared with the
 * caller, who reads it after the routine ends.
 */
#include "hybrid/screens/splash/stream_image.h"

#include <span>

#include "host/net/web_request.h"
#include "host/platform/log.h"
#include "hybrid/update/paths/cres_path.h"

namespace hybrid {

// Both parameters are held by value, so they last across the yield.
host::Routine FetchStreamImage(std::string strPathFile, std::shared_ptr<StreamImageResult> out) {
  out->url = CResPath::GetStream_LocalPath(strPathFile);
  auto request = host::WebRequest::Get(out->url);
  request->SetTimeout(kStreamImageTimeoutSeconds);
  co_yield request->SendWebRequest();
  if (!request->error().empty()) {
    out->fetchError = request->error();
    co_return;
  }
  const auto& bytes = request->downloadHandler()->data();
  std::string why;
  out->texture = host::Texture2D::FromPNG(std::span(bytes.data(), bytes.size()), strPathFile, &why);
  // A reason is filled in even when the decoder gives none, so LogFailure has text to print.
  if (!out->texture) out->decodeError = why.empty() ? std::string("not a PNG image") : why;
}

bool StreamImageResult::LogFailure() const {
  if (!fetchError.empty()) {
    host::Debug::Log(" : " + fetchError);
    return true;
  }
  if (!ok()) {
    host::Debug::Log(" : " + decodeError);
    return true;
  }
  return false;
}

}  // namespace hybrid
