// The callbacks of the download units and their scheduler (ALDownload).
//
// Error texts follow one rule everywhere: nullopt on success, the error text
// otherwise ("Break" when a unit was ended before it completed). Bodies are
// handed over by pointer, null when the download failed; they live only for
// the call, so a receiver that keeps one copies it. `param` is the caller's
// opaque value given back unchanged. All callbacks run on the thread that
// drives the scheduler (the host's main thread).
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hybrid {

class SingleUWRDownloadUnit;

using DownloadBytes = std::vector<std::uint8_t>;

// Progress of the current request, 0 to 1.
using OnDownload_Progress = std::function<void(float progress)>;
using OnDownload_ProgressEx = std::function<void(float progress, const std::any& param)>;
// The resumable unit has stopped retrying for now; the receiver may call the
// unit's Repeat() to go on. The handle keeps the unit alive for as long as
// the receiver holds it (a message box may wait for the user while the
// scheduler is cleaned up); Repeat() on a unit that has ended does nothing.
using OnDownload_Error = std::function<void(const std::shared_ptr<SingleUWRDownloadUnit>& unit)>;

// A single download ended: the body (null on error), the error (nullopt on
// success).
using OnSingleDownload_NormalCompleted =
    std::function<void(const std::string& url, const DownloadBytes* bytes, const std::optional<std::string>& error,
                       const std::any& param)>;
// A single or resumable download into a file ended.
using OnSingleDownload_WriteCompleted =
    std::function<void(const std::string& url, const std::optional<std::string>& error, const std::any& param)>;
// A multi download ended: all bodies (null on error), the failing address and
// the error (both nullopt on success).
using OnMultiDownload_NormalCompleted =
    std::function<void(const std::vector<std::string>& urls, const std::vector<DownloadBytes>* bytes,
                       const std::optional<std::string>& failedUrl, const std::optional<std::string>& error,
                       const std::any& param)>;
// A multi download into files ended: the address whose file failed (or the
// address that failed to download) and the error, both nullopt on success.
using OnMultiDownload_WriteCompleted =
    std::function<void(const std::vector<std::string>& urls, const std::optional<std::string>& failedUrl,
                       const std::optional<std::string>& error, const std::any& param)>;

// A block of a resumable download arrived: the bytes, their count and the
// progress over the whole file.
using OnReceiveData = std::function<void(const std::uint8_t* data, std::size_t length, float progress)>;
// The body of a resumable request has ended.
using OnCompleteContent = std::function<void()>;

}  // namespace hybrid
