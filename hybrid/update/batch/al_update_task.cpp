/*
 * Runs a group of update batches as one unit: each call from the manager is passed on to every
 * batch, and their states are folded into one progress value, one error and one completion call.
 * The batches are started together and driven side by side, and a failed batch does not stop the
 * others, since completion waits until each one reports itself finished.
 */
#include "hybrid/update/batch/al_update_task.h"

#include "hybrid/update/batch/al_update_utils.h"

namespace hybrid {

ALUpdateTask::ALUpdateTask(OnUpdateTask_Progress fnProgress, OnUpdateTask_Completed fnCompleted, std::any param)
    : m_fnProgress(std::move(fnProgress)), m_fnCompleted(std::move(fnCompleted)), m_ParamObj(std::move(param)) {}

void ALUpdateTask::AddUpdateBatch(std::unique_ptr<ALUpdateBatch> batch) {
  // Null batches are dropped here because the loops below dereference every element.
  if (batch) m_lstUpdateBatch.push_back(std::move(batch));
}

void ALUpdateTask::Start() {
  for (auto& batch : m_lstUpdateBatch) batch->Start();
}

void ALUpdateTask::Update() {
  for (auto& batch : m_lstUpdateBatch) batch->Update();
}

bool ALUpdateTask::IsCompleted() const {
  for (const auto& batch : m_lstUpdateBatch)
    if (!batch->IsFinished()) return false;
  // A task without batches counts as completed at once.
  return true;
}

bool ALUpdateTask::HasError() const {
  for (const auto& batch : m_lstUpdateBatch)
    if (batch->HasError()) return true;
  return false;
}

std::optional<std::string> ALUpdateTask::GetError() const {
  for (const auto& batch : m_lstUpdateBatch)
    if (batch->HasError()) return batch->GetError();
  return std::nullopt;
}

void ALUpdateTask::CallProgress() {
  if (!m_fnProgress) return;
  float progress = 0.0f;
  std::int64_t totalSize = 0;
  std::int64_t speed = 0;
  for (auto& batch : m_lstUpdateBatch) {
    progress += batch->GetProgress();
    totalSize += batch->GetTotalSize();
    speed += batch->GetDownloadSpeed();
  }
  if (!m_lstUpdateBatch.empty()) progress /= static_cast<float>(m_lstUpdateBatch.size());
  // A batch's speed is the bytes of a window of about 5 seconds, hence the division: 10485760
  // bytes give 2097152 per second, shown as "2.0M/S".
  std::string text = ALUpdateUtils::GetSpeedText(speed / 5);
  text += "|";
  if (!m_lstUpdateBatch.empty()) text += m_lstUpdateBatch.back()->GetLastDownLoadFile().value_or(std::string());
  m_fnProgress(progress, totalSize, text);
}

void ALUpdateTask::CallCompleted() {
  if (!m_fnCompleted) return;
  m_fnCompleted(GetError().value_or(std::string()), m_ParamObj);
}

void ALUpdateTask::Cleanup() {
  for (auto& batch : m_lstUpdateBatch) batch->Cleanup();
}

}  // namespace hybrid
