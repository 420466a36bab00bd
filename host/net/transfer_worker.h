// The thread that moves bytes for web requests, so transfers never wait for
// the frame rate.
//
// One worker runs one libcurl multi handle (so HTTP keep-alive connections
// are reused across requests) and also reads local files (file:// URLs and
// plain paths) in blocks. The main thread submits, cancels and resumes
// transfers; each call wakes the worker (curl_multi_wakeup). The worker
// signals activity whenever something arrives that the main thread should
// pick up (a response head, the first block into an empty buffer, the end),
// and WaitForActivity lets the main thread sleep until then.
// libcurl time-outs are off: request time-outs are measured by the caller on
// the engine clock.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/net/transfer.h"

namespace host {

class TransferWorker {
 public:
  TransferWorker();
  // Cancels every transfer still running and joins the thread.
  ~TransferWorker();
  TransferWorker(const TransferWorker&) = delete;
  TransferWorker& operator=(const TransferWorker&) = delete;

  // Any of these from the main thread.
  void Submit(std::shared_ptr<Transfer> t);
  void Cancel(std::shared_ptr<Transfer> t);
  // After the main thread set `resumeAsked` on a paused transfer.
  void Resume(std::shared_ptr<Transfer> t);

  // Returns at once when activity was signalled since the last
  // ClearActivity(), else waits for it up to `maxSeconds`. True when there
  // was activity.
  bool WaitForActivity(double maxSeconds);
  void ClearActivity();

  // Worker side: wake a waiting main thread.
  void SignalActivity();

  struct Active;  // a running transfer's worker-only state

 private:
  enum class CommandKind { Submit, Cancel, Resume };
  struct Command {
    CommandKind kind;
    std::shared_ptr<Transfer> transfer;
  };

  void Post(Command c);
  void Run();
  void Start(const std::shared_ptr<Transfer>& t);
  void StartLocal(Active& a);
  void StartRemote(Active& a);
  // Reads local files while their buffers have room; true when some local
  // transfer could go on at once.
  bool PumpLocal();
  void Finish(Active& a, bool failed, std::string errorText);
  void Release(Active& a);
  Active* Find(const Transfer* t);

  void* multi_ = nullptr;  // CURLM*
  std::thread thread_;

  std::mutex commandMutex_;
  std::vector<Command> commands_;
  bool stopping_ = false;

  std::mutex activityMutex_;
  std::condition_variable activityCv_;
  bool activity_ = false;

  std::vector<std::unique_ptr<Active>> active_;  // worker thread only
};

}  // namespace host
