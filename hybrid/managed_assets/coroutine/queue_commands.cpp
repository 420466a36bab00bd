#include "hybrid/managed_assets/coroutine/queue_commands.h"

#include <utility>

#include "hybrid/managed_assets/coroutine/coroutine_root.h"

namespace hybrid::ManagedAssets {

namespace {
const host::Yield kNextFrame{};
}

bool Command::MoveNext() { return finishFunc && !finishFunc(*this); }

const host::Yield& Command::Current() const { return kNextFrame; }

void QueueCommands::Enqueue(std::shared_ptr<Command> cmd, bool excuteNow) {
  m_queueCmds.push_back(std::move(cmd));
  if (excuteNow) Excute();
}

void QueueCommands::Excute() {
  while (!isRunning()) {
    std::shared_ptr<Command> command = PopFirst();
    if (!command) return;
    if (command->cmd) command->cmd(*command);
    if (!command->MoveNext()) continue;  // finished at once: on to the next
    CoroutineRoot* root = CoroutineRoot::Instance();
    const int32_t id = root->StartCoroutineEx(command, excute(), true);
    // When the first tick already finished the command, its completion ran
    // this loop again and may have started a later command: keep the id of
    // the command that is still in progress.
    if (root->GetCoroutineController(id) != nullptr) _controller = id;
    return;
  }
}

std::shared_ptr<Command> QueueCommands::PopFirst() {
  if (m_queueCmds.empty()) return nullptr;
  std::shared_ptr<Command> first = std::move(m_queueCmds.front());
  m_queueCmds.pop_front();
  return first;
}

void QueueCommands::Clear(const std::function<void(std::deque<std::shared_ptr<Command>>&)>& access) {
  if (CoroutineRoot* root = CoroutineRoot::Peek()) root->StopCoroutine(_controller, false);
  if (access) access(m_queueCmds);
  m_queueCmds.clear();
}

bool QueueCommands::MoveNext() { return !m_queueCmds.empty() || isRunning(); }

const std::function<void()>& QueueCommands::excute() {
  if (!_endCall) {
    // A queue owned through a shared pointer is resumed only while it lives.
    std::weak_ptr<Command> self = weak_from_this();
    if (self.expired())
      _endCall = [this] { Excute(); };
    else
      _endCall = [self] {
        if (auto queue = self.lock()) static_cast<QueueCommands*>(queue.get())->Excute();
      };
  }
  return _endCall;
}

bool QueueCommands::isRunning() const {
  if (_controller == -1) return false;
  CoroutineRoot* root = CoroutineRoot::Peek();
  return root != nullptr && root->IsCoroutineRunning(_controller);
}

}  // namespace hybrid::ManagedAssets
