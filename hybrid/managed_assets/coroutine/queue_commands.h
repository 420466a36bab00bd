// Command and QueueCommands: steps of the asset system that run strictly one
// after another.
//
//   auto queue = std::make_shared<QueueCommands>();
//   auto load = std::make_shared<Command>();
//   load->cmd = [](Command& c) { StartDownload(c); };             // at the head
//   load->finishFunc = [](Command& c) { return Downloaded(c); };  // once a frame
//   queue->Enqueue(load, true);
//
// A command's `cmd` runs when it reaches the head of its queue; the queue
// then waits, one frame at a time through CoroutineRoot, until the command's
// finish test holds, and goes on with the next. A command without a finish
// test is finished at once, so a run of such commands completes inside one
// Excute call. A QueueCommands is itself a command: enqueued into another
// queue, it holds that queue until its own commands are done.
//
// Main thread only.
#pragma once

#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "host/routine/yield.h"

namespace hybrid::ManagedAssets {

class Command : public host::IEnumerator, public std::enable_shared_from_this<Command> {
 public:
  Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::any data;                              // the command's own state
  std::function<void(Command&)> cmd;          // run when taken from the queue
  std::function<bool(Command&)> finishFunc;   // true once the command is done

  // True (wait one frame) only while a finish test says "not yet".
  bool MoveNext() override;
  // Always the next frame.
  const host::Yield& Current() const override;
  void Reset() {}
};

class QueueCommands : public Command {
 public:
  QueueCommands() = default;

  void Enqueue(std::shared_ptr<Command> cmd, bool excuteNow);
  // Runs commands from the head until one has to wait (see above).
  void Excute();
  // The head command, taken out of the queue; null when the queue is empty.
  std::shared_ptr<Command> PopFirst();
  // Stops the command in progress without resuming the queue, hands the
  // remaining commands to `access` (when set), then empties the queue.
  void Clear(const std::function<void(std::deque<std::shared_ptr<Command>>&)>& access = nullptr);

  // Unfinished while commands are queued or one is in progress.
  bool MoveNext() override;

  // The completion action that resumes this queue (made once, reused).
  const std::function<void()>& excute();
  // The command in progress is running.
  bool isRunning() const;

  size_t Count() const { return m_queueCmds.size(); }
  int32_t controller() const { return _controller; }

 private:
  std::deque<std::shared_ptr<Command>> m_queueCmds;
  int32_t _controller = -1;
  std::function<void()> _endCall;
};

}  // namespace hybrid::ManagedAssets
