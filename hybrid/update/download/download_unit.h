// IDownloadUnit: one download driven by the scheduler ALDownload.
//
// The scheduler calls Start() once when a slot is free, Update() once per
// frame while IsCompleted() is false, and End() exactly once, when the unit
// has completed or when the scheduler is cleaned up; End() reports the
// outcome through the unit's callbacks. Repeat() starts the next request
// (every request counts in m_iRepeatCount). A unit completes when it is done
// or when it has an error after m_iRepeatMax requests. Main thread only.
//
// A request of a single or multi download that receives nothing (no answer,
// no new body byte) for s_fStallSeconds of engine real time is given up as
// failed, and so retried like any other failed request: a server that holds
// a connection open without sending never holds the start-up flow with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/net/transfer_stall.h"

namespace hybrid {

class IDownloadUnit {
 public:
  // Requests a unit makes before its error ends it.
  static constexpr std::int32_t m_iRepeatMax = 5;
  // The error of a unit ended before it completed.
  static constexpr std::string_view kBreak = "Break";

  IDownloadUnit() = default;
  virtual ~IDownloadUnit() = default;
  // Units are owned by their scheduler and handed to callbacks by reference.
  IDownloadUnit(const IDownloadUnit&) = delete;
  IDownloadUnit& operator=(const IDownloadUnit&) = delete;

  virtual void Start() = 0;
  virtual void Repeat() = 0;
  virtual void Update() = 0;
  virtual void End() = 0;
  // Bytes received (64-bit: files may pass 2 GiB).
  virtual std::int64_t GetBytesDownloaded() = 0;
  virtual bool IsNeedRepeat() = 0;
  // Empty while there is no error.
  virtual std::string GetError() = 0;
  virtual void Dispose() = 0;
  // Done, or an error after m_iRepeatMax requests.
  virtual bool IsCompleted();

  // The address actually requested for `path`: unchanged (no cache-busting
  // stamp is added to download addresses).
  std::string GetTimeStampUrl(std::string_view path) const { return std::string(path); }

  // The stall limit of single and multi downloads, seconds of engine real
  // time (Time::realtimeSinceStartup); 0 leaves requests without one (for a
  // program that bounds the waits itself).
  static inline double s_fStallSeconds = 30.0;

  // Requests started so far.
  std::int32_t m_iRepeatCount = 0;
  // The error of a failed start, or "Break".
  std::string m_szError;
  // The download finished successfully.
  bool m_bDone = false;

 protected:
  // Starts the stall clock of a new request.
  void StartStallClock();
  // True once the request, with `received` body bytes so far, has had
  // nothing new for longer than the stall limit.
  bool Stalled(std::uint64_t received);
  // The error text of a stalled request.
  static std::string StallText();

 private:
  host::TransferStall m_stall;
};

}  // namespace hybrid
